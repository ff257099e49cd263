// WhatsNewParts: the pieces of the What's New sheet between its bars: the rounded aurora
// backdrop with the two bar bands, the hero banner (eyebrow, headline, the installed mark
// and the mascot's column), and the stage that holds the paper ticket and plays the swap
// when another release is shown.
//
// WhatsNewView builds and wires them; each paints and lays itself out, and reports
// nothing but the high five.
#pragma once

#include "app/state/WhatsNew.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace tolvik {

class AuroraRenderer;
class SpringAnimator;
class TicketBubble;
class TicketCard;
class TicketHighFiveButton;
class TickerSubscription;
class TolvikMascot;

// The sheet's backdrop: the animated aurora at 0.7 inside the sheet's rounded outline,
// and the header and footer bands (black at 0.18) inside the same outline.
class WhatsNewBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit WhatsNewBackdrop(QWidget* parent = nullptr);
    ~WhatsNewBackdrop() override;
    static constexpr double cornerRadius = 16; // the sheet host's
    static constexpr double intensity = 0.7;
    void setBands(int headerHeight, int footerHeight);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::unique_ptr<AuroraRenderer> m_renderer;
    QImage m_frame;
    // Held still, the frame is drawn once per size and palette and reused.
    bool m_frameStill = false;
    QList<QColor> m_framePalette;
    TickerSubscription* m_sub; // child
    int m_header = 0, m_footer = 0;
};

// The banner over the ticket: the eyebrow with the version pill, the headline, the line
// about the ticket, "You're wearing this one" for the installed release, and the mascot
// column (high-five button with the mascot in it, and the bubble).
class WhatsNewHero : public QWidget {
    Q_OBJECT
public:
    explicit WhatsNewHero(QWidget* parent = nullptr);

    // Shows a release's version and headline; `installed` shows the installed mark.
    void showRelease(const WhatsNewEntry& entry, bool installed);
    void retranslate();

    [[nodiscard]] TicketHighFiveButton* highFive() const { return m_highFive; }
    [[nodiscard]] TicketBubble* bubble() const { return m_bubble; }
    [[nodiscard]] TolvikMascot* mascot() const { return m_mascot; }
    [[nodiscard]] QLabel* headline() const { return m_headline; }
    [[nodiscard]] QString versionPill() const;
    [[nodiscard]] QWidget* installedMark() const { return m_installed; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Pill;
    class InstalledMark;
    void placeMascot();

    WhatsNewEntry m_entry;
    QLabel* m_eyebrow;             // child
    Pill* m_pill;                  // child
    QLabel* m_headline;            // child
    QLabel* m_line;                // child
    QWidget* m_installed;          // child: an InstalledMark
    QWidget* m_column;             // child
    TicketHighFiveButton* m_highFive; // child of m_column
    TicketBubble* m_bubble;        // child of m_column
    TolvikMascot* m_mascot;        // child, kept over the button
};

// Holds the ticket of the shown release on its paper, with room around it for the shadow.
// showTicket() replaces the ticket; `animated` moves the old one out through the bottom
// edge while it fades and brings the new one up from there while it fades in (standard
// spring); otherwise the new ticket stands at once.
class WhatsNewTicketStage : public QWidget {
    Q_OBJECT
public:
    explicit WhatsNewTicketStage(QWidget* parent = nullptr);

    void showTicket(TicketCard* card, bool animated);
    [[nodiscard]] TicketCard* ticket() const;
    [[nodiscard]] bool isTransitioning() const;
    // How far below its place the incoming ticket stands now (0 at rest).
    [[nodiscard]] double incomingOffset() const;
    [[nodiscard]] double incomingOpacity() const;

    // The paper's padding around the ticket's content, and the room kept for the shadow.
    static constexpr int padH = 26, padV = 28;
    static constexpr int marginH = 24, marginBottom = 20;
    static constexpr double tooth = 7;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int w) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] QRect paperRect() const; // the incoming ticket's paper at rest
    void placeTicket();
    void progressed();
    static void paintPaper(QPainter& p, const QRectF& paper, double opacity);

    QPointer<TicketCard> m_ticket;
    QPixmap m_leaving;      // the old ticket on its paper
    QRect m_leavingRect;    // where it stood
    SpringAnimator* m_progress; // child: 0 just swapped, 1 at rest
};

} // namespace tolvik
