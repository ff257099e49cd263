// TicketMascot: the What's New banner's play: a round high-five button the mascot stands
// in, and the speech bubble under it whose line changes with every high five.
//
// The sheet owns the high-five count; the button only reports clicks, and the bubble is
// told the new count. The bubble keys its text by English key and translates it when
// painting, so a language change needs only a repaint. A new line replaces the old one
// with a transition: the old bubble shrinks to 85 % at its top edge and fades while the
// new one grows from 85 % and fades in (snappy spring); with reduce motion on the line
// changes at once and nothing scales.
//
//   connect(button, &QAbstractButton::clicked, [&] { bubble->setBoops(++boops); });
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

namespace tolvik {

class SpringAnimator;

// The mascot's circle: a faint green disc, 116 points square, clickable inside the circle.
class TicketHighFiveButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TicketHighFiveButton(QWidget* parent = nullptr);
    static constexpr int side = 116;
    static constexpr int disc = 112;
    [[nodiscard]] QSize sizeHint() const override { return {side, side}; }
    void retranslate();

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
};

class TicketBubble : public QWidget {
    Q_OBJECT
public:
    explicit TicketBubble(QWidget* parent = nullptr);

    // The line for `boops` high fives; `animated` plays the transition (unless reduce
    // motion is on).
    void setBoops(int boops, bool animated);
    [[nodiscard]] int boops() const { return m_boops; }
    // The English key shown and, while the transition plays, the one leaving.
    [[nodiscard]] const QString& quipKey() const { return m_key; }
    [[nodiscard]] QString quip() const;
    [[nodiscard]] bool isTransitioning() const;
    // The entering bubble's look now: opacity and scale (1, 1 at rest).
    [[nodiscard]] double enteringOpacity() const;
    [[nodiscard]] double enteringScale() const;

    // The text's frame (150 × 30) and the bubble's body around it (padding 8 and 5).
    static constexpr double textWidth = 150, textHeight = 30;
    static constexpr double padH = 8, padV = 5, tail = 8;
    [[nodiscard]] QSize sizeHint() const override;
    void retranslate();

    // The font the line fits in: from 11 points down to 0.85 of it, two lines at most.
    [[nodiscard]] static QFont fittingFont(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The line leaving (m_leaving) or the one shown (m_key), translated here.
    void paintBubble(QPainter& p, bool leaving, double opacity, double scale) const;

    int m_boops = 0;
    QString m_key;
    QString m_leaving;
    SpringAnimator* m_progress; // child: 0 the old line, 1 the new
};

} // namespace tolvik
