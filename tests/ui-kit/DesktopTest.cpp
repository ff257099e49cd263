// The desktop's real file choosers: where they open (the user's home, then the folder of
// the last choice while it exists, never the process's working folder) and what reaches
// the caller.
#include "tests/support/ScopedEnv.h"
#include "ui-kit/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::ScopedEnv;

namespace {

// The process's working folder for one scope.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const QString& path) : m_previous(QDir::currentPath()) { QDir::setCurrent(path); }
    ~ScopedCurrentFolder() { QDir::setCurrent(m_previous); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    QString m_previous;
};

// The one chooser open under `window`.
QFileDialog* openChooser(const QWidget& window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the choosers closed before
    const auto dialogs = window.findChildren<QFileDialog*>();
    return dialogs.size() == 1 ? dialogs.front() : nullptr;
}

QString folderOf(const QFileDialog* dialog) { return dialog->directory().absolutePath(); }

} // namespace

TEST(DesktopChoosers, OpenInTheHomeFolderThenWhereTheLastChoiceWas) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath("home"), logs = root.filePath("logs"), work = root.filePath("work");
    for (const QString& folder : {home, logs, work}) ASSERT_TRUE(QDir().mkpath(folder));
    QFile existing(logs + "/input.yaml");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    ScopedEnv homeEnv("HOME", home.toUtf8());
    ScopedCurrentFolder cwd(work);
    DesktopServices services;
    QWidget window;
    window.show();
    QStringList chosen;
    const DesktopServices::PathHandler record = [&](const QString& path) { chosen.append(path); };

    // The first chooser opens at home, with the suggested name.
    services.chooseSaveFile(&window, "Save", "web-1-app.log", record);
    QFileDialog* dialog = openChooser(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(folderOf(dialog), home) << "not the working folder";
    dialog->selectFile(logs + "/web-1-app.log");
    static_cast<QDialog*>(dialog)->accept();  // protected in QFileDialog
    EXPECT_EQ(chosen, QStringList{logs + "/web-1-app.log"});

    // Every later chooser opens where the last choice was; a cancelled one changes nothing.
    services.chooseSaveFile(&window, "Save", "web-1-app.log", record);
    dialog = openChooser(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(folderOf(dialog), logs);
    dialog->selectFile(home + "/elsewhere.log");
    dialog->reject();
    EXPECT_EQ(chosen.size(), 1) << "a cancel reaches no caller";

    services.chooseOpenFile(&window, "Open", QString(), record, {});
    dialog = openChooser(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(folderOf(dialog), logs);
    dialog->selectFile(logs + "/input.yaml");
    static_cast<QDialog*>(dialog)->accept();  // protected in QFileDialog
    EXPECT_EQ(chosen.value(1), logs + "/input.yaml");

    // A folder that has gone sends the next chooser home again.
    ASSERT_TRUE(QDir(logs).removeRecursively());
    services.chooseSaveFile(&window, "Save", "web-1-app.log", record);
    dialog = openChooser(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(folderOf(dialog), home);
    dialog->reject();
}
