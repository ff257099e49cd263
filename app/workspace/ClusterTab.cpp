/*
 * Builds one tab as a row of dot, optional badge, name and close button over a painted capsule,
 * and turns mouse input into two callbacks. The constructor creates the child widgets and fixes
 * their spacing. setSelected() then drives the look: it recolours the dot, passes the state to the
 * name and has the row measured again, because the name's font depends on it. One capsule path
 * serves both painting and hit testing, so a click counts only where the shape is drawn.
 */
#include "app/workspace/ClusterTab.h"

#include "app/common/ClusterEnvironment.h"
#include "app/common/EnvironmentBadge.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/VisibleLine.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tolvik {

namespace {

constexpr int padH = 12, padV = 7, spacing = 6;
constexpr qreal dotSize = 6;

QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

// The context name, one line, cut in the middle to the width it gets (at most 220), with
// every character visible (a kubeconfig's name may hold any).
class TabName final : public QWidget {
public:
    TabName(const QString& text, QWidget* parent) : QWidget(parent), m_text(visibleText(text)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setMaximumWidth(ClusterTab::maxNameWidth);
        setToolTip(plainToolTip(m_text.text));
    }
    // DemiBold text is usually wider, so the size hint has to be asked for again as well as the
    // text repainted.
    void setSelected(bool selected) {
        m_selected = selected;
        updateGeometry();
        update();
    }
    [[nodiscard]] QFont nameFont() const { return KitFonts::system(12, m_selected ? QFont::DemiBold : QFont::Normal); }
    // Uses the same text, font, width and elide mode as paintEvent(); change them together, or the
    // reported name differs from the drawn one.
    [[nodiscard]] VisibleText shown() const {
        return elidedVisibleText(m_text, nameFont(), width(), Qt::ElideMiddle);
    }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF metrics(nameFont());
        // Rounded up so a fraction of a pixel does not cut the name: 87.3 gives 88, while 300 is
        // held at 220.
        return {int(std::min<qreal>(std::ceil(metrics.horizontalAdvance(m_text.text)), ClusterTab::maxNameWidth)),
                int(std::ceil(metrics.height()))};
    }
    // A zero minimum width lets a crowded row shrink the name.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(white(m_selected ? 0.95 : 0.6));
        drawVisibleLine(p, QRectF(rect()), m_text, nameFont(), Qt::AlignLeft, Qt::ElideMiddle);
    }

private:
    VisibleText m_text;
    bool m_selected = false;
};

// The half-pixel inset keeps the 1-wide outline inside the widget: at width 100 the path runs from
// 0.5 to 99.5 and its stroke covers 0 to 100.
QPainterPath capsuleOf(const QRect& r) { return KitPaint::capsule(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5)); }

} // namespace

ClusterTab::ClusterTab(const QString& contextName, QWidget* parent)
    : QWidget(parent), m_name(contextName), m_dot(new StatusDot(systemColor(SystemColor::gray), dotSize, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(contextName);

    const std::optional<ClusterEnvironment> env = ClusterEnvironment::detect(contextName);
    m_badge = env ? new EnvironmentBadge(*env, true, this) : nullptr;
    m_label = new TabName(contextName, this);
    m_close = new KitButton(QString(), std::make_shared<PressableStyle>(), this);
    m_close->setSymbol(QStringLiteral("xmark"));
    m_close->setFont(KitFonts::system(8, QFont::Bold));
    m_close->setLabelColor(white(0.5));
    // Fixed from the hint as it stands here, so symbol and font must be set before this line.
    m_close->setFixedSize(m_close->sizeHint());
    m_close->setFocusPolicy(Qt::NoFocus);
    QObject::connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose) m_onClose();
    });

    // The dot's widget holds its halo (three times the dot): the halo reaches into the
    // padding and the spacing, so the dot itself keeps 12 from the edge and 6 from the next.
    const int halo = (m_dot->sizeHint().width() - int(dotSize)) / 2;
    auto* row = new QHBoxLayout(this);
    // With an 18-wide dot widget the halo is 6: the margin becomes 6 and the dot starts at 6 + 6 =
    // 12; the gap after it becomes 6 - 6 = 0.
    row->setContentsMargins(padH - halo, padV, padH, padV);
    row->setSpacing(0);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addSpacing(spacing - halo);
    if (m_badge) {
        row->addWidget(m_badge, 0, Qt::AlignVCenter);
        row->addSpacing(spacing);
    }
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    row->addSpacing(spacing);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    // The halo is taller than the row's text: it may overlap the padding too.
    m_dot->setFixedSize(m_dot->sizeHint().width(), int(std::ceil(QFontMetricsF(KitFonts::system(12)).height())));
}

void ClusterTab::setSelected(bool selected) {
    m_selected = selected;
    m_dot->setColor(systemColor(selected ? SystemColor::green : SystemColor::gray));
    // The cast holds because the constructor only ever stores a TabName in m_label.
    static_cast<TabName*>(m_label)->setSelected(selected);
    // The name's weight changes its width: the strip makes room for it.
    layout()->activate();
    updateGeometry();
    update();
}

QString ClusterTab::shownName() const { return static_cast<TabName*>(m_label)->shown().text; }

void ClusterTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = capsuleOf(rect());
    if (m_selected) {
        QColor fill = Brand::accent();
        fill.setAlphaF(0.18f);
        p.fillPath(capsule, fill);
    }
    p.setPen(QPen(white(m_selected ? 0.15 : 0.06), 1));
    p.drawPath(capsule);
}

void ClusterTab::mousePressEvent(QMouseEvent* e) {
    m_pressed = e->button() == Qt::LeftButton && capsuleOf(rect()).contains(e->position());
    // An ignored press goes on to the parent widget, so the corners outside the capsule do not
    // swallow it.
    if (!m_pressed) e->ignore();
}

void ClusterTab::mouseReleaseEvent(QMouseEvent* e) {
    // Press and release must both fall inside the capsule; dragging out before letting go cancels
    // the click.
    const bool click = m_pressed && e->button() == Qt::LeftButton && capsuleOf(rect()).contains(e->position());
    m_pressed = false;
    if (click && m_onSelect) m_onSelect();
}

} // namespace tolvik
