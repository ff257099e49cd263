/*
 * Runs the drain of one node and shows how it goes. The first time the sheet is shown, start()
 * opens the session's progress stream, and run() stores each report in m_progress and calls
 * refresh(). The phase is not stored: phase() derives it from the failure, the done flag and the
 * latest report, and refresh() picks the page, the texts and the button from it. Cancel, dismissal
 * by the host and destruction all cancel the one token run() waits with.
 */
#include "app/forms/DrainSheet.h"

#include "app/forms/DrainText.h"
#include "app/forms/FormKit.h"
#include "app/state/ClusterSession.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/VisibleTextLabel.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Toast.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvik {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* l = new PlainLabel(parent);
    l->setPixmap(Symbols::pixmap(name, size, color, 2.0));
    l->setFixedSize(size, size);
    l->setScaledContents(true);
    return l;
}

void tint(QProgressBar* bar, const QColor& color) {
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Highlight, color);
    bar->setPalette(pal);
}

} // namespace

DrainSheet::DrainSheet(ClusterSession& session, K8sObject node, ToastCenter& toasts, QWidget* parent)
    : QWidget(parent), m_session(&session), m_toasts(&toasts), m_node(std::move(node)) {
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(symbol(QStringLiteral("arrow.down.to.line.compact"), Brand::accent(), 16, this));
    auto* title = new FormKit::ElidedLabel(this);
    title->setFont(KitFonts::system(13, QFont::DemiBold));
    FormKit::setColor(title, FormKit::white(0.95));
    m_title = title;
    header->addWidget(title, 1);
    column->addLayout(header);

    m_status = new QStackedWidget(this);
    // Listing.
    auto* listing = new QWidget(m_status);
    auto* listingRow = new QHBoxLayout(listing);
    listingRow->setContentsMargins(0, 0, 0, 0);
    listingRow->setSpacing(8);
    m_busy = new QProgressBar(listing);
    // An empty range turns the bar into Qt's busy indicator, as there is no total to count against
    // while the pods are being listed.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(40, 6);
    tint(m_busy, Brand::accent());
    m_listing = FormKit::label(QString(), KitFonts::system(11), FormKit::white(0.55), listing);
    listingRow->addWidget(m_busy);
    listingRow->addWidget(m_listing, 1);
    // Evicting.
    auto* evicting = new QWidget(m_status);
    auto* evictingColumn = new QVBoxLayout(evicting);
    evictingColumn->setContentsMargins(0, 0, 0, 0);
    evictingColumn->setSpacing(6);
    m_bar = new QProgressBar(evicting);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    tint(m_bar, Brand::accent());
    // The pod's name and the cluster's refusal: every character shows, in its order.
    m_line = new VisibleTextLabel(QString(), KitFonts::system(11), FormKit::white(0.55), evicting);
    m_line->setWordWrap(true);
    m_refusal = new VisibleTextLabel(QString(), KitFonts::system(11), systemColor(SystemColor::orange), evicting);
    m_refusal->setWordWrap(true);
    m_refusal->hide();
    evictingColumn->addWidget(m_bar);
    evictingColumn->addWidget(m_line);
    evictingColumn->addWidget(m_refusal);
    // Drained or failed.
    auto* result = new QWidget(m_status);
    auto* resultRow = new QHBoxLayout(result);
    resultRow->setContentsMargins(0, 0, 0, 0);
    resultRow->setSpacing(6);
    m_resultIcon = new PlainLabel(result);
    m_resultIcon->setFixedSize(13, 15);  // level with the first line of the text beside it
    m_resultIcon->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_result = new VisibleTextLabel(QString(), KitFonts::system(11), FormKit::white(0.9), result); // or the failure
    m_result->setWordWrap(true);
    resultRow->addWidget(m_resultIcon, 0, Qt::AlignTop);
    resultRow->addWidget(m_result, 1);
    // The order of these three calls gives the indexes 0, 1 and 2 that refresh() selects by
    // number.
    m_status->addWidget(listing);
    m_status->addWidget(evicting);
    m_status->addWidget(result);
    column->addWidget(m_status);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_button = new KitButton(QString(), std::make_shared<BorderedButtonStyle>(), this);
    m_button->setFont(KitFonts::system(12, QFont::Medium));
    buttons->addWidget(m_button);
    column->addLayout(buttons);
    // One button serves both roles: refresh() changes its label, and cancelling once the drain has
    // ended leaves only the dismissal to do.
    connect(m_button, &QAbstractButton::clicked, this, &DrainSheet::cancelOrClose);
    // Comes last, because it sets the texts and then calls refresh(), which uses the pages, labels
    // and button made above.
    retranslate();
}

// run() may outlive the sheet, so the token is cancelled to end its wait; it then finds its
// pointer null and returns.
DrainSheet::~DrainSheet() { stop(); }

DrainSheet::Phase DrainSheet::phase() const {
    // The order matters: the last report stays in m_progress after the drain ends, so failure and
    // success must be tested before it. A cancelled drain sets neither and keeps the phase it was
    // in.
    if (m_failure) return Phase::failed;
    if (m_done) return Phase::drained;
    if (!m_progress) return Phase::listing;
    return Phase::evicting;
}

QString DrainSheet::statusText() const {
    switch (phase()) {
    case Phase::listing: return m_listing->text();
    case Phase::evicting: return m_line->text();
    case Phase::drained:
    case Phase::failed: return m_result->text();
    }
    return {};
}

void DrainSheet::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A widget can be shown more than once; m_started keeps a later show from starting a second
    // drain.
    start();
}

void DrainSheet::start() {
    if (m_started || !m_session) return;
    m_started = true;
    if (SheetHost* host = SheetHost::of(this)) {
        // Leaving the host's stack, by Escape or by the host, stops the drain as Cancel does.
        connect(host, &SheetHost::dismissed, this, [this](QWidget* sheet) {
            // The host's signal names whichever sheet was dismissed, so others are ignored.
            if (sheet == this) stop();
        });
    }
    (void)run(QPointer<DrainSheet>(this), m_session->api()->drain(std::string(m_node.name())), m_cancel.token());
}

QCoro::Task<void> DrainSheet::run(QPointer<DrainSheet> self, Stream<K8sClient::DrainProgress> stream, CancelToken token) {
    try {
        // Each report replaces the one before. The sheet can be destroyed during any wait, so
        // `self` is tested after each one before it is used.
        while (std::optional<K8sClient::DrainProgress> report = co_await stream.next(token)) {
            if (!self) co_return;
            self->m_progress = *report;
            self->refresh();
        }
        // The stream may also end because the token was cancelled. Without this check such an end
        // would be shown and announced as a completed drain.
        token.throwIfCancelled();
        if (!self) co_return;
        self->m_done = true;
        self->m_finished = true;
        self->refresh();
        if (self->m_toasts) self->m_toasts->success(l10n("Drained %@", text(self->m_node.name())));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        self->m_finished = true;
        // Cancelling is no failure: m_failure stays empty and no error text appears.
        if (!isCancellation(error)) self->m_failure = QString::fromStdString(describe(error));
        self->refresh();
    }
    // Reached after success, failure and cancellation alike, so finished() tells that the run has
    // ended, not how. It is not sent once the sheet is gone.
    if (self) emit self->finished();
}

// One closing can come here several times, from the button, from the host's dismissed signal and
// from the destructor, so repeated calls must stay harmless.
void DrainSheet::stop() { m_cancel.cancel(); }

void DrainSheet::cancelOrClose() {
    stop();
    dismissSelf();
}

void DrainSheet::dismissSelf() {
    // Only a host that is presenting this sheet can dismiss it; anywhere else the sheet just hides
    // itself.
    if (SheetHost* host = SheetHost::of(this); host && host->isPresenting(this)) {
        host->dismiss(this);
    } else {
        hide();
    }
}

void DrainSheet::refresh() {
    const Phase p = phase();
    switch (p) {
    case Phase::listing: m_status->setCurrentIndex(0); break;
    case Phase::evicting:
        m_status->setCurrentIndex(1);
        // The evicting phase implies that m_progress holds a report, so it can be dereferenced.
        // The range is set before the value, because QProgressBar ignores a value outside its
        // range.
        m_bar->setRange(0, DrainText::barTotal(*m_progress));
        // Capped at the total: 12 evicted against a total of 10 shows a full bar at 10.
        m_bar->setValue(std::min(m_progress->evicted, DrainText::barTotal(*m_progress)));
        m_line->setText(DrainText::progressLine(*m_progress));
        m_refusal->setText(m_progress->refusal.value_or(QString()));
        // Visibility follows the latest report, so a refusal disappears as soon as a report comes
        // without one.
        m_refusal->setVisible(m_progress->refusal.has_value());
        break;
    case Phase::drained:
    case Phase::failed: {
        m_status->setCurrentIndex(2);
        const bool drained = p == Phase::drained;
        const QColor color = systemColor(drained ? SystemColor::green : SystemColor::orange);
        m_resultIcon->setPixmap(Symbols::pixmap(
            drained ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"), 13, color,
            2.0));
        // The report is passed on as an optional, since a stream can end without having sent any.
        // In the failed phase m_failure is set, which is what phase() tests.
        m_result->setText(drained ? DrainText::resultLine(m_progress) : *m_failure);
        m_result->setTextColor(color);
        break;
    }
    }
    const bool running = p == Phase::listing || p == Phase::evicting;
    m_button->setText(running ? l10n("Cancel") : l10n("Close"));
    // Close is the default button (Return): drawn prominent.
    m_button->setButtonStyle(std::make_shared<BorderedButtonStyle>(running ? BorderedButtonStyle::Tone::plain
                                                                           : BorderedButtonStyle::Tone::prominent));
    if (SheetHost* host = SheetHost::of(this)) host->update();
}

void DrainSheet::keyPressEvent(QKeyEvent* e) {
    // While the drain runs, Return is left to QWidget, so it cannot close the sheet by accident;
    // Key_Enter is the keypad's key.
    const bool finished = phase() == Phase::drained || phase() == Phase::failed;
    if (finished && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        dismissSelf();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void DrainSheet::retranslate() {
    m_title->setFullText(l10n("Drain %@", text(m_node.name())));
    m_listing->setText(l10n("Cordoning & listing pods…"));
    // The progress line, the result line and the button's label depend on the phase, so refresh()
    // writes them again in the new language. A failure keeps the text it was stored with.
    refresh();
}

void DrainSheet::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
