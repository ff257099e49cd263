#include "app/detail/YamlDiffView.h"

#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/VisibleText.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

constexpr int kPadH = 10, kPadV = 1, kMarker = 12, kGap = 8;

QColor rowColor(LineDiff::LineChange::Kind kind) {
    switch (kind) {
    case LineDiff::LineChange::Kind::added: return systemColor(SystemColor::green);
    case LineDiff::LineChange::Kind::removed: return systemColor(SystemColor::red);
    case LineDiff::LineChange::Kind::unchanged: break;
    }
    QColor c(Qt::white);
    c.setAlphaF(0.7);
    return c;
}

QString marker(LineDiff::LineChange::Kind kind) {
    switch (kind) {
    case LineDiff::LineChange::Kind::added: return QStringLiteral("+");
    case LineDiff::LineChange::Kind::removed: return QStringLiteral("-");
    case LineDiff::LineChange::Kind::unchanged: break;
    }
    return QStringLiteral(" ");
}

QString lineText(const LineDiff::LineChange& c) {
    // An empty line is drawn as one space so that its row keeps its height.
    return c.text.empty() ? QStringLiteral(" ") : QString::fromStdString(c.text);
}

// Printable ASCII alone: every character one monospaced cell, none of them marked.
bool isPrintableAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
}

const YamlDiffView::Changes& noChanges() {
    static const YamlDiffView::Changes none;
    return none;
}

} // namespace

YamlDiffView::YamlDiffView(QWidget* parent) : QAbstractScrollArea(parent) {
    m_font = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
    setFrameShape(QFrame::NoFrame);
    useThinScrollBar(this);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(QFontMetrics(m_font).height());
    relayout();
}

void YamlDiffView::setChanges(std::shared_ptr<const Changes> changes) {
    m_changes = std::move(changes);
    relayout();
    viewport()->update();
}

const YamlDiffView::Changes& YamlDiffView::changes() const { return m_changes ? *m_changes : noChanges(); }

QString YamlDiffView::rowText(std::size_t row) const {
    const LineDiff::LineChange& c = changes().at(row);
    return marker(c.kind) + u' ' + visibleText(lineText(c)).text;
}

int YamlDiffView::textWidth() const { return std::max(1, viewport()->width() - 2 * kPadH - kMarker - kGap); }

int YamlDiffView::wrappedLines(const LineDiff::LineChange& change, int width) const {
    if (change.text.empty()) return 1;
    const QFontMetricsF fm(m_font);
    double advance = 0;
    if (isPrintableAscii(change.text)) {
        advance = fm.horizontalAdvance(QLatin1Char('M')) * double(change.text.size());
    } else {
        advance = fm.horizontalAdvance(visibleText(QString::fromStdString(change.text)).text);
    }
    return std::max(1, int(std::ceil(advance / width - 1e-9)));
}

void YamlDiffView::relayout() {
    const Changes& rows = changes();
    const int width = textWidth();
    const int lineHeight = QFontMetrics(m_font).height();
    m_tops.assign(rows.size() + 1, 0);
    int y = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_tops[i] = y;
        y += wrappedLines(rows[i], width) * lineHeight + 2 * kPadV;
    }
    m_tops[rows.size()] = y;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
}

void YamlDiffView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void YamlDiffView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), QColor(0, 0, 0, 64));
    const Changes& rows = changes();
    if (rows.empty()) return;
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int width = viewport()->width();
    const int textW = textWidth();
    const int lineHeight = QFontMetrics(m_font).height();
    p.setFont(m_font);
    // The first row whose bottom lies below the top of the view.
    auto first = std::upper_bound(m_tops.begin(), m_tops.end() - 1, offset);
    std::size_t i = first == m_tops.begin() ? 0 : std::size_t(first - m_tops.begin() - 1);
    for (; i < rows.size() && m_tops[i] - offset < height; ++i) {
        const LineDiff::LineChange& c = rows[i];
        const QRect row(0, m_tops[i] - offset, width, m_tops[i + 1] - m_tops[i]);
        const QColor color = rowColor(c.kind);
        if (c.kind != LineDiff::LineChange::Kind::unchanged) {
            QColor band = color;
            band.setAlphaF(0.08);
            p.fillRect(row, band);
        }
        p.setPen(color);
        p.drawText(QRect(kPadH, row.top() + kPadV, kMarker, lineHeight), Qt::AlignCenter, ownText(marker(c.kind)));
        QColor textColor = color;
        textColor.setAlphaF(color.alphaF() * 0.9);
        p.setPen(textColor);
        // The draft's and the cluster's text: a hidden or blank-looking character shows as its
        // marked escape, so two lines that differ by one look different; wrapped anywhere.
        QTextLayout layout;
        layOutVisibleText(layout, visibleText(lineText(c)), m_font);
        QTextOption option = layout.textOption();
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(textW);
            line.setPosition(QPointF(0, y));
            y += lineHeight;
        }
        layout.endLayout();
        p.save();
        p.setClipRect(row);
        layout.draw(&p, QPointF(kPadH + kMarker + kGap, row.top() + kPadV));
        p.restore();
    }
}

} // namespace tolvik
