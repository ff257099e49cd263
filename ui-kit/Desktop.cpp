/*
 * Passes clipboard and URL calls straight to Qt, and turns each chooser call into a QFileDialog
 * that answers later through its signals. The choosers differ in how they set the dialog up;
 * openDialog() then connects the callbacks, records the folder of an accepted choice and shows the
 * dialog. current() consults one process-wide pointer, which Override swaps and restores, before
 * falling back to a single real instance.
 */
#include "ui-kit/Desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>

namespace tolvik {

namespace {

// Returns the pointer by reference, so Override can save and replace it; null stands for the real
// services.
DesktopServices*& overridden() {
    static DesktopServices* services = nullptr;
    return services;
}

// A window-modal dialog that deletes itself; `done` runs only for an accepted choice, after
// the choice's folder is kept in `lastFolder` (the path itself when a folder was asked for);
// `closed` runs once the dialog has gone, accepted or not.
void openDialog(QFileDialog* dialog, const std::shared_ptr<QString>& lastFolder, DesktopServices::PathHandler done,
                std::function<void()> closed = {}) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (closed) QObject::connect(dialog, &QDialog::finished, dialog, [closed = std::move(closed)](int) { closed(); });
    // Reads the file mode once, so callers must set it before they call openDialog().
    const bool choosesFolder = dialog->fileMode() == QFileDialog::Directory;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [lastFolder, choosesFolder, done = std::move(done)](const QString& path) {
        if (path.isEmpty()) return;
        // For the file /a/b.yaml, absolutePath() gives /a; for the folder /a/b it would also give
        // /a, hence absoluteFilePath() there.
        const QFileInfo chosen(path);
        *lastFolder = choosesFolder ? chosen.absoluteFilePath() : chosen.absolutePath();
        if (done) done(path);
    });
    dialog->open();
}

} // namespace

DesktopServices::~DesktopServices() = default;

void DesktopServices::setClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QString DesktopServices::clipboardText() const {
    return QGuiApplication::clipboard()->text();
}

bool DesktopServices::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

QString DesktopServices::startFolder() const {
    // Checked at each call, as the folder may have gone since; before the first choice the string
    // is empty.
    if (!m_lastFolder->isEmpty() && QFileInfo(*m_lastFolder).isDir()) return *m_lastFolder;
    return QDir::homePath();
}

void DesktopServices::chooseOpenFile(QWidget* parent, const QString& title, const QString& filter, PathHandler done,
                                     std::function<void()> closed) {
    auto* dialog = new QFileDialog(parent, title, startFolder(), filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    openDialog(dialog, m_lastFolder, std::move(done), std::move(closed));
}

void DesktopServices::chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                     PathHandler done) {
    auto* dialog = new QFileDialog(parent, title, startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    openDialog(dialog, m_lastFolder, std::move(done));
}

void DesktopServices::chooseDirectory(QWidget* parent, const QString& title, PathHandler done) {
    auto* dialog = new QFileDialog(parent, title, startFolder());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    openDialog(dialog, m_lastFolder, std::move(done));
}

DesktopServices& DesktopServices::current() {
    static DesktopServices real;
    return overridden() ? *overridden() : real;
}

// Keeps only the address: `services` must outlive the override.
DesktopServices::Override::Override(DesktopServices& services) : m_previous(overridden()) {
    overridden() = &services;
}

// Overrides must end in reverse order: with A then B, ending B restores A, and ending A restores
// null.
DesktopServices::Override::~Override() {
    overridden() = m_previous;
}

} // namespace tolvik
