// RollCall: one coloured sentence in the mascot's voice on how many contexts answered.
//
// RollCall::summary is the pure rule (counts in, translated sentence and colour out);
// RollCallLine shows it with a glowing dot and follows the app state's contexts and
// pings by itself: a new sentence cross-fades from the old one while the dot turns to
// its colour (standard spring; at once with reduce motion on).
//
//   auto* line = new RollCallLine(state);
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tolvik {

class AppState;
class SpringAnimator;

class RollCall {
public:
    RollCall() = delete;
    struct Summary {
        QString text;
        QColor color;
        friend bool operator==(const Summary&, const Summary&) = default;
    };
    // No context: gray; some still pinging: the palette's second colour; all answered:
    // green; some failed: orange; none answered: red.
    [[nodiscard]] static Summary summary(std::size_t total, std::size_t online, std::size_t unreachable);
};

class RollCallLine : public QWidget {
    Q_OBJECT
public:
    explicit RollCallLine(const AppState& state, QWidget* parent = nullptr);
    [[nodiscard]] const RollCall::Summary& summary() const { return m_summary; }
    // The sentence fading out, while a new one comes in (empty when none is).
    [[nodiscard]] const RollCall::Summary& previous() const { return m_previous; }
    // How far the new sentence has come in, 0 to 1.
    [[nodiscard]] double crossfade() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();

    const AppState& m_state;
    RollCall::Summary m_summary;
    RollCall::Summary m_previous;
    SpringAnimator* m_fade; // child
};

} // namespace tolvik
