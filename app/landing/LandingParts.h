// LandingParts: the landing screen's section widgets: the top bar's back button, the hero
// with its pills and the mascot's high five, the playbook card, the filter field, and the
// small painted pieces between them. LandingView builds and wires them; each only paints
// and reports clicks.
#pragma once

#include "app/landing/CardLogic.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QList>
#include <QWidget>

class QLineEdit;

namespace tolvik {

class KitButton;
class SpringAnimator;
class TolvikMascot;

// "Back to workspace": chevron and text on a faint capsule.
class BackButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BackButton(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A status pill of the hero: a tinted symbol and one line, cut in the middle at 280, or
// narrower when the hero is short of room.
//
// A pill that comes and goes fades in and out (setPresent, standard spring); a text
// changed with `animated` cross-fades into the new one while the pill springs to its
// new width. With reduce motion on, or off screen, both happen at once.
class Pill : public QWidget {
    Q_OBJECT
public:
    Pill(QString symbol, QColor tint, bool monospaced, QWidget* parent = nullptr);
    void setText(const QString& text, bool animated = false);
    [[nodiscard]] const QString& text() const { return m_text; }
    // Shows the pill fading in, or fades it out and then hides it.
    void setPresent(bool present);
    [[nodiscard]] bool isPresent() const { return m_present; }
    // How far it has faded in (0 to 1), and how far a changed text has come in.
    [[nodiscard]] double presence() const;
    [[nodiscard]] double textChange() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    [[nodiscard]] QFont textFont() const;
    [[nodiscard]] qreal widthFor(const QString& text) const;
    void presenceChanged();
    QString m_symbol;
    QColor m_tint;
    bool m_mono;
    QString m_text;
    QString m_oldText;              // fading out while a changed text comes in
    bool m_present = true;
    SpringAnimator* m_presence;     // child
    SpringAnimator* m_change;       // child
};

// The hero's brand line and the footer's quip: a bow tie before a line of text.
class BowTieLine : public QWidget {
    Q_OBJECT
public:
    BowTieLine(QSizeF tieSize, QColor tieColor, QFont font, QColor textColor, qreal spacing, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColors(QColor tieColor, QColor textColor);
    // Tie and text in entry `entry` of the current theme's palette, read at each paint,
    // so a change of the accent theme shows at the next redraw.
    void setPaletteEntry(int entry);
    [[nodiscard]] QColor tieColor() const;
    [[nodiscard]] QColor textColor() const;
    // Centred in a wider space (the footer) rather than at the leading edge.
    void setCentred(bool centred) { m_centred = centred; }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_centred = false;
    int m_paletteEntry = -1; // -1: the fixed colours
    QSizeF m_tie;
    QColor m_tieColor, m_textColor;
    QFont m_font;
    qreal m_spacing;
    QString m_text;
};

// "Suit up.": one line filled with the brand gradient (46-point black rounded, unless a
// font is given).
class GradientTitle : public QWidget {
    Q_OBJECT
public:
    explicit GradientTitle(QWidget* parent = nullptr);
    GradientTitle(QFont font, QWidget* parent);
    void setText(const QString& text);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont m_font;
    QString m_text;
};

// The hero card's surface: accent gradient, pinstripes, a light rim.
class HeroSurface : public QWidget {
    Q_OBJECT
public:
    explicit HeroSurface(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The mascot on a faint green disc in a dashed ring; a click anywhere in the ring is a
// high five. The landing's hero uses the default geometry; other screens give their own.
class HighFiveButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Geometry {
        int ring = 170;          // the hit circle's diameter
        int margin = 8;          // room around the ring inside the widget
        qreal mascot = 128;      // the mascot's size
        qreal disc = 150;        // the green disc's diameter
        qreal dashed = 168;      // the dashed ring's diameter
        QList<qreal> dash{3, 7}; // on, off
        double dashOpacity = 0.28;
    };
    explicit HighFiveButton(QWidget* parent = nullptr);
    HighFiveButton(Geometry geometry, QWidget* parent);
    [[nodiscard]] TolvikMascot* mascot() const { return m_mascot; }
    [[nodiscard]] const Geometry& geometry() const { return m_geometry; }
    [[nodiscard]] QSize sizeHint() const override;
    static constexpr int ring = 170;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void resizeEvent(QResizeEvent*) override;

private:
    Geometry m_geometry;
    TolvikMascot* m_mascot; // child
};

// The high five's quip under the mascot: tail on top, two lines at most, every character
// shown (visibleText()). A new quip's bubble scales in from 85 % at its top edge while it
// fades in, and the old one scales back to 85 % while it fades out (snappy spring); with
// reduce motion on the new quip shows at once.
class HeroBubble : public QWidget {
    Q_OBJECT
public:
    explicit HeroBubble(QWidget* parent = nullptr);
    void setQuip(const QString& text, bool animated);
    [[nodiscard]] const QString& quip() const { return m_text; }
    // The bubble leaving while a new one comes in (empty when none), and how far the new
    // one has come in (1: at rest).
    [[nodiscard]] const QString& leavingQuip() const { return m_leaving; }
    [[nodiscard]] double entry() const;
    [[nodiscard]] QSize sizeHint() const override { return {230, 46 + 8}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintBubble(QPainter& p, const QString& text, double presence) const;

    QString m_text;
    QString m_leaving;
    SpringAnimator* m_entry; // child
};

// The playbook card: the tip's icon, its heading, title and text, and "Next play".
// Animated, a new tip's icon cross-fades with the old one, and its text block moves in
// from the card's trailing edge while it fades in as the old block fades out where it
// was (standard spring); with reduce motion on the new tip shows at once.
class PlaybookCard : public QWidget {
    Q_OBJECT
public:
    explicit PlaybookCard(QWidget* parent = nullptr);
    // Shows tip `index` (0 to 9); `animated` plays the change described above.
    void showTip(int index, bool animated);
    [[nodiscard]] int tipIndex() const { return m_index; }
    // How far the new tip has come in (1: at rest), whether the old block still shows,
    // and how far right of its place the new block is drawn now.
    [[nodiscard]] double tipEntry() const;
    [[nodiscard]] bool showsLeavingTip() const;
    [[nodiscard]] qreal tipOffset() const;
    [[nodiscard]] QString heading() const;
    [[nodiscard]] KitButton* nextButton() const { return m_next; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    void retranslate();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    class Icon;
    class TipEntry;
    void entryMoved();
    int m_index = 0;
    Icon* m_icon;          // child
    TipEntry* m_tipEntry = nullptr; // owned by m_text while a new tip comes in
    QWidget* m_text;       // child
    QLabel* m_heading;     // child of m_text
    QLabel* m_title;       // child of m_text
    QLabel* m_body;        // child of m_text
    KitButton* m_next;     // child
    SpringAnimator* m_entry; // child
};

// The filter: magnifying glass, a borderless line edit and, while there is text, a
// clear button, on a rounded plate whose rim brightens while the field has focus.
class FilterField : public QWidget {
    Q_OBJECT
public:
    explicit FilterField(QWidget* parent = nullptr);
    // Ideally 240 wide; it gives way down to 150 when the row lacks the room.
    static constexpr int idealWidth = 240, minWidth = 150;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QLineEdit* edit() const { return m_edit; }
    [[nodiscard]] QAbstractButton* clearButton() const { return m_clear; }
    [[nodiscard]] bool rimIsFocused() const { return m_focused; }
    void retranslate();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;        // child
    QAbstractButton* m_clear; // child
    bool m_focused = false;
};

// A plate of a given fill and rim (playbook tint, empty state's dashed outline).
class SectionPlate : public QWidget {
    Q_OBJECT
public:
    SectionPlate(qreal radius, QColor fill, QColor rim, bool dashed, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_radius;
    QColor m_fill, m_rim;
    bool m_dashed;
};

// The one-line commands in columns of at least `minColumnWidth` (420 unless given) and of
// the widest command, 10 apart.
class SuitUpGrid : public QWidget {
    Q_OBJECT
public:
    explicit SuitUpGrid(QWidget* parent = nullptr, int minColumnWidth = 420);
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int w) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] static int columns(int width, int minColumnWidth = 420);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    [[nodiscard]] int columnWidth() const;

    int m_minColumn;
};

} // namespace tolvik
