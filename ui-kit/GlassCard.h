// GlassCard: the glass surfaces. LiquidGlassBackground puts a view on the standard panel
// surface, a translucent plate with a light rim and a soft top highlight in a continuous
// rounded rectangle (there is no backdrop filter in Widgets: it lies over the already
// blurred backdrop). GlassCard pads its content on that surface with corner radius 18
// and, when interactive, lifts to 1.012, tilts up to 1.5° by the pointer's position,
// shows an accent light under the pointer, over the glass and over the content (it takes
// no clicks), and casts an accent shadow while hovered, springing in and out with the
// standard spring.
//
// The hover maths is pure (GlassCard::look) and tested without a window. The card rests
// flat: its pointer position starts at the centre and returns there when the pointer
// leaves. The tilt and lift are applied to the plate, light and shadow the card paints;
// child widgets of the content stay upright (Widgets cannot transform live children).
//
//   auto* panel = liquidGlass(banner, 14);
//   auto* card = new GlassCard(content, 16, /*interactive*/ true, Qt::AlignLeft, /*fillsWidth*/ true);
#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

namespace tolvik {

class SpringAnimator;

class LiquidGlassBackground : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`; the plate takes the content's size.
    LiquidGlassBackground(QWidget* content, qreal cornerRadius, QWidget* parent = nullptr);
    [[nodiscard]] qreal cornerRadius() const { return m_radius; }
    // The glass plate in `rect`, for views that paint their own surface.
    static void paint(QPainter& painter, const QRectF& rect, qreal cornerRadius);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_radius;
};

// `view.liquidGlass(cornerRadius:)`.
[[nodiscard]] LiquidGlassBackground* liquidGlass(QWidget* content, qreal cornerRadius);

class GlassCard : public QWidget {
    Q_OBJECT
public:
    struct Look {
        double lightOpacity;  // accent at this opacity at the light's centre
        QPointF lightCentre;  // unit coordinates of the card
        double scale;
        double tiltX, tiltY;  // degrees about the horizontal and the vertical axis
        QColor shadowColor;
        double shadowRadius, shadowOffsetY;
    };
    // The resting (hover 0) and hovered (hover 1) looks blended by `hover`, a spring's
    // progress; the tilt and light follow `mouse` in a card of `size`.
    [[nodiscard]] static Look look(double hover, bool interactive, QPointF mouse, QSizeF size, const QColor& accent);

    GlassCard(QWidget* content, qreal padding, bool interactive, Qt::Alignment alignment, bool fillsWidth,
              QWidget* parent = nullptr);

    [[nodiscard]] bool isHovered() const { return m_hover; }
    [[nodiscard]] QPointF localMouse() const { return m_mouse; }
    [[nodiscard]] double hoverProgress() const;
    [[nodiscard]] Look currentLook() const;
    // The light in the card's coordinates; drawn over the content by a child of the card.
    void paintLight(QPainter& painter) const;
    // Room around the plate for the shadow.
    static constexpr int shadowLeft = 16, shadowTop = 10, shadowRight = 16, shadowBottom = 28;
    static constexpr qreal cornerRadius = 18;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    [[nodiscard]] QRectF plateRect() const;
    [[nodiscard]] QTransform plateTransform(const Look& look) const;
    void pointerAt(QPointF widgetPos);

    bool m_interactive;
    bool m_hover = false;
    QPointF m_mouse;
    SpringAnimator* m_hoverAmount; // child
    QWidget* m_light;              // child, above the content
};

} // namespace tolvik
