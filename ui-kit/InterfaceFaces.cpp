#include "ui-kit/InterfaceFaces.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QList>
#include <QStringList>
#include <QRawFont>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

namespace tolvik {

namespace detail {

namespace {

// The substitutions that may draw a character as another one, or several as one sign.
// The required ones (rlig, rclt) and glyph composition (ccmp) stay: scripts need them.
constexpr std::array<const char*, 5> kOptionalSubstitutions = {"calt", "clig", "dlig", "hlig", "liga"};

// Reads and writes of big-endian numbers in a font file, every one checked against its end.
class FontBytes {
public:
    explicit FontBytes(QByteArray& data) : m_data(data) {}
    [[nodiscard]] bool holds(qint64 at, qint64 length) const { return at >= 0 && length >= 0 && at + length <= m_data.size(); }
    [[nodiscard]] std::optional<quint16> u16(qint64 at) const {
        if (!holds(at, 2)) return std::nullopt;
        return qFromBigEndian<quint16>(m_data.constData() + at);
    }
    [[nodiscard]] std::optional<quint32> u32(qint64 at) const {
        if (!holds(at, 4)) return std::nullopt;
        return qFromBigEndian<quint32>(m_data.constData() + at);
    }
    [[nodiscard]] bool isSubstitutionToDrop(qint64 at) const {
        if (!holds(at, 4)) return false;
        const QByteArrayView tag(m_data.constData() + at, 4);
        return std::any_of(kOptionalSubstitutions.begin(), kOptionalSubstitutions.end(),
                           [&](const char* name) { return tag == QByteArrayView(name, 4); });
    }
    // A feature table at `at` left with no lookups.
    [[nodiscard]] bool emptyFeature(qint64 at) {
        if (!holds(at, 4)) return false;
        qToBigEndian<quint16>(0, m_data.data() + at + 2);
        return true;
    }

private:
    QByteArray& m_data;
};

// Empties the dropped features of the substitution table at `gsub`; false when it is malformed.
bool dropSubstitutions(FontBytes& font, qint64 gsub) {
    const auto minor = font.u16(gsub + 2);
    const auto listOffset = font.u16(gsub + 6);
    if (!minor || !listOffset) return false;
    if (*listOffset == 0) return true; // no features at all
    const qint64 list = gsub + *listOffset;
    const auto count = font.u16(list);
    if (!count || !font.holds(list + 2, qint64(*count) * 6)) return false;
    QList<bool> dropped(*count, false);
    for (int i = 0; i < *count; ++i) {
        const qint64 record = list + 2 + 6 * i;
        if (!font.isSubstitutionToDrop(record)) continue;
        dropped[i] = true;
        if (!font.emptyFeature(list + *font.u16(record + 4))) return false;
    }
    // A font that varies (version 1.1) may put other tables in place of a feature's own.
    if (*minor < 1) return true;
    const auto variationsOffset = font.u32(gsub + 10);
    if (!variationsOffset) return false;
    if (*variationsOffset == 0) return true;
    const qint64 variations = gsub + *variationsOffset;
    const auto records = font.u32(variations + 4);
    if (!records || !font.holds(variations + 8, qint64(*records) * 8)) return false;
    for (quint32 r = 0; r < *records; ++r) {
        const auto substitutionOffset = font.u32(variations + 8 + 8 * r + 4);
        if (!substitutionOffset) return false;
        if (*substitutionOffset == 0) continue;
        const qint64 substitution = variations + *substitutionOffset;
        const auto substitutions = font.u16(substitution + 4);
        if (!substitutions || !font.holds(substitution + 6, qint64(*substitutions) * 6)) return false;
        for (int s = 0; s < *substitutions; ++s) {
            const qint64 entry = substitution + 6 + 6 * s;
            const quint16 feature = *font.u16(entry);
            if (feature >= dropped.size() || !dropped[feature]) continue;
            if (!font.emptyFeature(substitution + *font.u32(entry + 2))) return false;
        }
    }
    return true;
}

} // namespace

QByteArray withoutCharacterSubstitutions(QByteArray data) {
    FontBytes font(data);
    // A collection lists its faces' table directories; a single face has its own at 0.
    QList<qint64> directories;
    if (font.holds(0, 4) && QByteArrayView(data.constData(), 4) == "ttcf") {
        const auto faces = font.u32(8);
        if (!faces || !font.holds(12, qint64(*faces) * 4)) return {};
        for (quint32 i = 0; i < *faces; ++i) directories.append(*font.u32(12 + 4 * i));
    } else {
        directories.append(0);
    }
    for (const qint64 directory : directories) {
        const auto tables = font.u16(directory + 4);
        if (!tables || !font.holds(directory + 12, qint64(*tables) * 16)) return {};
        for (int t = 0; t < *tables; ++t) {
            const qint64 record = directory + 12 + 16 * t;
            if (QByteArrayView(data.constData() + record, 4) != "GSUB") continue;
            const auto offset = font.u32(record + 8);
            if (!offset || !dropSubstitutions(font, *offset)) return {};
        }
    }
    return data;
}

} // namespace detail

void installInterfaceFaces() {
    static std::atomic<bool> installed = false; // a font may be asked for on a worker thread too
    const QCoreApplication* app = QCoreApplication::instance();
    if (installed || !qobject_cast<const QGuiApplication*>(app) || QThread::currentThread() != app->thread()) return;
    installed = true;
    // Every file first, then every registration: a registration makes Qt read its font
    // list again at the next look-up.
    QList<QByteArray> plainFaces;
    QStringList seen; // the faces' style names (a raw font reports no weight of its own)
    for (const QString& style : QFontDatabase::styles(interfaceFamily)) {
        QFont font(interfaceFamily);
        font.setStyleName(style);
        const QRawFont raw = QRawFont::fromFont(font);
        if (!raw.isValid() || raw.familyName() != interfaceFamily) continue;
        if (seen.contains(raw.styleName())) continue;
        seen.append(raw.styleName());
        // FreeType hands out the whole font file for the table tag 0.
        constexpr char wholeFile[4] = {0, 0, 0, 0};
        const QByteArray installedFile = raw.fontTable(wholeFile);
        QByteArray plain = detail::withoutCharacterSubstitutions(installedFile);
        if (!plain.isEmpty() && plain != installedFile) plainFaces.append(std::move(plain));
    }
    for (const QByteArray& face : plainFaces) QFontDatabase::addApplicationFontFromData(face);
}

} // namespace tolvik
