// OnboardingView: the first-run tour, one full-window view over the animated backdrop:
// the brand, the mascot that takes high fives and its speech bubble, the suit-up
// checklist, and the tour card with its progress line, "Skip tour", the page on screen,
// "Back" and the primary button.
//
// The view keeps two counters, the page (0 … 3) and the number of high fives since the
// page last changed, and stores nothing. goTo() is the one way the page changes (the
// buttons and the checklist rows call it). The primary button on the last page (or Return
// there) calls `onDone`, the only way out; "Skip tour" only jumps to the last page. What
// happens after `onDone` is the host's: the window sets "tolvik.onboarded" and shows the
// root view. Page changes and high fives are animated on the kit clock, not at all with
// the kit's reduce-motion setting on. Texts follow a language switch.
//
// The state must outlive the view; the view does not own it.
//
//   window.setTourFactory([](AppState& state, std::function<void()> onDone) -> QWidget* {
//       return new OnboardingView(state, std::move(onDone));
//   });
#pragma once

#include "app/onboarding/TourLogic.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QScrollArea;

namespace tolvik {

class AppState;
class AuroraBackground;
class BowTieLine;
class ChecklistRow;
class HighFiveButton;
class KitButton;
class TourBubble;
class TourPage;
class TourPageHost;
struct Spring;

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // Opens on the first page.
    OnboardingView(AppState& state, std::function<void()> onDone, QWidget* parent = nullptr);
    // Opens on `startStep`, which must lie within 0 … 3.
    OnboardingView(AppState& state, int startStep, std::function<void()> onDone, QWidget* parent = nullptr);
    ~OnboardingView() override;

    static constexpr int lastStep = TourSteps::lastStep;
    // The tour's page change: a spring of response 0.45 s and damping 0.72.
    [[nodiscard]] static const Spring& tourAnimation();

    [[nodiscard]] int step() const { return m_step; }
    [[nodiscard]] int boops() const { return m_boops; }
    // Shows page `target` clamped to 0 … 3 and starts the high-five count again. Animates
    // nothing by itself; the callers' `spring` shapes the change (null: none).
    void goTo(int target, const Spring* spring = nullptr);
    // What the buttons do.
    void highFive();
    void skip();
    void back();
    void primary();

    // What is on screen, for the host and tests.
    [[nodiscard]] TourPage* page() const;
    [[nodiscard]] TourPageHost* pageHost() const { return m_pageHost; }
    [[nodiscard]] TourBubble* bubble() const { return m_bubble; }
    [[nodiscard]] HighFiveButton* mascotButton() const { return m_mascot; }
    [[nodiscard]] ChecklistRow* checklistRow(int index) const { return m_rows.at(std::size_t(index)); }
    [[nodiscard]] QLabel* progressLabel() const { return m_progress; }
    [[nodiscard]] KitButton* skipButton() const { return m_skip; }
    [[nodiscard]] KitButton* backButton() const { return m_back; }
    [[nodiscard]] KitButton* primaryButton() const { return m_primary; }
    [[nodiscard]] const QString& primaryText() const { return m_primaryText; }
    [[nodiscard]] QScrollArea* scroller() const { return m_scroll; }
    [[nodiscard]] QWidget* card() const { return m_card; }
    [[nodiscard]] QWidget* leftColumn() const { return m_left; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void build();
    void retranslate();
    // Sets everything the counters decide: page, outfit, bubble, buttons, checklist.
    void showStep(const Spring* pageSpring, bool newPage);
    void refreshBubble(const Spring* spring);
    void setPrimaryLabel();
    [[nodiscard]] const Spring* motion(const Spring& spring) const;

    AppState& m_state;
    std::function<void()> m_onDone;
    int m_step;
    int m_boops = 0;

    AuroraBackground* m_backdrop;   // child
    QWidget* m_titleRow;            // child: the band over the row, the window's title row
    QWidget* m_content;             // child: the row of the left column and the card
    QWidget* m_left = nullptr;      // child of m_content
    BowTieLine* m_brand = nullptr;
    HighFiveButton* m_mascot = nullptr;
    TourBubble* m_bubble = nullptr;
    QLabel* m_checklistTitle = nullptr;
    std::array<ChecklistRow*, lastStep + 1> m_rows{};
    QWidget* m_card = nullptr;
    QLabel* m_progress = nullptr;
    KitButton* m_skip = nullptr;
    QScrollArea* m_scroll = nullptr;
    TourPageHost* m_pageHost = nullptr;
    KitButton* m_back = nullptr;
    KitButton* m_primary = nullptr;
    QString m_primaryText;
};

} // namespace tolvik
