#include "app/search/SearchPaletteView.h"

#include "ui-kit/GlassCard.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/SearchHighlight.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/VisibleLine.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>

#include <cmath>
#include <numbers>

namespace tolvik {

namespace {

QColor white(qreal opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The small circular progress indicator of the header.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        new TickerSubscription(this, 1.0 / 30, [this](double time) {
            m_phase = std::fmod(time, 1.0);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(QPen(white(0.15), 2));
        p.drawEllipse(r);
        p.setPen(QPen(white(0.7), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, int(-m_phase * 360 * 16), 100 * 16);
    }

private:
    double m_phase = 0;
};

enum Page { emptyPage = 0, resultsPage = 1, noMatchPage = 2 };

} // namespace

SearchPaletteView::SearchPaletteView(ClusterSession& session, OnSelect onSelect, std::shared_ptr<Clock> clock,
                                     QWidget* parent)
    : QWidget(parent), m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("SearchPalette"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(paletteWidth);
    QPointer<ClusterSession> target(&session);
    m_run = new SearchRun(
        [target](QString query, bool all, CancelToken token) -> QCoro::Task<std::vector<SearchRun::Result>> {
            if (!target) co_return std::vector<SearchRun::Result>{};
            co_return co_await target->search(std::move(query), all, std::move(token));
        },
        std::move(clock), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(8);
    auto* glass = new PlainLabel(header);
    glass->setPixmap(Symbols::pixmap(QStringLiteral("magnifyingglass"), 16, white(0.5), devicePixelRatioF()));
    m_field = new QLineEdit(header);
    m_field->setFrame(false);
    m_field->setFont(KitFonts::system(15));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: white; }"));
    m_spinner = new Spinner(header);
    m_spinner->hide();
    m_allNamespaces = new QCheckBox(header);
    m_allNamespaces->setChecked(true);
    m_allNamespaces->setFont(KitFonts::system(11));
    m_allNamespaces->setStyleSheet(QStringLiteral("QCheckBox { color: %1; background: transparent; }").arg(css(white(0.6))));
    row->addWidget(glass);
    row->addWidget(m_field, 1);
    row->addWidget(m_spinner);
    row->addWidget(m_allNamespaces);
    column->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(white(0.08))));
    column->addWidget(divider);

    m_content = new QStackedWidget(this);
    // Empty state.
    auto* empty = new QWidget(m_content);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(40, 40, 40, 40);
    emptyColumn->setSpacing(6);
    m_emptyIcon = new PlainLabel(empty);
    m_emptyIcon->setPixmap(Symbols::pixmap(QStringLiteral("square.grid.2x2"), 22, white(0.25), devicePixelRatioF()));
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText = new PlainLabel(empty);
    m_emptyText->setFont(KitFonts::system(12));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(white(0.4))));
    emptyColumn->addWidget(m_emptyIcon);
    emptyColumn->addWidget(m_emptyText);
    m_content->addWidget(empty);
    // Result list.
    m_scroll = new QScrollArea(m_content);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    useThinScrollBar(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget(m_scroll);
    m_rowsHost->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(8, 8, 8, 8);
    m_rowsLayout->setSpacing(2);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    // The scroll area fills its widget by default; the rows sit on the palette's glass.
    m_rowsHost->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content->addWidget(m_scroll);
    // No match.
    auto* noMatch = new QWidget(m_content);
    auto* noMatchColumn = new QVBoxLayout(noMatch);
    noMatchColumn->setContentsMargins(30, 30, 30, 30);
    // Quotes the query, which may be pasted: every character shows, marked.
    m_noMatch = new VisibleTextLabel(QString(), KitFonts::system(12), white(0.4), noMatch);
    m_noMatch->setAlignment(Qt::AlignHCenter);
    m_noMatch->setWordWrap(true);
    noMatchColumn->addWidget(m_noMatch);
    m_content->addWidget(noMatch);
    column->addWidget(m_content);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_run->setQuery(text);
        refreshContent();
    });
    connect(m_allNamespaces, &QCheckBox::toggled, m_run, &SearchRun::setAllNamespaces);
    connect(m_run, &SearchRun::resultsChanged, this, &SearchPaletteView::rebuildRows);
    connect(m_run, &SearchRun::searchingChanged, this, &SearchPaletteView::refreshContent);
    retranslate();
    refreshContent();
}

QSize SearchPaletteView::sizeHint() const {
    return {paletteWidth, layout()->sizeHint().height()};
}

QList<SearchResultRow*> SearchPaletteView::rows() const {
    QList<SearchResultRow*> out;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (auto* row = qobject_cast<SearchResultRow*>(m_rowsLayout->itemAt(i)->widget())) out.append(row);
    return out;
}

SearchRun::Content SearchPaletteView::shownContent() const {
    switch (m_content->currentIndex()) {
    case resultsPage: return SearchRun::Content::results;
    case noMatchPage: return SearchRun::Content::noMatch;
    default: return SearchRun::Content::empty;
    }
}

bool SearchPaletteView::progressShown() const {
    return !m_spinner->isHidden();
}

void SearchPaletteView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    m_field->setFocus(Qt::OtherFocusReason);
    if (!m_started) {
        m_started = true;
        m_run->start();
    }
}

void SearchPaletteView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    LiquidGlassBackground::paint(p, QRectF(rect()), 16);
}

void SearchPaletteView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void SearchPaletteView::retranslate() {
    m_field->setPlaceholderText(l10n("Search every kind & namespace…"));
    m_field->setAccessibleName(m_field->placeholderText());
    m_allNamespaces->setText(l10n("All namespaces"));
    m_emptyText->setText(l10n("Type to search across every kind and namespace"));
    refreshContent();
}

void SearchPaletteView::rebuildRows() {
    for (SearchResultRow* row : rows()) {
        m_rowsLayout->removeWidget(row);
        row->deleteLater();
    }
    int index = 0;
    for (const SearchRun::Result& result : m_run->results()) {
        auto* row = new SearchResultRow(result, m_run->query(), m_rowsHost);
        connect(row, &SearchResultRow::clicked, this, [this, row] { choose(row->result()); });
        m_rowsLayout->insertWidget(index++, row);
    }
    refreshContent();
}

void SearchPaletteView::refreshContent() {
    // Rows of the previous answer stay while a newer search runs, highlighted for the text now typed.
    for (SearchResultRow* row : rows()) row->setQuery(m_run->query());
    m_spinner->setVisible(m_run->searching());
    switch (m_run->content()) {
    case SearchRun::Content::empty: m_content->setCurrentIndex(emptyPage); break;
    case SearchRun::Content::results: m_content->setCurrentIndex(resultsPage); break;
    case SearchRun::Content::noMatch:
        m_noMatch->setText(l10n("No matches for “%@”", m_run->query())); // a pasted query may hold anything
        m_content->setCurrentIndex(noMatchPage);
        break;
    }
    // The list is as tall as its rows, up to its limit; the sheet follows the content.
    // Counted from the rows themselves: rows just added are not shown yet, and a layout leaves
    // hidden widgets out of its size hint.
    const QList<SearchResultRow*> shown = rows();
    const QMargins margins = m_rowsLayout->contentsMargins();
    int rowsHeight = margins.top() + margins.bottom();
    for (SearchResultRow* row : shown) rowsHeight += row->sizeHint().height();
    if (!shown.isEmpty()) rowsHeight += m_rowsLayout->spacing() * int(shown.size() - 1);
    m_scroll->setFixedHeight(std::min(maxListHeight, std::max(rowsHeight, 40)));
    m_content->setFixedHeight(m_content->currentWidget()->sizeHint().height());
    if (m_content->currentIndex() == resultsPage) m_content->setFixedHeight(m_scroll->height());
    updateGeometry();
}

void SearchPaletteView::choose(const SearchRun::Result& result) {
    const SearchRun::Result chosen = result;  // the row goes with the sheet
    if (m_onSelect) m_onSelect(chosen.ref, *chosen.object);
    emit dismissRequested();
    if (SheetHost* host = SheetHost::of(this); host && host->isPresenting(this)) host->dismiss(this);
}

// ---- rows

SearchResultRow::SearchResultRow(SearchRun::Result result, QString query, QWidget* parent)
    : QWidget(parent), m_result(std::move(result)), m_query(std::move(query)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(qs(m_result.object->name()));
}

void SearchResultRow::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    update();
}

QSize SearchResultRow::sizeHint() const {
    const QFontMetrics name(KitFonts::system(12, QFont::Medium));
    return {300, std::max(name.height(), 16) + 12};
}

void SearchResultRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(8, 6, -8, -6);
    qreal x = r.left();
    const qreal mid = r.center().y() + 0.5;

    // Kind symbol in a 16-wide frame.
    const QPixmap icon = Symbols::pixmap(qs(m_result.ref.symbol), 12, white(0.55), devicePixelRatioF());
    p.drawPixmap(QPointF(x + (16 - 12) / 2.0, mid - 6), icon);
    x += 16 + 10;

    // Kind label on its capsule, at the trailing edge. A custom kind's label is the
    // server's text: every character shows, marked.
    const QFont kindFont = KitFonts::system(10, QFont::Medium);
    const VisibleText kind = visibleText(qs(m_result.ref.label));
    const QFontMetricsF kindMetrics(kindFont);
    const QSizeF capsuleSize(kindMetrics.horizontalAdvance(kind.text) + 12, kindMetrics.height() + 4);
    const QRectF capsule(r.right() + 1 - capsuleSize.width(), mid - capsuleSize.height() / 2, capsuleSize.width(),
                         capsuleSize.height());
    p.fillPath(KitPaint::capsule(capsule), white(0.06));
    p.setPen(white(0.4));
    drawVisibleLine(p, capsule, kind, kindFont, Qt::AlignHCenter);
    const qreal available = capsule.left() - 10 - x;

    // Name, highlighted, then the namespace; the namespace gives way first. Both are the
    // cluster's text: every character shows, in its order, the marks in their own colour.
    const QFont nameFont = KitFonts::system(12, QFont::Medium);
    const QFont nsFont = KitFonts::system(10);
    const QString name = qs(m_result.object->name());
    const VisibleText shownName = visibleText(name);
    const qreal wholeWidth = drawnWidth(shownName, nameFont);
    const qreal nameWidth = std::min(available, wholeWidth);
    QTextLayout layout;
    layOutVisibleText(layout, elidedVisibleText(shownName, nameFont, available, Qt::ElideMiddle), nameFont);
    // An elided name loses its highlights rather than mark the wrong letters.
    if (wholeWidth <= available) {
        const AttributedText attributed = SearchHighlight::attributed(name, m_query);
        // Positions in the layout: past its own override, if it put one first.
        const qsizetype shift = layout.text().size() - shownName.text.size();
        const auto shownAt = [&](qsizetype i) { return visibleText(QStringView(name).left(i)).text.size() + shift; };
        QList<QTextLayout::FormatRange> formats;
        for (QTextLayout::FormatRange range : attributed.formats()) {
            const qsizetype from = shownAt(range.start), to = shownAt(range.start + range.length);
            range.start = int(from);
            range.length = int(to - from);
            formats.append(range);
        }
        // The marks after the highlights: a mark keeps its colour inside a match.
        formats.append(layout.formats());
        layout.setFormats(formats);
        layout.beginLayout(); // laid out again in its new formats, one line as before
        layout.createLine().setLineWidth(1e6);
        layout.endLayout();
    }
    const QTextLine line = layout.lineAt(0);
    p.setPen(palette().color(QPalette::WindowText));
    layout.draw(&p, QPointF(x, mid - line.height() / 2));
    x += nameWidth + 10;
    const QString ns = qs(m_result.object->namespaceName().value_or(std::string_view()));
    if (!ns.isEmpty() && x < capsule.left() - 10) {
        p.setPen(white(0.4));
        drawVisibleLine(p, QRectF(x, r.top(), capsule.left() - 10 - x, r.height()), visibleText(ns), nsFont, Qt::AlignLeft);
    }
}

void SearchResultRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

} // namespace tolvik
