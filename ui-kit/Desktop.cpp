#include "ui-kit/Desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>

namespace tolvik {

namespace {

DesktopServices*& overridden() {
    static DesktopServices* services = nullptr;
    return services;
}

// A window-modal dialog that deletes itself; `done` runs only for an accepted choice.
void openDialog(QFileDialog* dialog, DesktopServices::PathHandler done) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done = std::move(done)](const QString& path) {
        if (!path.isEmpty() && done) done(path);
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

void DesktopServices::chooseOpenFile(QWidget* parent, const QString& title, const QString& filter, PathHandler done) {
    auto* dialog = new QFileDialog(parent, title, QString(), filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    openDialog(dialog, std::move(done));
}

void DesktopServices::chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                     PathHandler done) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    openDialog(dialog, std::move(done));
}

void DesktopServices::chooseDirectory(QWidget* parent, const QString& title, PathHandler done) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    openDialog(dialog, std::move(done));
}

DesktopServices& DesktopServices::current() {
    static DesktopServices real;
    return overridden() ? *overridden() : real;
}

DesktopServices::Override::Override(DesktopServices& services) : m_previous(overridden()) {
    overridden() = &services;
}

DesktopServices::Override::~Override() {
    overridden() = m_previous;
}

} // namespace tolvik
