/*
 * Loads the events of one object once and shows the outcome as one of four stacked pages:
 * skeleton, failure, empty note or cards. The first show event starts loadEvents(), which writes
 * m_loading, m_error and m_events on its way; rebuild() reads these three and picks the page. A
 * change to any of them becomes visible only through a rebuild() after it. The cards are built
 * afresh from m_events, while the other pages are made once in the constructor and kept.
 */
#include "app/logs/ObjectEventsView.h"

#include "app/logs/LogWidgets.h"
#include "app/logs/ObjectEvents.h"
#include "kube/client/K8sClient.h"
#include "ui-kit/Components.h"
#include "ui-kit/GlassCard.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Skeleton.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tolvik {

namespace {

// The colour goes into the WindowText role, which QLabel paints plain text with. The text itself
// is left to the caller.
QLabel* label(const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new PlainLabel(parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// A capsule behind its text: the repeat badge.
class Badge final : public PlainLabel {
public:
    Badge(std::int64_t repeats, QWidget* parent) : PlainLabel(parent) {
        setText(ownText(QStringLiteral("×%1").arg(repeats)));
        setFont(KitFonts::system(10, QFont::Medium));
        // These margins are the capsule's padding: they count in the label's size hint, and the
        // fixed size policy then holds the badge to that size in its row.
        setContentsMargins(5, 1, 5, 1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, whiteAt(0.45));
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(KitPaint::capsule(QRectF(rect())), whiteAt(0.07));
        // The painter has to end here, as QLabel::paintEvent() opens its own on the same widget
        // and Qt allows one at a time. The capsule is painted first so that the text lies on top.
        p.end();
        QLabel::paintEvent(e);
    }
};

// A placeholder bar that keeps its size.
SkeletonRow* bar(qreal width, qreal height) {
    auto* row = new SkeletonRow(width, height);
    row->setFixedSize(int(width), int(height));
    return row;
}

// Gives the scroll area a new content widget and hands its layout back through `column`.
// setWidget() deletes the content set before, so a second call on the same area drops all earlier
// cards, and pointers to them or to their layout are dead from then on.
QWidget* scrollColumn(QScrollArea* scroll, QVBoxLayout*& column) {
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget() turned it on
    return content;
}

QScrollArea* transparentScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so wrapped text breaks at the visible width
    // instead of running out sideways.
    scroll->setWidgetResizable(true);
    useThinScrollBar(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    return scroll;
}

} // namespace

// ---- EventListSkeleton

qreal EventListSkeleton::titleWidth(int index) {
    static constexpr qreal widths[] = {90, 130, 70, 110};
    // The widths repeat every four rows: index 5 gives 5 % 4 = 1, so 130. The index must be 0 or
    // more, since a negative one would leave a negative remainder.
    return widths[index % 4];
}

EventListSkeleton::EventListSkeleton(int rows, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = transparentScroll(this);
    QVBoxLayout* column = nullptr;
    scrollColumn(scroll, column);
    for (int i = 0; i < rows; ++i) {
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(9);
        auto* dot = bar(6, 6);
        auto* dotBox = new QVBoxLayout;
        dotBox->setContentsMargins(0, 4, 0, 0);
        dotBox->addWidget(dot);
        // The stretch holds the dot at the top while its box grows as tall as the three text bars
        // beside it.
        dotBox->addStretch();
        row->addLayout(dotBox);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->addWidget(bar(titleWidth(i), 11));
        head->addStretch();
        head->addWidget(bar(30, 9));
        lines->addLayout(head);
        lines->addWidget(bar(240, 9));
        lines->addWidget(bar(160, 9));
        row->addLayout(lines, 1);
        auto* card = liquidGlass(body, 10);
        // A card may not grow past its size hint, so spare height goes to the stretch at the
        // column's end and not into the cards.
        card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        column->addWidget(card);
    }
    column->addStretch();
    outer->addWidget(scroll);
}

// ---- ObjectEventsView

ObjectEventsView::ObjectEventsView(std::shared_ptr<K8sClient> client, K8sObject object, QWidget* parent, Clock now)
    : QWidget(parent), m_client(std::move(client)), m_object(std::move(object)), m_now(std::move(now)) {
    // An empty Clock falls back to the system time, cut down to whole seconds: 12.9 s counts as 12
    // s.
    if (!m_now) m_now = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
    m_stack = new QStackedLayout(this);
    m_skeleton = new EventListSkeleton(4, this);
    m_errorView = new QWidget(this);
    m_emptyView = new QWidget(this);
    m_scroll = transparentScroll(this);
    m_stack->addWidget(m_skeleton);
    m_stack->addWidget(m_errorView);
    m_stack->addWidget(m_emptyView);
    m_stack->addWidget(m_scroll);

    auto* errorRow = new QHBoxLayout;
    auto* errorIcon = new PlainLabel(m_errorView);
    errorIcon->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 13, systemColor(SystemColor::orange),
                                         devicePixelRatioF()));
    // The failure's text may quote the server: every character shows, in its order.
    m_errorText = new VisibleTextLabel(QString(), KitFonts::system(11), systemColor(SystemColor::orange), m_errorView);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setSelectable(true);
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    errorRow->addWidget(m_errorText, 1);
    auto* errorColumn = new QVBoxLayout(m_errorView);
    errorColumn->setContentsMargins(12, 12, 12, 12);
    errorColumn->addLayout(errorRow);
    errorColumn->addStretch();

    auto* emptyColumn = new QVBoxLayout(m_emptyView);
    emptyColumn->addStretch();
    auto* bell = new PlainLabel(m_emptyView);
    bell->setPixmap(Symbols::pixmap(QStringLiteral("bell.slash"), 26, whiteAt(0.2), devicePixelRatioF()));
    bell->setAlignment(Qt::AlignCenter);
    auto* emptyText = label(KitFonts::system(12), whiteAt(0.4), m_emptyView);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(bell);
    emptyColumn->addSpacing(8);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch();
    // Comes last because rebuild() looks up the emptyText label by name and uses it unchecked.
    // m_loading starts out true, so the skeleton is the page shown until the first load ends.
    rebuild();
}

// A load still waiting would otherwise go on to write into a destroyed view. Once cancelled, it
// leaves at its token check, and the token lives in the coroutine's own frame, not in the view.
ObjectEventsView::~ObjectEventsView() { m_load.cancel(); }

void ObjectEventsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the tab comes back. The flag is never cleared, so later
    // shows keep the first result, a failure included.
    if (m_started) return;
    m_started = true;
    m_load.start([this](CancelToken token) { return loadEvents(std::move(token)); });
}

// Runs in two halves around the co_await. The first shows the skeleton and builds the request; the
// second may touch members only after the token check, because the view can be gone by the time
// the request returns. The result is kept in locals until then.
QCoro::Task<void> ObjectEventsView::loadEvents(CancelToken token) {
    m_loading = true;
    m_error.reset();
    rebuild();
    K8sClient::ListOptions options;
    // An object without a namespace leaves this option unset, and likewise the selector below when
    // no term could be made. For pod web-1 in shop, the request carries the namespace shop and a
    // selector with both terms.
    if (const auto ns = m_object.namespaceName()) options.namespaceName = QString::fromUtf8(ns->data(), qsizetype(ns->size()));
    if (const auto selector = ObjectEvents::fieldSelector(m_object)) options.fieldSelector = QString::fromStdString(*selector);
    std::exception_ptr failure;
    std::vector<K8sObject> items;
    try {
        auto page = co_await m_client->list(ResourceKind::events, options, token);
        items = std::move(page.items);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // Held and not shown at once, so that the cancellation check below comes first: a request
        // that fails because the view is closing then reports nothing.
        failure = std::current_exception();
    }
    // Throws for a cancelled load before any member is written, which leaves the state and the
    // page as they were.
    token.throwIfCancelled();
    if (failure) {
        m_error = QString::fromStdString(describe(failure));
    } else {
        // Filtered by name once more, because the selector has no name term when the name holds
        // "=" or ",", and the reply can then include events of other objects.
        m_events = ObjectEvents::filterAndSort(std::move(items), m_object.name());
    }
    // Must be cleared before rebuild(), which shows the skeleton as long as it is set, whatever
    // else has arrived.
    m_loading = false;
    rebuild();
}

// Picks the page by the first condition that holds: loading, then failure, then no events, then
// cards. Loading comes first so that a result from before cannot show while a request runs.
void ObjectEventsView::rebuild() {
    m_emptyView->findChild<QLabel*>(QStringLiteral("emptyText"))->setText(l10n("No recent events"));
    if (m_loading) {
        m_stack->setCurrentWidget(m_skeleton);
        return;
    }
    if (m_error) {
        m_errorText->setText(*m_error);
        m_stack->setCurrentWidget(m_errorView);
        return;
    }
    if (m_events.empty()) {
        m_stack->setCurrentWidget(m_emptyView);
        return;
    }
    QVBoxLayout* column = nullptr;
    // Replaces the scroll area's content, which deletes the cards of an earlier call; m_cards has
    // to be set anew here so that it never points at them.
    m_cards = scrollColumn(m_scroll, column);
    // Read once, so all cards count their age to the same moment. The ages are fixed text and stay
    // as they are until the next rebuild().
    const auto now = m_now();
    for (const K8sObject& event : m_events) {
        const ObjectEvents::Card card = ObjectEvents::card(event, now);
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("eventCard"));
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(9);
        auto* dot = new StatusDot(card.warning ? systemColor(SystemColor::orange) : systemColor(SystemColor::gray), 6, body);
        dot->setFixedSize(dot->sizeHint());
        row->setSpacing(3);  // the dot's halo already spaces it from the text
        // At the top, with no inset: the halo's margin stands in for the 3-point one. (A
        // stretch under it would let the card grow past its text.)
        row->addWidget(dot, 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        // The reason and the message are the cluster's text: every character shows, in order.
        head->addWidget(new VisibleTextLabel(QString::fromStdString(card.reason), KitFonts::system(12, QFont::DemiBold),
                                             card.warning ? systemColor(SystemColor::orange) : whiteAt(0.85), body));
        // The texts of a card are created as direct children of `body`, in the order they are
        // read. cardTexts() relies on both, so a new label placed here or given another parent
        // changes its result.
        if (card.repeats) head->addWidget(new Badge(*card.repeats, body));
        head->addStretch();
        if (card.age) {
            QLabel* age = label(KitFonts::system(10, QFont::Normal, FontDesign::monospaced), whiteAt(0.4), body);
            age->setText(ownText(QString::fromStdString(*card.age)));
            head->addWidget(age);
        }
        lines->addLayout(head);
        auto* message = new VisibleTextLabel(QString::fromStdString(card.message), KitFonts::system(11), whiteAt(0.65), body);
        message->setWordWrap(true);
        message->setSelectable(true); // a copy holds the message as the cluster wrote it
        lines->addWidget(message);
        // The stretch factor gives the text column all the width beside the dot, which puts the
        // age at the card's right edge.
        row->addLayout(lines, 1);
        // As tall as the message wrapped at the card's width (the stretch below takes the rest).
        column->addWidget(liquidGlass(body, 10));
    }
    column->addStretch();
    m_stack->setCurrentWidget(m_scroll);
}

// Counts cards only while their page is the current one. m_cards is null until a load has brought
// events.
int ObjectEventsView::cardCount() const {
    return m_cards && m_stack->currentWidget() == m_scroll ? int(m_cards->findChildren<QWidget*>(QStringLiteral("eventCard")).size())
                                                             : 0;
}

QStringList ObjectEventsView::cardTexts(int index) const {
    if (!m_cards) return {};
    // Searches all levels, since each body sits inside the glass card made around it. The cards
    // come in column order, so index 0 is the newest event.
    const auto cards = m_cards->findChildren<QWidget*>(QStringLiteral("eventCard"));
    // An index past the last card gives an empty list; a negative one is not caught and must not
    // be passed.
    if (index >= cards.size()) return {};
    QStringList out;
    // Takes direct children only, so that widgets nested inside a label do not add entries. The
    // two casts cover the two label kinds: QLabel for badge and age, VisibleTextLabel for reason
    // and message.
    for (QWidget* w : cards[index]->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* l = qobject_cast<VisibleTextLabel*>(w)) out << l->text();
    }
    return out;
}

QString ObjectEventsView::emptyText() const {
    return m_stack->currentWidget() == m_emptyView ? m_emptyView->findChild<QLabel*>(QStringLiteral("emptyText"))->text()
                                                   : QString();
}

void ObjectEventsView::changeEvent(QEvent* event) {
    // Only the empty note is set again, as the cards hold no l10n() text. Without a rebuild() they
    // keep their scroll position and any selected text.
    if (event->type() == QEvent::LanguageChange)
        m_emptyView->findChild<QLabel*>(QStringLiteral("emptyText"))->setText(l10n("No recent events"));
    QWidget::changeEvent(event);
}

} // namespace tolvik
