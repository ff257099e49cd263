// The file copy popover against the local API server: a download written where the save
// chooser points, an upload from the chosen file, the fields kept between openings, the
// failures (a missing remote file, an unreadable local one), and a chosen file's name shown
// with every character while the upload goes to it as it is.
#include "tests/app/forms/FormsFixture.h"

#include "app/forms/FileCopyPopover.h"
#include "sim/ws/ChannelServer.h"
#include "sim/ws/ContainerFs.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/PaintedInk.h"
#include "tests/support/ScopedEnv.h"
#include "ui-kit/Components.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvik;
using namespace tolvik::test;

namespace {

struct FilesFixture : FormsFixture {
    FilesFixture() {
        cluster.put(sim::test::runningPod("app"));
        open(ResourceKind::pods, 1);
    }
    sim::ContainerFs& fs() { return cluster->channels().filesystem("default", "app", "main"); }
    FileCopyPopover* popover() {
        auto* pop = new FileCopyPopover(*session, object("app"), toasts, fields);
        pop->show();
        return pop;
    }
    // A file of `bytes` in the test's own folder.
    QString localFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
        return path;
    }
    std::shared_ptr<FileCopyFields> fields = std::make_shared<FileCopyFields>();
    QTemporaryDir dir;
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(FileCopyPopover, ADownloadIsWrittenWhereTheChooserPointsAndNamedInTheToast) {
    FilesFixture f;
    f.fs().write("/var/log/app.log", "line one\nline two\n", false);
    const QString local = f.dir.filePath("saved.txt");
    QFile old(local);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older, longer file that is replaced whole");
    old.close();
    f.desktop.nextPath = local;
    FileCopyPopover* pop = f.popover();
    EXPECT_FALSE(pop->downloadButton()->isEnabled());
    pop->downloadField()->setText(" \t ");
    emit pop->downloadField()->textEdited(pop->downloadField()->text());
    EXPECT_FALSE(pop->downloadButton()->isEnabled()) << "spaces and tabs are no path";
    pop->downloadField()->setText("  /var/log/app.log\t");
    emit pop->downloadField()->textEdited(pop->downloadField()->text());
    ASSERT_TRUE(pop->downloadButton()->isEnabled());
    pop->downloadButton()->click();
    EXPECT_FALSE(pop->isVisible()) << "the popover closes before the chooser";
    EXPECT_EQ(f.desktop.suggestedNames, QStringList{"app.log"});
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Saved saved.txt · 0Ki") << "the local name, and the size by the quantity rule; " << f.toast().toStdString();
    EXPECT_EQ(fileBytes(local), "line one\nline two\n");
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"saved.txt"});
    EXPECT_EQ(f.fields->downloadPath, "  /var/log/app.log\t") << "kept as typed for the next opening";
    FileCopyPopover* again = f.popover();
    EXPECT_EQ(again->downloadField()->text(), "  /var/log/app.log\t");
    again->close();
}

TEST(FileCopyPopover, ACancelledChooserOrAMissingRemoteFileWritesNothing) {
    FilesFixture f;
    FileCopyPopover* pop = f.popover();
    pop->downloadField()->setText("/nope.txt");
    emit pop->downloadField()->textEdited("/nope.txt");
    pop->downloadFile();  // the fake chooser answers nothing: cancelled
    settle();
    EXPECT_FALSE(f.toasts.current());

    f.desktop.nextPath = f.dir.filePath("nope.txt");
    FileCopyPopover* again = f.popover();
    again->downloadFile();
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toastKind(), ToastCenter::Kind::error);
    EXPECT_TRUE(f.toast().contains("/nope.txt")) << f.toast().toStdString();
    EXPECT_FALSE(QFile::exists(f.dir.filePath("nope.txt")));
}

TEST(FileCopyPopover, AnUploadSendsTheChosenFileToItsDestination) {
    FilesFixture f;
    const QString source = f.localFile("notes.txt", "hello pod\n");
    FileCopyPopover* pop = f.popover();
    EXPECT_TRUE(pop->uploadRow()->isHidden());
    EXPECT_EQ(pop->chooseButton()->text(), "Choose file…");
    f.desktop.nextPath = source;
    pop->chooseButton()->click();
    EXPECT_TRUE(pop->isVisible()) << "choosing a file keeps the popover open";
    EXPECT_FALSE(pop->uploadRow()->isHidden());
    EXPECT_EQ(pop->chooseButton()->text(), "notes.txt");
    EXPECT_EQ(pop->uploadField()->text(), "/tmp/notes.txt");
    pop->uploadButton()->click();
    EXPECT_FALSE(pop->isVisible());
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Uploaded notes.txt → /tmp/notes.txt");
    ASSERT_TRUE(f.fs().read("/tmp/notes.txt"));
    EXPECT_EQ(*f.fs().read("/tmp/notes.txt"), "hello pod\n");

    // A second file keeps the destination; the next opening shows both.
    f.desktop.nextPath = f.dir.filePath("other.bin");
    FileCopyPopover* again = f.popover();
    again->chooseUploadSource();
    EXPECT_EQ(again->chooseButton()->text(), "other.bin");
    EXPECT_EQ(again->uploadField()->text(), "/tmp/notes.txt");
    // That file does not exist: an error toast, and nothing is sent.
    f.toasts.clear();
    const std::size_t sessions = f.cluster->channels().sessions().size();
    again->uploadFile();
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toastKind(), ToastCenter::Kind::error);
    EXPECT_EQ(f.cluster->channels().sessions().size(), sessions) << "nothing reached the pod";
}

TEST(FileCopyPopover, ThePopoverComesBackFromTheRealChooserAndTheUploadStartsFromIt) {
    FilesFixture f;
    const QString source = f.localFile("notes.txt", "hello pod\n");
    ScopedEnv home("HOME", f.dir.path().toUtf8());
    DesktopServices real;  // a chooser window of its own, as the user meets it
    DesktopServices::Override use(real);
    f.window.show();
    const QPointer<FileCopyPopover> pop = new FileCopyPopover(*f.session, f.object("app"), f.toasts, f.fields, &f.window);
    pop->show();
    // Cancelled, then chosen: each time the user works in the chooser, and the popover is
    // back once the chooser has gone.
    for (const bool choose : {false, true}) {
        pop->chooseButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the chooser before
        const auto choosers = f.window.findChildren<QFileDialog*>();
        ASSERT_EQ(choosers.size(), 1);
        QFileDialog* chooser = choosers.front();
        ASSERT_TRUE(chooser->isVisible());
        QTest::mouseClick(chooser, Qt::LeftButton, {}, QPoint(4, 4));
        if (choose) {
            chooser->selectFile(source);
            static_cast<QDialog*>(chooser)->accept();  // protected in QFileDialog
        } else {
            chooser->reject();
        }
        ASSERT_TRUE(pop) << "the chooser closed the popover";
        EXPECT_TRUE(pop->isVisible());
        EXPECT_EQ(pop->uploadRow()->isHidden(), !choose);
        EXPECT_EQ(pop->chooseButton()->text(), choose ? "notes.txt" : "Choose file…");
    }
    EXPECT_EQ(pop->uploadField()->text(), "/tmp/notes.txt");
    pop->uploadButton()->click();
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Uploaded notes.txt → /tmp/notes.txt");
    ASSERT_TRUE(f.fs().read("/tmp/notes.txt"));
    EXPECT_EQ(*f.fs().read("/tmp/notes.txt"), "hello pod\n");
}

// A chosen file's name is the file system's text. The destination field holds it exactly and
// the upload goes to that name; below the field the destination shows with every character,
// hidden and blank-looking ones as escapes in the mark colour, with their count.
TEST(FileCopyPopover, AChosenNameShowsEveryCharacterAndIsUploadedAsItIs) {
    FilesFixture f;
    for (const ClusterTextCase& c : clusterNameCases()) {
        SCOPED_TRACE(c.name);
        *f.fields = FileCopyFields{};
        f.toasts.clear();
        f.desktop.nextPath = f.localFile(c.text, "hello pod\n");
        FileCopyPopover* pop = f.popover();
        pop->chooseButton()->click();
        settle();
        const QString destination = QStringLiteral("/tmp/") + c.text;
        EXPECT_EQ(pop->uploadField()->text(), destination);
        VisibleTextLabel* shown = pop->uploadShownDestination();
        const bool marked = c.text != c.shown;
        EXPECT_EQ(shown->isVisible(), marked);
        EXPECT_EQ(pop->uploadHiddenNote()->isVisible(), marked);
        if (marked) {
            EXPECT_EQ(paintedShown(shown), QStringLiteral("/tmp/") + c.shown);
            EXPECT_EQ(inkMismatch(paintedInk(shown), destination), "");
            EXPECT_TRUE(showsMarkPlate(pictureOf(shown)));
            EXPECT_EQ(pop->uploadHiddenNote()->text(), "This path contains 1 hidden or blank-looking character, shown marked.");
        }
        pop->uploadButton()->click();
        ASSERT_TRUE(f.waitForToast());
        EXPECT_EQ(f.toastKind(), ToastCenter::Kind::success) << f.toast().toStdString();
        const std::string* uploaded = f.fs().read(destination.toStdString());
        ASSERT_NE(uploaded, nullptr) << "not at the exact name";
        EXPECT_EQ(*uploaded, "hello pod\n");
    }
}

TEST(FileCopyPopover, ABlankDestinationKeepsTheUploadDisabled) {
    FilesFixture f;
    f.fields->uploadDest = "   ";
    f.desktop.nextPath = f.dir.filePath("a.txt");
    FileCopyPopover* pop = f.popover();
    pop->chooseUploadSource();
    EXPECT_EQ(pop->uploadField()->text(), "   ") << "spaces are text: the destination stays";
    EXPECT_FALSE(pop->uploadButton()->isEnabled());
    pop->close();
}
