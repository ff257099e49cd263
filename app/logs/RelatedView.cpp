/*
 * Loads the objects linked to one object and lists them as clickable rows grouped by relation. The
 * first show starts load(), which stores its answer in m_related; rebuild() then picks one of
 * three stacked pages: loading while it is absent, a notice when it is empty, otherwise the list.
 * relatedSections() groups by index into that list, and each row gets its own copy of its object.
 * A click travels from the row's activated() through activate() to the session. A language change
 * rewrites the labels in place, while rows repaint themselves.
 */
#include "app/logs/RelatedView.h"
#include "app/common/ObjectRowCells.h"

#include "app/logs/LogWidgets.h"
#include "app/state/ClusterSession.h"
#include "kube/client/K8sClient.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/StillPointer.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/VisibleLine.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <array>

namespace tolvik {

namespace {

// The title is both the English text and the localisation key. RelatedSection copies just the
// pointer, so it must be a string literal.
struct SectionEntry {
    RelatedObject::Relation relation;
    const char* title;
};
// Display order and titles (the order is not the relation's declaration order).
constexpr std::array<SectionEntry, 3> kSections = {{
    {RelatedObject::Relation::owner, "Controlled by"},
    {RelatedObject::Relation::peer, "Connected to"},
    {RelatedObject::Relation::child, "Controls"},
}};

// The length is passed along because a string_view need not end in a zero byte.
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The row's measures, shared by sizeHint(), resizeEvent() and paintEvent(), which have to agree on
// them.
constexpr qreal kPadX = 8, kPadY = 6, kGap = 9, kSymbolBox = 16, kDot = 5;

QFont nameFont() { return KitFonts::system(12, QFont::Medium); }
QFont smallFont() { return KitFonts::system(10); }

QLabel* sectionLabel(QFont font, QWidget* parent) {
    auto* l = new PlainLabel(parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, whiteAt(0.35));
    l->setPalette(pal);
    return l;
}

} // namespace

std::vector<RelatedSection> relatedSections(const std::vector<RelatedObject>& related) {
    std::vector<RelatedSection> sections;
    // One pass over the list for each relation keeps the client's order within a section. The
    // members are indexes, valid only as long as the list is unchanged.
    for (const SectionEntry& entry : kSections) {
        RelatedSection section{entry.relation, entry.title, {}, false};
        std::size_t count = 0;
        for (std::size_t i = 0; i < related.size(); ++i) {
            if (related[i].relation != entry.relation) continue;
            // Counting goes on past the limit, since the footer depends on it: 53 children give 50
            // indexes and a count of 53, so the footer shows; exactly 50 give none.
            if (++count <= maxMembersPerSection) section.members.push_back(i);
        }
        if (count == 0) continue;
        section.showsFooter = count > maxMembersPerSection;
        sections.push_back(std::move(section));
    }
    return sections;
}

// ---- RelatedRow

RelatedRow::RelatedRow(RelatedObject member, QWidget* parent)
    : QWidget(parent), m_member(std::move(member)), m_summary(m_member.object.summary(m_member.ref)) {
    // m_summary has been computed from m_member by now, which works because the class declares
    // m_member first. It is not computed again, so a row shows the status its object had at
    // loading.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Fixed in height, so sizeHint() decides it, while the width follows the column.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_dot = new StatusDot(toneDotColor(m_summary.tone), kDot, this);
    // The dot is in no layout: it gets its size here and its place in resizeEvent().
    m_dot->setFixedSize(m_dot->sizeHint());
}

QString RelatedRow::subtitle() const {
    // The role is translated at each call, so a language change needs no more than a repaint.
    return qstr(m_member.ref.label) + QStringLiteral(" · ") + l10n(m_member.role);
}

QSize RelatedRow::sizeHint() const {
    // The name line, 1 point, the subtitle line and the padding: line heights of 15 and 12 give 15
    // + 1 + 12 + 12 = 40. Rounded up, so that a fraction does not cut the text.
    const qreal h = QFontMetricsF(nameFont()).height() + 1 + QFontMetricsF(smallFont()).height() + 2 * kPadY;
    return {240, int(std::ceil(h))};
}

void RelatedRow::resizeEvent(QResizeEvent*) {
    // The status sits before the chevron: dot, 5 points, summary text.
    const qreal summaryWidth = QFontMetricsF(smallFont()).horizontalAdvance(visibleText(qstr(m_summary.text)).text);
    const qreal chevronLeft = width() - kPadX - 9;
    // In a row 300 wide with a summary of 60, the chevron starts at 283, the text at 214, and the
    // dot is centred on 206.5. paintEvent() repeats this sum as summaryLeft, so a change here must
    // be made there too.
    const qreal textLeft = chevronLeft - kGap - summaryWidth;
    const QSize dot = m_dot->size();
    m_dot->move(int(textLeft - 5 - kDot / 2 - dot.width() / 2.0), int((height() - dot.height()) / 2.0));
}

void RelatedRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) p.fillPath(KitPaint::continuousRect(QRectF(rect()), 7), whiteAt(0.05));
    // The 12-point symbol below sits in the middle of its 16-point box, hence the 2 added to
    // kPadX: (16 - 12) / 2.
    const qreal h = height();
    // Kind symbol in a 16-point frame.
    Symbols::paint(p, QRectF(kPadX + 2, (h - 12) / 2, 12, 12), qstr(m_member.ref.symbol), whiteAt(0.45));
    // Chevron at the trailing edge.
    const qreal chevronLeft = width() - kPadX - 9;
    Symbols::paint(p, QRectF(chevronLeft, (h - 9) / 2, 9, 9), QStringLiteral("chevron.right"),
                   whiteAt(m_hovering ? 0.6 : 0.25));
    // Status: dot (a child) and summary text. The name, the status (a waiting reason, a phase)
    // and a custom kind's label are the cluster's text: every character shows, in its order.
    const QFontMetricsF small(smallFont());
    const VisibleText summary = visibleText(qstr(m_summary.text));
    const qreal summaryWidth = small.horizontalAdvance(summary.text);
    const qreal summaryLeft = chevronLeft - kGap - summaryWidth;
    p.setPen(toneTextColor(m_summary.tone));
    // One point wider than measured, as slack against rounding.
    drawVisibleLine(p, QRectF(summaryLeft, 0, summaryWidth + 1, h), summary, smallFont(), Qt::AlignLeft);
    // Text column between the symbol and the status.
    const qreal textLeft = kPadX + kSymbolBox + kGap;
    // Leaves room for the dot and its gaps. With the summary at 214 this gives 195, and the text
    // starts at 33, so 162 points remain for the name.
    const qreal textRight = summaryLeft - 5 - kDot - kGap;
    // In a narrow row with a long status the difference turns negative; the column then has no
    // width.
    const qreal textWidth = std::max<qreal>(0, textRight - textLeft);
    const QFontMetricsF name(nameFont());
    const qreal top = kPadY;
    p.setPen(whiteAt(0.9));
    // Cut in the middle, because names from one controller often share their beginning and differ
    // at the end.
    drawVisibleLine(p, QRectF(textLeft, top, textWidth, name.height()), visibleText(qstr(m_member.object.name())), nameFont(),
                    Qt::AlignLeft, Qt::ElideMiddle);
    p.setPen(whiteAt(0.4));
    // Starts 1 point below the name, the same point that sizeHint() counts.
    drawVisibleLine(p, QRectF(textLeft, top + name.height() + 1, textWidth, small.height()), visibleText(subtitle()),
                    smallFont(), Qt::AlignLeft);
}

void RelatedRow::enterEvent(QEnterEvent*) {
    m_hovering = true;
    update();
}

void RelatedRow::leaveEvent(QEvent*) {
    m_hovering = false;
    update();
}

void RelatedRow::mouseReleaseEvent(QMouseEvent* event) {
    // Decided on release, so a press that is dragged off the row and let go outside does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit activated();
}

void RelatedRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) update();  // the role is read at paint time
    QWidget::changeEvent(event);
}

// ---- RelatedView

RelatedView::RelatedView(ClusterSession& session, std::shared_ptr<K8sClient> client, K8sObject object, ResourceRef ref,
                         QWidget* parent)
    : QWidget(parent), m_session(session), m_client(std::move(client)), m_object(std::move(object)), m_ref(std::move(ref)) {
    m_stack = new QStackedLayout(this);

    m_loadingView = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(m_loadingView);
    loadingColumn->setContentsMargins(14, 14, 14, 14);
    auto* loadingRow = new QHBoxLayout;
    loadingRow->setSpacing(8);
    loadingRow->addWidget(new SmallSpinner(m_loadingView));
    auto* loadingText = new PlainLabel(m_loadingView);
    // stateText() and changeEvent() find the label by this name, so the loading and the empty page
    // must each have one.
    loadingText->setObjectName(QStringLiteral("stateText"));
    loadingText->setFont(KitFonts::system(11));
    QPalette pal = loadingText->palette();
    pal.setColor(QPalette::WindowText, whiteAt(0.4));
    loadingText->setPalette(pal);
    loadingRow->addWidget(loadingText);
    loadingRow->addStretch();
    loadingColumn->addLayout(loadingRow);
    loadingColumn->addStretch();

    m_emptyView = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(m_emptyView);
    emptyColumn->addStretch();
    auto* icon = new PlainLabel(m_emptyView);
    icon->setPixmap(Symbols::pixmap(QStringLiteral("point.3.connected.trianglepath.dotted"), 28, whiteAt(0.25),
                                    devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* emptyText = new PlainLabel(m_emptyView);
    emptyText->setObjectName(QStringLiteral("stateText"));
    emptyText->setFont(KitFonts::system(12));
    emptyText->setPalette(pal);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(icon);
    emptyColumn->addSpacing(8);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch();

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so rows stretch with the pane.
    m_scroll->setWidgetResizable(true);
    useThinScrollBar(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    // Rows scrolled under a pointer that stays: the one now under it is hovered.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { contentMovedUnderPointer(this); });

    m_stack->addWidget(m_loadingView);
    m_stack->addWidget(m_emptyView);
    m_stack->addWidget(m_scroll);
    // Sends itself a language change to set the first texts, so they are written in one place
    // only. Both pages must exist by now; m_sections is still null and is skipped.
    QEvent language(QEvent::LanguageChange);
    changeEvent(&language);
    rebuild();
}

// The coroutine uses this object, so it is stopped before the members go.
RelatedView::~RelatedView() { m_load.cancel(); }

void RelatedView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming back to the tab keeps the list already loaded.
    if (m_started) return;
    m_started = true;
    m_load.start([this](CancelToken token) { return load(std::move(token)); });
}

QCoro::Task<void> RelatedView::load(CancelToken token) {
    // Absent means loading and an empty list means nothing found, so the old answer is reset and
    // not just emptied.
    m_related.reset();
    rebuild();
    auto found = co_await m_client->related(m_object, m_ref, token);
    token.throwIfCancelled();  // a stale result never replaces a newer one
    m_related = std::move(found);
    rebuild();
}

void RelatedView::rebuild() {
    // The two early returns leave m_sections as it is, which is why rows() and sectionTexts() also
    // ask which page is current.
    if (!m_related) {
        m_stack->setCurrentWidget(m_loadingView);
        return;
    }
    if (m_related->empty()) {
        m_stack->setCurrentWidget(m_emptyView);
        return;
    }
    // Has no parent yet; setWidget() below takes ownership and deletes the content it replaces.
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(14);
    for (const RelatedSection& section : relatedSections(*m_related)) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        QFont headerFont = KitFonts::system(10, QFont::DemiBold);
        headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        headerFont.setCapitalization(QFont::AllUppercase);
        auto* header = sectionLabel(headerFont, content);
        header->setText(ownText(l10n(section.title)));
        header->setObjectName(QStringLiteral("sectionHeader"));
        // The label holds only the translation, so the key is kept beside it for changeEvent() to
        // translate again.
        header->setProperty("l10nKey", QString::fromUtf8(section.title));
        header->setContentsMargins(4, 0, 4, 0);
        box->addWidget(header);
        for (std::size_t index : section.members) {
            // The row copies the object, so it does not depend on m_related afterwards.
            auto* row = new RelatedRow((*m_related)[index], content);
            connect(row, &RelatedRow::activated, this, [this, row] { activate(row->member()); });
            box->addWidget(row);
        }
        if (section.showsFooter) {
            auto* footer = sectionLabel(KitFonts::system(10), content);
            // Names the limit, not the total, so it reads the same for 51 members as for 500.
            footer->setText(ownText(l10n("Showing the first %d", int(maxMembersPerSection))));
            footer->setObjectName(QStringLiteral("sectionFooter"));
            footer->setContentsMargins(4, 2, 4, 0);
            box->addWidget(footer);
        }
        column->addLayout(box);
    }
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch();
    // Set only once the layout is complete. The former content is deleted here, so m_sections has
    // to be pointed at the new one straight after.
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget() turned it on
    m_sections = content;
    m_stack->setCurrentWidget(m_scroll);
}

void RelatedView::activate(const RelatedObject& member) {
    // Copies first: selecting another kind reloads the list, which may end this view.
    const ResourceRef ref = member.ref;
    const std::string id = member.object.id();
    m_session.select(ref);
    m_session.setSelectedObjectID(id);
}

QList<RelatedRow*> RelatedView::rows() const {
    if (!m_sections || m_stack->currentWidget() != m_scroll) return {};
    // Rows are direct children of the content, created in display order, and findChildren()
    // returns them in that order.
    return m_sections->findChildren<RelatedRow*>();
}

QStringList RelatedView::sectionTexts() const {
    QStringList out;
    if (!m_sections || m_stack->currentWidget() != m_scroll) return out;
    for (QLabel* l : m_sections->findChildren<QLabel*>()) {
        // The capitals come from the font alone and text() keeps the mixed case, so "Controls" is
        // raised here to match the screen.
        if (l->objectName() == QLatin1String("sectionHeader")) out << l->text().toUpper();
        if (l->objectName() == QLatin1String("sectionFooter")) out << l->text();
    }
    return out;
}

QString RelatedView::stateText() const {
    QWidget* current = m_stack->currentWidget();
    // While the list is shown there is no state text, so the result is empty.
    if (current != m_loadingView && current != m_emptyView) return {};
    return current->findChild<QLabel*>(QStringLiteral("stateText"))->text();
}

void RelatedView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        m_loadingView->findChild<QLabel*>(QStringLiteral("stateText"))->setText(l10n("Looking for links…"));
        m_emptyView->findChild<QLabel*>(QStringLiteral("stateText"))->setText(l10n("Nothing links to this"));
        // The labels are changed in place rather than through rebuild(), so the rows and the
        // scroll position stay.
        if (m_sections) {
            for (QLabel* l : m_sections->findChildren<QLabel*>()) {
                if (l->objectName() == QLatin1String("sectionHeader"))
                    l->setText(ownText(l10n(l->property("l10nKey").toString().toStdString())));
                if (l->objectName() == QLatin1String("sectionFooter"))
                    l->setText(ownText(l10n("Showing the first %d", int(maxMembersPerSection))));
            }
        }
    }
    QWidget::changeEvent(event);
}

} // namespace tolvik
