// The YAML editor against the local API server: apply replaces the object (the change
// comes back through the watch), failures keep the draft, the diff runs off the main
// thread, an unsaved draft reaches the clipboard on every way out but Cancel and a
// successful Apply, and a pasted draft is sent with every character as written.
#include "tests/app/forms/FormsFixture.h"

#include "app/detail/YamlDiffRunner.h"
#include "app/detail/YamlDiffView.h"
#include "app/detail/YamlEditor.h"
#include "app/forms/FormKit.h"
#include "kube/core/l10n/L10n.h"
#include "ui-kit/Components.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/PaintedText.h"
#include "ui-kit/ExactTextEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

using namespace tolvik;
using namespace tolvik::test;
using Kind = LineDiff::LineChange::Kind;

namespace {

sim::Json configMap(const std::string& name, const std::string& mode) {
    return {{"apiVersion", "v1"},
            {"kind", "ConfigMap"},
            {"metadata", {{"name", name}, {"namespace", "default"}}},
            {"data", {{"mode", mode}}}};
}

const QString kUnsaved = QStringLiteral("Your unsaved YAML was copied to the clipboard.");

struct EditorFixture : FormsFixture {
    EditorFixture() {
        cluster.put(configMap("settings", "fast"));
        cluster.put(configMap("other", "slow"));
        open(ResourceKind::configMaps, 2);
        session->setSelectedObjectID(object("settings").id());
    }
    std::unique_ptr<YamlEditor> editor() {
        return std::unique_ptr<YamlEditor>(YamlEditor::open(*session, object("settings"), toasts));
    }
    // The manifest with one line changed.
    static QString edited(const YamlEditor& e) {
        QString text = e.original();
        text.replace(QStringLiteral("mode: fast"), QStringLiteral("mode: turbo"));
        return text;
    }
};

} // namespace

TEST(YamlEditor, ApplyReplacesTheObjectAndTheWatchBringsItBack) {
    EditorFixture f;
    auto e = f.editor();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->original().contains("mode: fast"));
    EXPECT_FALSE(e->original().contains("managedFields"));
    std::optional<YamlEditor::CloseReason> closedWith;
    QObject::connect(e.get(), &YamlEditor::closed, [&](YamlEditor::CloseReason r) { closedWith = r; });
    e->setDraft(EditorFixture::edited(*e));
    e->apply();
    ASSERT_TRUE(waitUntil([&] { return closedWith.has_value(); }));
    EXPECT_EQ(closedWith, YamlEditor::CloseReason::applied);
    EXPECT_EQ(f.toast(), "Applied settings");
    EXPECT_EQ(f.toastKind(), ToastCenter::Kind::success);
    EXPECT_EQ(e->draft(), "");
    EXPECT_EQ((*f.cluster->get("v1", "ConfigMap", "default", "settings"))["data"]["mode"], "turbo");
    ASSERT_TRUE(waitUntil([&] { return f.object("settings").string({"data", "mode"}) == "turbo"; }));
    e.reset();
    EXPECT_EQ(f.desktop.clipboard, "") << "nothing to keep after a successful Apply";
}

// A pasted draft of CR LF lines whose value holds the line and paragraph separators and
// the text document's frame marks: the draft is the pasted text byte for byte, and the
// object is replaced with the value as written.
TEST(YamlEditor, APastedDraftIsSentWithEveryCharacterAsWritten) {
    EditorFixture f;
    auto e = f.editor();
    const QString value = QString::fromUtf8("a\u2029b\u2028c\uFDD0d\uFDD1e");
    QString text = e->original();
    text.replace(QStringLiteral("mode: fast"), QStringLiteral("mode: \"") + value + QStringLiteral("\""));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    e->textEditor()->selectAll();
    QGuiApplication::clipboard()->setText(text);
    e->textEditor()->paste();
    EXPECT_EQ(e->draft().toStdString(), text.toStdString());
    e->setShowingDiff(true);
    e->setShowingDiff(false);
    EXPECT_EQ(e->draft().toStdString(), text.toStdString()) << "switching modes keeps the draft";

    std::optional<YamlEditor::CloseReason> closedWith;
    QObject::connect(e.get(), &YamlEditor::closed, [&](YamlEditor::CloseReason r) { closedWith = r; });
    e->apply();
    ASSERT_TRUE(waitUntil([&] { return closedWith.has_value(); }));
    EXPECT_EQ(f.toastKind(), ToastCenter::Kind::success) << f.toast().toStdString();
    EXPECT_EQ((*f.cluster->get("v1", "ConfigMap", "default", "settings"))["data"]["mode"], value.toStdString());
}

TEST(YamlEditor, FailedAppliesKeepTheEditorAndTheDraft) {
    EditorFixture f;
    auto e = f.editor();
    struct Case {
        std::string what;
        std::function<QString(const YamlEditor&)> draft;
        QString toast;
    };
    const std::vector<Case> cases{
        {"empty", [](const YamlEditor&) { return QString(); }, "The YAML document must be a mapping (an object manifest)."},
        {"a list", [](const YamlEditor&) { return QStringLiteral("- a\n- b\n"); },
         "The YAML document must be a mapping (an object manifest)."},
        {"a stale resourceVersion",
         [](const YamlEditor& ed) {
             QString t = EditorFixture::edited(ed);
             const qsizetype at = t.indexOf("resourceVersion: ");
             const qsizetype end = t.indexOf('\n', at);
             return t.left(at) + "resourceVersion: \"1\"" + t.mid(end);
         },
         {}},
    };
    bool closed = false;
    QObject::connect(e.get(), &YamlEditor::closed, [&] { closed = true; });
    for (const Case& c : cases) {
        f.toasts.clear();
        const QString draft = c.draft(*e);
        e->setDraft(draft);
        e->apply();
        ASSERT_TRUE(f.waitForToast()) << c.what;
        EXPECT_EQ(f.toastKind(), ToastCenter::Kind::error) << c.what;
        if (!c.toast.isEmpty()) {
            EXPECT_EQ(f.toast(), c.toast) << c.what;
        } else {
            EXPECT_TRUE(f.toast().startsWith("apiserver returned 409")) << f.toast().toStdString();
        }
        EXPECT_FALSE(closed) << c.what;
        EXPECT_EQ(e->draft(), draft) << c.what;
    }
    EXPECT_EQ((*f.cluster->get("v1", "ConfigMap", "default", "settings"))["data"]["mode"], "fast");
}

TEST(YamlEditor, AnEditedNameStillTargetsTheObjectTheEditorWasOpenedFor) {
    EditorFixture f;
    auto e = f.editor();
    QString text = EditorFixture::edited(*e);
    text.replace(QStringLiteral("name: settings"), QStringLiteral("name: other"));
    e->setDraft(text);
    e->apply();
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toastKind(), ToastCenter::Kind::error) << "the server refuses a body naming another object";
    EXPECT_EQ((*f.cluster->get("v1", "ConfigMap", "default", "other"))["data"]["mode"], "slow");
}

// The diff is what the user reads before saving: a line whose draft holds a hidden or
// blank-looking character shows it as a marked escape, so the removed and the added line
// never look the same; a value that spells an escape out shows it in the line's own look.
TEST(YamlEditor, DiffLinesShowEveryCharacterSoTwoDifferentLinesLookDifferent) {
    EditorFixture f;
    auto e = f.editor();
    e->resize(700, 500);
    e->show();
    const QString stored = e->original();
    for (const ClusterTextCase& c : clusterNameCases()) {
        SCOPED_TRACE(c.name);
        e->setShowingDiff(false);
        QString draft = stored;
        e->setDraft(draft.replace(QStringLiteral("mode: fast"), QStringLiteral("mode: ") + c.text));
        e->setShowingDiff(true);
        YamlDiffView* view = e->diffView();
        ASSERT_TRUE(waitUntil([&] { return !e->diffRunner()->isComputing() && !view->changes().empty(); }));
        QStringList rows;
        for (std::size_t i = 0; i < view->changes().size(); ++i) {
            if (view->changes()[i].kind != Kind::unchanged) rows << view->rowText(i);
        }
        EXPECT_EQ(rows, QStringList({QStringLiteral("-   mode: fast"), QStringLiteral("+   mode: ") + c.shown}));
        const QString painted = paintedShown(view);
        EXPECT_TRUE(painted.contains(QStringLiteral("+  mode: ") + c.shown)) << painted.toStdString();
        // The added row's marks on their plate, over the row's own band.
        std::size_t added = 0;
        while (view->changes()[added].kind != Kind::added) ++added;
        const QImage picture = pictureOf(view);
        const QPoint at = view->viewport()->geometry().topLeft();
        const int top = view->rowTops()[added] - view->verticalScrollBar()->value();
        const QImage row = picture.copy(at.x(), at.y() + top, view->viewport()->width(), view->rowTops()[added + 1] - view->rowTops()[added]);
        EXPECT_EQ(showsMarkPlate(row, row.pixelColor(2, row.height() / 2)), c.text != c.shown);
    }
}

// The line above the text counts the characters the text shows marked. A value stored on
// the server reaches the text in the YAML's own escapes ("\u202E"): nothing is hidden there
// and no line shows. The same value pasted as written shows its marks, and the line counts
// them; a character typed or pasted counts at once, and with every marked character taken
// out again the line goes.
TEST(YamlEditor, TheLineAboveTheTextCountsTheCharactersShownMarked) {
    FormsFixture f;
    const std::vector<ClusterTextCase>& values = clusterTextCases();
    const auto name = [](std::size_t i) { return "value-" + std::to_string(i); };
    for (std::size_t i = 0; i < values.size(); ++i) f.cluster.put(configMap(name(i), values[i].text.toStdString()));
    f.open(ResourceKind::configMaps, values.size());
    const auto counted = [](int n) {
        return n == 1 ? std::string("This manifest contains 1 hidden or blank-looking character, shown marked.")
                      : "This manifest contains " + std::to_string(n) + " hidden or blank-looking characters, shown marked.";
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i].name);
        f.session->setSelectedObjectID(f.object(name(i)).id());
        auto e = std::unique_ptr<YamlEditor>(YamlEditor::open(*f.session, f.object(name(i)), f.toasts));
        ASSERT_TRUE(e);
        e->resize(600, 400);
        e->show();
        EXPECT_FALSE(e->draft().contains(values[i].text)) << e->draft().toStdString();
        EXPECT_FALSE(e->hiddenNote()->isVisibleTo(e.get()));

        const int marks = int(values[i].shown.count(QChar(0x27E8)));  // each escape the value shows
        e->textEditor()->selectAll();
        QGuiApplication::clipboard()->setText(QStringLiteral("mode: ") + values[i].text);
        e->textEditor()->paste();
        EXPECT_EQ(e->hiddenNote()->isVisibleTo(e.get()), marks > 0);
        if (marks > 0) {
            EXPECT_EQ(e->hiddenNote()->text().toStdString(), counted(marks));
        }
        e->cancel();
    }

    // The override pasted: one more typed, one more pasted, then each taken out again.
    f.session->setSelectedObjectID(f.object(name(0)).id());
    auto e = std::unique_ptr<YamlEditor>(YamlEditor::open(*f.session, f.object(name(0)), f.toasts));
    e->resize(600, 400);
    e->show();
    ExactTextEdit* text = e->textEditor();
    const QString withOverride = QStringLiteral("mode: ") + values[0].text;
    e->setDraft(withOverride);
    EXPECT_EQ(e->hiddenNote()->text().toStdString(), counted(1)) << "a draft set anew is counted anew";
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x200B)));
    QCoreApplication::sendEvent(text, &typed);
    EXPECT_EQ(e->hiddenNote()->text().toStdString(), counted(2));
    QGuiApplication::clipboard()->setText(QStringLiteral("x\u2066y"));
    text->paste();
    EXPECT_EQ(e->hiddenNote()->text().toStdString(), counted(3));
    ASSERT_TRUE(e->hiddenNote()->isVisibleTo(e.get()));
    // The line stands between the mode bar and the text.
    const QRect note(e->hiddenNote()->mapTo(e.get(), QPoint(0, 0)), e->hiddenNote()->size());
    const int chipsBottom = e->findChild<ModeChip*>()->geometry().bottom();
    EXPECT_GT(note.top(), chipsBottom);
    EXPECT_LE(note.bottom(), text->mapTo(e.get(), QPoint(0, 0)).y());

    // Backspace takes a marked character out whole; the override goes as a selection.
    for (int i = 0; i < 4; ++i) QTest::keyClick(text, Qt::Key_Backspace);  // y, U+2066, x, U+200B
    EXPECT_EQ(e->hiddenNote()->text().toStdString(), counted(1));
    QTextCursor held = text->document()->find(QString(QChar::ObjectReplacementCharacter));
    ASSERT_FALSE(held.isNull());
    text->setTextCursor(held);
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(e->draft(), QString(withOverride).remove(QChar(0x202E)));
    EXPECT_FALSE(e->hiddenNote()->isVisibleTo(e.get()));

    // The line follows the language.
    e->setDraft(withOverride);
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(e.get(), &change);
    EXPECT_EQ(e->hiddenNote()->text().toStdString(),
              L10n::t("This manifest contains %d hidden or blank-looking character, shown marked.", 1));
    EXPECT_NE(e->hiddenNote()->text().toStdString(), counted(1));
    L10n::setLanguage("en", "");
    e->cancel();
}

TEST(YamlEditor, DiffShowsTheChangedLineAsRemovedThenAdded) {
    EditorFixture f;
    auto e = f.editor();
    e->setShowingDiff(true);
    ASSERT_TRUE(waitUntil([&] { return !e->diffView()->changes().empty(); }));
    for (const auto& c : e->diffView()->changes()) EXPECT_EQ(c.kind, Kind::unchanged);
    // The manifest ends with a line break: its last row is empty and drawn as a space.
    EXPECT_EQ(e->diffView()->changes().back().text, "");
    EXPECT_EQ(e->diffView()->rowText(e->diffView()->changes().size() - 1), "   ");

    e->setShowingDiff(false);
    e->setDraft(EditorFixture::edited(*e));
    e->setShowingDiff(true);
    ASSERT_TRUE(waitUntil([&] { return !e->diffRunner()->isComputing(); }));
    std::vector<LineDiff::LineChange> changed;
    for (const auto& c : e->diffView()->changes()) {
        if (c.kind != Kind::unchanged) changed.push_back(c);
    }
    EXPECT_EQ(changed, (std::vector<LineDiff::LineChange>{{Kind::removed, "  mode: fast"}, {Kind::added, "  mode: turbo"}}));
}

// The pane's diff rows pass from one editor to the next: a new edit's Diff shows the
// earlier edit's rows until its own first diff arrives, then only its own.
TEST(YamlEditor, ANewEditsDiffShowsTheEarlierRowsUntilItsOwnArrive) {
    EditorFixture f;
    auto rows = std::make_shared<YamlDiffRows>();
    auto first = f.editor();
    first->keepDiffRowsIn(rows);
    first->setDraft(EditorFixture::edited(*first));
    first->setShowingDiff(true);
    ASSERT_TRUE(waitUntil([&] { return !first->diffRunner()->isComputing(); }));
    const std::vector<LineDiff::LineChange> earlier = first->diffView()->changes();
    ASSERT_NE(std::find(earlier.begin(), earlier.end(), LineDiff::LineChange{Kind::added, "  mode: turbo"}), earlier.end());
    first->cancel();
    first.reset();

    auto second = f.editor();
    second->keepDiffRowsIn(rows);
    second->setShowingDiff(true);
    EXPECT_EQ(second->diffView()->changes(), earlier) << "the new run has not ended yet";
    ASSERT_TRUE(waitUntil([&] { return !second->diffRunner()->isComputing(); }));
    ASSERT_FALSE(second->diffView()->changes().empty());
    for (const auto& c : second->diffView()->changes()) EXPECT_EQ(c.kind, Kind::unchanged);
    ASSERT_TRUE(rows->changes);
    EXPECT_EQ(*rows->changes, second->diffView()->changes());
}

// Mode bar, body, divider and action row follow each other with no room between them
// (while there is no hidden character to count above the text).
TEST(YamlEditor, TheModeBarSitsDirectlyOnTheBody) {
    EditorFixture f;
    auto e = f.editor();
    e->resize(600, 400);
    e->show();
    settle();
    int chipsBottom = 0;
    for (const ModeChip* chip : e->findChildren<ModeChip*>()) {
        EXPECT_EQ(chip->geometry().top(), 8);
        chipsBottom = std::max(chipsBottom, chip->geometry().bottom() + 1);
    }
    EXPECT_EQ(e->textEditor()->mapTo(e.get(), QPoint(0, 0)).y(), chipsBottom);
}

// A diff of a large object is computed on the pool: pressing Diff returns at once with the
// old rows still shown, and the new ones arrive later; a request overtaken meanwhile never
// shows.
TEST(YamlEditor, ALargeDiffRunsOffTheMainThreadAndAStaleOneIsDropped) {
    EditorFixture f;
    QString big;
    for (int i = 0; i < 20000; ++i) big += QStringLiteral("  key-%1: value-%1\n").arg(i);
    YamlEditor e(*f.session, f.object("settings"), big, f.toasts);
    QString changedText = big;
    changedText.replace(QStringLiteral("key-10000: value-10000"), QStringLiteral("key-10000: changed"));
    e.setDraft(changedText);
    int ended = 0;
    QObject::connect(e.diffRunner(), &YamlDiffRunner::computationEnded, [&] { ++ended; });
    e.setShowingDiff(true);  // the first request
    EXPECT_TRUE(e.diffView()->changes().empty()) << "nothing computed on the main thread";
    e.setShowingDiff(false);
    e.setDraft(big);
    e.setShowingDiff(true);  // the second: no change at all
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }, std::chrono::seconds(60)));
    ASSERT_EQ(e.diffView()->changes().size(), 20001u);
    for (const auto& c : e.diffView()->changes()) ASSERT_EQ(c.kind, Kind::unchanged) << "the stale diff never shows";
}

// Every way the editor can close other than Cancel and a successful Apply keeps a changed,
// non-empty draft on the clipboard.
TEST(YamlEditor, AnUnsavedDraftGoesToTheClipboardOnEveryOtherWayOut) {
    struct Case {
        std::string what;
        std::function<void(EditorFixture&, std::unique_ptr<YamlEditor>&)> close;
        bool copies;
    };
    const std::vector<Case> cases{
        {"destroyed (pane, tab or workspace gone)", [](EditorFixture&, auto& e) { e.reset(); }, true},
        {"another object shown",
         [](EditorFixture& f, auto&) { f.session->setSelectedObjectID(f.object("other").id()); }, true},
        {"selection cleared", [](EditorFixture& f, auto&) { f.session->setSelectedObjectID(std::nullopt); }, true},
        {"closed by the host",
         [](EditorFixture&, auto& e) { e->closeForReason(YamlEditor::CloseReason::paneClosed); }, true},
        {"Cancel", [](EditorFixture&, auto& e) { e->cancel(); }, false},
    };
    for (const Case& c : cases) {
        EditorFixture f;
        auto e = f.editor();
        const QString draft = EditorFixture::edited(*e) + QString::fromUtf8("# keep\u00a0this\n");
        e->textEditor()->setPlainText(draft);  // as typed
        c.close(f, e);
        if (e) {
            EXPECT_TRUE(e->isClosed()) << c.what;
        }
        if (c.copies) {
            EXPECT_EQ(f.desktop.clipboard, draft) << c.what << ": the draft exactly as typed";
            EXPECT_EQ(f.toast(), kUnsaved) << c.what;
            EXPECT_EQ(f.toastKind(), ToastCenter::Kind::info) << c.what;
        } else {
            EXPECT_EQ(f.desktop.clipboard, "") << c.what;
            EXPECT_FALSE(f.toasts.current()) << c.what;
        }
        // Closing once is enough: destroying a closed editor copies nothing again.
        f.desktop.clipboard.clear();
        f.toasts.clear();
        e.reset();
        EXPECT_EQ(f.desktop.clipboard, "") << c.what;
    }
}

TEST(YamlEditor, AnUnchangedOrEmptyDraftIsNotCopied) {
    for (const bool empty : {false, true}) {
        EditorFixture f;
        auto e = f.editor();
        if (empty) e->setDraft(QString());
        e.reset();
        EXPECT_EQ(f.desktop.clipboard, "");
        EXPECT_FALSE(f.toasts.current());
    }
}

TEST(YamlEditor, ButtonsAndChipsDriveTheEditorAndFollowTheLanguage) {
    EditorFixture f;
    auto e = f.editor();
    auto* cancel = e->findChildren<QPushButton*>().value(0);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(e.get(), &change);
    EXPECT_EQ(cancel->text(), "Cancelar");
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(e.get(), &change);
    bool closed = false;
    QObject::connect(e.get(), &YamlEditor::closed, [&] { closed = true; });
    cancel->click();
    EXPECT_TRUE(closed);
}

TEST(YamlEditor, TheCaptionReadsWholeBesideTheButtonsAndTheTextSitsInsetAtPaneWidths) {
    EditorFixture f;
    auto e = f.editor();
    QLabel* caption = e->caption();
    const auto* cancel = e->findChildren<QPushButton*>().value(0);
    ASSERT_TRUE(cancel);
    for (const char* language : {"en", "es", "pt"}) {
        L10n::setLanguage(language, "");
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(e.get(), &change);
        EXPECT_EQ(caption->text().toStdString(), L10n::t("YAML · status & managedFields are server-owned"));
        for (int width : {280, 420, 560, 900}) {
            SCOPED_TRACE(testing::Message() << language << " " << width);
            e->resize(width, 400);
            e->show();
            settle();
            // Every line the text needs at the caption's width is inside the caption, whose
            // words each fit its width, and caption and buttons stay clear of each other.
            const QFontMetrics fm(caption->font());
            const QRect needed =
                fm.boundingRect(QRect(0, 0, caption->contentsRect().width(), 10000), Qt::TextWordWrap, caption->text());
            EXPECT_LE(needed.height(), caption->contentsRect().height());
            for (const QString& word : caption->text().split(QLatin1Char(' ')))
                EXPECT_LE(fm.horizontalAdvance(word), caption->contentsRect().width()) << word.toStdString();
            const QWidget* apply = e->findChild<KitButton*>();
            for (const QWidget* button : {static_cast<const QWidget*>(cancel), apply}) {
                ASSERT_TRUE(button);
                EXPECT_FALSE(caption->geometry().intersects(button->geometry()));
                EXPECT_TRUE(e->rect().contains(button->geometry()));
            }
            EXPECT_TRUE(e->rect().contains(caption->geometry()));
            // Beside the buttons at most two lines; a longer caption stands above them.
            if (caption->geometry().bottom() >= cancel->geometry().top()) {
                EXPECT_LE(needed.height(), 2 * fm.lineSpacing());
            }
        }
    }
    L10n::setLanguage("en", "");
    // The text starts inside the body's inset, not at its edge.
    QPlainTextEdit* text = e->textEditor();
    QTextCursor start(text->document());
    EXPECT_GE(text->cursorRect(start).left(), 10);
    EXPECT_GE(text->cursorRect(start).top(), 8);
}
