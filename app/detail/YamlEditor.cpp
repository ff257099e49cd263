/*
 * Carries one draft from manifest to cluster. The manifest is kept as the original and loaded into
 * the text widget; Diff mode hands both texts to the runner, whose result fills the diff view, and
 * Apply sends the converted draft through the session in a detached coroutine. That coroutine
 * holds the editor and the toasts by QPointer, so either may be gone when the update ends. Each
 * way of closing goes through finish(), which m_closed lets through once.
 */
#include "app/detail/YamlEditor.h"

#include "app/detail/YamlDiffRunner.h"
#include "app/detail/YamlDiffView.h"
#include "app/forms/FormKit.h"
#include "app/forms/HiddenCharactersNote.h"
#include "app/state/ClusterSession.h"
#include "kube/client/PoolJob.h"
#include "kube/core/model/K8sYAML.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/Toast.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvik {

namespace {

// The body of the update, converted on the thread pool (a large manifest takes a while).
QCoro::Task<QByteArray> jsonBody(QString draft, QThreadPool* pool) {
    // The draft becomes a std::string owned by the job before the work starts, so the pool thread
    // touches neither the editor nor its document.
    auto job = PoolJob<QByteArray>::start([text = draft.toStdString()] {
        return QByteArray::fromStdString(K8sYAML::jsonData(text));
    }, pool ? pool : QThreadPool::globalInstance());
    co_return co_await job.result();
}

// Awaits the update and reports it in exactly one toast (none when cancelled).
QCoro::Task<void> reportApply(QPointer<YamlEditor> editor, QCoro::Task<void> update, QPointer<ToastCenter> toasts,
                              QString name) {
    // The parameters are taken by value because they live in the coroutine's frame: apply() drops
    // the returned task and returns while the update may still be running.
    try {
        co_await std::move(update);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A cancelled update ends silently, and as with a failure the editor stays open with its
        // draft.
        if (!isCancellation(error) && toasts) toasts->error(QString::fromStdString(describe(error)));
        co_return;
    }
    // Either pointer may have become null during the wait, so each is tested by itself. An editor
    // that closed meanwhile but still exists ignores the second close, because finish() returns at
    // once.
    if (toasts) toasts->success(l10n("Applied %@", name));
    if (editor) editor->closeForReason(YamlEditor::CloseReason::applied);
}

} // namespace

YamlEditor* YamlEditor::open(ClusterSession& session, const K8sObject& object, ToastCenter& toasts, QWidget* parent) {
    std::string manifest;
    try {
        // Apply sends this text back as the whole object, so masked values here would overwrite
        // the real ones in the cluster.
        manifest = K8sYAML::manifest(object, /*redact=*/false);
    } catch (...) {
        toasts.error(QString::fromStdString(describe(std::current_exception())));
        return nullptr;
    }
    return new YamlEditor(session, object, QString::fromStdString(manifest), toasts, parent);
}

// Builds the rows from top to bottom: chips, stacked pages, divider, actions. The action grid
// stays empty until retranslate(), called last, reaches placeActions(), so the caption and both
// buttons must exist by then.
YamlEditor::YamlEditor(ClusterSession& session, K8sObject object, const QString& manifest, ToastCenter& toasts,
                       QWidget* parent)
    : QWidget(parent), m_session(&session), m_toasts(&toasts), m_object(std::move(object)), m_original(manifest) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* modeBar = new QHBoxLayout();
    modeBar->setContentsMargins(12, 8, 12, 0);
    modeBar->setSpacing(4);
    m_editChip = new ModeChip(QString(), this);
    m_diffChip = new ModeChip(QString(), this);
    modeBar->addWidget(m_editChip);
    modeBar->addWidget(m_diffChip);
    modeBar->addStretch(1);
    column->addLayout(modeBar);

    m_body = new QStackedWidget(this);
    m_edit = new ExactTextEdit(this);
    m_edit->setFrameShape(QFrame::NoFrame);
    QFont mono = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
    mono.setStyleStrategy(QFont::PreferNoShaping);
    m_edit->setFont(mono);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    useThinScrollBar(m_edit, Qt::Vertical | Qt::Horizontal);
    // Tab types a tab character into the draft instead of moving the focus to the next widget.
    m_edit->setTabChangesFocus(false);
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, QColor(0, 0, 0, 64));
    pal.setColor(QPalette::Text, FormKit::white(0.9));
    m_edit->setPalette(pal);
    m_edit->document()->setDocumentMargin(10);  // the text sits 10 in from the body's edges
    m_edit->setExactText(manifest);
    // Edit mode: the text under the line that counts the characters it shows marked.
    m_editPage = new QWidget(this);
    auto* editColumn = new QVBoxLayout(m_editPage);
    editColumn->setContentsMargins(0, 0, 0, 0);
    editColumn->setSpacing(0);
    m_hiddenNote = new HiddenCharactersNote(*m_edit, m_editPage);
    m_hiddenNote->setObjectName(QStringLiteral("YamlEditorHiddenNote"));
    m_hiddenNote->setContentsMargins(12, 6, 12, 6);  // its own: hidden, it takes no room
    editColumn->addWidget(m_hiddenNote);
    editColumn->addWidget(m_edit, 1);
    m_diffView = new YamlDiffView(this);
    m_body->addWidget(m_editPage);
    m_body->addWidget(m_diffView);
    column->addWidget(m_body, 1);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, FormKit::white(0.06));
    divider->setPalette(dp);
    column->addWidget(divider);

    m_actions = new QGridLayout();
    m_actions->setContentsMargins(12, 8, 12, 8);
    m_actions->setColumnStretch(0, 1);
    // The caption reads whole: it wraps at its words beside the buttons, or stands above
    // them when that would take more than two lines (placeActions).
    m_caption = new PlainLabel(this);
    m_caption->setWordWrap(true);
    m_caption->setFont(KitFonts::system(10));
    FormKit::setColor(m_caption, FormKit::white(0.35));
    m_cancel = new QPushButton(this);
    m_cancel->setFlat(true);
    m_cancel->setAutoDefault(false);
    m_cancel->setCursor(Qt::PointingHandCursor);
    QPalette cp = m_cancel->palette();
    cp.setColor(QPalette::ButtonText, FormKit::white(0.7));
    m_cancel->setPalette(cp);
    m_apply = new KitButton(QString(), std::make_shared<GradientButtonStyle>(), this);
    m_apply->setCursor(Qt::PointingHandCursor);
    column->addLayout(m_actions);

    m_diff = new YamlDiffRunner(this);
    // Feeds the view and, when the pane shares its rows, stores the same pointer there for its
    // next editor. Without keepDiffRowsIn() there is nothing to store into, hence the test.
    connect(m_diff, &YamlDiffRunner::computed, this, [this](const std::shared_ptr<const YamlDiffRunner::Changes>& changes) {
        m_diffView->setChanges(changes);
        if (m_keptRows) m_keptRows->changes = changes;
    });
    connect(m_editChip, &QAbstractButton::clicked, this, [this] { setShowingDiff(false); });
    connect(m_diffChip, &QAbstractButton::clicked, this, [this] { setShowingDiff(true); });
    connect(m_cancel, &QAbstractButton::clicked, this, &YamlEditor::cancel);
    connect(m_apply, &QAbstractButton::clicked, this, &YamlEditor::apply);
    connect(&session, &ClusterSession::selectedObjectIDChanged, this, &YamlEditor::selectionMoved);

    // Matches the starting state: m_showingDiff is false and the stack shows the first page added
    // to it, the edit page.
    m_editChip->setChecked(true);
    retranslate();
}

// The child widgets still exist here, since QWidget's destructor deletes them only after this
// body, so finish() can still read the draft. No signal is sent from an editor that is half
// destroyed.
YamlEditor::~YamlEditor() { finish(CloseReason::paneClosed, /*notify=*/false); }

void YamlEditor::keepDiffRowsIn(std::shared_ptr<YamlDiffRows> rows) {
    m_keptRows = std::move(rows);
    if (m_keptRows && m_keptRows->changes) m_diffView->setChanges(m_keptRows->changes);
}

QString YamlEditor::draft() const {
    return m_edit->exactText();
}

void YamlEditor::setDraft(const QString& text) {
    m_edit->setExactText(text);
    // In Edit mode no diff is requested, because switching to Diff makes a fresh request with the
    // draft of that moment.
    if (m_showingDiff) requestDiff();
}

bool YamlEditor::hasUnsavedDraft() const {
    // With the original "a: 1", a draft of "a: 2" counts as unsaved; "a: 1" and an empty text do
    // not. The comparison is exact, so a single added space counts too.
    const QString text = draft();
    return !text.isEmpty() && text != m_original;
}

void YamlEditor::closeForReason(CloseReason reason) { finish(reason, /*notify=*/true); }

void YamlEditor::finish(CloseReason reason, bool notify) {
    if (m_closed) return;
    // Set before anything else, so a receiver of closed() that closes or deletes the editor comes
    // back to the return above instead of copying the draft a second time.
    m_closed = true;
    m_diff->cancel();
    if (reason != CloseReason::cancelled && reason != CloseReason::applied && hasUnsavedDraft()) {
        DesktopServices::current().setClipboardText(draft());
        if (m_toasts) m_toasts->info(l10n("Your unsaved YAML was copied to the clipboard."));
    }
    // Must follow the clipboard copy, which reads the draft from this document. From here on
    // draft() is empty and hasUnsavedDraft() is false.
    m_edit->document()->clear();
    // Stays last: a receiver may delete the editor, so no member is used after it.
    if (notify) emit closed(reason);
}

void YamlEditor::setShowingDiff(bool on) {
    m_showingDiff = on;
    // Both chips are set outright, so a click on the one already active leaves it checked.
    m_editChip->setChecked(!on);
    m_diffChip->setChecked(on);
    m_body->setCurrentWidget(on ? static_cast<QWidget*>(m_diffView) : m_editPage);
    if (on) {
        requestDiff();
    } else {
        // Withdraws a diff still being computed; the rows already in the view stay there for the
        // next switch.
        m_diff->cancel();
    }
}

void YamlEditor::requestDiff() { m_diff->request(m_original.toStdString(), draft().toStdString()); }

void YamlEditor::apply() {
    // After closing, the document has been cleared, so going on would send an empty manifest.
    if (m_closed || !m_session) return;
    // The session takes its cluster and kind now and sends once the draft is converted, even
    // when the cluster's tab closes meanwhile.
    QCoro::Task<void> update = m_session->update(m_object, jsonBody(draft(), m_conversionPool));
    // Copied out now, because the success toast needs the name when the editor and its m_object
    // may be gone.
    const QString name = QString::fromUtf8(m_object.name().data(), qsizetype(m_object.name().size()));
    (void)reportApply(QPointer<YamlEditor>(this), std::move(update), m_toasts, name);
}

void YamlEditor::cancel() { closeForReason(CloseReason::cancelled); }

void YamlEditor::selectionMoved() {
    if (!m_session) return;
    const std::optional<std::string>& selected = m_session->selectedObjectID();
    // Three cases: no selection and another object's id close the editor, each with its own
    // reason, and both save a changed draft to the clipboard; the id of this editor's own object
    // does nothing.
    if (!selected) {
        closeForReason(CloseReason::selectionCleared);
    } else if (*selected != m_object.id()) {
        closeForReason(CloseReason::otherObjectShown);
    }
}

void YamlEditor::retranslate() {
    m_editChip->setText(l10n("Edit"));
    m_diffChip->setText(l10n("Diff"));
    m_editChip->updateGeometry();
    m_diffChip->updateGeometry();
    m_caption->setText(l10n("YAML · status & managedFields are server-owned"));
    m_cancel->setText(l10n("Cancel"));
    m_apply->setText(l10n("Apply"));
    // The Apply label sits in a frame 80 points wide.
    const QSize hint = m_apply->sizeHint();
    const int labelWidth = int(m_apply->labelSize().width());
    // Widens the button by what its label lacks to 80: a label 50 wide in a hint of 74 gives 74 +
    // 30 = 104, while a label of 90 adds nothing. The hint has to be read after the new text is
    // set.
    m_apply->setFixedSize(hint.width() + std::max(0, 80 - labelWidth), hint.height());
    // Comes after all the texts, since it measures the caption and the buttons.
    placeActions();
}

void YamlEditor::placeActions() {
    // Beside the buttons while the caption takes at most two lines there, else above them.
    const QMargins margins = m_actions->contentsMargins();
    const int spacing = std::max(0, m_actions->horizontalSpacing());
    const int beside = width() - margins.left() - margins.right() - m_cancel->sizeHint().width() -
                       m_apply->sizeHint().width() - 2 * spacing;
    const QFontMetrics fm(m_caption->font());
    // Lays the caption out in the width beside the buttons, in a rectangle too tall to limit the
    // number of lines.
    const QRect needed = fm.boundingRect(QRect(0, 0, std::max(1, beside), 100000), Qt::TextWordWrap, m_caption->text());
    // The width is tested as well as the height, because word wrap cannot break a single word that
    // is wider than the space.
    const bool besideButtons = beside > 0 && needed.width() <= beside && needed.height() <= 2 * fm.lineSpacing();
    // Resizing calls this often, so an unchanged choice leaves the grid alone. The count forces
    // the first fill: m_captionBeside starts out true while the grid is still empty.
    if (m_captionBeside == besideButtons && m_actions->count() == 3) return;
    m_captionBeside = besideButtons;
    for (QWidget* w : {static_cast<QWidget*>(m_caption), static_cast<QWidget*>(m_cancel), static_cast<QWidget*>(m_apply)})
        m_actions->removeWidget(w);
    const int buttonRow = besideButtons ? 0 : 1;
    // Beside, the caption takes column 0 of the buttons' row; above, it spans all three columns of
    // row 0 and the buttons move to row 1. Column 0 has the stretch, which keeps the buttons at
    // the right.
    m_actions->addWidget(m_caption, 0, 0, 1, besideButtons ? 1 : 3);
    m_actions->addWidget(m_cancel, buttonRow, 1);
    m_actions->addWidget(m_apply, buttonRow, 2);
}

void YamlEditor::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeActions();
}

void YamlEditor::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

} // namespace tolvik
