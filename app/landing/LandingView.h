// LandingView: the landing screen, where every context of the kubeconfig is a card.
//
// Over the app state it shows the hero (brand line, title, roll call, status pills and
// the mascot's high five), the load error, the playbook of tips, the lineup header with
// the filter and reload, the cards (pinned first, then kubeconfig order) or the no-match
// block, the empty state with the one-line commands that add a cluster, and the footer.
// It is transparent: the host puts the animated backdrop beneath it.
//
// The view keeps only what belongs to one showing: the filter text and the number of high
// fives start afresh with each LandingView. The playbook counter is the stored setting
// "tolvik.playbook": it moves on by one each time a LandingView is first shown and with
// "Next play". Everything else is read from AppState as its signals arrive; the actions
// call it: a card opens its cluster (openContext), its star toggles the pin, reload reloads,
// "Back to workspace" and Escape (only while a tab is open) clear showingPicker, and a
// raised focusPickerSearch puts the keyboard focus in the filter and is cleared. Opening
// and going back run on the next event-loop turn, so a host that deletes the view in
// answer never deletes the clicked button under its own click.
//
//   auto* landing = new LandingView(state, toasts, root);   // over an AuroraBackground
#pragma once

#include "infra/PrefsStore.h"

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QShortcut;

namespace tolvik {

class AppState;
class CardGrid;
class ClusterCard;
class KitButton;
class PlaybookCard;
class ToastCenter;
struct ResolvedContext;

class LandingView : public QWidget {
    Q_OBJECT
public:
    LandingView(AppState& state, ToastCenter& toasts, QWidget* parent = nullptr);
    // With the settings store that holds the playbook counter (tests).
    LandingView(AppState& state, ToastCenter& toasts, PrefsStore prefs, QWidget* parent = nullptr);
    ~LandingView() override;

    // The stored setting of the playbook counter, under the store's namespace.
    static inline const QString playbookKey = QStringLiteral("playbook");

    // What the screen shows now, for its host and tests.
    [[nodiscard]] const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    [[nodiscard]] int boops() const { return m_boops; }
    [[nodiscard]] int playIndex() const;
    [[nodiscard]] std::vector<QString> shownContextNames() const;
    [[nodiscard]] ClusterCard* card(const QString& contextName) const;
    [[nodiscard]] CardGrid* grid() const { return m_grid; }
    [[nodiscard]] QLineEdit* filterField() const { return m_filter; }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }

    // Gives one high five (as the mascot's button does).
    void highFive();
    // Shows the next tip (as "Next play" does).
    void nextPlay();

signals:
    // The first showing moved the playbook counter on.
    void appeared();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Sections;
    void build();
    void retranslate();
    void refreshContexts();
    void refreshCards();
    void refreshStatuses();
    void refreshPills();
    void refreshOpenTabs();
    void refreshError();
    void refreshQuip();
    void focusRequested();
    ClusterCard* makeCard(const ResolvedContext& context);
    void storePlayIndex(int value);

    AppState& m_state;
    ToastCenter& m_toasts; // nothing here reports through it yet; kept for the screen's actions
    PrefsStore m_prefs;
    QString m_search;
    int m_boops = 0;
    bool m_appeared = false;
    bool m_fittingPage = false;

    std::unique_ptr<Sections> m_ui;
    QScrollArea* m_scroll = nullptr;  // child
    QLineEdit* m_filter = nullptr;    // child of the lineup header
    CardGrid* m_grid = nullptr;       // child of the column
    QShortcut* m_escape = nullptr;    // child
};

} // namespace tolvik
