/*
 * Reads two desktop settings in the background and keeps the last answer of each, announcing it
 * only when it changes. A refresh starts a coroutine in the slot of its setting; the coroutine
 * reads the raw value, translates it into the app's terms, checks for cancellation and only then
 * writes to the object. The two settings have separate slots, so a slow read of one does not hold
 * up the other.
 */
#include "app/common/DesktopPreferences.h"

namespace tolvik {

namespace {

const QString forceVariable = QStringLiteral("TOLVIK_REDUCE_MOTION");

DesktopSettings::KdeKey animationFactorKey() {
    return {QStringLiteral("kdeglobals"), QStringLiteral("KDE"), QStringLiteral("AnimationDurationFactor")};
}
DesktopSettings::GnomeKey animationsKey() {
    return {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")};
}
DesktopSettings::KdeKey titlebarKdeKey() {
    return {QStringLiteral("kwinrc"), QStringLiteral("Windows"), QStringLiteral("TitlebarDoubleClickCommand")};
}
DesktopSettings::GnomeKey titlebarGnomeKey() {
    return {QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("action-double-click-titlebar")};
}

// GNOME stores a switch, KDE a duration factor. For KDE "0" turns reduced motion on and "0.5" does
// not; text that is not a number leaves ok false and counts as off.
bool reducesMotion(const DesktopSettings::Value& value) {
    if (value.source == DesktopSettings::Value::Source::gnome) return value.text == QLatin1String("false");
    bool ok = false;
    const double factor = value.text.toDouble(&ok); // C number format, whatever the locale
    return ok && factor <= 0;
}

// The desktop's title-bar action in the words of WindowOps; values with no counterpart
// there stand as they are (and zoom).
QString titlebarSetting(const DesktopSettings::Value& value) {
    const QString& text = value.text;
    if (value.source == DesktopSettings::Value::Source::gnome) {
        // The prefix test folds the one-directional variants into the plain action:
        // "toggle-maximize-vertically" also becomes "Maximize". The KDE branch does the same with
        // its own prefix.
        if (text.startsWith(QLatin1String("toggle-maximize"))) return QStringLiteral("Maximize");
        if (text == QLatin1String("minimize")) return QStringLiteral("Minimize");
        if (text == QLatin1String("none")) return QStringLiteral("None");
        return text;
    }
    if (text.startsWith(QLatin1String("Maximize"))) return QStringLiteral("Maximize");
    if (text == QLatin1String("Minimize")) return QStringLiteral("Minimize");
    if (text == QLatin1String("Nothing")) return QStringLiteral("None");
    return text;
}

} // namespace

DesktopPreferences::DesktopPreferences(DesktopSettings::Sources sources, QObject* parent)
    : QObject(parent), m_desktop(std::move(sources)) {}

void DesktopPreferences::refresh() {
    refreshReduceMotion();
    refreshTitlebarDoubleClick();
}

void DesktopPreferences::refreshReduceMotion() {
    // A call during a running read is dropped, not queued, so a setting changed after that read
    // fetched its value shows up only at the next refresh.
    if (m_motionRead.isRunning()) return;
    // The coroutine gets a guarded pointer and its own copy of the settings reader, so it does not
    // reach into this object while it is suspended.
    m_motionRead.start([this](CancelToken token) { return applyReduceMotion(this, m_desktop, std::move(token)); });
}

void DesktopPreferences::refreshTitlebarDoubleClick() {
    if (m_titlebarRead.isRunning()) return;
    m_titlebarRead.start([this](CancelToken token) { return applyTitlebar(this, m_desktop, std::move(token)); });
}

QCoro::Task<bool> DesktopPreferences::readReduceMotion(DesktopSettings desktop, CancelToken token) {
    // An unset variable is an empty optional, which equals neither text, so it falls through to
    // the desktop's setting, as does any value other than "1" or "0". A forced answer returns
    // without reading the desktop.
    const std::optional<QString> forced = desktop.environment(forceVariable);
    if (forced == QLatin1String("1")) co_return true;
    if (forced == QLatin1String("0")) co_return false;
    const std::optional<DesktopSettings::Value> value = co_await desktop.read(animationFactorKey(), animationsKey(), token);
    // With no value from the desktop, motion stays on.
    co_return value && reducesMotion(*value);
}

QCoro::Task<std::optional<QString>> DesktopPreferences::readTitlebarDoubleClick(DesktopSettings desktop,
                                                                               CancelToken token) {
    const std::optional<DesktopSettings::Value> value = co_await desktop.read(titlebarKdeKey(), titlebarGnomeKey(), token);
    if (!value) co_return std::nullopt;
    co_return titlebarSetting(*value);
}

QCoro::Task<void> DesktopPreferences::applyReduceMotion(QPointer<DesktopPreferences> self, DesktopSettings desktop,
                                                        CancelToken token) {
    const bool on = co_await readReduceMotion(std::move(desktop), token);
    // The object may have been destroyed or the read cancelled during the await, so both are
    // checked before any member is touched. An unchanged answer ends here without a signal; as the
    // field starts false, a first reading of false is silent.
    token.throwIfCancelled();
    if (!self || on == self->m_reduceMotion) co_return;
    self->m_reduceMotion = on;
    emit self->reduceMotionChanged(on);
}

QCoro::Task<void> DesktopPreferences::applyTitlebar(QPointer<DesktopPreferences> self, DesktopSettings desktop,
                                                    CancelToken token) {
    std::optional<QString> setting = co_await readTitlebarDoubleClick(std::move(desktop), token);
    token.throwIfCancelled();
    // Optionals are compared whole, so a setting that becomes unknown also counts as a change and
    // is announced.
    if (!self || setting == self->m_titlebar) co_return;
    self->m_titlebar = std::move(setting);
    emit self->titlebarDoubleClickChanged();
}

} // namespace tolvik
