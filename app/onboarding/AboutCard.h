// AboutCard: the About sheet's business card, which turns over when it is clicked.
//
// The front face shows the mascot in its suit, the product name, the title and three
// information rows (version, kubeconfig path, languages); the back face shows the fine
// print. A click anywhere on the card turns it (a spring, or with reduce motion a 0.2 s
// cross-fade in place); a click on the mascot while the front shows is a high five
// instead. At rest the face in front is a live widget and the other is hidden (so it is
// neither clickable nor seen by accessibility); while turning both faces are drawn from
// snapshots, turned in perspective on the kit's clock. Flip state and high-five count
// belong to one card and start afresh with the next one.
//
// The widget is the card plus room for its shadow (shadowRoom); its host places it so
// that cardRect() lands where the card belongs.
//
//   auto* card = new AboutCard(currentVersion(), state.kubeconfigPath(), sheet);
//   card->flip();                        // what a click does
#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPixmap>
#include <QPointer>

#include <vector>

#include "app/onboarding/AboutLogic.h"

class QLabel;

namespace tolvik {

class TickerSubscription;
class TolvikMascot;

// An information row of the front face: the label in gold capitals, 76 points wide, and
// the value in monospace on the same baseline, shortened in the middle when too long.
class AboutInfoRowView final : public QWidget {
    Q_OBJECT
public:
    AboutInfoRowView(QString value, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    [[nodiscard]] const QString& label() const { return m_label; }
    [[nodiscard]] const QString& value() const { return m_value; }
    // The value as it fits the row now.
    [[nodiscard]] QString shownValue() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    static constexpr int labelWidth = 76;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label, m_value;
};

// The back face's last line: "Suit up." and, at the trailing edge, "EST. 2026", on one
// baseline.
class AboutSignOff final : public QWidget {
    Q_OBJECT
public:
    explicit AboutSignOff(QWidget* parent = nullptr);
    void setMotto(const QString& motto);
    [[nodiscard]] const QString& motto() const { return m_motto; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_motto;
};

class AboutCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int cardWidth = 396;
    static constexpr int cardHeight = 214;
    static constexpr qreal cornerRadius = 16;
    // Room around the card for its shadow (black 45 %, radius 18, 10 down).
    static constexpr QMargins shadowRoom{27, 17, 27, 37};
    // The card's accent colour.
    [[nodiscard]] static QColor gold(double opacity = 1.0);

    AboutCard(const QString& version, const QString& kubeconfigPath, QWidget* parent = nullptr);
    ~AboutCard() override;

    [[nodiscard]] bool isFlipped() const { return m_flipped; }
    [[nodiscard]] int boops() const { return m_boops; }
    // Whether the card is between its two faces.
    [[nodiscard]] bool isTurning() const { return m_turning; }
    // The flip's progress now: 0 front up, 1 back up.
    [[nodiscard]] double flipProgress() const;
    // The card inside the widget.
    [[nodiscard]] QRect cardRect() const;

    [[nodiscard]] QWidget* frontFace() const { return m_front; }
    [[nodiscard]] QWidget* backFace() const { return m_back; }
    [[nodiscard]] QAbstractButton* mascotButton() const { return m_mascotButton; }
    [[nodiscard]] TolvikMascot* mascot() const { return m_mascot; }
    [[nodiscard]] const std::vector<AboutInfoRowView*>& infoRows() const { return m_infoRows; }
    [[nodiscard]] QLabel* subtitle() const { return m_subtitle; }
    [[nodiscard]] QLabel* finePrint() const { return m_finePrint; }
    [[nodiscard]] QLabel* blurb() const { return m_blurb; }
    [[nodiscard]] QLabel* credit() const { return m_credit; }
    [[nodiscard]] AboutSignOff* signOff() const { return m_signOff; }

    // Turns the card over (toggles the flipped state).
    void flip();
    // One more high five: the mascot twirls.
    void highFive();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    void retranslate();
    void buildFront(const QString& version, const QString& kubeconfigPath);
    void buildBack();
    void tick();
    void settle();
    void takeSnapshots();
    void paintBackground(QPainter& p, const QRectF& rect) const;
    void paintTurned(QPainter& p, const QPixmap& pixmap, double degrees, double opacity) const;

    bool m_flipped = false;
    int m_boops = 0;
    bool m_turning = false;
    AboutFlip::Motion m_motion;

    QWidget* m_front;                 // child
    QWidget* m_back;                  // child
    QAbstractButton* m_mascotButton;  // child of m_front
    TolvikMascot* m_mascot;           // child of m_front
    QWidget* m_textColumn;            // child of m_front
    QLabel* m_subtitle;               // child of m_textColumn
    std::vector<AboutInfoRowView*> m_infoRows; // children of m_textColumn
    std::vector<const char*> m_infoKeys;   // the rows' label keys
    QLabel* m_finePrint;              // child of m_back
    QLabel* m_blurb;                  // child of m_back
    QLabel* m_credit;                 // child of m_back
    AboutSignOff* m_signOff;          // child of m_back
    TickerSubscription* m_tick;       // child
    QPixmap m_frontShot, m_backShot, m_backgroundShot;
};

} // namespace tolvik
