// SheetHost and Popover: the window's modal sheets and the popovers anchored to controls.
//
// A SheetHost covers its host widget with a dimming layer that takes every click and key
// meant for the content beneath, and shows the presented sheets centred on it, the newest
// on top (a sheet may present another, which dims the ones beneath it in turn). Each sheet
// lies on an opaque panel of its own, so nothing beneath a sheet shows through it, and only
// the top sheet answers: clicks elsewhere land on the dimming, and Tab goes round the top
// sheet's own controls. present() takes ownership of the sheet; the sheet
// leaves by dismiss() (its own Cancel or Done), or by Escape when nothing inside the sheet
// took the key (a window shortcut on Escape does not take it from a sheet), unless its
// property staysOnEscapeProperty is true (a sheet holding what the user typed): then Escape
// does nothing. Dismissed sheets are deleted later, so a sheet may dismiss itself from
// its own slot. Widgets given to keepAbove() (the toast overlay) stay raised over the
// layer, so a sheet's failure toast is seen. A sheet whose property holdsWindowProperty is
// true holds the window while it is presented: the window's commands that would open
// another screen or sheet (its menu items and their shortcuts) stay off (holdsWindow()).
//
// A Popover is a Qt::Popup panel placed under (or, without room, above) its anchor
// control, inside the anchor's window: its left edge on the anchor's, or its right edge on
// the anchor's when it would stick out on the right, shifted in as a last resort. A click
// outside or Escape closes it. It deletes itself once closed unless told otherwise.
// Menus opened by the app go through the same placement (popupInside), and so do the
// tooltips (keepTooltipsInside): under the pointer, kept inside the pointed-at window.
//
//   auto* host = new SheetHost(rootView);
//   host->keepAbove(toastOverlay);
//   host->present(new ApplyManifestSheet(session));       // ... inside: host->dismiss(this)
//   auto* pop = new ScalePopover(object);  pop->showBelow(scaleButton);
#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <vector>

class QApplication;
class QMenu;

namespace tolvik {

class SheetHost : public QWidget {
    Q_OBJECT
public:
    explicit SheetHost(QWidget* host);
    ~SheetHost() override;

    // Shows `sheet` over everything presented before; focus moves into it.
    void present(QWidget* sheet);
    // Removes `sheet` (and every sheet presented above it); emits dismissed for each.
    void dismiss(QWidget* sheet);
    void dismissAll();
    [[nodiscard]] QWidget* topSheet() const;
    [[nodiscard]] int count() const { return static_cast<int>(m_sheets.size()); }
    [[nodiscard]] bool isPresenting(const QWidget* sheet) const;
    void keepAbove(QWidget* overlay);

    // The dynamic property of a sheet that holds the window while it is up.
    static constexpr const char* holdsWindowProperty = "tolvikHoldsWindow";
    // The dynamic property of a sheet that Escape leaves in place: it goes only through its
    // own controls, so one stray key does not throw away what the user typed into it.
    static constexpr const char* staysOnEscapeProperty = "tolvikStaysOnEscape";
    // Whether a presented sheet holds the window (countChanged tells when this may change).
    [[nodiscard]] bool holdsWindow() const;

    // The host of the sheets that `widget` lies in, or of the window it belongs to.
    [[nodiscard]] static SheetHost* of(const QWidget* widget);

signals:
    // The sheet is off screen and will be deleted once control returns to the event loop.
    void dismissed(QWidget* sheet);
    void countChanged();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    void relayout();
    void raiseOverlays();
    // Lays the dimming over the sheets beneath the top one when sheets are stacked.
    void placeScrim();
    static void paintPanel(QPainter& p, const QRectF& r);

    class Scrim;
    class Panel;
    [[nodiscard]] Panel* panelOf(const QWidget* sheet) const;

    std::vector<QPointer<QWidget>> m_sheets;
    std::vector<QPointer<QWidget>> m_overlays;
    Scrim* m_scrim;  // child
};

class Popover : public QFrame {
    Q_OBJECT
public:
    explicit Popover(QWidget* parent = nullptr);

    // Sizes the popover to its content and shows it under `anchor` (above it when the
    // window has no room below), kept inside the anchor's window.
    void showBelow(QWidget* anchor);
    // By default a closed popover deletes itself, shown or not.
    void setDeleteOnClose(bool on);
    // Hides the popover without closing it (no `closed`, no deletion) while a window it
    // opened, such as a file chooser, needs the pointer and the keyboard; comeBack() shows
    // it again where it was.
    void stepAside();
    void comeBack();
    [[nodiscard]] bool isSteppedAside() const { return m_steppedAside; }
    // Where a popover of `size` opens for an anchor at `anchor` inside `area` (the same
    // coordinates): below, or above when only there it fits; left edges aligned, or right
    // edges when only so it fits; shifted inside `area` when neither does.
    [[nodiscard]] static QPoint placement(const QRect& anchor, const QSize& size, const QRect& area, int gap = 6);
    // The area a popup over `widget` must stay in, in global coordinates: its window on
    // the screen, less a small margin.
    [[nodiscard]] static QRect areaFor(const QWidget* widget);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    bool m_deleteOnClose = true;
    bool m_steppedAside = false;
};

// Opens `menu` at `globalPos` (a click or under a control), placed as a popover is, so it
// stays inside the window of `over`.
void popupInside(QMenu* menu, const QPoint& globalPos, const QWidget* over);
void popupInside(QMenu* menu, const QRect& globalAnchor, const QWidget* over, int gap = 0);

// From now on every tooltip of `app` opens as a popover under the pointer would: where Qt
// puts it (just under and right of the pointer) when that is inside the window of the
// widget it belongs to, else flipped to the pointer's left or above it, shifted inside as
// a last resort. Works on Qt's tooltip window, however its text was set.
void keepTooltipsInside(QApplication& app);
// Where a tooltip of `size` for the pointer at `pointer` opens inside `area` (global
// coordinates).
[[nodiscard]] QPoint tooltipPlacement(const QPoint& pointer, const QSize& size, const QRect& area);

} // namespace tolvik
