// Components: the button styles, the entrance cascade, the pulsing status dot and the
// shimmering text.
//
// Buttons are KitButtons painted by a ButtonStyle: PressableStyle only adds the press
// response (the label springs to 0.96 of its size while pressed, snappy spring), and
// GradientButtonStyle is the primary call to action (white semibold label on a rounded
// plate with a left-to-right gradient of palette entries 0 and 2, a light rim, an accent
// glow and the same press response). Neither has a disabled look of its own.
//
// CascadeModifier wraps a view: until it first comes on screen, and for `delay` seconds
// after, the content is transparent, `distance` points low, at 0.985 scale (about its top
// centre) and blurred by 4; then all four spring together to rest (bouncy spring). It
// plays once per wrapper. While it plays, an effect on the content draws it with that look
// from a picture of the content alone (transparent, no window background) rendered in
// the same paint, once per frame: text that changes meanwhile shows at the next frame.
// A wrapper told to keep its content as a layer leaves a CachedLayer on it once the
// entrance has played, so that a backdrop moving beneath redraws it as one image.
//
// StatusDot and ShimmerText are functions of the clock's absolute time, redrawn through
// the shared Ticker (a dot at each step of its pulse, DotPulse; a shimmer 30 times a
// second), so all of them on screen move in phase. A dot's frame is drawn over the pixels
// kept from beneath it (Underlay), not over the widgets beneath painted again.
//
//   auto* b = new KitButton(L10n("Apply"), std::make_shared<GradientButtonStyle>());
//   layout->addWidget(cascade(card, 0.05 * index, 18));
#pragma once

#include <QAbstractButton>
#include <QPainter>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

namespace tolvik {

class KitButton;
class SpringAnimator;
class TickerSubscription;
class Underlay;

class ButtonStyle {
public:
    virtual ~ButtonStyle() = default;
    // The widget's size for its label.
    [[nodiscard]] virtual QSize sizeFor(const KitButton& button) const = 0;
    // Paints the button into its rect; the press scale is already applied.
    virtual void paint(QPainter& painter, const KitButton& button) const = 0;
    // The scale of the label while pressed and at rest.
    static constexpr double pressedScale = 0.96;
};

// Only the press response: the label is the button's own (symbol and text, or its
// label painter).
class PressableStyle final : public ButtonStyle {
public:
    [[nodiscard]] QSize sizeFor(const KitButton& button) const override;
    void paint(QPainter& painter, const KitButton& button) const override;
};

class GradientButtonStyle final : public ButtonStyle {
public:
    [[nodiscard]] QSize sizeFor(const KitButton& button) const override;
    void paint(QPainter& painter, const KitButton& button) const override;
    // The plate's place inside the widget: the rest is room for the glow.
    [[nodiscard]] static QRectF plateRect(const QRectF& widgetRect);
    static constexpr double cornerRadius = 12;
    static constexpr double paddingH = 18, paddingV = 11;
    // Room around the plate for the glow (radius 18, 8 points down); as much above as below,
    // so the plate sits on its row's centre line (the glow's faint tail past 18 is cut).
    static constexpr double glowLeft = 18, glowTop = 18, glowRight = 18, glowBottom = 18;
};

// The standard push button of sheets and popovers: the label on a small rounded plate of
// faint white with a light rim, and the press response. The destructive tone fills the
// plate in the system red; the prominent tone in the accent. A disabled button is drawn
// at a third of its strength; a focused one shows an accent ring.
class BorderedButtonStyle final : public ButtonStyle {
public:
    enum class Tone { plain, destructive, prominent };
    explicit BorderedButtonStyle(Tone tone = Tone::plain) : m_tone(tone) {}
    [[nodiscard]] Tone tone() const { return m_tone; }
    [[nodiscard]] QSize sizeFor(const KitButton& button) const override;
    void paint(QPainter& painter, const KitButton& button) const override;
    // The plate's fill for the tone.
    [[nodiscard]] static QColor plateColor(Tone tone);
    static constexpr double cornerRadius = 7;
    static constexpr double paddingH = 12, paddingV = 5;

private:
    Tone m_tone;
};

class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    KitButton(const QString& text, std::shared_ptr<ButtonStyle> style, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    void setLabelColor(const QColor& color);
    [[nodiscard]] QColor labelColor() const { return m_labelColor; }
    // A label painted by the caller into the given rect (replaces symbol and text).
    void setLabelPainter(std::function<void(QPainter&, const QRectF&)> painter, QSize labelSize);
    [[nodiscard]] const std::function<void(QPainter&, const QRectF&)>& labelPainter() const { return m_labelPainter; }
    [[nodiscard]] QSize labelPainterSize() const { return m_labelSize; }

    [[nodiscard]] const ButtonStyle& buttonStyle() const { return *m_style; }
    // Another look (e.g. a bordered button that becomes the prominent default).
    void setButtonStyle(std::shared_ptr<ButtonStyle> style);
    // The label's current scale (1 at rest, springing to 0.96 while pressed).
    [[nodiscard]] double pressScale() const;
    [[nodiscard]] QSize sizeHint() const override;

    // The label's natural size (symbol, spacing, text) in the button's font.
    [[nodiscard]] QSizeF labelSize() const;
    // Paints symbol and text (or the label painter) centred in `rect` in `color`; the text as
    // visibleText() shows it (the label may quote a name), its marks in their own colour.
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& color) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::shared_ptr<ButtonStyle> m_style;
    SpringAnimator* m_scale; // child
    QString m_symbol;
    QColor m_labelColor = QColor(255, 255, 255, 235);
    std::function<void(QPainter&, const QRectF&)> m_labelPainter;
    QSize m_labelSize;
};

class CascadeModifier : public QWidget {
    Q_OBJECT
public:
    // The look at spring progress `progress` (0 hidden, 1 at rest; a spring may overshoot).
    struct Look {
        double opacity, offsetY, scale, blur;
    };
    [[nodiscard]] static Look look(double progress, double distance);

    // Takes ownership of `content`.
    CascadeModifier(QWidget* content, double delay, double distance, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* content() const { return m_content; }
    [[nodiscard]] bool appeared() const { return m_appeared; }
    [[nodiscard]] double progress() const;
    // Whether the entrance's effect is drawing the content.
    [[nodiscard]] bool isPlaying() const { return m_effect != nullptr; }
    // After the entrance, the content is drawn through a CachedLayer (see CachedLayer.h).
    void setKeepsLayer(bool keep);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int w) const override;

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    class Effect;
    void progressed();

    QWidget* m_content; // child
    double m_delay, m_distance;
    bool m_appeared = false;
    bool m_keepsLayer = false;
    SpringAnimator* m_progress; // child
    Effect* m_effect;           // owned by m_content while the entrance plays, then none
};

// `view.cascade(delay:distance:)`: wraps `content` in a CascadeModifier.
[[nodiscard]] CascadeModifier* cascade(QWidget* content, double delay, double distance);

class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(const QColor& color, qreal size, QWidget* parent = nullptr);

    // p = 0.4 + 0.6 × (0.5 + 0.5 × sin(2t)): 0.4 to 1, period π seconds.
    [[nodiscard]] static double pulse(double t);
    // The least time between two looks at the pulse: at 15 a second the halo's opacity
    // moves by at most 0.02 from one look to the next. A frame is painted only once it
    // has moved a step (DotPulse), and none with reduce motion on, which holds the halo
    // still (the dots pulse for as long as a list is shown).
    static constexpr double frameInterval = 1.0 / 15;
    [[nodiscard]] static double haloOpacity(double t) { return 0.5 * pulse(t); }
    // Draws a dot of `size` centred at `centre` as it shows at time `t` (still with reduce
    // motion on): its halo, then the dot. The rows of a list draw their dots with it too.
    static void paint(QPainter& p, QPointF centre, qreal size, const QColor& color, double t);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintDot();

    QColor m_color;
    qreal m_size;
    Underlay* m_underlay;      // child
    TickerSubscription* m_sub; // child
};

class ShimmerText : public QWidget {
    Q_OBJECT
public:
    struct Stop {
        double location;
        double whiteOpacity;
    };
    ShimmerText(const QString& text, qreal size, QFont::Weight weight, int design /* FontDesign */,
                QWidget* parent = nullptr);

    // q = ((t / 3) mod 1) × 1.6 − 0.3, in units of the text's width.
    [[nodiscard]] static double bandPosition(double t);
    // The band's three stops as computed: max(q − 0.15, 0), min(max(q, 0), 1),
    // min(q + 0.15, 1), with white at 0, 0.85 and 0.
    [[nodiscard]] static std::array<Stop, 3> bandStops(double q);

    [[nodiscard]] QSize sizeHint() const override;
    static void paintShimmer(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, double t);

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QFont m_font;
    TickerSubscription* m_sub; // child
};

} // namespace tolvik
