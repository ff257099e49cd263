/*
 * Typed settings access on top of QSettings. Reads go through stored(), which reports a missing
 * setting as nullopt, and are then converted by the type the value has at that moment: a number or
 * Boolean loaded from an INI file comes back as text, while one just set may still hold its own
 * type. Writes go through write(), and both directions build the QSettings key with key() and then
 * encodeKey(), so a value is found again only while the two agree.
 */
#include "infra/PrefsStore.h"

#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tolvik {

namespace {

// Reads a whole text as a number in the C form, whatever the process locale is.
std::optional<double> parseNumber(const QString& text) {
    // Trimmed because from_chars does not skip leading white space. The string must outlive the
    // two pointers taken into it.
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) return std::nullopt;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars accepts a leading minus but not a plus.
    if (*first == '+') ++first;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The whole text has to be consumed: "12px" stops at "p" and gives nothing, as does a value
    // out of range for a double.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

bool isTextual(const QVariant& v) {
    const int id = v.metaType().id();
    return id == QMetaType::QString || id == QMetaType::QByteArray;
}

bool isNumeric(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Converting a double outside int's range is undefined behaviour, so the limits are tested before
// the cast: 3e9 gives 2147483647, and -2.7 gives -2. NaN needs its own test because it fails both
// comparisons.
int clampToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (d <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(d); // truncates toward zero
}

// A stored value read as a number: "true" is 1, another text its number or 0.
double asNumber(const QVariant& v) {
    if (isTextual(v)) {
        const QString text = v.toString();
        if (text == QLatin1String("true")) return 1.0;
        return parseNumber(text).value_or(0.0);
    }
    return isNumeric(v) ? v.toDouble() : 0.0;
}

} // namespace

QString PrefsStore::applicationName() { return QStringLiteral("Tolvik"); }

QString PrefsStore::settingsFilePath() {
    const QString name = applicationName();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + name +
           QLatin1Char('/') + name + QStringLiteral(".conf");
}

// The file is named outright rather than through the organisation and application names,
// which QSettings reads when it is built: a store built before the application names
// itself would otherwise land in another file.
PrefsStore::PrefsStore(QString ns)
    : PrefsStore(std::move(ns), std::make_shared<QSettings>(settingsFilePath(), QSettings::IniFormat)) {}

// The settings pointer must not be null, since reads and writes dereference it unchecked.
PrefsStore::PrefsStore(QString ns, std::shared_ptr<QSettings> settings)
    : m_namespace(std::move(ns)), m_settings(std::move(settings)) {}

QString PrefsStore::key(const QString& key) const { return m_namespace + QLatin1Char('.') + key; }

// "%" is escaped as well to keep the mapping one-to-one: "a/b" becomes "a%2Fb", while a literal
// "a%2Fb" becomes "a%252Fb".
QString PrefsStore::encodeKey(const QString& fullKey) {
    QString out;
    out.reserve(fullKey.size());
    for (const QChar c : fullKey) {
        switch (c.unicode()) {
        case '%': out += QLatin1String("%25"); break;
        case '/': out += QLatin1String("%2F"); break;
        case '\\': out += QLatin1String("%5C"); break;
        default: out += c;
        }
    }
    return out;
}

std::optional<QVariant> PrefsStore::stored(const QString& k) const {
    QVariant v = m_settings->value(encodeKey(key(k)));
    if (!v.isValid()) return std::nullopt;
    return v;
}

void PrefsStore::write(const QString& k, const QVariant& value) {
    m_settings->setValue(encodeKey(key(k)), value);
    // Flushes now instead of waiting for the event loop, and picks up changes other processes made
    // to the file.
    m_settings->sync();
}

std::optional<QString> PrefsStore::string(const QString& k) const {
    auto v = stored(k);
    if (!v) return std::nullopt;
    if (v->metaType().id() == QMetaType::QString) return v->toString();
    if (isNumeric(*v)) return v->toString();
    return std::nullopt;
}

QString PrefsStore::string(const QString& k, const QString& def) const { return string(k).value_or(def); }

bool PrefsStore::boolValue(const QString& k, bool def) const {
    auto v = stored(k);
    if (!v) return def;
    if (isTextual(*v)) return v->toString() == QLatin1String("true");
    if (isNumeric(*v)) return v->toDouble() != 0.0;
    return false;
}

// Stored "2.9" gives 2, "true" gives 1 and "abc" gives 0, not the default.
int PrefsStore::intValue(const QString& k, int def) const {
    auto v = stored(k);
    return v ? clampToInt(asNumber(*v)) : def;
}

double PrefsStore::doubleValue(const QString& k, double def) const {
    auto v = stored(k);
    return v ? asNumber(*v) : def;
}

// An empty string is still stored, so it later reads back as empty and not as the default.
void PrefsStore::set(const QString& k, const std::optional<QString>& value) {
    if (!value) {
        remove(k);
        return;
    }
    write(k, QVariant(*value));
}

void PrefsStore::set(const QString& k, bool value) { write(k, QVariant(value)); }
void PrefsStore::set(const QString& k, int value) { write(k, QVariant(value)); }
void PrefsStore::set(const QString& k, double value) { write(k, QVariant(value)); }

void PrefsStore::remove(const QString& k) {
    // QSettings also removes keys nested below the given one, but an encoded key holds no
    // separator, so only this setting goes.
    m_settings->remove(encodeKey(key(k)));
    m_settings->sync();
}

} // namespace tolvik
