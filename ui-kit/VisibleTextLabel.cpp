#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace tolvik {

VisibleTextLabel::VisibleTextLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    textChanged();
}

VisibleTextLabel::VisibleTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : VisibleTextLabel(parent) {
    setFont(font);
    m_color = color;
    setText(text);
}

VisibleTextLabel::~VisibleTextLabel() = default;

void VisibleTextLabel::setText(const QString& text) {
    if (text == m_text && !m_lines.empty()) return;
    m_text = text;
    textChanged();
}

void VisibleTextLabel::textChanged() {
    m_lines.clear();
    m_hiddenCount = 0;
    // Tab stops and escapes are per line: each line is laid out on its own.
    for (QStringView line : QStringView(m_text).split(QLatin1Char('\n'))) {
        m_lines.push_back(visibleText(line));
        m_hiddenCount += m_lines.back().hiddenCount;
    }
    m_layouts.clear();
    m_laidOutWidth = -2;
    m_natural = QSizeF(-1, -1);
    updateGeometry();
    update();
}

QString VisibleTextLabel::shownText() const {
    QStringList lines;
    for (const VisibleText& line : m_lines) lines << line.text;
    return lines.join(QLatin1Char('\n'));
}

void VisibleTextLabel::setTextColor(const QColor& color) {
    m_color = color;
    update();
}

void VisibleTextLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    m_laidOutWidth = -2;
    update();
}

void VisibleTextLabel::setWordWrap(bool on) {
    if (m_wrap == on) return;
    m_wrap = on;
    m_laidOutWidth = -2;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

qreal VisibleTextLabel::layOut(qreal width) const {
    if (width == m_laidOutWidth) return m_laidOutHeight;
    if (m_layouts.size() != m_lines.size()) {
        m_layouts.clear();
        for (std::size_t i = 0; i < m_lines.size(); ++i) m_layouts.push_back(std::make_unique<QTextLayout>());
    }
    qreal y = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const qreal height = layOutVisibleText(*m_layouts[i], m_lines[i], font(), width, m_alignment);
        m_layouts[i]->setPosition(QPointF(0, y));
        y += height;
    }
    m_laidOutWidth = width;
    m_laidOutHeight = y;
    return y;
}

QSizeF VisibleTextLabel::naturalSize() const {
    if (m_natural.width() < 0) {
        const qreal height = layOut(-1);
        qreal widest = 0;
        for (const auto& layout : m_layouts) widest = std::max(widest, layout->lineCount() ? layout->lineAt(0).naturalTextWidth() : 0.0);
        m_natural = QSizeF(widest, height);
    }
    return m_natural;
}

QSize VisibleTextLabel::sizeHint() const {
    const QSizeF natural = naturalSize();
    const int width = int(std::ceil(natural.width()));
    if (!m_wrap) return {width, int(std::ceil(natural.height()))};
    // Wrapped: as wide as the text up to forty characters, as tall as it then is.
    const int hinted = std::min(width, int(std::ceil(40 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')))));
    return {hinted, heightForWidth(std::max(hinted, 1))};
}

QSize VisibleTextLabel::minimumSizeHint() const {
    if (!m_wrap) return sizeHint();
    const QFontMetricsF metrics(font());
    const int narrow = int(std::ceil(4 * metrics.horizontalAdvance(QLatin1Char('M'))));
    return {std::min(sizeHint().width(), narrow), int(std::ceil(metrics.height()))};
}

int VisibleTextLabel::heightForWidth(int width) const {
    if (!m_wrap) return sizeHint().height();
    return int(std::ceil(layOut(std::max(width, 1))));
}

void VisibleTextLabel::paintEvent(QPaintEvent* e) {
    layOut(m_wrap ? std::max(width(), 1) : -1);
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    const QRectF dirty(e->rect());
    for (const auto& layout : m_layouts) {
        const QRectF bounds = layout->boundingRect().translated(layout->position());
        if (bounds.bottom() < dirty.top() || bounds.top() > dirty.bottom()) continue;
        layout->draw(&p, QPointF(0, 0));
    }
}

void VisibleTextLabel::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        m_laidOutWidth = -2;
        m_natural = QSizeF(-1, -1);
        updateGeometry();
        update();
    }
    QWidget::changeEvent(e);
}

} // namespace tolvik
