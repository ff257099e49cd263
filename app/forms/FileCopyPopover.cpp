/*
 * Builds the copy popover and runs its transfers. The widgets are a view of the shared
 * FileCopyFields: typing and the file chooser write there, and refresh() then brings buttons, rows
 * and marks in line. Starting a transfer trims the path, closes the popover and hands copies of
 * what is needed to a free coroutine, download() or upload(), which reads one side, writes the
 * other and ends in a toast. The coroutines hold no pointer to the popover, and hold the toast
 * center weakly, so both may be gone by the time a transfer ends.
 */
#include "app/forms/FileCopyPopover.h"

#include "app/forms/FormKit.h"
#include "app/state/ClusterSession.h"
#include "kube/core/model/K8sQuantity.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nCount.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/VisibleText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Toast.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tolvik {

namespace {

std::string namespaceOf(const K8sObject& pod) { return std::string(pod.namespaceName().value_or("default")); }

// A cancelled transfer ends silently, and so does a failed one whose toast center is gone.
void reportError(const QPointer<ToastCenter>& toasts, const std::exception_ptr& error) {
    if (!isCancellation(error) && toasts) toasts->error(QString::fromStdString(describe(error)));
}

// The arguments are taken by value, since the caller drops the task and the coroutine outlives its
// scope; the shared api stays alive for as long as the transfer runs.
QCoro::Task<void> download(std::shared_ptr<ClusterApi> api, QPointer<ToastCenter> toasts, std::string pod,
                           std::string ns, QString remote, QString local) {
    qsizetype size = 0;
    try {
        QByteArray bytes = co_await api->readFile(std::move(pod), std::move(ns), std::move(remote));
        // The size is taken before the bytes are moved into the write.
        size = bytes.size();
        co_await FileCopyRules::writeLocalFile(local, std::move(bytes));
    } catch (...) {
        reportError(toasts, std::current_exception());
        co_return;
    }
    const QString sizeText = QString::fromStdString(K8sQuantity::formatBytes(double(size)));
    if (toasts) toasts->success(l10n("Saved %@ · %@", FileCopyRules::lastPathComponent(local), sizeText));
}

QCoro::Task<void> upload(std::shared_ptr<ClusterApi> api, QPointer<ToastCenter> toasts, std::string pod,
                         std::string ns, QString source, QString remote) {
    try {
        // source and remote are passed as copies, not moved, because the success toast still names
        // them.
        QByteArray bytes = co_await FileCopyRules::readLocalFile(source);
        co_await api->writeFile(std::move(pod), std::move(ns), remote, std::move(bytes));
    } catch (...) {
        reportError(toasts, std::current_exception());
        co_return;
    }
    if (toasts) toasts->success(l10n("Uploaded %@ → %@", FileCopyRules::lastPathComponent(source), remote));
}

QHBoxLayout* row() {
    auto* r = new QHBoxLayout();
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(6);
    return r;
}

} // namespace

// Without shared fields the popover makes its own, and the paths then last no longer than it and a
// chooser it opened.
FileCopyPopover::FileCopyPopover(ClusterSession& session, K8sObject pod, ToastCenter& toasts,
                                 std::shared_ptr<FileCopyFields> fields, QWidget* parent)
    : Popover(parent), m_session(&session), m_toasts(&toasts), m_pod(std::move(pod)),
      m_fields(fields ? std::move(fields) : std::make_shared<FileCopyFields>()), m_host(parent) {
    setFixedWidth(280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    m_downloadHeading = FormKit::heading(this);
    column->addWidget(m_downloadHeading);
    auto* downloadRow = row();
    m_downloadPath = FormKit::field(/*monospaced=*/true, this);
    m_downloadPath->setText(ownText(m_fields->downloadPath)); // the user's typing, kept
    m_download = new FormIconButton(QStringLiteral("arrow.down.circle.fill"), 14, Brand::accent(), this);
    downloadRow->addWidget(m_downloadPath, 1);
    downloadRow->addWidget(m_download);
    column->addLayout(downloadRow);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, FormKit::white(0.1));
    divider->setPalette(dp);
    column->addWidget(divider);

    m_uploadHeading = FormKit::heading(this);
    column->addWidget(m_uploadHeading);
    auto* chooseRow = row();
    m_choose = new KitButton(QString(), std::make_shared<BorderedButtonStyle>(), this);
    m_choose->setFont(KitFonts::system(11));
    m_choose->setSymbol(QStringLiteral("doc.badge.plus"));
    m_choose->setLabelColor(FormKit::white(0.85));
    chooseRow->addWidget(m_choose);
    chooseRow->addStretch(1);
    column->addLayout(chooseRow);

    // One widget holds the file's destination part, so refresh() can hide it in one step until a
    // file is chosen.
    m_uploadRow = new QWidget(this);
    auto* uploadColumn = new QVBoxLayout(m_uploadRow);
    uploadColumn->setContentsMargins(0, 0, 0, 0);
    uploadColumn->setSpacing(6);
    auto* uploadRow = row();
    uploadColumn->addLayout(uploadRow);
    // The field holds the destination exactly, as it is uploaded to. A chosen file's name in
    // it is the file system's text, which the field shows with hidden characters drawing
    // nothing and right-to-left letters turning it around: while it holds such characters,
    // the destination also shows below, in the order written and marked, with their count.
    m_uploadDest = FormKit::field(/*monospaced=*/true, m_uploadRow);
    m_uploadDest->setText(ownText(m_fields->uploadDest)); // kept exact; shown marked below
    m_upload = new FormIconButton(QStringLiteral("arrow.up.circle.fill"), 14, Brand::accent(), m_uploadRow);
    uploadRow->addWidget(m_uploadDest, 1);
    uploadRow->addWidget(m_upload);
    m_uploadShown = new VisibleTextLabel(QString(), KitFonts::system(11, QFont::Normal, FontDesign::monospaced),
                                         FormKit::white(0.85), m_uploadRow);
    m_uploadShown->setWordWrap(true);
    m_uploadShown->hide();
    m_uploadNote = FormKit::label(QString(), KitFonts::system(11), systemColor(SystemColor::orange), m_uploadRow);
    m_uploadNote->setWordWrap(true);
    m_uploadNote->hide();
    // No wider than the column, so that the popover is as tall as their lines at its width.
    const QMargins margins = column->contentsMargins();
    // width() is already 280 here through setFixedWidth(), so less two margins of 14 the limit is
    // 252.
    m_uploadShown->setMaximumWidth(width() - margins.left() - margins.right());
    m_uploadNote->setMaximumWidth(m_uploadShown->maximumWidth());
    uploadColumn->addWidget(m_uploadShown);
    uploadColumn->addWidget(m_uploadNote);
    column->addWidget(m_uploadRow);

    // textEdited comes from typing only, not from setText(), so refresh() can write to a field
    // without landing here again.
    connect(m_downloadPath, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_fields->downloadPath = t;
        refresh();
    });
    connect(m_uploadDest, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_fields->uploadDest = t;
        refresh();
    });
    connect(m_download, &QAbstractButton::clicked, this, &FileCopyPopover::downloadFile);
    connect(m_choose, &QAbstractButton::clicked, this, &FileCopyPopover::chooseUploadSource);
    connect(m_upload, &QAbstractButton::clicked, this, &FileCopyPopover::uploadFile);
    // Comes last, since it sets texts on the children and ends in refresh(), which needs them
    // built.
    retranslate();
}

QAbstractButton* FileCopyPopover::downloadButton() const { return m_download; }
QAbstractButton* FileCopyPopover::uploadButton() const { return m_upload; }

void FileCopyPopover::refresh() {
    m_download->setEnabled(FileCopyRules::isUsablePath(m_fields->downloadPath));
    m_upload->setEnabled(FileCopyRules::isUsablePath(m_fields->uploadDest));
    m_uploadRow->setVisible(m_fields->uploadSource.has_value());
    // setText() moves the cursor to the end, so it is skipped while the field already holds the
    // text; otherwise typing in the middle would throw the cursor out after each key.
    if (m_uploadDest->text() != m_fields->uploadDest) m_uploadDest->setText(ownText(m_fields->uploadDest)); // shown marked below
    const VisibleText shownDest = visibleText(m_fields->uploadDest);
    m_uploadShown->setText(m_fields->uploadDest);
    // Right-to-left letters are tested apart from the marks; with a hidden count of 0 the line
    // shows without the note.
    m_uploadShown->setVisible(!shownDest.marks.isEmpty() || holdsRightToLeft(m_fields->uploadDest));
    m_uploadNote->setText(l10nCount(shownDest.hiddenCount, "This path contains %d hidden or blank-looking character, shown marked.",
                                    "This path contains %d hidden or blank-looking characters, shown marked."));
    m_uploadNote->setVisible(shownDest.hiddenCount > 0);
    const QString title = m_fields->uploadSource ? FileCopyRules::lastPathComponent(*m_fields->uploadSource)
                                                 : l10n("Choose file…");
    // Cut in the middle to 200 pixels, which keeps the start of the name and its extension; the
    // whole path goes to the tooltip.
    m_choose->setText(m_choose->fontMetrics().elidedText(title, Qt::ElideMiddle, 200));
    m_choose->setToolTip(plainToolTip(m_fields->uploadSource ? visibleText(*m_fields->uploadSource).text : QString()));
    adjustSize();
}

void FileCopyPopover::downloadFile() {
    const QString remote = FileCopyRules::trimmed(m_fields->downloadPath);
    // The button is disabled for such a path, but this method is public and checks for itself.
    if (remote.isEmpty()) return;
    // Members are still read after close(), so closing must not delete the popover at once.
    close();
    if (!m_session) return;
    std::shared_ptr<ClusterApi> api = m_session->api();
    const QPointer<ToastCenter> toasts = m_toasts;
    const std::string pod(m_pod.name());
    const std::string ns = namespaceOf(m_pod);
    // The callback captures copies rather than this, as the popover may be gone when the user
    // picks a file. Dropping the QCoro task detaches it, so the transfer runs on.
    DesktopServices::current().chooseSaveFile(m_host, QString(), FileCopyRules::lastPathComponent(remote),
                                              [api, toasts, pod, ns, remote](const QString& local) {
                                                  (void)download(api, toasts, pod, ns, remote, local);
                                              });
}

void FileCopyPopover::chooseUploadSource() {
    const std::shared_ptr<FileCopyFields> fields = m_fields;
    // Weak, while fields is held strongly: the choice is kept even if the popover is destroyed
    // while the chooser is open.
    const QPointer<FileCopyPopover> self(this);
    // The chooser needs the pointer and keyboard the popover holds: the popover steps
    // aside while it is open and comes back, chosen file or not, once it has gone.
    stepAside();
    DesktopServices::current().chooseOpenFile(
        m_host, QString(), QString(),
        [fields, self](const QString& path) {
            fields->uploadSource = path;
            // With an empty field /home/a.txt gives /tmp/a.txt; choosing b.txt next leaves
            // /tmp/a.txt, as the field is no longer empty.
            fields->uploadDest = FileCopyRules::destinationAfterChoosing(fields->uploadDest, path);
            if (self) self->refresh();
        },
        [self] {
            if (self) self->comeBack();
        });
}

void FileCopyPopover::uploadFile() {
    if (!m_fields->uploadSource) return;
    const QString remote = FileCopyRules::trimmed(m_fields->uploadDest);
    if (remote.isEmpty()) return;
    close();
    // With the session gone nothing is sent and no toast shows. The chosen source and destination
    // stay in m_fields, so the next popover given them offers the same upload again.
    if (!m_session) return;
    (void)upload(m_session->api(), m_toasts, std::string(m_pod.name()), namespaceOf(m_pod), *m_fields->uploadSource,
                 remote);
}

// The choose button's title and the hidden-character note are translated in refresh(), so it has
// to follow here.
void FileCopyPopover::retranslate() {
    FormKit::setHeading(m_downloadHeading, l10n("Download from pod"));
    FormKit::setHeading(m_uploadHeading, l10n("Upload to pod"));
    m_downloadPath->setPlaceholderText(l10n("/path/in/container"));
    m_uploadDest->setPlaceholderText(l10n("/destination/path"));
    m_download->setToolTip(l10n("Download"));
    // The buttons show only a symbol, so a screen reader takes their name from here.
    m_download->setAccessibleName(m_download->toolTip());
    m_upload->setToolTip(l10n("Upload"));
    m_upload->setAccessibleName(m_upload->toolTip());
    refresh();
}

void FileCopyPopover::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    Popover::changeEvent(e);
}

} // namespace tolvik
