/*
 * Shows a deployment's revisions and rolls back to a chosen one. The first show starts the history
 * load, which fills m_history or m_error; showHistory() picks the page and its text from those
 * two. A row's button asks for confirmation, then rollBack() starts a coroutine that calls the
 * session, reports by toast and dismisses the sheet on success. The sheet may be destroyed while a
 * coroutine waits, so both coroutines hold it by QPointer and test it before touching it.
 */
#include "app/forms/RolloutHistorySheet.h"

#include "app/forms/FormKit.h"
#include "app/state/ClusterSession.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/Toast.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvik {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A ReplicaSet without the annotation gives an empty text.
QString revisionOf(const K8sObject& rs) { return QString::fromStdString(rs.revisionAnnotation().value_or("")); }

// The accent capsule that marks the current revision.
class CurrentBadge final : public PlainLabel {
public:
    explicit CurrentBadge(QWidget* parent) : PlainLabel(parent) {
        setFont(KitFonts::system(9, QFont::DemiBold));
        FormKit::setColor(this, Brand::accent());
        setContentsMargins(6, 2, 6, 2);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        {
            // The inner scope ends this painter before QLabel::paintEvent() opens its own, as a
            // widget takes one active painter at a time. The capsule is filled first so that the
            // text lies on top of it.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QColor fill = Brand::accent();
            fill.setAlphaF(0.15);
            p.fillPath(KitPaint::capsule(QRectF(rect())), fill);
        }
        QLabel::paintEvent(e);
    }
};

// One revision: its number (and the Current badge), image and age; Rollback on the right.
class RevisionRow final : public QWidget {
public:
    RevisionRow(const RolloutRow& row, QWidget* parent) : QWidget(parent), m_row(row) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(10, 10, 10, 10);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* head = new QHBoxLayout();
        head->setSpacing(6);
        // The revision is an annotation as the cluster holds it: every character shows.
        m_revision = new VisibleTextLabel(QString(), KitFonts::system(12, QFont::DemiBold), FormKit::white(0.95), this);
        head->addWidget(m_revision);
        // A row gets either this badge or the Rollback button, as the current revision needs no
        // rollback. The pointer not set stays null, and retranslate() tests for that.
        if (row.current) {
            m_badge = new CurrentBadge(this);
            head->addWidget(m_badge);
        }
        head->addStretch(1);
        texts->addLayout(head);
        auto* image = new FormKit::ElidedLabel(this);
        image->setFont(KitFonts::system(10, QFont::Normal, FontDesign::monospaced));
        FormKit::setColor(image, FormKit::white(0.55));
        image->setFullText(row.image);
        texts->addWidget(image);
        if (row.age) {
            m_age = FormKit::label(QString(), KitFonts::system(10), FormKit::white(0.4), this);
            texts->addWidget(m_age);
        }
        line->addLayout(texts, 1);
        if (!row.current) {
            // A borderless button: the accent text alone, dimmed while disabled.
            m_rollback = new FormIconButton(QString(), 12, Brand::accent().lighter(130), this);
            m_rollback->setFont(KitFonts::system(12, QFont::Medium));
            line->addWidget(m_rollback);
        }
        retranslate();
    }
    void retranslate() {
        // Texts are composed from the row's own copy of the data, so a change of language needs no
        // new load.
        m_revision->setText(l10n("Revision %@", m_row.revision));
        if (m_badge) m_badge->setText(l10n("Current"));
        // m_age is created only when the row has an age, so a non-null label means the optional
        // may be dereferenced.
        if (m_age) m_age->setText(ownText(l10n("%@ ago", *m_row.age)));
        if (m_rollback) m_rollback->setText(l10n("Rollback"));
    }
    // Null for the current revision; buildRows() stores that null to keep its indexes aligned.
    [[nodiscard]] KitButton* rollbackButton() const { return m_rollback; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(KitPaint::continuousRect(QRectF(rect()), 8), FormKit::white(0.05));
    }

private:
    RolloutRow m_row;
    VisibleTextLabel* m_revision;
    QLabel* m_badge = nullptr;
    QLabel* m_age = nullptr;
    KitButton* m_rollback = nullptr;
};

// Deployment and revision are the coroutine's own copies, and are passed on without a move because
// the success toast names both. The two callbacks are the way back to the sheet.
QCoro::Task<void> rollBackTo(QPointer<RolloutHistorySheet> sheet, QPointer<ClusterSession> session,
                             QPointer<ToastCenter> toasts, K8sObject deployment, K8sObject revision,
                             std::function<void(bool)> rollingBack, std::function<void()> dismiss) {
    try {
        if (!session) co_return;
        co_await session->rollback(deployment, revision);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!isCancellation(error) && toasts) toasts->error(QString::fromStdString(describe(error)));
        // The buttons come back after a failure or a cancellation, so the user can try again.
        if (sheet) rollingBack(false);
        co_return;
    }
    // The toast does not depend on the sheet: a rollback that finishes after the sheet is gone is
    // still reported.
    if (toasts) toasts->success(l10n("Rolled back %@ to revision %@", text(deployment.name()), revisionOf(revision)));
    if (sheet) {
        // Dismissing comes first, so the buttons are not enabled again on a sheet about to close.
        // If that destroys the sheet, the second callback finds its own QPointer null and does
        // nothing.
        dismiss();
        rollingBack(false);
    }
}

} // namespace

RolloutHistorySheet::RolloutHistorySheet(ClusterSession& session, K8sObject deployment, ToastCenter& toasts,
                                         QWidget* parent)
    : QWidget(parent), m_session(&session), m_toasts(&toasts), m_deployment(std::move(deployment)) {
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* icon = new PlainLabel(this);
    // Rendered at twice the size and scaled into the 16 by 16 label, so the icon stays sharp on a
    // high-density screen.
    icon->setPixmap(Symbols::pixmap(QStringLiteral("clock.arrow.circlepath"), 16, Brand::accent(), 2.0));
    icon->setFixedSize(16, 16);
    icon->setScaledContents(true);
    header->addWidget(icon);
    auto* title = new FormKit::ElidedLabel(this);
    title->setFont(KitFonts::system(13, QFont::DemiBold));
    FormKit::setColor(title, FormKit::white(0.95));
    m_title = title;
    header->addWidget(title, 1);
    m_close = new KitButton(QString(), std::make_shared<PressableStyle>(), this);
    m_close->setLabelColor(FormKit::white(0.7));
    header->addWidget(m_close);
    column->addLayout(header);

    m_content = new QStackedWidget(this);
    auto* statusPage = new QWidget(m_content);
    auto* statusRow = new QHBoxLayout(statusPage);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    auto* busy = new QProgressBar(statusPage);
    // An empty range turns the bar into Qt's busy indicator, which shows activity without a
    // percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(40, 6);
    m_busy = busy;
    m_statusIcon = new PlainLabel(statusPage);
    m_statusIcon->setFixedSize(13, 15);  // level with the first line of the text beside it
    m_statusIcon->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_statusIcon->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 13,
                                            systemColor(SystemColor::orange), 2.0));
    // A failure may quote the cluster: every character shows, in its order.
    m_status = new VisibleTextLabel(QString(), KitFonts::system(11), FormKit::white(0.55), statusPage);
    m_status->setWordWrap(true);
    statusRow->addWidget(busy);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusRow->addWidget(m_status, 1);
    // The status page must be added first: showHistory() and statusText() take index 0 for it and
    // index 1 for the list.
    m_content->addWidget(statusPage);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    useThinScrollBar(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget();
    m_list->setAutoFillBackground(false);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(6);
    // The list was created without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_list);
    m_content->addWidget(m_scroll);
    column->addWidget(m_content);

    connect(m_close, &QAbstractButton::clicked, this, &RolloutHistorySheet::dismissSelf);
    // Besides the texts, this sets the first state through showHistory(): the busy bar and the
    // loading line, as neither history nor error exists yet.
    retranslate();
}

// Tells a load still waiting to stop. When it resumes, it finds the token cancelled or the
// QPointer null and ends without touching the sheet.
RolloutHistorySheet::~RolloutHistorySheet() { m_cancel.cancel(); }

// A widget can be shown more than once, so the guard against a second load sits in load().
void RolloutHistorySheet::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    load();
}

void RolloutHistorySheet::load() {
    // Nothing here resets m_loading, so a sheet loads once; showing it again after a result or an
    // error keeps what it has.
    if (m_loading || m_history || m_error) return;
    m_loading = true;
    (void)loadHistory(QPointer<RolloutHistorySheet>(this), m_session, m_deployment, m_cancel.token());
}

QCoro::Task<void> RolloutHistorySheet::loadHistory(QPointer<RolloutHistorySheet> self, QPointer<ClusterSession> session,
                                                   K8sObject deployment, CancelToken token) {
    std::vector<K8sObject> history;
    try {
        if (!session) co_return;
        history = co_await session->rolloutHistory(std::move(deployment));
        // A cancellation that arrived during the wait becomes an exception here, so both ways of
        // being cancelled leave through the handler below.
        token.throwIfCancelled();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // This test must stay ahead of the first use of self. A closed sheet or a cancelled load
        // is not a failure to show.
        if (!self || isCancellation(error) || token.isCancelled()) co_return;
        self->m_error = QString::fromStdString(describe(error));
        self->showHistory();
        emit self->loaded();
        co_return;
    }
    if (!self) co_return;
    // The order matters: rows are built from m_history, showHistory() measures those rows, and
    // loaded() goes out last so that its receivers find the finished state.
    self->m_history = std::move(history);
    self->buildRows();
    self->showHistory();
    emit self->loaded();
}

void RolloutHistorySheet::buildRows() {
    for (QWidget* w : m_rowWidgets) delete w;
    m_rowWidgets.clear();
    m_rollbacks.clear();
    // One clock reading serves the whole list, so the ages are measured from the same moment.
    m_rows = m_history ? rolloutRows(*m_history, std::chrono::system_clock::now()) : std::vector<RolloutRow>{};
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        auto* row = new RevisionRow(m_rows[i], m_list);
        m_listColumn->addWidget(row);
        row->show();  // now, not a turn later: the list's height is taken from its rows
        m_rowWidgets.push_back(row);
        KitButton* button = row->rollbackButton();
        // The null of the current revision is stored too, so index i means the same row in m_rows
        // and m_rollbacks. The click handler uses i for m_history as well, so rolloutRows() must
        // return one row per entry in the same order.
        m_rollbacks.push_back(button);
        if (button) connect(button, &QAbstractButton::clicked, this, [this, i] { askRollback(i); });
    }
    m_listColumn->addStretch(1);
    // New buttons start enabled; this gives them the state of a rollback that may be running.
    setRollingBack(m_rollingBack);
}

void RolloutHistorySheet::showHistory() {
    // Derives the view from m_history and m_error alone, so it can be called at any time. The list
    // needs a history with entries and no error; an error, an empty history and a load under way
    // share the status page.
    const bool list = m_history && !m_history->empty() && !m_error;
    m_content->setCurrentIndex(list ? 1 : 0);
    m_busy->setVisible(!m_error && !m_history);
    m_statusIcon->setVisible(m_error.has_value());
    if (m_error) {
        m_status->setText(*m_error);
        m_status->setTextColor(systemColor(SystemColor::orange));
    } else {
        // Reached without an error: a history that is set yet leads to this page is an empty one,
        // and none at all means the load has not finished. With a list the text is set too, but
        // its page is not shown.
        m_status->setText(m_history ? l10n("No revision history found.") : l10n("Loading revisions…"));
        m_status->setTextColor(FormKit::white(0.55));
    }
    if (list) {
        // At most 320 points of rows; fewer rows take only their height.
        m_listColumn->activate();
        // A height hint of 200 gives a scroll area of 200; one of 500 gives 320, and the rest is
        // scrolled.
        m_scroll->setFixedHeight(std::min(320, m_listColumn->sizeHint().height()));
    }
    if (SheetHost* host = SheetHost::of(this)) host->update();
}

// Empty while the list shows, although the hidden label still holds a text.
QString RolloutHistorySheet::statusText() const { return m_content->currentIndex() == 0 ? m_status->text() : QString(); }

ConfirmationSheet* RolloutHistorySheet::confirmation() const { return m_confirm.data(); }

// May return null, for the current revision's row; an index past the end throws std::out_of_range.
KitButton* RolloutHistorySheet::rollbackButton(std::size_t row) const { return m_rollbacks.at(row); }

void RolloutHistorySheet::askRollback(std::size_t row) {
    if (!m_history || row >= m_history->size() || m_rollingBack) return;
    // A copy of the revision goes into the confirmation's handler, so what is rolled back to is
    // what the question named, whatever happens to the list meanwhile.
    const K8sObject target = (*m_history)[row];
    // An earlier question still open is cancelled, so two confirmations do not compete.
    if (m_confirm) m_confirm->cancel();
    auto* box = new ConfirmationSheet(
        l10n("Roll back to revision %@?", revisionOf(target)),
        l10n("This replaces the running pod template with this revision's. The rollout streams into the list live."),
        l10n("Roll Back"));
    connect(box, &ConfirmationSheet::confirmed, this, [this, target] { rollBack(target); });
    m_confirm = box;
    box->present(this);
}

void RolloutHistorySheet::rollBack(const K8sObject& revision) {
    // Tested again here because time passes between the question and its answer.
    if (m_rollingBack) return;
    // The flag goes up before the coroutine starts: a QCoro task runs at once up to its first
    // suspension, so it could already report the end. Set afterwards, the flag would then stay on
    // and the buttons disabled.
    setRollingBack(true);
    QPointer<RolloutHistorySheet> self(this);
    (void)rollBackTo(
        self, m_session, m_toasts, m_deployment, revision,
        [self](bool on) {
            if (self) self->setRollingBack(on);
        },
        [self] {
            if (self) self->dismissSelf();
        });
}

void RolloutHistorySheet::setRollingBack(bool on) {
    m_rollingBack = on;
    // The flag blocks askRollback() and rollBack(); the buttons follow it so the user sees that
    // too. The current revision's entry is null and is skipped.
    for (KitButton* b : m_rollbacks) {
        if (b) b->setEnabled(!on);
    }
}

void RolloutHistorySheet::dismissSelf() {
    // A sheet presented by a host is closed through that host; one shown as a plain widget just
    // hides.
    if (SheetHost* host = SheetHost::of(this); host && host->isPresenting(this)) {
        host->dismiss(this);
    } else {
        hide();
    }
}

void RolloutHistorySheet::retranslate() {
    m_title->setFullText(l10n("Rollout history · %@", text(m_deployment.name())));
    m_close->setText(l10n("Close"));
    // The cast relies on buildRows() storing nothing but RevisionRow objects here.
    for (QWidget* w : m_rowWidgets) static_cast<RevisionRow*>(w)->retranslate();
    // Renews the status text and takes the list's height again, since the rows' texts have
    // changed. An error keeps the wording it was received with.
    showHistory();
}

void RolloutHistorySheet::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
