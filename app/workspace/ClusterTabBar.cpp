/*
 * Keeps one tab widget per distinct context name in a row, followed by the "+" button. A change of
 * the open contexts runs rebuildTabs, which reuses, creates and drops widgets and then calls
 * refreshSelection; a change of the selection alone runs just refreshSelection. Both paths, and a
 * resize, go through fitTabs, so the width caps follow each of them. Clicks only call AppState,
 * and the strip follows through the signals connected in the constructor.
 */
#include "app/workspace/ClusterTabBar.h"

#include "app/common/TitlebarProxy.h"
#include "app/common/WindowStrip.h"
#include "app/state/AppState.h"
#include "app/workspace/ClusterTab.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"

#include <QEvent>
#include <QHBoxLayout>

#include <algorithm>
#include <limits>

namespace tolvik {

ClusterTabBar::ClusterTabBar(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    new TitlebarProxy(this);

    m_row = new QHBoxLayout(this);
    // The window's buttons take the row's trailing end.
    m_row->setContentsMargins(14, 10, WindowStrip::width, 10);
    m_row->setSpacing(8);

    m_add = new KitButton(QString(), std::make_shared<PressableStyle>(), this);
    m_add->setSymbol(QStringLiteral("plus"));
    m_add->setFont(KitFonts::system(11, QFont::Bold));
    m_add->setLabelColor(QColor(255, 255, 255, 153)); // 0.6
    m_add->setFixedSize(m_add->sizeHint() + QSize(14, 14)); // padded 7 on every side
    m_add->setFocusPolicy(Qt::NoFocus);
    connect(m_add, &QAbstractButton::clicked, this, [this] { m_state.setShowingPicker(true); });
    m_row->addWidget(m_add, 0, Qt::AlignVCenter);
    // The stretch takes the width the tabs leave over, so tabs and "+" stay packed at the row's
    // leading end.
    m_row->addStretch(1);

    connect(&state, &AppState::openContextsChanged, this, &ClusterTabBar::rebuildTabs);
    connect(&state, &AppState::selectedContextChanged, this, &ClusterTabBar::refreshSelection);
    // The signals report later changes only, so contexts that are open already get their tabs
    // here. m_row and m_add must exist by now, as fitTabs reads both.
    rebuildTabs();
    retranslate();
}

void ClusterTabBar::rebuildTabs() {
    std::map<QString, ClusterTab*> kept;
    for (const ResolvedContext& context : m_state.openContexts()) {
        // A name listed twice gets one tab. Its widget has already moved out of m_tabs, so a
        // second pass would create another one that kept could not take in.
        if (kept.contains(context.name)) continue;
        auto found = m_tabs.find(context.name);
        if (found != m_tabs.end()) {
            kept.emplace(context.name, found->second);
            // Erasing what is reused leaves in m_tabs just the tabs whose context is gone, for the
            // loop that deletes them.
            m_tabs.erase(found);
            continue;
        }
        auto* tab = new ClusterTab(context.name, this);
        // The callbacks run long after this loop, so they capture a copy of the name, not the
        // loop's reference.
        const QString name = context.name;
        tab->onSelect([this, name] {
            // Only the selection changes: the session is not reloaded, the picker flag stays.
            m_state.setSelectedContext(name);
        });
        tab->onClose([this, name] { m_state.closeContext(name); });
        kept.emplace(context.name, tab);
    }
    // Tabs whose context closed go once control is back in the event loop: the close
    // click that removed them is still running inside them.
    for (auto& [name, tab] : m_tabs) {
        tab->hide();
        tab->deleteLater();
    }
    m_tabs = std::move(kept);

    // Re-place every tab in opening order, before the "+" control.
    int index = 0;
    for (const ResolvedContext& context : m_state.openContexts()) {
        ClusterTab* tab = m_tabs.at(context.name);
        // Taking the tab out first lets it move to its new place. With the row a, b and the new
        // order b, a, b goes to 0 and a back in at 1.
        m_row->removeWidget(tab);
        m_row->insertWidget(index++, tab, 0, Qt::AlignVCenter);
        tab->show();
    }
    refreshSelection();
}

void ClusterTabBar::refreshSelection() {
    const std::optional<QString>& selected = m_state.selectedContext();
    // With nothing selected the optional is empty and equals no name, so each tab is set
    // unselected.
    for (auto& [name, tab] : m_tabs) tab->setSelected(selected == name);
    fitTabs();
    // New maximum widths only invalidate the layout; activating it places the tabs now, not at a
    // later event.
    m_row->activate();
}

// Goes from the narrowest hint up. A tab within an equal share of what is left keeps its width;
// the first that is not sets the cap for itself and all wider ones. Hints 50, 100 and 200 in 240:
// 50 * 3 fits and leaves 190, 100 * 2 does not, so the cap is 190 / 2 = 95.
int ClusterTabBar::tabWidthCap(std::vector<int> hints, int available) {
    std::sort(hints.begin(), hints.end());
    int left = std::max(0, available);
    for (std::size_t i = 0; i < hints.size(); ++i) {
        const int sharing = int(hints.size() - i);
        if (hints[i] * sharing > left) return left / sharing;
        left -= hints[i];
    }
    return std::numeric_limits<int>::max();
}

void ClusterTabBar::fitTabs() {
    const std::vector<ClusterTab*> inOrder = tabs();
    std::vector<int> hints;
    for (ClusterTab* tab : inOrder) hints.push_back(tab->sizeHint().width());
    const QMargins margins = m_row->contentsMargins();
    const int spacings = m_row->spacing() * int(inOrder.size() + 1);
    const int available = width() - margins.left() - margins.right() - m_add->width() - spacings;
    // "No cap" arrives as INT_MAX, which is more than a widget takes as its maximum, so it is
    // lowered to QWIDGETSIZE_MAX, Qt's own value for no limit.
    const int cap = std::min(tabWidthCap(std::move(hints), available), QWIDGETSIZE_MAX);
    // A tab never goes below what its dot, badge and close control need.
    for (ClusterTab* tab : inOrder) tab->setMaximumWidth(std::max(cap, tab->minimumSizeHint().width()));
}

void ClusterTabBar::resizeEvent(QResizeEvent* e) {
    fitTabs();
    QWidget::resizeEvent(e);
}

// The map is sorted by name, so the strip's order has to come from AppState. A context without a
// tab is left out, and a name listed twice counts once.
std::vector<ClusterTab*> ClusterTabBar::tabs() const {
    std::vector<ClusterTab*> inOrder;
    for (const ResolvedContext& context : m_state.openContexts()) {
        if (auto it = m_tabs.find(context.name); it != m_tabs.end()) {
            if (std::find(inOrder.begin(), inOrder.end(), it->second) == inOrder.end()) inOrder.push_back(it->second);
        }
    }
    return inOrder;
}

ClusterTab* ClusterTabBar::tab(const QString& contextName) const {
    auto it = m_tabs.find(contextName);
    return it == m_tabs.end() ? nullptr : it->second;
}

void ClusterTabBar::retranslate() {
    m_add->setToolTip(l10n("Open another cluster"));
    m_add->setAccessibleName(m_add->toolTip());
}

void ClusterTabBar::changeEvent(QEvent* e) {
    // Qt sends this event when the translators change; without it the tooltip and accessible name
    // would stay in the old language.
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
