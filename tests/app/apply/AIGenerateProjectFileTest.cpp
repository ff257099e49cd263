// File edits of the AI assistant: where a path lands, what stays inside the project folder
// (as text and through symbolic links), what a write leaves on the disk, and what the
// approval preview may read.
#include "app/apply/ProjectFile.h"

#include "tests/support/TestScripts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

const QString kDenied = QStringLiteral("Denied: path escapes the project folder.");

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// tmp/app (the project folder) with a real subfolder and a file, a sibling tmp/app-old,
// tmp/outside with a file, and symbolic links inside app pointing in and out.
struct ProjectTree {
    QTemporaryDir tmp;
    QString root = tmp.path();
    QString app = root + "/app";
    ProjectTree() {
        QDir(root).mkpath("app/real");
        QDir(root).mkpath("app-old");
        QDir(root).mkpath("outside");
        writeFile(app + "/real/a.txt", "old a\n");
        writeFile(root + "/outside/target.txt", "outside\n");
        QFile::link(root + "/outside", app + "/out-link");
        QFile::link(app + "/real", app + "/in-link");
        QFile::link(root + "/outside/target.txt", app + "/file-link");
        QFile::link(app + "/real/a.txt", app + "/inner-file-link");
        QFile::link(root + "/outside/newdir", app + "/dangling");
        QFile::link(app, root + "/app-link");
    }
    // Every file and folder under tmp/outside and tmp/app-old.
    QStringList outsideEntries() const {
        QStringList all;
        for (const char* dir : {"/outside", "/app-old"}) {
            for (const QString& name : QDir(root + dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
                all << QString(dir) + "/" + name;
        }
        return all;
    }
};

} // namespace

TEST(AIGenerateProjectFileTest, PathsJoinUnderTheFolderAndStayInsideAsText) {
    struct Case {
        const char* folder;
        const char* path;
        const char* target;
        bool inside;
    };
    const Case cases[] = {
        {"/Users/a/app", "k8s/deploy.yaml", "/Users/a/app/k8s/deploy.yaml", true},
        {"/Users/a/app", "../app-old/x.yaml", "/Users/a/app-old/x.yaml", false},
        {"/Users/a/app", "sub/../k8s/x.yaml", "/Users/a/app/k8s/x.yaml", true},
        {"/Users/a/app", "../x.yaml", "/Users/a/x.yaml", false},
        {"/Users/a/app", "a/../../x.yaml", "/Users/a/x.yaml", false},
        {"/Users/a/app", "/etc/hosts", "/Users/a/app/etc/hosts", true},
        {"/Users/a/app", ".", "/Users/a/app", true},
        {"/Users/a/app", "./k8s//x.yaml/", "/Users/a/app/k8s/x.yaml", true},
        {"/Users/a/app/", "k8s/x.yaml", "/Users/a/app/k8s/x.yaml", true},
        {"/Users/a/app", "../../../../../x", "/x", false},
        {"/", "etc/x", "/etc/x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.path);
        const QString folder = detail::standardizedPath(c.folder);
        const QString target = detail::joinUnder(folder, c.path);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(detail::isInsideFolder(target, folder), c.inside);
    }
}

TEST(AIGenerateProjectFileTest, WritesLandInsideTheFolderAndNothingOutsideChanges) {
    struct Case {
        const char* path;
        const char* outcome;  // "ok", "denied", or the start of a failure text
        const char* written;  // the file under tmp that holds the content afterwards, or ""
    };
    const Case cases[] = {
        {"k8s/deploy.yaml", "ok", "app/k8s/deploy.yaml"},
        {"sub/../k8s/x.yaml", "ok", "app/k8s/x.yaml"},
        {"/etc/hosts", "ok", "app/etc/hosts"},
        {"deep/er/still/x.yaml", "ok", "app/deep/er/still/x.yaml"},
        {"in-link/x.yaml", "ok", "app/real/x.yaml"},
        {"real/a.txt", "ok", "app/real/a.txt"},
        {"../app-old/x.yaml", "denied", ""},
        {"../x.yaml", "denied", ""},
        {"a/../../x.yaml", "denied", ""},
        {"out-link/x.yaml", "denied", ""},
        {"out-link/../../x.yaml", "denied", ""},
        {"file-link", "denied", ""},
        {"inner-file-link", "denied", ""},
        {"dangling/x.yaml", "denied", ""},
        {"dangling", "denied", ""},
        {".", "Failed to write .: ", ""},
        {"real", "Failed to write real: ", ""},
        {"real/a.txt/x.yaml", "Failed to write real/a.txt/x.yaml: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ProjectTree tree;
        const QString outcome = writeProjectFile(c.path, "kind: Deployment\n", tree.app);
        const QString expected = c.outcome;
        if (expected == "ok") {
            EXPECT_EQ(outcome, "File written successfully: " + QString(c.path));
        } else if (expected == "denied") {
            EXPECT_EQ(outcome, kDenied);
        } else {
            EXPECT_TRUE(outcome.startsWith(expected)) << outcome.toStdString();
            EXPECT_GT(outcome.size(), expected.size()) << "the failure names its reason";
        }
        if (*c.written) {
            EXPECT_EQ(readAll(tree.root + "/" + c.written), "kind: Deployment\n");
        }
        EXPECT_EQ(tree.outsideEntries(), QStringList({"/outside/target.txt"}));
        EXPECT_EQ(readAll(tree.root + "/outside/target.txt"), "outside\n");
        EXPECT_FALSE(QFileInfo::exists(tree.root + "/x.yaml"));
        EXPECT_FALSE(QFileInfo::exists(tree.root + "/outside/newdir"));
    }
}

TEST(AIGenerateProjectFileTest, AFolderReachedThroughALinkStillTakesWrites) {
    ProjectTree tree;
    EXPECT_EQ(writeProjectFile("k8s/y.yaml", "a: 1\n", tree.root + "/app-link"), "File written successfully: k8s/y.yaml");
    EXPECT_EQ(readAll(tree.app + "/k8s/y.yaml"), "a: 1\n");
    EXPECT_EQ(writeProjectFile("../outside/z", "a: 1\n", tree.root + "/app-link"), kDenied);
}

TEST(AIGenerateProjectFileTest, AWriteReplacesTheWholeFileAsUtf8AndLeavesNoTemporaryFile) {
    ProjectTree tree;
    writeFile(tree.app + "/real/long.yaml", QByteArray(5000, 'x'));
    EXPECT_EQ(writeProjectFile("real/long.yaml", QString::fromUtf8("name: café ✓\n"), tree.app),
              "File written successfully: real/long.yaml");
    EXPECT_EQ(readAll(tree.app + "/real/long.yaml"), QByteArray("name: café ✓\n"));
    EXPECT_EQ(QDir(tree.app + "/real").entryList(QDir::Files), QStringList({"a.txt", "long.yaml"}));
}

TEST(AIGenerateProjectFileTest, PreviewReadsOnlyARegularFileInsideTheFolder) {
    ProjectTree tree;
    constexpr qint64 limit = 4096; // the bound, small here; the real one is tried below
    writeFile(tree.app + "/real/limit.txt", QByteArray(limit, 'a'));
    writeFile(tree.app + "/real/over.txt", QByteArray(limit + 1, 'a'));
    writeFile(tree.app + "/real/bad.txt", "ok\xff\n");
    ASSERT_EQ(::mkfifo((tree.app + "/pipe").toLocal8Bit().constData(), 0600), 0);
    QFile::link("/dev/zero", tree.app + "/zero-link");

    struct Case {
        const char* path;
        QByteArray text;
        std::optional<qint64> existingSize = std::nullopt;
        bool tooLarge = false;
    };
    const Case cases[] = {
        {"real/a.txt", "old a\n", 6},
        {"/real/a.txt", "old a\n", 6},
        {"inner-file-link", "old a\n", 6},
        {"in-link/a.txt", "old a\n", 6},
        {"real/limit.txt", QByteArray(limit, 'a'), limit},
        {"real/over.txt", "", limit + 1, true}, // there, but too large to show: its size instead
        {"real/bad.txt", "", 4},                 // there, but no text to show
        {"real/missing.yaml", ""},
        {"real", ""},
        {"pipe", ""},
        {"zero-link", ""},
        {"../../dev/zero", ""},
        {"file-link", ""},
        {"out-link/target.txt", ""},
        {"../outside/target.txt", ""},
        {"dangling", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProjectFilePreview preview = readProjectFilePreview(c.path, tree.app, limit);
        EXPECT_EQ(preview.text.toUtf8(), c.text);
        EXPECT_EQ(preview.existingSize, c.existingSize);
        EXPECT_EQ(preview.tooLarge, c.tooLarge);
    }
}

// A file of some megabytes (1.2 MB here) is read whole for the diff; only one past the
// generous bound is left unread.
TEST(AIGenerateProjectFileTest, PreviewReadsAFileOfSomeMegabytesWhole) {
    ProjectTree tree;
    QByteArray big;
    for (int i = 0; big.size() < 1'200'000; ++i) big += "line " + QByteArray::number(i) + " of a large generated file\n";
    writeFile(tree.app + "/real/big.txt", big);
    const ProjectFilePreview preview = readProjectFilePreview("real/big.txt", tree.app);
    EXPECT_EQ(preview.text.toUtf8(), big);
    EXPECT_EQ(preview.existingSize, big.size());
    EXPECT_FALSE(preview.tooLarge);
    EXPECT_GT(previewByteLimit, big.size());
    const ProjectFilePreview over = readProjectFilePreview("real/big.txt", tree.app, big.size() - 1);
    EXPECT_EQ(over.existingSize, big.size());
    EXPECT_TRUE(over.tooLarge);
}
