// The approval sheet: what it shows of a file edit (title, reason, the line diff against
// the file's current text) and of a command, and the one decision its buttons make.
#include "app/apply/ApprovalSheet.h"

#include "app/apply/ProjectFile.h"
#include "kube/core/l10n/L10n.h"
#include "tests/support/RunTask.h"
#include "tests/support/ShownText.h"
#include "tests/support/TestScripts.h"
#include "ui-kit/Components.h"
#include "ui-kit/Sheet.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using Change = LineDiff::LineChange;
using ChangeKind = LineDiff::LineChange::Kind;

namespace {

struct Host {
    QWidget window;
    SheetHost* host;
    Host() {
        window.resize(900, 700);
        host = new SheetHost(&window);
        window.show();
    }
};

QLabel* labelNamed(QWidget* sheet, const char* name) { return sheet->findChild<QLabel*>(name); }

QPushButton* denyButton(QWidget* sheet) { return sheet->findChild<QPushButton*>(); }
KitButton* approveButton(QWidget* sheet) { return sheet->findChild<KitButton*>(); }

} // namespace

TEST(ApprovalSheetTest, AFileEditShowsItsPathReasonAndTheLineDiffOfTheFile) {
    QTemporaryDir project;
    QDir().mkpath(project.filePath("k8s"));
    writeFile(project.filePath("k8s/app.yaml"), "kind: Deployment\nreplicas: 1\nimage: web\n");
    struct Case {
        const char* name;
        std::optional<QString> folder;
        QString path;
        std::vector<Change> rows;
    };
    const Case cases[] = {
        {"over an existing file",
         project.path(),
         "k8s/app.yaml",
         {{ChangeKind::unchanged, "kind: Deployment"},
          {ChangeKind::removed, "replicas: 1"},
          {ChangeKind::added, "replicas: 3"},
          {ChangeKind::unchanged, "image: web"},
          {ChangeKind::unchanged, ""}}},
        {"a new file", project.path(), "k8s/new.yaml",
         {{ChangeKind::added, "kind: Deployment"}, {ChangeKind::added, "replicas: 3"}, {ChangeKind::added, "image: web"}, {ChangeKind::added, ""}}},
        {"no folder", std::nullopt, "k8s/app.yaml",
         {{ChangeKind::added, "kind: Deployment"}, {ChangeKind::added, "replicas: 3"}, {ChangeKind::added, "image: web"}, {ChangeKind::added, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApprovalSheet sheet(AIAction::editFile(c.path, "kind: Deployment\nreplicas: 3\nimage: web\n", "Scale it up.\nTwice."),
                            c.folder, [](bool) {});
        ASSERT_TRUE(waitUntil([&] { return sheet.isPreviewLoaded(); }));
        EXPECT_EQ(sheet.previewChanges(), c.rows);
        ASSERT_NE(labelNamed(&sheet, "ApprovalPath"), nullptr);
        EXPECT_EQ(labelNamed(&sheet, "ApprovalPath")->text(), c.path);
        ASSERT_NE(labelNamed(&sheet, "ApprovalReason"), nullptr);
        EXPECT_EQ(labelNamed(&sheet, "ApprovalReason")->text(), "Scale it up.\nTwice.");
    }
}

// An edit of an existing file is never shown as a new file: a file of some megabytes is
// diffed whole, and one past the bound is named, with its size, as the file it replaces.
TEST(ApprovalSheetTest, AnExistingFileIsNeverShownAsANewOne) {
    QTemporaryDir project;
    QByteArray big = "kind: Deployment\n";
    while (big.size() < 1'200'000) big += "# padding line of a large file\n";
    writeFile(project.filePath("big.yaml"), big);
    QFile huge(project.filePath("huge.yaml"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(previewByteLimit + 1)); // sparse: nothing written
    huge.close();
    QByteArray proposed = big;
    proposed.replace("kind: Deployment\n", "kind: StatefulSet\n");

    ApprovalSheet edit(AIAction::editFile("big.yaml", QString::fromUtf8(proposed), {}), project.path(), [](bool) {});
    ASSERT_TRUE(waitUntil([&] { return edit.isPreviewLoaded(); }));
    ASSERT_GE(edit.previewChanges().size(), 3u);
    EXPECT_EQ(edit.previewChanges()[0], (Change{ChangeKind::removed, "kind: Deployment"}));
    EXPECT_EQ(edit.previewChanges()[1], (Change{ChangeKind::added, "kind: StatefulSet"}));
    EXPECT_EQ(edit.previewChanges()[2].kind, ChangeKind::unchanged);
    EXPECT_EQ(edit.unshownFileSize(), std::nullopt);
    ASSERT_NE(labelNamed(&edit, "ApprovalReplaces"), nullptr);
    EXPECT_TRUE(labelNamed(&edit, "ApprovalReplaces")->isHidden());

    ApprovalSheet replace(AIAction::editFile("huge.yaml", "kind: Deployment\n", {}), project.path(), [](bool) {});
    ASSERT_TRUE(waitUntil([&] { return replace.isPreviewLoaded(); }));
    EXPECT_EQ(replace.unshownFileSize(), previewByteLimit + 1);
    QLabel* note = labelNamed(&replace, "ApprovalReplaces");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), "This replaces an existing file of 16777217 bytes. Its current content is too large to show.");
    struct English {
        ~English() { L10n::setLanguage("en", ""); }
    } restore;
    L10n::setLanguage("es", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&replace, &change);
    EXPECT_EQ(note->text(),
              "Esto reemplaza un archivo existente de 16777217 bytes. Su contenido actual es demasiado grande para mostrarlo.");
}

TEST(ApprovalSheetTest, TitlesAndTheCommandShowAsTheyAre) {
    ApprovalSheet edit(AIAction::editFile("k8s/app.yaml", "x", ""), std::nullopt, [](bool) {});
    ApprovalSheet run(AIAction::runCommand("docker build -t web . | tail -n 3", ""), std::nullopt, [](bool) {});
    const auto texts = [](QWidget* w) {
        QStringList all;
        for (QLabel* l : w->findChildren<QLabel*>()) all << l->text();
        return all;
    };
    EXPECT_TRUE(texts(&edit).contains("Edit k8s/app.yaml"));
    EXPECT_EQ(labelNamed(&edit, "ApprovalReason"), nullptr) << "an empty reason has no line";
    EXPECT_TRUE(texts(&run).contains("Run a command"));
    ASSERT_NE(labelNamed(&run, "ApprovalCommand"), nullptr);
    EXPECT_EQ(labelNamed(&run, "ApprovalCommand")->text(), "docker build -t web . | tail -n 3");
    EXPECT_FALSE(run.isPreviewLoaded());

    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&run, &change);
    EXPECT_TRUE(texts(&run).contains(QString::fromStdString(L10n::t("Run a command"))));
    EXPECT_EQ(denyButton(&run)->text(), QString::fromStdString(L10n::t("Deny")));
    EXPECT_NE(denyButton(&run)->text(), "Deny");
    L10n::setLanguage("en", "");
}

TEST(ApprovalSheetTest, AButtonDecidesOnceAndTheSheetLeaves) {
    struct Case {
        const char* name;
        bool approve;
    };
    for (const Case& c : {Case{"approve", true}, Case{"deny", false}}) {
        SCOPED_TRACE(c.name);
        Host h;
        std::vector<bool> decisions;
        auto* sheet = new ApprovalSheet(AIAction::runCommand("make", ""), std::nullopt,
                                        [&](bool approved) { decisions.push_back(approved); });
        h.host->present(sheet);
        QAbstractButton* button = c.approve ? static_cast<QAbstractButton*>(approveButton(sheet)) : denyButton(sheet);
        button->click();
        button->click();
        EXPECT_EQ(decisions, std::vector<bool>{c.approve});
        EXPECT_TRUE(sheet->isDecided());
        EXPECT_EQ(h.host->count(), 0);
    }
}

TEST(ApprovalSheetTest, TheToolsTextsShowAsWritten) {
    for (const QString& text : hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        ApprovalSheet run(AIAction::runCommand(text, text), std::nullopt, [](bool) {});
        ApprovalSheet edit(AIAction::editFile(text, "x", text), std::nullopt, [](bool) {});
        const std::pair<ApprovalSheet*, const char*> shown[] = {
            {&run, "ApprovalCommand"}, {&run, "ApprovalReason"}, {&edit, "ApprovalPath"}, {&edit, "ApprovalReason"}};
        for (const auto& [sheet, name] : shown) {
            QLabel* label = labelNamed(sheet, name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
            EXPECT_EQ(shownText(label), text) << name;
        }
        const std::vector<QLabel*> titled = labelsHolding(&edit, "Edit " + text);
        ASSERT_EQ(titled.size(), 1u);
        EXPECT_EQ(shownText(titled.front()), "Edit " + text);
    }
}
