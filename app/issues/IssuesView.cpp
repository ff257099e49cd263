/*
 * Shows the issues as a clickable list under a header with a count, or a message when there are
 * none. IssuesModel feeds a QListView whose delegate paints each row by hand from the model's
 * roles, and a click hands the row's issue to openPickedObject. Inserts, removals and resets in
 * the model lead to refresh, which derives the visible page, the icon colour and the count from
 * the number of rows. retranslate sets the texts and ends in refresh, both at construction and on
 * a language change.
 */
#include "app/issues/IssuesView.h"

#include "app/common/CountCapsule.h"
#include "app/issues/IssuesModel.h"
#include "app/issues/SymbolIcon.h"
#include "app/state/ObjectPick.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/VisibleLine.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>

#include <cmath>

namespace tolvik {

namespace {

QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// The colour goes into the palette's WindowText role, which QLabel draws its text with; the parent
// owns the returned label.
QLabel* label(QWidget* parent, const QFont& font, const QColor& color) {
    auto* l = new PlainLabel(parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// One issue: kind icon, name over its subtitle, the reason in red, a chevron.
class IssueRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The list's rows are inset like the header; each row is padded 3 above and below plus
    // the list's own row spacing.
    static constexpr qreal insetH = 16, padV = 7, spacing = 10, iconFrame = 18, iconSize = 13;

    // sizeHint and paint both take their fonts from these functions, so the height reserved for a
    // row matches the text drawn in it.
    static QFont nameFont() { return KitFonts::system(12, QFont::Medium); }
    static QFont subtitleFont() { return KitFonts::system(10); }
    static QFont reasonFont() { return KitFonts::system(11, QFont::Medium); }
    static QFont chevronFont() { return KitFonts::system(9, QFont::DemiBold); }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const qreal name = QFontMetricsF(nameFont()).height();
        qreal h = name;
        if (index.data(IssuesModel::subtitleRole).isValid()) h += 1 + QFontMetricsF(subtitleFont()).height();
        // Rounded up so that fractional font heights are not cut off: a name of 15 and a subtitle
        // of 12.5 give 15 + 1 + 12.5 + 14 = 42.5, hence 43.
        return {option.rect.width(), int(std::ceil(h + 2 * padV))};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view uses one painter for its rows, so the pen and render hint set here must be
        // undone by the restore at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option.rect).adjusted(insetH, padV, -insetH, -padV);
        const qreal cy = r.center().y();

        // The icon is centred in a frame wider than itself, starting (18 - 13) / 2 = 2.5 into it,
        // so the text begins at the same x whatever the symbol.
        Symbols::paint(*p, QRectF(r.left() + (iconFrame - iconSize) / 2, cy - iconSize / 2, iconSize, iconSize),
                       index.data(IssuesModel::symbolRole).toString(), white(0.5));

        const qreal chevron = 9;
        const QRectF chevronRect(r.right() - chevron, cy - chevron / 2, chevron, chevron);
        Symbols::paint(*p, chevronRect, QStringLiteral("chevron.right"), white(0.3));

        // The reason, the name and the subtitle come from the cluster: every character shows,
        // left to right in the order written.
        const VisibleText reason = visibleText(index.data(IssuesModel::reasonRole).toString());
        const QFontMetricsF reasonMetrics(reasonFont());
        const qreal textLeft = r.left() + iconFrame + spacing;
        const qreal reasonRight = chevronRect.left() - spacing;
        // The reason gets its natural width, but at most half the room between the icon and the
        // chevron, so a long one cannot push out the name. In a row 300 wide, textLeft is 44 and
        // reasonRight is 265, which caps the reason at 110.5.
        const qreal reasonWidth = std::min(reasonMetrics.horizontalAdvance(reason.text), (reasonRight - textLeft) / 2);
        p->setPen(systemColor(SystemColor::red));
        drawVisibleLine(*p, QRectF(reasonRight - reasonWidth, r.top(), reasonWidth, r.height()), reason, reasonFont(),
                        Qt::AlignRight);

        // The name and subtitle share what the reason leaves: in that 300-wide row with the reason
        // at its cap, 265 - 110.5 - 10 - 44 = 100.5. The lower bound of 0 keeps a very narrow row
        // from producing a negative width.
        const qreal textWidth = std::max<qreal>(0, reasonRight - reasonWidth - spacing - textLeft);
        const QVariant subtitle = index.data(IssuesModel::subtitleRole);
        const QFontMetricsF nameMetrics(nameFont());
        const QFontMetricsF subMetrics(subtitleFont());
        // The same sum as in sizeHint without the padding; centring this block on cy lines the
        // text up with the icon and the chevron, with or without a subtitle.
        const qreal blockHeight = nameMetrics.height() + (subtitle.isValid() ? 1 + subMetrics.height() : 0);
        const qreal top = cy - blockHeight / 2;
        p->setPen(white(0.9));
        drawVisibleLine(*p, QRectF(textLeft, top, textWidth, nameMetrics.height()),
                        visibleText(index.data(IssuesModel::nameRole).toString()), nameFont(), Qt::AlignLeft);
        if (subtitle.isValid()) {
            p->setPen(white(0.45));
            drawVisibleLine(*p, QRectF(textLeft, top + nameMetrics.height() + 1, textWidth, subMetrics.height()),
                            visibleText(subtitle.toString()), subtitleFont(), Qt::AlignLeft);
        }
        p->restore();
    }
};

} // namespace

// The model accepts a null session and then has no rows, so the view opens on its empty page. The
// model is a child of the view and goes with it.
IssuesView::IssuesView(ClusterSession* session, QWidget* parent)
    : QWidget(parent), m_session(session), m_model(new IssuesModel(session, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    // The colour is left unset because refresh picks it from the row count before the constructor
    // ends.
    m_headerIcon = new SymbolIcon(QStringLiteral("exclamationmark.triangle.fill"), 12, QColor(), header);
    m_title = label(header, KitFonts::system(13, QFont::DemiBold), palette().color(QPalette::WindowText));
    m_count = new CountCapsule(header);
    m_note = label(header, KitFonts::system(10), white(0.35));
    row->addWidget(m_headerIcon);
    row->addWidget(m_title);
    row->addWidget(m_count);
    row->addStretch(1);
    row->addWidget(m_note);
    column->addWidget(header);

    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    // Auto-fill paints the palette's Window role, so the divider's colour has to be set under that
    // role below.
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, white(0.06));
    line->setPalette(linePalette);
    column->addWidget(line);

    auto* body = new QWidget(this);
    m_body = new QStackedLayout(body);
    column->addWidget(body, 1);

    m_empty = new QWidget(body);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    // This stretch and its twin after the texts share the spare height, which centres the message
    // vertically.
    empty->addStretch(1);
    auto* check = new SymbolIcon(QStringLiteral("checkmark.circle"), 30,
                                 withOpacity(systemColor(SystemColor::green), 0.7), m_empty);
    empty->addWidget(check, 0, Qt::AlignHCenter);
    m_emptyTitle = label(m_empty, KitFonts::system(13, QFont::Medium), white(0.8));
    m_emptyText = label(m_empty, KitFonts::system(11), white(0.45));
    for (QLabel* l : {m_emptyTitle, m_emptyText}) {
        l->setAlignment(Qt::AlignHCenter);
        l->setWordWrap(true);
        empty->addWidget(l);
    }
    empty->addStretch(1);
    m_body->addWidget(m_empty);

    m_list = new QListView(body);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new IssueRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows act as buttons: clicked is still emitted without selection, and no row stays
    // highlighted afterwards.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both the viewport and the list itself must stop filling their background, or they would
    // cover the translucent view behind the rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    useThinScrollBar(m_list);
    m_list->setMouseTracking(false);
    m_body->addWidget(m_list);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) open(m_model->issueAt(index.row()));
    });

    // These three signals cover the ways the row count can change. dataChanged needs no connection
    // here, since replacing a row leaves the count alone and the list view repaints it by itself.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &IssuesView::refresh);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &IssuesView::refresh);
    connect(m_model, &QAbstractItemModel::modelReset, this, &IssuesView::refresh);
    // The model was filled in its own constructor, before the connections above existed, so this
    // call is what brings the first count and page on screen.
    retranslate();
}

// The argument may refer straight into the model's row vector, as it does for a click, so it must
// not be used once the rows can change.
void IssuesView::open(const ClusterSession::Issue& issue) {
    if (!m_session) return;
    // Copies first: leaving the Issues view replaces this view and its rows.
    const ClusterSession::Issue picked = issue;
    // As a pick in the search palette: the list's namespace filter moves to the object's
    // when it would hide it, so the list and the detail pane both show the object.
    openPickedObject(*m_session, picked.ref, *picked.object);
}

// Answers from the page that refresh chose last instead of counting the rows again.
bool IssuesView::showsEmptyState() const { return m_body->currentWidget() == m_empty; }

void IssuesView::refresh() {
    const int count = m_model->rowCount();
    // Zero rows turn the icon green, hide the count capsule and show the message; from one row on
    // the icon is orange and the list shows.
    m_headerIcon->setColor(systemColor(count == 0 ? SystemColor::green : SystemColor::orange));
    m_count->setVisible(count > 0);
    m_count->setCount(count);
    m_body->setCurrentWidget(count == 0 ? m_empty : static_cast<QWidget*>(m_list));
}

void IssuesView::retranslate() {
    m_title->setText(l10n("Issues"));
    m_note->setText(l10n("Live across every namespace"));
    m_emptyTitle->setText(l10n("Nothing broken"));
    m_emptyText->setText(l10n("Every pod is running and every node is Ready."));
    // Needed for the first call, made from the constructor; after a language change the count is
    // the same and this only applies it again.
    refresh();
}

void IssuesView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
