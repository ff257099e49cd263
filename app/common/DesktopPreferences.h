// DesktopPreferences: the desktop's own settings that the app follows: reduce motion, and
// what a double click on a title bar does. Each is read when asked (the app asks at start
// and whenever it is activated again, the title strip on each press); the answer lands
// later, so nothing waits for it, and until then the last value read holds.
//
// Reduce motion: TOLVIK_REDUCE_MOTION=1 forces it on and =0 off (tests, screenshots);
// otherwise it is on when KDE's AnimationDurationFactor (kdeglobals, [KDE]) is 0 or
// GNOME's org.gnome.desktop.interface enable-animations is false.
// The title-bar setting (GNOME's org.gnome.desktop.wm.preferences
// action-double-click-titlebar, KWin's TitlebarDoubleClickCommand in kwinrc, [Windows]) is
// given in the words of WindowOps: "Maximize", "Minimize", "None", another desktop value as
// it stands, none while unknown.
//
//   DesktopPreferences desktop(DesktopSettings::system());
//   connect(&desktop, &DesktopPreferences::reduceMotionChanged, [](bool on) { ReduceMotion::setEnabled(on); });
//   desktop.refresh();
#pragma once

#include "infra/DesktopSettings.h"
#include "infra/async/TaskSlot.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace tolvik {

class DesktopPreferences : public QObject {
    Q_OBJECT
public:
    explicit DesktopPreferences(DesktopSettings::Sources sources, QObject* parent = nullptr);

    // Reads both settings again (a read still running goes on instead).
    void refresh();
    void refreshReduceMotion();
    void refreshTitlebarDoubleClick();

    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    [[nodiscard]] std::optional<QString> titlebarDoubleClick() const { return m_titlebar; }

    // The readings themselves. Throw CancellationError when `token` is cancelled.
    [[nodiscard]] static QCoro::Task<bool> readReduceMotion(DesktopSettings desktop, CancelToken token);
    [[nodiscard]] static QCoro::Task<std::optional<QString>> readTitlebarDoubleClick(DesktopSettings desktop,
                                                                                    CancelToken token);

signals:
    void reduceMotionChanged(bool on);
    void titlebarDoubleClickChanged();

private:
    static QCoro::Task<void> applyReduceMotion(QPointer<DesktopPreferences> self, DesktopSettings desktop,
                                               CancelToken token);
    static QCoro::Task<void> applyTitlebar(QPointer<DesktopPreferences> self, DesktopSettings desktop,
                                           CancelToken token);

    DesktopSettings m_desktop;
    TaskSlot m_motionRead;
    TaskSlot m_titlebarRead;
    bool m_reduceMotion = false;
    std::optional<QString> m_titlebar;
};

} // namespace tolvik
