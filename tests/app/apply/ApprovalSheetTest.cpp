// The approval sheet: what it shows of a file edit (title, reason, the line diff against
// the file's current text, the file it replaces) and of a command, every character of the
// tool's texts visible, and the one decision its buttons make.
#include "app/apply/ApprovalSheet.h"

#include "app/apply/ProjectFile.h"
#include "app/forms/FormKit.h"
#include "kube/core/l10n/L10n.h"
#include "tests/support/PaintedText.h"
#include "tests/support/RunTask.h"
#include "tests/support/ShownText.h"
#include "tests/support/TestScripts.h"
#include "ui-kit/Components.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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
VisibleTextLabel* textNamed(QWidget* sheet, const char* name) { return sheet->findChild<VisibleTextLabel*>(name); }

// A note line of the sheet: its text while shown, else "".
QString noteText(QWidget* sheet, const char* name) {
    QLabel* note = labelNamed(sheet, name);
    return note && !note->isHidden() ? note->text() : QString();
}

struct English {
    ~English() { L10n::setLanguage("en", ""); }
};

// A sheet shown in a window at its own size, laid out.
struct Shown {
    QWidget window;
    SheetHost* host;
    ApprovalSheet* sheet;
    explicit Shown(ApprovalSheet* s) : sheet(s) {
        window.resize(900, 700);
        host = new SheetHost(&window);
        window.show();
        host->present(sheet);
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    [[nodiscard]] QScrollArea* details() const { return sheet->findChild<QScrollArea*>("ApprovalDetails"); }
};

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
        ASSERT_NE(textNamed(&sheet, "ApprovalPath"), nullptr);
        EXPECT_EQ(textNamed(&sheet, "ApprovalPath")->shownText(), c.path);
        ASSERT_NE(textNamed(&sheet, "ApprovalReason"), nullptr);
        EXPECT_EQ(textNamed(&sheet, "ApprovalReason")->shownText(), "Scale it up.\nTwice.");
    }
}

// An edit of an existing file is never shown as a new file: a file of some megabytes is
// diffed whole and named as replaced, and one past the bound is named, with its size, as
// the file it replaces, its lines not shown.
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
    EXPECT_EQ(edit.replacedFileSize(), big.size());
    EXPECT_EQ(noteText(&edit, "ApprovalReplaces"), "This replaces an existing file of 1.2 MB.");

    ApprovalSheet replace(AIAction::editFile("huge.yaml", "kind: Deployment\n", {}), project.path(), [](bool) {});
    ASSERT_TRUE(waitUntil([&] { return replace.isPreviewLoaded(); }));
    EXPECT_EQ(replace.replacedFileSize(), previewByteLimit + 1);
    EXPECT_EQ(noteText(&replace, "ApprovalReplaces"),
              "This replaces an existing file of 16.8 MB. Its current content is too large to show.");
    English restore;
    L10n::setLanguage("es", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&replace, &change);
    EXPECT_EQ(noteText(&replace, "ApprovalReplaces"),
              "Esto reemplaza un archivo existente de 16.8 MB. Su contenido actual es demasiado grande para mostrarlo.");
}

// Whatever its size, an empty file included, a file there is named as the file the edit
// replaces, its size in the unit a person reads; a new file has no such note.
TEST(ApprovalSheetTest, TheReplacedFileIsNamedAtEverySize) {
    QTemporaryDir project;
    struct Case {
        qint64 bytes;
        const char* note;
    };
    const Case cases[] = {
        {0, "This replaces an existing file of 0 bytes."},
        {1, "This replaces an existing file of 1 byte."},
        {999, "This replaces an existing file of 999 bytes."},
        {2'100, "This replaces an existing file of 2.1 KB."},
        {740'000, "This replaces an existing file of 740 KB."},
        {2'100'000, "This replaces an existing file of 2.1 MB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        QByteArray content;
        while (content.size() < c.bytes) content += "a: 1\n";
        content.truncate(c.bytes);
        const QString name = QString("f%1.yaml").arg(c.bytes);
        writeFile(project.filePath(name), content);
        ApprovalSheet sheet(AIAction::editFile(name, "a: 2\n", {}), project.path(), [](bool) {});
        ASSERT_TRUE(waitUntil([&] { return sheet.isPreviewLoaded(); }));
        EXPECT_EQ(noteText(&sheet, "ApprovalReplaces"), c.note);
    }
    ApprovalSheet fresh(AIAction::editFile("new.yaml", "a: 2\n", {}), project.path(), [](bool) {});
    ASSERT_TRUE(waitUntil([&] { return fresh.isPreviewLoaded(); }));
    EXPECT_EQ(noteText(&fresh, "ApprovalReplaces"), "");

    // The units as sizes grow, rounding up into the next one.
    const std::pair<qint64, const char*> sizes[] = {
        {1'000, "1.0 KB"},   {9'960, "10.0 KB"},       {99'949, "99.9 KB"},       {99'950, "100 KB"},
        {999'499, "999 KB"}, {999'500, "1.0 MB"},      {16'777'217, "16.8 MB"},   {3'500'000'000, "3.5 GB"},
        {1'200'000'000'000, "1.2 TB"}, {9'000'000'000'000'000, "9000 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(ApprovalSheet::readableSize(bytes), text) << bytes;
    English restore;
    L10n::setLanguage("pt", "");
    EXPECT_EQ(ApprovalSheet::replacedFileNote(1, true), "Isto substitui um arquivo existente de 1 byte.");
}

TEST(ApprovalSheetTest, TitlesAndTheCommandShowAsTheyAre) {
    ApprovalSheet edit(AIAction::editFile("k8s/app.yaml", "x", ""), std::nullopt, [](bool) {});
    ApprovalSheet run(AIAction::runCommand("docker build -t web . | tail -n 3", ""), std::nullopt, [](bool) {});
    EXPECT_EQ(textNamed(&edit, "ApprovalTitle")->shownText(), "Edit k8s/app.yaml");
    EXPECT_EQ(textNamed(&edit, "ApprovalReason"), nullptr) << "an empty reason has no line";
    EXPECT_EQ(textNamed(&run, "ApprovalTitle")->shownText(), "Run a command");
    ASSERT_NE(textNamed(&run, "ApprovalCommand"), nullptr);
    EXPECT_EQ(textNamed(&run, "ApprovalCommand")->shownText(), "docker build -t web . | tail -n 3");
    EXPECT_EQ(noteText(&run, "ApprovalCommandNote"), "") << "nothing hidden, nothing to say";
    EXPECT_FALSE(run.isPreviewLoaded());

    English restore;
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&run, &change);
    EXPECT_EQ(textNamed(&run, "ApprovalTitle")->shownText(), QString::fromStdString(L10n::t("Run a command")));
    EXPECT_EQ(denyButton(&run)->text(), QString::fromStdString(L10n::t("Deny")));
    EXPECT_NE(denyButton(&run)->text(), "Deny");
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

// A reason's hidden characters are counted under the reason, apart from the command's or the
// path's: a clean command says nothing about a reason that hides something, and back.
TEST(ApprovalSheetTest, AReasonsHiddenCharactersAreCountedApart) {
    const QString hiding = QString::fromUtf16(u"Bump it\u200b\u202e.");
    ApprovalSheet run(AIAction::runCommand("make", hiding), std::nullopt, [](bool) {});
    EXPECT_EQ(noteText(&run, "ApprovalCommandNote"), "");
    EXPECT_EQ(noteText(&run, "ApprovalReasonNote"), "This reason contains 2 hidden or blank-looking characters, shown marked.");
    ApprovalSheet edit(AIAction::editFile(QString::fromUtf16(u"k8s/a\u200b.yaml"), "x", "Fix it."), std::nullopt, [](bool) {});
    EXPECT_EQ(noteText(&edit, "ApprovalPathNote"), "This path contains 1 hidden or blank-looking character, shown marked.");
    EXPECT_EQ(noteText(&edit, "ApprovalReasonNote"), "");

    English restore;
    L10n::setLanguage("es", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&run, &change);
    EXPECT_EQ(noteText(&run, "ApprovalReasonNote"),
              QString::fromUtf8("Este motivo contiene 2 caracteres ocultos o que parecen en blanco, mostrados marcados."));
}

TEST(ApprovalSheetTest, TheToolsTextsShowAsWritten) {
    for (const QString& text : hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        ApprovalSheet run(AIAction::runCommand(text, text), std::nullopt, [](bool) {});
        ApprovalSheet edit(AIAction::editFile(text, "x", text), std::nullopt, [](bool) {});
        const std::pair<ApprovalSheet*, const char*> shown[] = {
            {&run, "ApprovalCommand"}, {&run, "ApprovalReason"}, {&edit, "ApprovalPath"}, {&edit, "ApprovalReason"}};
        for (const auto& [sheet, name] : shown) {
            VisibleTextLabel* label = textNamed(sheet, name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_EQ(label->shownText(), text) << name;
        }
        EXPECT_EQ(textNamed(&edit, "ApprovalTitle")->shownText(), "Edit " + text);
    }
}

namespace {

using Hostile = HiddenCharacterCase;

// The text in `label` is painted as `shown`, marks and all, and nothing hidden is painted.
void expectPaintedAs(VisibleTextLabel* label, const QString& shown, Qt::Alignment alignment) {
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->shownText(), shown);
    const QImage expected =
        markedTextPicture(label->size(), label->font(), label->textColor(), shown, label->width(), alignment);
    EXPECT_TRUE(pictureOf(label) == expected) << "painted otherwise than " << shown.toStdString();
}

// Every string the sheet paints is free of hidden characters.
void expectNothingHiddenPainted(QWidget* sheet) {
    for (const QString& painted : paintedTexts(sheet)) EXPECT_EQ(unmarkedHidden(painted), "") << painted.toStdString();
}

// `c.text` as a command and its reason, and as a path, the reason and the second line of a
// new file, through the real sheet: each is painted as its marked text, no hidden character
// (nor any of `unpainted`) reaches a painted string, and a line above the command, the path
// or the rows says how many there are.
void expectEveryTextMarked(const Hostile& c, const QString& project, const QString& unpainted = {}) {
    const QString count = QString::number(c.hidden);
    const QString plural = c.hidden == 1 ? "character" : "characters";
    const auto note = [&](const char* what) {
        return c.hidden == 0 ? QString()
                             : QString("This %1 contains %2 hidden or blank-looking %3, shown marked.").arg(what, count, plural);
    };
    const auto expectNoneOfUnpainted = [&](QWidget* sheet) {
        for (const QString& painted : paintedTexts(sheet)) {
            for (const char32_t u : unpainted.toUcs4()) {
                EXPECT_FALSE(painted.contains(QStringView(QChar::fromUcs4(u))))
                    << std::hex << uint(u) << " painted in " << painted.toStdString();
            }
        }
    };

    Shown run(new ApprovalSheet(AIAction::runCommand(c.text, c.text), project, [](bool) {}));
    expectPaintedAs(textNamed(run.sheet, "ApprovalCommand"), c.shown, Qt::AlignLeft);
    expectPaintedAs(textNamed(run.sheet, "ApprovalReason"), c.shown, Qt::AlignHCenter);
    EXPECT_EQ(noteText(run.sheet, "ApprovalCommandNote"), note("command"));
    EXPECT_EQ(noteText(run.sheet, "ApprovalReasonNote"), note("reason"));
    expectNothingHiddenPainted(run.sheet);
    expectNoneOfUnpainted(run.sheet);

    // The same as a path and as the second line of a new file.
    Shown edit(new ApprovalSheet(AIAction::editFile(c.text, "first\n" + c.text + "\nlast\n", c.text), project, [](bool) {}));
    ASSERT_TRUE(waitUntil([&] { return edit.sheet->isPreviewLoaded(); }));
    QApplication::processEvents();
    expectPaintedAs(textNamed(edit.sheet, "ApprovalPath"), c.shown, Qt::AlignLeft);
    expectPaintedAs(textNamed(edit.sheet, "ApprovalTitle"), c.titleShown.isEmpty() ? "Edit " + c.shown : c.titleShown,
                    Qt::AlignHCenter);
    EXPECT_EQ(noteText(edit.sheet, "ApprovalPathNote"), note("path"));
    EXPECT_EQ(noteText(edit.sheet, "ApprovalReasonNote"), note("reason"));
    EXPECT_EQ(noteText(edit.sheet, "ApprovalFileNote"), note("file"));
    auto* rows = edit.sheet->findChild<ApprovalDiffView*>();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(edit.sheet->previewChanges().size(), 4u);
    const QImage painted = pictureOf(rows);
    const int h = rows->rowHeight();
    const QRect row(ApprovalDiffView::textLeft, h, rows->width() - ApprovalDiffView::textLeft, h);
    QTextLayout probe(c.shown, rows->font());
    probe.beginLayout();
    QTextLine probeLine = probe.createLine();
    probeLine.setLineWidth(1e6);
    const qreal ascent = probeLine.ascent();
    probe.endLayout();
    const QImage expectedRow = markedTextPicture(row.size(), rows->font(), FormKit::white(0.9), c.shown, 0, Qt::AlignLeft,
                                                 rows->rowBaseline() - ascent);
    EXPECT_TRUE(painted.copy(row) == expectedRow) << "the row is painted otherwise than " << c.shown.toStdString();
    expectNothingHiddenPainted(edit.sheet);
    expectNoneOfUnpainted(edit.sheet);
}

} // namespace

// What a command, its reason, a path and the lines of a file hold is painted with every
// character visible: the picture is that of the marked text, no hidden character reaches a
// painted string, and a line above the command, the path or the rows says how many there are.
TEST(ApprovalSheetTest, HiddenCharactersShowMarkedInEveryText) {
    QTemporaryDir project;
    for (const Hostile& c : hiddenCharacterCases()) {
        SCOPED_TRACE(c.name);
        expectEveryTextMarked(c, project.path());
    }
}

// Characters that draw as a blank or as nothing while a shell or a file system reads them
// as part of a word (fillers, variation selectors, spaces other than the space, the braille
// blank, the combining grapheme joiner, the Khmer inherent vowels, code points reserved as
// ignorable) show as escapes like the hidden ones, in the middle and at the end of every text,
// and the warning lines count them.
TEST(ApprovalSheetTest, BlankLookingCharactersShowMarkedInEveryText) {
    QTemporaryDir project;
    const char32_t blank[] = {
        0x3164,  // HANGUL FILLER
        0x2800,  // BRAILLE PATTERN BLANK
        0xFE0F,  // VARIATION SELECTOR-16
        0x00A0,  // NO-BREAK SPACE
        0x3000,  // IDEOGRAPHIC SPACE
        0x2003,  // EM SPACE
        0x034F,  // COMBINING GRAPHEME JOINER
        0x17B4,  // KHMER VOWEL INHERENT AQ
        0x115F,  // HANGUL CHOSEONG FILLER
        0xFFA0,  // HALFWIDTH HANGUL FILLER
        0x180B,  // MONGOLIAN FREE VARIATION SELECTOR ONE
        0xE0100, // VARIATION SELECTOR-17
        0x2065,  // reserved, default ignorable
    };
    QString all = "x";
    QString allShown = "x";
    QString characters;
    for (const char32_t u : blank) {
        const QString character = QStringView(QChar::fromUcs4(u)).toString();
        const QString escape = QString("\u27E8U+%1\u27E9").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
        all += character + "y";
        allShown += escape + "y";
        characters += character;
        const std::string name = QString("U+%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper().toStdString();
        const Hostile middle{"in the middle", "echo safe" + character + "# ; touch x", "echo safe" + escape + "# ; touch x",
                             1};
        const Hostile end{"at the end", "Dockerfile" + character, "Dockerfile" + escape, 1};
        for (const Hostile& c : {middle, end}) {
            SCOPED_TRACE(name + " " + c.name);
            expectEveryTextMarked(c, project.path(), character);
        }
    }
    SCOPED_TRACE("all of them");
    expectEveryTextMarked(Hostile{"all", all, allShown, int(std::size(blank))}, project.path(), characters);
}

// The preview is as wide as its widest line as it is laid out, so scrolling sideways
// reaches the end of every line: wide characters, escapes and tabs included.
TEST(ApprovalSheetTest, EveryPreviewLineCanBeScrolledToItsEnd) {
    QTemporaryDir project;
    QString content;
    for (const Hostile& c : hiddenCharacterCases()) content += c.text + "\n";
    content += QString(100, QChar(0x202E)) + "\n"; // a short line of long escapes
    Shown edit(new ApprovalSheet(AIAction::editFile("wide.yaml", content, {}), project.path(), [](bool) {}));
    ASSERT_TRUE(waitUntil([&] { return edit.sheet->isPreviewLoaded(); }));
    QApplication::processEvents();
    auto* rows = edit.sheet->findChild<ApprovalDiffView*>();
    QScrollArea* details = edit.details();
    QScrollBar* sideways = details->horizontalScrollBar();
    const int viewWidth = details->viewport()->width();
    for (const LineDiff::LineChange& change : edit.sheet->previewChanges()) {
        SCOPED_TRACE(change.text);
        QTextLayout line(visibleText(QString::fromStdString(change.text)).text, rows->font());
        line.beginLayout();
        QTextLine first = line.createLine();
        first.setLineWidth(1e6);
        line.endLayout();
        const qreal end = ApprovalDiffView::textLeft + first.naturalTextWidth();
        EXPECT_LE(end, rows->width());
        // Scrolled all the way, the end of the line is in view.
        EXPECT_LE(end, sideways->maximum() + viewWidth);
    }
    EXPECT_GT(sideways->maximum(), 0);
}

// A reason of any length scrolls with the details: it is laid out whole at the sheet's
// width, below the fixed header, and scrolling down reaches its last line.
TEST(ApprovalSheetTest, ALongReasonScrollsWithTheDetails) {
    QString manyLines;
    for (int i = 1; i <= 60; ++i) manyLines += QString("Reason line %1.\n").arg(i);
    QString long3000;
    while (long3000.size() < 3000) long3000 += "because the service needs it ";
    long3000.truncate(3000);
    for (const QString& reason : {manyLines, long3000}) {
        SCOPED_TRACE(reason.size());
        Shown run(new ApprovalSheet(AIAction::runCommand("make deploy", reason), std::nullopt, [](bool) {}));
        VisibleTextLabel* label = textNamed(run.sheet, "ApprovalReason");
        ASSERT_NE(label, nullptr);
        QScrollArea* details = run.details();
        EXPECT_TRUE(details->widget()->isAncestorOf(label));
        expectPaintedAs(label, reason, Qt::AlignHCenter);
        EXPECT_LE(label->width(), details->viewport()->width()) << "not clipped at the sides";
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "laid out whole";
        EXPECT_EQ(details->horizontalScrollBar()->maximum(), 0);
        QScrollBar* down = details->verticalScrollBar();
        const int bottom = label->mapTo(details->widget(), QPoint(0, label->height())).y();
        EXPECT_GT(down->maximum(), 0);
        EXPECT_LE(bottom, down->maximum() + details->viewport()->height());
        EXPECT_EQ(run.sheet->height(), 420);
    }
}

// A command that runs on below the room the details have says so in a line under them, in
// view at every scroll position, with its length in characters; one that fits has no such
// line. Approve stays as it is.
TEST(ApprovalSheetTest, ACommandThatDoesNotFitSaysHowLongItIs) {
    QString longCommand = "echo ";
    while (longCommand.size() < 19'991) longCommand += "abcdefghij";
    longCommand.truncate(19'991);
    longCommand += "; touch x"; // 20000 characters
    QString manyLines;
    for (int i = 0; i < 300; ++i) manyLines += "echo line\n";
    manyLines += QString::fromUtf16(u"echo \U0001F600"); // one character of two UTF-16 units
    struct Case {
        const char* name;
        QString command;
        QString line; // "" for none
    };
    const Case cases[] = {
        {"one long line", longCommand, "This command is 20000 characters long. Scroll to read all of it."},
        {"many short lines", manyLines, "This command is 3006 characters long. Scroll to read all of it."},
        {"a short command", "make deploy", ""},
        {"a few lines", "kubectl apply -f k8s/\nkubectl rollout status deploy/web", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown run(new ApprovalSheet(AIAction::runCommand(c.command, "Deploy it."), std::nullopt, [](bool) {}));
        EXPECT_EQ(noteText(run.sheet, "ApprovalLongCommand"), c.line);
        QLabel* line = labelNamed(run.sheet, "ApprovalLongCommand");
        ASSERT_NE(line, nullptr);
        VisibleTextLabel* command = textNamed(run.sheet, "ApprovalCommand");
        QScrollArea* details = run.details();
        const int end = command->mapTo(details->widget(), QPoint(0, command->height())).y();
        EXPECT_EQ(end > details->viewport()->height(), !c.line.isEmpty()) << "the line is there when the end is not in view";
        if (!c.line.isEmpty()) {
            EXPECT_FALSE(details->isAncestorOf(line)) << "in view whatever the scroll position";
            EXPECT_GE(line->geometry().top(), details->geometry().bottom());
            EXPECT_TRUE(approveButton(run.sheet)->isEnabled());
        }
    }

    English restore;
    for (const char* language : {"es", "pt"}) {
        SCOPED_TRACE(language);
        L10n::setLanguage(language, "");
        Shown run(new ApprovalSheet(AIAction::runCommand(longCommand, {}), std::nullopt, [](bool) {}));
        const std::string expected = L10n::t("This command is %d characters long. Scroll to read all of it.", 20000);
        EXPECT_EQ(noteText(run.sheet, "ApprovalLongCommand").toStdString(), expected);
        EXPECT_NE(expected.find("20000"), std::string::npos);
        EXPECT_EQ(expected.find("Scroll"), std::string::npos) << "translated";
    }
}
