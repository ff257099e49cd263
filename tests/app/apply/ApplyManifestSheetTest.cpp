// The apply-manifest sheet as the user sees and drives it (over an in-memory cluster):
// what the summary and the buttons show for each kind of text, "New", a chosen file,
// "Generate with AI…" and the manifest it hands back, the confirmation's Cancel, the
// ways to close, and a language switch.
#include "tests/app/apply/ApplyManifestFixture.h"

#include "app/apply/ApplyManifestDraft.h"
#include "app/forms/FormKit.h"
#include "kube/core/l10n/L10n.h"
#include "tests/support/EditorPicture.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/PaintedText.h"
#include "tests/support/ShownText.h"
#include "ui-kit/VisibleTextLabel.h"
#include "ui-kit/L10nText.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// A tool without a path stands for one that was not found on this machine.
AIProviderConfig tool(const char* id, bool enabled, std::optional<QString> path) {
    return AIProviderConfig{QString::fromUtf8(id), enabled, std::move(path), {}};
}

// Writes the bytes as they are, with no text mode that could change line ends, so CR LF and
// invalid UTF-8 reach the sheet untouched. The file is closed when `file` goes out of scope,
// before the caller uses the path. A file of the same name is overwritten.
QString writeFile(QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The three ways a manifest comes into the sheet, each after "New": pasted, read from a
// chosen file, and handed over by the AI generation sheet.
struct ManifestWays {
    // The order matters: the button works only with an enabled, found tool and a factory, so both
    // are set before the click. The click makes the sheet call the factory, which is the one
    // moment its callback can be caught. The lambdas keep `this`, so the object must not be copied
    // or moved.
    ManifestWays(ApplyFakeFixture& fixture, ApplyManifestSheet* s) : f(fixture), sheet(s) {
        sheet->setAIProviders({tool("claude", true, QStringLiteral("/bin/claude"))});
        sheet->setGenerateFactory([this](std::function<void(const QString&)> onGenerated) {
            handBack = std::move(onGenerated);
            return new QWidget();
        });
        sheet->generateButton()->click();
        f.host->dismiss(f.host->topSheet());
        QObject::connect(sheet, &ApplyManifestSheet::fileRead, [this](const QString&, bool ok) { loaded = ok; });
    }
    // Brings `text` in each way in turn; `check(how)` after each.
    void each(const QString& text, const std::function<void(const char* how)>& check) {
        // Checked here and not in the constructor, where a fatal assertion cannot be used. Without
        // the callback the third way could not run.
        ASSERT_TRUE(handBack);
        // Each way starts from an emptied draft, so a way that brought nothing in cannot pass on
        // the text the one before it left.
        sheet->newButton()->click();
        ApplySheetFixture::paste(sheet, text);
        check("pasted");

        sheet->newButton()->click();
        // Cleared before the click: a true left from an earlier file would end the wait at once,
        // and the check would run before this file is read.
        loaded = false;
        f.desktop.nextPath = writeFile(dir, "manifest.yaml", text.toUtf8());
        sheet->chooseFileButton()->click();
        // The read reports back through a signal, so the event loop has to turn until it comes. If
        // it never does, or the file is refused, the assertion leaves this function and the third
        // way is skipped.
        ASSERT_TRUE(waitUntil([&] { return loaded; }));
        check("chosen");

        sheet->newButton()->click();
        handBack(text);
        check("generated");
    }

    ApplyFakeFixture& f;
    ApplyManifestSheet* sheet;
    // Removed with this object, so the files written by each() last as long as the test needs
    // them.
    QTemporaryDir dir;
    // The sheet's own callback for a finished manifest. Tests may call it directly to bring in a
    // text without a new click.
    std::function<void(const QString&)> handBack;
    // Whether the last file read was accepted; set by the fileRead signal.
    bool loaded = false;
};

} // namespace

TEST(ApplyManifestSheet, TheSummaryAndButtonsFollowTheText) {
    struct Case {
        const char* what;
        std::string text;
        // The exact lines expected, in order. An empty list means that not even the hint is shown.
        QStringList summary;
        bool newEnabled;
        bool applyEnabled;
    };
    // "New" needs only some text, so white space is enough. Apply needs at least one document, no
    // parse error and no unknown kind. In the case of the missing name, documents 1 and 3 are
    // good, yet the error is the only line shown, and it counts documents from 1.
    const std::vector<Case> cases{
        {"empty", "", {"Paste or write a manifest above, or choose a file."}, false, false},
        {"only white space", "  \n\n ", {"Paste or write a manifest above, or choose a file."}, true, false},
        {"only separators and comments", "---\n# later\n---\n", {}, true, false},
        {"a document with its namespace", configMapDoc("web", "shop"), {"ConfigMap web shop"}, true, true},
        {"the second lacks a name",
         configMapDoc("a") + "---\napiVersion: v1\nkind: ConfigMap\nmetadata: {}\n---\n" + configMapDoc("c"),
         {"Document 2 is missing \"metadata.name\" — every manifest needs apiVersion, kind, and metadata.name."}, true,
         false},
        {"a kind the cluster does not know",
         configMapDoc("a") + "---\napiVersion: v1\nkind: ServiceAccount\nmetadata: {name: robot}\n",
         {"ConfigMap a", "ServiceAccount robot", "Kind \"ServiceAccount\" not found on this cluster"}, true, false},
    };
    ApplyFakeFixture f;
    auto* sheet = f.present();
    // All cases run on one sheet, so each also checks that the rows and button states of the text
    // before it are gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApplySheetFixture::type(sheet, c.text);
        EXPECT_EQ(sheet->summaryLines(), c.summary);
        EXPECT_EQ(sheet->newButton()->isEnabled(), c.newEnabled);
        EXPECT_EQ(sheet->applyButton()->isEnabled(), c.applyEnabled);
    }
}

TEST(ApplyManifestSheet, NewEmptiesTheDraft) {
    ApplyFakeFixture f;
    auto* sheet = f.present();
    ApplySheetFixture::type(sheet, configMapDoc("web"));
    sheet->newButton()->click();
    EXPECT_EQ(sheet->editor()->toPlainText(), "");
    // No event loop turns between the click and these checks: the parse, the button and the
    // summary have to follow the draft at once.
    EXPECT_TRUE(sheet->state().parse().docs.empty());
    EXPECT_FALSE(sheet->newButton()->isEnabled());
    EXPECT_EQ(sheet->summaryLines(), QStringList{"Paste or write a manifest above, or choose a file."});
}

TEST(ApplyManifestSheet, AChosenFileReplacesTheTextUnlessItIsNoUTF8Text) {
    ApplyFakeFixture f;
    QTemporaryDir dir;
    auto* sheet = f.present();
    ApplySheetFixture::type(sheet, "old: text\n");
    // One entry for each finished read, accepted or not, so the tests below can wait for the count
    // to grow.
    QStringList read;
    QObject::connect(sheet, &ApplyManifestSheet::fileRead, [&](const QString& path, bool loaded) {
        // Only the file name is kept, because the temporary directory has a different name in each
        // run.
        read << QStringLiteral("%1 %2").arg(QFileInfo(path).fileName(), loaded ? "loaded" : "refused");
    });

    // The bytes FF and FE cannot occur in UTF-8, so this file is refused, and the text already in
    // the editor has to survive.
    f.desktop.nextPath = writeFile(dir, "bad.yaml", QByteArray("kind: \xff\xfe\n"));
    sheet->chooseFileButton()->click();
    ASSERT_TRUE(waitUntil([&] { return read.size() == 1; }));
    EXPECT_EQ(read.last(), "bad.yaml refused");
    EXPECT_EQ(sheet->editor()->toPlainText(), "old: text\n");

    const std::string manifest = configMapDoc("from-file", "shop");
    f.desktop.nextPath = writeFile(dir, "good.yaml", QByteArray::fromStdString(manifest));
    sheet->chooseFileButton()->click();
    ASSERT_TRUE(waitUntil([&] { return read.size() == 2; }));
    EXPECT_EQ(read.last(), "good.yaml loaded");
    EXPECT_EQ(sheet->editor()->toPlainText().toStdString(), manifest);
    EXPECT_EQ(sheet->summaryLines(), QStringList{"ConfigMap from-file shop"});
    // One chooser for each click so far: the refused file did not bring up a second one.
    EXPECT_EQ(f.desktop.chooserTitles.size(), 2);

    // A cancelled chooser changes nothing.
    f.desktop.nextPath.clear();
    sheet->chooseFileButton()->click();
    // A cancelled chooser sends no signal to wait for. The events get their chance to run, and
    // then the count must still be 2.
    settle();
    EXPECT_EQ(read.size(), 2);
    EXPECT_EQ(sheet->editor()->toPlainText().toStdString(), manifest);
}

// The draft is the text exactly as pasted, chosen or generated, byte for byte, and reads as
// that text does on its own: CR, CR LF line ends, the line and paragraph separators, the
// text document's frame marks and a no-break space, none of which a plain text editor keeps.
TEST(ApplyManifestSheet, TheDraftIsTheTextExactlyAsPastedChosenOrGenerated) {
    // The note is left out where YAML does not give the value back as written: a line break inside
    // a quoted value is folded, so "a", CR, "b" does not read as those three characters.
    struct Case {
        const char* what;
        QString text;
        std::optional<QString> note;  // the value of data.note, where the text keeps it as written
    };
    // Adds one more key under `data`, so the text of configMapDoc has to end inside that block.
    // The value is put between the quotes unescaped, as the raw characters are the point.
    const auto withNote = [](const char* value) {
        return QString::fromStdString(configMapDoc("exact")) + QStringLiteral("  note: \"") + QString::fromUtf8(value) +
               QStringLiteral("\"\n");
    };
    // Replaces line feeds only. A lone CR in the value, followed by another character, stays as it
    // is.
    const auto crlf = [](QString text) { return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n")); };
    const std::vector<Case> cases{
        {"a paragraph separator", withNote("a\u2029b"), QString::fromUtf8("a\u2029b")},
        {"a line separator", withNote("a\u2028b"), QString::fromUtf8("a\u2028b")},
        {"the frame marks", withNote("a\uFDD0b\uFDD1c"), QString::fromUtf8("a\uFDD0b\uFDD1c")},
        {"a no-break space", withNote("a\u00A0b"), QString::fromUtf8("a\u00A0b")},
        {"a lone CR, a line break to YAML", withNote("a\rb"), std::nullopt},
        {"CR LF line ends", crlf(withNote("a\u2029b")), QString::fromUtf8("a\u2029b")},
        {"all of them, CR LF line ends", crlf(withNote("\r\u2028\u2029\uFDD0\uFDD1\u00A0")), std::nullopt},
    };
    ApplyFakeFixture f;
    auto* sheet = f.present();
    ManifestWays ways(f, sheet);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The yardstick: the same text parsed without any sheet or editor, which the sheet's own
        // parse must equal.
        const DraftParse own = ApplyManifestDraft::parse(c.text, {});
        // Without this check two equal parse errors would pass as a match further down.
        ASSERT_EQ(own.docs.size(), 1u) << (own.error ? own.error->toStdString() : "");
        ways.each(c.text, [&](const char* how) {
            SCOPED_TRACE(how);
            // Compares the draft the state holds and not the editor's plain text, where such
            // characters may come back changed.
            EXPECT_EQ(sheet->state().draft().toStdString(), c.text.toStdString());
            EXPECT_EQ(sheet->state().parse(), own);
            if (!c.note) return;
            ASSERT_EQ(sheet->state().parse().docs.size(), 1u);
            const AnyCodable* data = sheet->state().parse().docs[0].body["data"];
            ASSERT_TRUE(data && (*data)["note"]);
            // The expected view points into a temporary string that lives until the comparison is
            // over. Do not move the view into a variable without keeping the string as well.
            EXPECT_EQ((*data)["note"]->stringValue(), std::optional<std::string_view>(c.note->toStdString()));
        });

        // Typing into that text keeps the rest as it was.
        sheet->editor()->moveCursor(QTextCursor::End);
        // The last way left c.text as the draft, so exactly one character is added to it. The text
        // ends in a line break, so "#" opens a comment line of its own. An edit that took the
        // whole text back from the editor would lose the special characters here.
        QTest::keyClicks(sheet->editor(), QStringLiteral("#"));
        EXPECT_EQ(sheet->state().draft().toStdString(), (c.text + QStringLiteral("#")).toStdString());
    }
}

// A manifest with a character that turns the text around, draws nothing or looks blank shows
// in the editor as the kit shows it, each such character marked and every character in the
// order written, however it came in (pasted, chosen, generated); the line above the editor
// counts them, and the draft is the text as written.
TEST(ApplyManifestSheet, HiddenCharactersShowMarkedAndCountedHoweverTheManifestCameIn) {
    struct Case {
        const char* what;
        QString text;
        int line;       // the line that holds the character
        QString shown;  // how that line shows
    };
    const auto configMap = [](const char* tail) {
        return QString::fromStdString("apiVersion: v1\nkind: ConfigMap\nmetadata:\n") + QString::fromUtf8(tail);
    };
    const std::vector<Case> cases{
        {"an override in a container's arguments",
         QString::fromUtf8("apiVersion: v1\nkind: Pod\nmetadata:\n  name: web\nspec:\n  containers:\n  - name: app\n"
                           "    image: busybox\n    args: [\"x\u202Ehs|x lruc\"]\n"),
         8, QString::fromUtf8("    args: [\"x\u27E8U+202E\u27E9hs|x lruc\"]")},
        {"a zero-width space in a name", configMap("  name: a\u200Bb\n"), 3,
         QString::fromUtf8("  name: a\u27E8U+200B\u27E9b")},
        {"a Hangul filler that looks like a space before a comment sign",
         configMap("  name: run\ndata:\n  cmd: echo safe\u3164# ; touch x\n"), 5,
         QString::fromUtf8("  cmd: echo safe\u27E8U+3164\u27E9# ; touch x")},
    };
    ApplyFakeFixture f;
    auto* sheet = f.present();
    ManifestWays ways(f, sheet);
    ExactTextEdit* editor = sheet->editor();
    // Each case holds exactly one such character, so this singular sentence fits them all.
    const std::string one = "This manifest contains 1 hidden or blank-looking character, shown marked.";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ways.each(c.text, [&](const char* how) {
            SCOPED_TRACE(how);
            QApplication::processEvents();
            editor->moveCursor(QTextCursor::End);  // the cursor off the line looked at
            EXPECT_EQ(sheet->state().draft().toStdString(), c.text.toStdString());
            // Two pictures are compared: the line as the editor paints it and the same line made
            // from the expected text. EXPECT_TRUE with a message is used because printing two
            // images would tell nothing.
            EXPECT_TRUE(editorLinePicture(*editor, c.line) == shownLinePicture(*editor, c.line, c.shown))
                << "painted otherwise than " << c.shown.toStdString();
            // The picture covers one line. This looks at each text painted in the viewport and
            // fails if a hidden character is drawn there without its mark.
            for (const QString& painted : paintedTexts(editor->viewport())) {
                EXPECT_EQ(unmarkedHidden(painted), "") << painted.toStdString();
            }
            // isVisibleTo asks about the note within the sheet, whatever the state of the window
            // around it.
            EXPECT_TRUE(sheet->hiddenNote()->isVisibleTo(sheet));
            EXPECT_EQ(sheet->hiddenNote()->text().toStdString(), one);
        });
    }
    // The summary names the object with its hidden character shown too.
    ways.each(cases[1].text, [&](const char*) {
        QApplication::processEvents();
        // One label has to meet both conditions: it keeps the real name with the zero-width space
        // inside and shows the escape in its place. Checked on different labels, they would prove
        // nothing.
        bool named = false;
        for (auto* name : sheet->findChildren<FormKit::ElidedLabel*>()) {
            if (name->isVisibleTo(sheet))
                named = named || (name->fullText() == QString::fromUtf8("a\u200Bb") &&
                                  name->shownText() == QString::fromUtf8("a\u27E8U+200B\u27E9b"));
        }
        EXPECT_TRUE(named);
    });
    // With an empty draft the note disappears; it does not stay to say 0.
    sheet->newButton()->click();
    EXPECT_FALSE(sheet->hiddenNote()->isVisibleTo(sheet)) << "nothing to count";
    ways.handBack(cases[1].text);  // one zero-width space

    // The count follows the draft as it is edited.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\u200B\u202E"));
    // Adds two to the one zero-width space already in the draft, 1 + 2 = 3, which also brings in
    // the plural wording. The place of the cursor does not matter to the count.
    editor->paste();
    EXPECT_EQ(sheet->hiddenNote()->text().toStdString(),
              "This manifest contains 3 hidden or blank-looking characters, shown marked.");
    L10n::setLanguage("es", "");
    QEvent change(QEvent::LanguageChange);
    // Only the sheet gets the event. The note must be worded again with the count it had, though
    // the draft did not change.
    QCoreApplication::sendEvent(sheet, &change);
    EXPECT_EQ(sheet->hiddenNote()->text().toStdString(),
              "Este manifiesto contiene 3 caracteres ocultos o que parecen en blanco, mostrados marcados.");
    // The language belongs to the whole process, so it has to go back to English or later tests
    // would compare against Spanish texts.
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(sheet, &change);
    // A CR LF manifest shows its line ends as lines: nothing to count.
    ApplySheetFixture::paste(sheet, QString::fromStdString(configMapDoc("plain")).replace("\n", "\r\n"));
    EXPECT_FALSE(sheet->hiddenNote()->isVisibleTo(sheet));
}

TEST(ApplyManifestSheet, GenerateWithAIIsOfferedWhenAToolIsEnabledAndFound) {
    struct Case {
        const char* what;
        QList<AIProviderConfig> providers;
        bool factory;
        bool enabled;
        QString tooltip;
    };
    const QString hint = QStringLiteral("Enable a detected CLI in About → AI backup");
    // One and the same tool must be both enabled and found: in the third case the first tool is
    // found but switched off, and the second meets both. The hint speaks of tools only, so it
    // stays empty when a tool is ready and just the factory is absent.
    const std::vector<Case> cases{
        {"no tool", {}, true, false, hint},
        {"enabled, never found", {tool("claude", true, std::nullopt)}, true, false, hint},
        {"found and enabled", {tool("claude", false, QStringLiteral("/bin/claude")), tool("codex", true, QStringLiteral("/bin/codex"))},
         true, true, QString()},
        {"found and enabled, but nothing to present", {tool("codex", true, QStringLiteral("/bin/codex"))}, false, false,
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh sheet for each case, since a factory set for one case would still be there for
        // the next.
        ApplyFakeFixture f;
        auto* sheet = f.present();
        if (c.factory) sheet->setGenerateFactory([](auto) { return new QWidget(); });
        sheet->setAIProviders(c.providers);
        EXPECT_EQ(sheet->generateButton()->isEnabled(), c.enabled);
        EXPECT_EQ(sheet->generateButton()->toolTip(), c.tooltip);
    }
}

TEST(ApplyManifestSheet, TheGeneratedManifestBecomesTheDraftWhileTheSheetIsThere) {
    ApplyFakeFixture f;
    auto* sheet = f.present();
    sheet->setAIProviders({tool("claude", true, QStringLiteral("/bin/claude"))});
    std::function<void(const QString&)> handBack;
    // Guarded, because the host takes the widget over once it is presented and may delete it on
    // dismissal.
    QPointer<QWidget> aiSheet;
    sheet->setGenerateFactory([&](std::function<void(const QString&)> onGenerated) {
        handBack = std::move(onGenerated);
        aiSheet = new QWidget();
        // A bare widget without a layout has no size hint, so it is given a size to be presented
        // at.
        aiSheet->setFixedSize(200, 100);
        return aiSheet.data();
    });
    ApplySheetFixture::type(sheet, "draft: 1\n");
    sheet->generateButton()->click();
    ASSERT_TRUE(aiSheet);
    EXPECT_EQ(f.host->topSheet(), aiSheet) << "presented over the apply sheet";
    // Dismissed before the manifest comes back, so the callback has to work with the AI sheet
    // already gone.
    f.host->dismiss(aiSheet);

    const QString manifest = QString::fromStdString(configMapDoc("generated", "shop"));
    // Replaces the typed "draft: 1" as a whole; it is not added to it.
    handBack(manifest);
    EXPECT_EQ(sheet->editor()->toPlainText(), manifest);
    EXPECT_EQ(sheet->summaryLines(), QStringList{"ConfigMap generated shop"});
    EXPECT_TRUE(sheet->applyButton()->isEnabled());

    // A manifest that arrives after the apply sheet closed goes nowhere.
    QPointer<ApplyManifestSheet> guard(sheet);
    sheet->closeSheet();
    // Closing does not have to delete the sheet at once, so the test waits until the object is
    // really gone. Otherwise the late call below would still find a live sheet and prove nothing.
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    // Nothing is compared afterwards: the check is that the callback returns without touching the
    // deleted sheet.
    handBack(QStringLiteral("late: true\n"));
}

TEST(ApplyManifestSheet, TheConfirmationNamesTheCountAndTheClusterAndItsCancelCreatesNothing) {
    ApplyFakeFixture f;
    auto* sheet = f.present();
    ApplySheetFixture::type(sheet, configMapDoc("a") + "---\n" + configMapDoc("b"));
    QPointer<ConfirmationSheet> box = ApplySheetFixture::openConfirmation(sheet);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title(), "Apply 2 objects to kind-dev?");
    ASSERT_TRUE(ApplySheetFixture::press(box, false));
    // After Cancel the box may be deleted already or just hidden; either counts as closed.
    EXPECT_TRUE(box.isNull() || !box->isVisible());
    // Gives a run started by mistake the time to show up in the recorded actions.
    settle();
    EXPECT_TRUE(f.api->actions.empty());
    EXPECT_FALSE(sheet->state().applying());
    // Cancel closes the confirmation alone. The sheet and its draft stay, which the second
    // confirmation below depends on.
    EXPECT_TRUE(f.host->isPresenting(sheet));

    // Confirmed, the run creates both and closes the sheet.
    ASSERT_TRUE(ApplySheetFixture::confirm(sheet));
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "Applied 2 objects");
    // Exactly two, so the cancelled round before added nothing.
    EXPECT_EQ(f.api->actions.size(), 2u);
    EXPECT_FALSE(f.host->isPresenting(sheet));
}

// (Escape leaves the sheet up: TypedSheetEscapeTest.)
TEST(ApplyManifestSheet, CancelAndTheCloseButtonCloseTheSheet) {
    // Each way gets its own fixture, because the first click already closes the sheet.
    for (const char* way : {"cancel", "close"}) {
        SCOPED_TRACE(way);
        ApplyFakeFixture f;
        auto* sheet = f.present();
        ApplySheetFixture::type(sheet, configMapDoc("a"));
        if (std::string(way) == "cancel") sheet->cancelButton()->click();
        if (std::string(way) == "close") sheet->closeButton()->click();
        // Checked right after the click with no waiting: the host lets go of the sheet at once,
        // even if the object is deleted later. The draft is valid at this point, so the empty list
        // of actions shows that closing does not apply it.
        EXPECT_EQ(f.host->count(), 0);
        EXPECT_TRUE(f.api->actions.empty());
    }
}

TEST(ApplyManifestSheet, ALanguageSwitchRetranslatesTheTexts) {
    ApplyFakeFixture f;
    auto* sheet = f.present();
    // White space keeps the hint on show and still makes a draft that is not empty, so one text
    // serves both the translation check and the check that the draft is kept.
    ApplySheetFixture::type(sheet, "  \n");
    const QString englishApply = sheet->applyButton()->text();
    const QStringList englishSummary = sheet->summaryLines();
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(sheet, &change);
    EXPECT_EQ(sheet->applyButton()->text(), l10n("Apply"));
    // The comparison with l10n() alone would also pass if both sides had stayed English. The
    // difference from the English text shows that a translation was really used.
    EXPECT_NE(sheet->applyButton()->text(), englishApply);
    EXPECT_EQ(sheet->summaryLines(), QStringList{l10n("Paste or write a manifest above, or choose a file.")});
    EXPECT_NE(sheet->summaryLines(), englishSummary);
    EXPECT_EQ(sheet->editor()->toPlainText(), "  \n") << "the draft is kept";
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(sheet, &change);
    // Switching back must restore the very same text, so the labels are made anew from their
    // English source and not from the last translation.
    EXPECT_EQ(sheet->applyButton()->text(), englishApply);
}

TEST(ApplyManifestSheet, KindsNamesAndParseErrorsShowAsWritten) {
    ApplyFakeFixture f;
    auto* sheet = f.present();
    // Finds the visible labels whose real text, not the shown one, equals `text`. Hidden labels
    // are left out because a row being replaced may still be among the children. The callers then
    // ask for exactly one.
    const auto shownBy = [&](const QString& text) {
        std::vector<VisibleTextLabel*> out;
        for (auto* label : sheet->findChildren<VisibleTextLabel*>()) {
            if (label->isVisibleTo(sheet) && label->text() == text) out.push_back(label);
        }
        return out;
    };
    for (const QString& text : hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        // Quoted so that YAML reads it back as the same text, whatever signs it holds.
        const std::string quoted = yamlQuoted(text);
        // A kind the cluster does not know: its row, its refusal, its name and its namespace.
        ApplySheetFixture::type(sheet, "apiVersion: v1\nkind: " + quoted + "\nmetadata:\n  name: " + quoted +
                                           "\n  namespace: " + quoted + "\n");
        ASSERT_FALSE(sheet->state().parse().error);
        const std::vector<VisibleTextLabel*> kind = shownBy(text);
        ASSERT_EQ(kind.size(), 1u) << "the kind";
        // The label keeps the text as written and shows what visibleText makes of it; both are
        // checked, the first through shownBy.
        EXPECT_EQ(kind.front()->shownText(), visibleText(text).text);
        // The refusal is one label holding the whole sentence with the kind inside, so its text
        // differs from that of the kind's own row.
        const std::vector<VisibleTextLabel*> refusal = shownBy("Kind \"" + text + "\" not found on this cluster");
        ASSERT_EQ(refusal.size(), 1u);
        for (auto* name : sheet->findChildren<FormKit::ElidedLabel*>()) {
            if (!name->isVisibleTo(sheet)) continue; // a row being replaced
            EXPECT_EQ(name->fullText(), text);
            EXPECT_EQ(shownToolTip(name), visibleText(text).text);
        }
        EXPECT_TRUE(sheet->summaryLines().contains(text + " " + text + " " + text)) << "kind, name and namespace";

        // A parse error that quotes the document's text.
        ApplySheetFixture::type(sheet, "apiVersion: !!int " + quoted + "\n");
        // The !!int tag demands a number. These texts are none, so the parse fails, and its
        // message quotes the value.
        ASSERT_TRUE(sheet->state().parse().error);
        const QString error = *sheet->state().parse().error;
        // Only the first 40 characters are looked for, which leaves room for a message that cuts a
        // long value short.
        EXPECT_TRUE(error.contains(text.left(40))) << error.toStdString();
        const std::vector<VisibleTextLabel*> errorLabels = shownBy(error);
        ASSERT_EQ(errorLabels.size(), 1u);
        // The message carries the document's text into the sheet, so it has to go through the same
        // marking as the names.
        EXPECT_EQ(errorLabels.front()->shownText(), visibleText(error).text);
    }
}

// The summary names each object by its kind, name and namespace with every character shown:
// hidden and blank-looking ones as escapes on the mark's plate, in the order written; a name
// that spells an escape out ("⟨U+200B⟩" typed) shows it in the text's own look, so it cannot
// pass for one that holds the character.
TEST(ApplyManifestSheet, TheSummaryShowsEveryCharacterWithMarksInTheirOwnLook) {
    ApplyFakeFixture f;
    auto* sheet = f.present();
    for (const ClusterTextCase& c : clusterNameCases()) {
        SCOPED_TRACE(c.name);
        const std::string quoted = yamlQuoted(c.text);
        ApplySheetFixture::type(sheet, "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + quoted + "\n  namespace: " +
                                           quoted + "\n");
        // Lets the events waiting after the new text run, so the pictures below show the row as it
        // finally stands.
        QApplication::processEvents();
        ASSERT_FALSE(sheet->state().parse().error);
        // The lines hold the real characters. The marks belong only to what is painted, which is
        // checked next.
        EXPECT_EQ(sheet->summaryLines(), QStringList{"ConfigMap " + c.text + " " + c.text});
        // The draft has one document and so one row. The visible label is its name, and the
        // label's parent is the row that holds the namespace as well.
        QWidget* name = nullptr;
        for (auto* label : sheet->findChildren<FormKit::ElidedLabel*>()) {
            if (label->isVisibleTo(sheet)) name = label;
        }
        ASSERT_NE(name, nullptr);
        QWidget* row = name->parentWidget();
        const QString joined = paintedShown(row);
        // Name and namespace are the same text, so its shown form must be painted twice in the
        // row.
        EXPECT_EQ(joined.count(c.shown), 2) << "the name and the namespace: " << joined.toStdString();
        // The plate is expected only when something was replaced. A name holding U+200B differs
        // from its shown form and gets one; a name that spells out the escape equals its shown
        // form and must have none.
        EXPECT_EQ(showsMarkPlate(pictureOf(name)), c.text != c.shown);
        const auto tags = row->findChildren<QWidget*>();
        // The namespace is found by what it paints, since it is no label of the name's type. The
        // name itself is skipped, as it paints the same text and would be taken for it.
        const auto tag = std::find_if(tags.begin(), tags.end(), [&](QWidget* w) {
            return w != name && withoutOwnOverrides(paintedTexts(w)).join(QString()) == c.shown;
        });
        ASSERT_NE(tag, tags.end()) << "the namespace";
        // The same rule as for the name, on the tag's own background, so the two cannot differ in
        // how they treat a spelled-out escape.
        EXPECT_EQ(showsMarkPlate(pictureOf(*tag), FormKit::white(0.08)), c.text != c.shown);
    }
}
