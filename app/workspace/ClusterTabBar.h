// ClusterTabBar: the workspace's strip of cluster tabs, one per open context in opening
// order, then the "+" control that brings back the landing screen; its empty area is the
// window's title bar (a TitlebarProxy lies behind it).
//
// Keeps no state of its own: tabs, order and selection are AppState's. A click on a tab
// selects its context; its close control closes the context (AppState::closeContext); "+"
// raises AppState's picker flag. Tabs are kept by context name, so a tab that stays keeps
// its widget while others come and go. The strip never scrolls or wraps: with many tabs
// the longest names shrink first and are cut in the middle.
//
//   auto* bar = new ClusterTabBar(state, workspace);
#pragma once

#include <QWidget>

#include <map>
#include <vector>

class QHBoxLayout;

namespace tolvik {

class AppState;
class ClusterTab;
class KitButton;

class ClusterTabBar : public QWidget {
    Q_OBJECT
public:
    explicit ClusterTabBar(AppState& state, QWidget* parent = nullptr);

    // The tabs in strip order, and the "+" control, for tests and the gallery.
    [[nodiscard]] std::vector<ClusterTab*> tabs() const;
    [[nodiscard]] ClusterTab* tab(const QString& contextName) const;
    [[nodiscard]] KitButton* addControl() const { return m_add; }

    // The widest a tab may be so that tabs of the ideal widths `hints` share `available`
    // fairly: the longest give way first, down to one width for all; no cap (INT_MAX) when
    // all fit.
    [[nodiscard]] static int tabWidthCap(std::vector<int> hints, int available);

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Caps the tabs' widths to what the row has for them (tabWidthCap).
    void fitTabs();
    void rebuildTabs();
    void refreshSelection();
    void retranslate();

    AppState& m_state;
    QHBoxLayout* m_row;
    std::map<QString, ClusterTab*> m_tabs; // children, by context name
    KitButton* m_add;                      // child
};

} // namespace tolvik
