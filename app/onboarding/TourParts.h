// TourParts: the small widgets the first-run tour is built from: the mascot's ring and
// speech bubble, the suit-up checklist row, the tour card's plate, the step header and
// feature bullet row its pages share, the flavor chip, auth badge, switch, readiness row
// and search hint, and the host that swaps the pages.
//
// Each only paints what it is told and reports clicks; OnboardingView and the tour's
// pages (TourPages) own them and feed them from TourLogic. Motion runs on the kit clock
// through SpringAnimator and follows the kit's reduce-motion setting.
//
//   auto* header = new StepHeader(QStringLiteral("sparkles"), Brand::palette().value(2));
//   header->setTexts(l10n("Call in backup"), subtitle);
#pragma once

#include "app/onboarding/TourLogic.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace tolvik {

class HighFiveButton;
class SpringAnimator;
class VisibleTextLabel;
struct Spring;

// A label with the tour's look: transparent, one colour, optionally wrapping.
[[nodiscard]] QLabel* tourLabel(QWidget* parent, const QFont& font, const QColor& color,
                                Qt::Alignment alignment = Qt::AlignLeft, bool wrap = false);
[[nodiscard]] QColor tourWhite(double opacity);
// `widget` centred in a row, as wide as the row up to `maxWidth` (a wrapping label keeps
// its height for that width, which an aligned item in a column does not).
[[nodiscard]] QHBoxLayout* centredRow(QWidget* widget, int maxWidth);

// One line of text (a context's name or server), shortened in the middle when it has less
// room than it needs, every character shown: hidden ones as marked escapes.
class MiddleElidedText : public QWidget {
    Q_OBJECT
public:
    MiddleElidedText(QFont font, QColor color, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return m_text; }
    void setColor(const QColor& color);
    void setFont(const QFont& font);
    // The text as drawn at the current width.
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont m_font;
    QColor m_color;
    QString m_text;
};

// The mascot in its ring, 192 square, for the tour's left column: a click inside the
// ring is a high five; it takes the keyboard focus only by Tab.
[[nodiscard]] HighFiveButton* tourMascotButton(QWidget* parent);

// The mascot's words under it: tail on top, at most three lines in a 220 × 56 frame, the
// text shrinking to 85 % before it is cut, every character of it shown (visibleText()). A
// new identity replaces the old bubble: it shrinks toward its top edge and fades while the
// new one grows in (opacity alone with reduce motion on).
class TourBubble : public QWidget {
    Q_OBJECT
public:
    explicit TourBubble(QWidget* parent = nullptr);
    // `spring` null: the change is not animated.
    void setBubble(const QString& text, const QString& identity, const Spring* spring);
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const QString& identity() const { return m_identity; }
    [[nodiscard]] bool isReplacing() const;
    [[nodiscard]] QSize sizeHint() const override { return {240, 68 + 8}; }
    // The font the text is drawn in: 14 semibold rounded, or down to 85 % of it when
    // three lines of 220 do not hold it.
    [[nodiscard]] static QFont fittingFont(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintBubble(QPainter& p, const QString& text, double presence) const;

    QString m_text, m_identity, m_previous;
    bool m_fadeOnly = false;
    SpringAnimator* m_swap; // child: 0 when the new bubble starts, 1 when it has replaced the old
};

// One chapter of the suit-up checklist: badge, title, and the arrow on the current row.
class ChecklistRow : public QAbstractButton {
    Q_OBJECT
public:
    ChecklistRow(int index, QWidget* parent = nullptr);
    [[nodiscard]] int index() const { return m_index; }
    void setRelation(ChapterRelation relation);
    [[nodiscard]] ChapterRelation relation() const { return m_relation; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    [[nodiscard]] QFont titleFont() const;
    int m_index;
    ChapterRelation m_relation = ChapterRelation::ahead;
};

// The tour card's plate: faint white under pinstripes, corner radius 28, a light rim.
class TourCardSurface : public QWidget {
    Q_OBJECT
public:
    explicit TourCardSurface(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A symbol on a tinted rounded tile (the feature bullets, context rows and tool cards).
class SymbolTile : public QWidget {
    Q_OBJECT
public:
    SymbolTile(QString symbol, QColor color, int side, qreal radius, qreal symbolSize, double fill,
               QWidget* parent = nullptr);
    void setSymbol(QString symbol, QColor color);
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    [[nodiscard]] QColor color() const { return m_color; }
    // Paints a tile into `rect` (used by views that draw their content themselves).
    static void paint(QPainter& p, const QRectF& rect, const QString& symbol, const QColor& color, qreal radius,
                      qreal symbolSize, double fill);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    QColor m_color;
    qreal m_radius, m_symbolSize;
    double m_fill;
};

// Symbol disc, title and subtitle, stacked and centred (clusters and AI backup pages).
class StepHeader : public QWidget {
    Q_OBJECT
public:
    StepHeader(QString symbol, QColor color, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);
    [[nodiscard]] QLabel* title() const { return m_title; }
    [[nodiscard]] VisibleTextLabel* subtitle() const { return m_subtitle; }

private:
    QLabel* m_title;              // child
    VisibleTextLabel* m_subtitle; // child: may quote the kubeconfig's path
};

// A symbol tile and one wrapping line of text (the introduction's bullets).
class FeatureBulletRow : public QWidget {
    Q_OBJECT
public:
    FeatureBulletRow(QString symbol, QColor color, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] QLabel* label() const { return m_text; }

private:
    QLabel* m_text; // child
};

// A provider's symbol and name on a capsule rimmed in its colour.
class FlavorChip : public QWidget {
    Q_OBJECT
public:
    explicit FlavorChip(ClusterFlavor flavor, QWidget* parent = nullptr);
    [[nodiscard]] ClusterFlavor flavor() const { return m_flavor; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ClusterFlavor m_flavor;
};

// How a context's user signs in: symbol and label on a faint capsule.
class AuthBadge : public QWidget {
    Q_OBJECT
public:
    explicit AuthBadge(AuthMethod auth, QWidget* parent = nullptr);
    void setAuth(AuthMethod auth);
    [[nodiscard]] const AuthMethod& auth() const { return m_auth; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AuthMethod m_auth;
};

// A small on/off switch. It shows the state it is given; a click only reports itself.
class TourSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit TourSwitch(QWidget* parent = nullptr);
    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return m_on; }
    [[nodiscard]] QSize sizeHint() const override { return {32, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    bool m_on = false;
    SpringAnimator* m_knob; // child
};

// One line of the final page's readiness card: a check mark or a dashed circle, and text
// (it names the AI tools that are ready) with every character shown.
class ReadinessRowView : public QWidget {
    Q_OBJECT
public:
    explicit ReadinessRowView(QWidget* parent = nullptr);
    void setRow(const TourReadiness::Row& row);
    [[nodiscard]] const TourReadiness::Row& row() const { return m_row; }
    [[nodiscard]] VisibleTextLabel* label() const { return m_text; }

private:
    SymbolTile* m_mark;       // child
    VisibleTextLabel* m_text; // child
    TourReadiness::Row m_row{false, {}};
};

// "Ctrl+K searches everything once you're in." after a magnifying glass on a tinted
// capsule (the shortcut is Ctrl+K here, so no Command-key glyph).
class SearchHint : public QWidget {
    Q_OBJECT
public:
    explicit SearchHint(QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] static QString symbol() { return QStringLiteral("magnifyingglass"); }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
};

// Holds the page on screen. A new page replaces the old one at once, or (animated) the
// old one fades while moving 12 down and the new one fades in from 12 below.
class TourPageHost : public QWidget {
    Q_OBJECT
public:
    explicit TourPageHost(QWidget* parent = nullptr);
    // Takes ownership of `page`; the previous page is deleted. `spring` null: no transition.
    void setPage(QWidget* page, const Spring* spring);
    [[nodiscard]] QWidget* page() const { return m_page; }
    [[nodiscard]] bool isTransitioning() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void progressed();
    void placePage();

    QPointer<QWidget> m_page; // child
    QPixmap m_outgoing;
    SpringAnimator* m_progress; // child
};

} // namespace tolvik
