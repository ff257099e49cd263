// The AI generation sheet offscreen: which form it shows for the configured tools, the
// folder choice and the start button, the conversation with the approval sheet on top,
// Cancel, Close and a language switch. The tool is the scripted fake Claude Code.
#include "app/apply/AIGenerateSheet.h"

#include "app/apply/ApprovalSheet.h"
#include "app/state/AppState.h"
#include "tests/app/apply/AIGenerateFixture.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/PaintedText.h"
#include "tests/support/ShownText.h"
#include "ui-kit/Components.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

using namespace tolvik;
using namespace tolvik::test;

namespace {

AIProviderConfig config(const char* id, bool enabled, std::optional<QString> path) {
    return AIProviderConfig{id, enabled, std::move(path), {}};
}

struct SheetFixture {
    ShellCluster cluster;
    AppState appState{cluster.env()};
    FakeDesktop desktop;
    AIGenerateFixture f;
    QWidget window;
    SheetHost* host;
    QPointer<AIGenerateSheet> sheet;
    std::optional<QString> generated;

    SheetFixture() {
        window.resize(1000, 760);
        host = new SheetHost(&window);
        window.show();
        // The detection at start-up finds nothing here; the tests set the list themselves after it.
        EXPECT_TRUE(waitUntil([&] { return !appState.isDetectingAIProviders(); }));
        appState.setAIProviders({config("claude", true, f.tool)});
        sheet = new AIGenerateSheet(appState, [this](const QString& yaml) { generated = yaml; });
        host->present(sheet);
    }
    [[nodiscard]] QStringList visibleTexts() const {
        QStringList out;
        for (QLabel* l : sheet->findChildren<QLabel*>())
            if (l->isVisibleTo(sheet)) out << l->text();
        return out;
    }
    [[nodiscard]] KitButton* startButton() const {
        for (KitButton* b : sheet->findChildren<KitButton*>())
            if (b->symbol() == "sparkles") return b;
        return nullptr;
    }
    [[nodiscard]] QAbstractButton* folderButton() const {
        return sheet->findChild<QAbstractButton*>("ProjectFolderButton");
    }
    [[nodiscard]] QPushButton* cancelButton() const {
        for (QPushButton* b : sheet->findChildren<QPushButton*>())
            if (b->text() == "Cancel") return b;
        return nullptr;
    }
    [[nodiscard]] KitButton* closeButton() const {
        for (KitButton* b : sheet->findChildren<KitButton*>())
            if (b->symbol() == "xmark.circle.fill") return b;
        return nullptr;
    }
    [[nodiscard]] int page() const { return sheet->findChild<QStackedWidget*>()->currentIndex(); }
    void chooseFolder(const QString& path) {
        desktop.nextPath = path;
        folderButton()->click();
    }
    // Starts a conversation in which the tool proposes `command`, which is denied, and then
    // answers `reply`; whether it came to rest with those two entries.
    [[nodiscard]] bool denyThenRest(const QString& command, const QString& reply) {
        f.reply(1, QJsonDocument(QJsonObject{{"action", "run_command"}, {"command", command}}).toJson(QJsonDocument::Compact));
        f.reply(2, reply);
        chooseFolder(f.project);
        startButton()->click();
        if (!waitUntil([&] { return sheet->approvalSheet() != nullptr; })) return false;
        for (QPushButton* button : sheet->approvalSheet()->findChildren<QPushButton*>())
            if (button->text() == "Deny") button->click();
        const bool rested = waitUntil([&] { return sheet->state().turns().size() == 2 && !sheet->state().working(); });
        settle();
        return rested;
    }
};

QString replyText(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The texts under `root` whose text holds `text`.
std::vector<VisibleTextLabel*> textsHolding(QWidget* root, const QString& text) {
    std::vector<VisibleTextLabel*> found;
    for (VisibleTextLabel* label : root->findChildren<VisibleTextLabel*>())
        if (label->text().contains(text)) found.push_back(label);
    return found;
}

} // namespace

TEST(AIGenerateSheetTest, TheFormFollowsTheConfiguredToolsUntilTheStart) {
    SheetFixture s;
    struct Case {
        const char* name;
        QList<AIProviderConfig> configs;
        const char* startText;  // "" for the no-provider notice
    };
    const Case cases[] = {
        {"codex after a disabled claude",
         {config("claude", false, "/c"), config("codex", true, "/x"), config("opencode", true, "/o")},
         "Generate with Codex"},
        {"opencode first", {config("opencode", true, "/o"), config("claude", true, "/c")}, ""},
        {"claude without a path", {config("claude", true, std::nullopt)}, ""},
        {"claude", {config("claude", true, "/c")}, "Generate with Claude Code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.appState.setAIProviders(c.configs);
        if (*c.startText) {
            EXPECT_EQ(s.page(), 1);
            EXPECT_EQ(s.startButton()->text(), c.startText);
            EXPECT_FALSE(s.startButton()->isEnabled()) << "no folder yet";
        } else {
            EXPECT_EQ(s.page(), 0);
            EXPECT_TRUE(s.visibleTexts().contains("No AI provider available"));
            EXPECT_FALSE(s.startButton()->isVisibleTo(s.sheet));
        }
    }
}

TEST(AIGenerateSheetTest, ChoosingAFolderEnablesTheStartAndACancelledChoiceKeepsIt) {
    SheetFixture s;
    s.chooseFolder(s.f.project);
    EXPECT_TRUE(s.startButton()->isEnabled());
    EXPECT_EQ(s.folderButton()->text(), s.f.project);
    s.chooseFolder("");
    EXPECT_EQ(s.folderButton()->text(), s.f.project);
    s.chooseFolder(s.f.tmp.path());
    EXPECT_EQ(s.folderButton()->text(), s.f.tmp.path());
    EXPECT_EQ(s.sheet->state().projectFolder(), s.f.tmp.path());
}

TEST(AIGenerateSheetTest, AnEditWaitsInTheApprovalSheetAndTheManifestClosesTheSheet) {
    SheetFixture s;
    s.f.reply(1, replyText({{"action", "edit_file"}, {"path", "k8s/app.yaml"}, {"content", "kind: Pod\n"}, {"reason", "Add it."}}));
    s.f.reply(2, replyText({{"action", "done"}, {"yaml", "kind: Pod\n"}}));
    s.chooseFolder(s.f.project);
    s.sheet->findChild<QLineEdit*>()->setText("   ");
    s.startButton()->click();
    EXPECT_EQ(s.page(), 2);
    ASSERT_TRUE(waitUntil([&] { return s.sheet->approvalSheet() != nullptr; }));
    ApprovalSheet* approval = s.sheet->approvalSheet();
    EXPECT_EQ(s.host->topSheet(), approval);
    ASSERT_TRUE(waitUntil([&] { return approval->isPreviewLoaded(); }));
    approval->findChild<KitButton*>()->click();
    ASSERT_TRUE(waitUntil([&] { return s.sheet.isNull() && s.generated.has_value(); }));
    EXPECT_EQ(*s.generated, "kind: Pod\n");
    EXPECT_EQ(s.f.prompt(2), "File written successfully: k8s/app.yaml");
    EXPECT_FALSE(s.f.prompt(1).contains("Additional instruction")) << "a blank instruction adds no note";
    settle();
    EXPECT_EQ(s.host->count(), 0);
}

TEST(AIGenerateSheetTest, AnApprovalSheetDismissedWithEscapeLeavesTheConversationIdle) {
    SheetFixture s;
    s.f.reply(1, replyText({{"action", "run_command"}, {"command", "ls | wc -l"}}));
    s.chooseFolder(s.f.project);
    s.startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return s.sheet->approvalSheet() != nullptr; }));
    s.host->dismiss(s.sheet->approvalSheet());
    settle();
    EXPECT_FALSE(s.sheet->state().pendingAction());
    EXPECT_FALSE(s.sheet->state().working());
    EXPECT_TRUE(s.sheet->state().turns().isEmpty());
    EXPECT_EQ(s.f.runs(), 1);
    EXPECT_EQ(s.host->topSheet(), s.sheet.data());
}

TEST(AIGenerateSheetTest, AFailureShowsItsTextUnderTheConversation) {
    SheetFixture s;
    s.f.fail(1, 2, "claude: not logged in");
    s.chooseFolder(s.f.project);
    s.startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return s.sheet->state().sessionError().has_value(); }));
    auto* error = s.sheet->findChild<VisibleTextLabel*>("SessionError");
    EXPECT_TRUE(error->isVisibleTo(s.sheet));
    EXPECT_EQ(error->shownText(), "claude: not logged in");
    EXPECT_FALSE(s.visibleTexts().contains("Thinking…"));
}

TEST(AIGenerateSheetTest, CancelClosesAtOnceAndStopsTheTool) {
    SheetFixture s;
    s.f.gate(1);
    s.f.reply(1, replyText({{"action", "done"}, {"yaml", "kind: Pod\n"}}));
    s.chooseFolder(s.f.project);
    s.startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return s.f.waiting(1); }));
    EXPECT_TRUE(s.visibleTexts().contains("Thinking…"));
    QPointer<AIGenerateState> state(&s.sheet->state());
    s.cancelButton()->click();
    EXPECT_EQ(s.host->count(), 0) << "the sheet leaves without waiting";
    ASSERT_TRUE(waitUntil([&] { return state.isNull(); })) << "the stopped turn ends and the state goes";
    EXPECT_FALSE(s.generated);
    EXPECT_EQ(s.f.runs(), 1);
}

TEST(AIGenerateSheetTest, CloseLetsTheTurnFinishAndTheManifestStillArrives) {
    SheetFixture s;
    s.f.gate(1);
    s.f.reply(1, replyText({{"action", "done"}, {"yaml", "kind: Pod\n"}}));
    s.chooseFolder(s.f.project);
    s.startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return s.f.waiting(1); }));
    s.closeButton()->click();
    EXPECT_EQ(s.host->count(), 0);
    s.f.open(1);
    ASSERT_TRUE(waitUntil([&] { return s.generated.has_value(); }));
    EXPECT_EQ(*s.generated, "kind: Pod\n");
}

TEST(AIGenerateSheetTest, ALanguageSwitchRetranslatesTheForm) {
    SheetFixture s;
    EnglishAfter english;
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(s.sheet, &change);
    EXPECT_TRUE(s.visibleTexts().contains(QString::fromStdString(L10n::t("Generate with AI"))));
    EXPECT_NE(QString::fromStdString(L10n::t("Generate with AI")), "Generate with AI");
    EXPECT_EQ(s.folderButton()->text(), QString::fromStdString(L10n::t("Choose a project folder…")));
    EXPECT_EQ(s.startButton()->text(), QString::fromStdString(L10n::t("Generate with %@", std::string("Claude Code"))));
}

TEST(AIGenerateSheetTest, WhatTheToolProposesSaysAndFailsWithShowsAsWritten) {
    SheetFixture s;
    const auto freshSheet = [&] {
        s.host->dismiss(s.sheet);
        s.sheet = new AIGenerateSheet(s.appState, [](const QString&) {});
        s.host->present(s.sheet);
    };
    int run = 0;
    for (const QString& text : hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        // A command to approve, denied; the tool answers the denial with text and no action.
        s.f.reply(++run, replyText({{"action", "run_command"}, {"command", text}, {"reason", text}}));
        s.f.reply(++run, text);
        s.chooseFolder(s.f.project);
        s.startButton()->click();
        ASSERT_TRUE(waitUntil([&] { return s.sheet->approvalSheet() != nullptr; }));
        ApprovalSheet* approval = s.sheet->approvalSheet();
        EXPECT_EQ(approval->findChild<VisibleTextLabel*>("ApprovalCommand")->shownText(), text);
        for (QPushButton* button : approval->findChildren<QPushButton*>())
            if (button->text() == "Deny") button->click();
        ASSERT_TRUE(waitUntil([&] {
            const auto& turns = s.sheet->state().turns();
            return !turns.isEmpty() && turns.last().kind == AIGenerateState::Turn::Kind::assistantText;
        }));
        for (const char* entry : {"DeniedAction", "AssistantText"}) {
            auto* plate = s.sheet->findChild<QWidget*>(entry);
            ASSERT_NE(plate, nullptr) << entry;
            const std::vector<VisibleTextLabel*> labels = textsHolding(plate, text);
            ASSERT_EQ(labels.size(), 1u) << entry;
            EXPECT_EQ(labels.front()->shownText(), text) << entry;
        }

        // A conversation whose tool fails with the text as its error.
        freshSheet();
        s.f.fail(++run, 1, text.toUtf8());
        s.chooseFolder(s.f.project);
        s.startButton()->click();
        ASSERT_TRUE(waitUntil([&] { return s.sheet->state().sessionError().has_value(); }));
        EXPECT_EQ(*s.sheet->state().sessionError(), text);
        EXPECT_EQ(s.sheet->findChild<VisibleTextLabel*>("SessionError")->shownText(), text);
        freshSheet();
    }
}

// The conversation shows the tool's texts with every character visible: a denied command's
// summary and a plain reply are painted as their marked text, and nothing hidden reaches
// the paint.
TEST(AIGenerateSheetTest, TheConversationShowsEveryCharacter) {
    SheetFixture s;
    const QString text = QString::fromUtf16(u"ls -d . \u202e\u202d; echo HIDDEN|cat;\u202c #\u202c \u009c tail");
    const QString shown = QString::fromUtf16(u"ls -d . ⟨U+202E⟩⟨U+202D⟩; echo HIDDEN|cat;⟨U+202C⟩ #⟨U+202C⟩ ⟨U+009C⟩ tail");
    ASSERT_TRUE(s.denyThenRest(text, text));
    for (const char* entry : {"DeniedAction", "AssistantText"}) {
        SCOPED_TRACE(entry);
        auto* plate = s.sheet->findChild<QWidget*>(entry);
        ASSERT_NE(plate, nullptr);
        const std::vector<VisibleTextLabel*> labels = textsHolding(plate, text);
        ASSERT_EQ(labels.size(), 1u);
        VisibleTextLabel* label = labels.front();
        EXPECT_EQ(label->shownText(), shown);
        EXPECT_TRUE(pictureOf(label) ==
                    markedTextPicture(label->size(), label->font(), label->textColor(), shown, label->width()));
    }
    for (const QString& painted : paintedTexts(s.sheet)) EXPECT_EQ(unmarkedHidden(painted), "") << painted.toStdString();
}

// A very long entry, without a place to break, wraps inside its own plate: the conversation
// does not scroll sideways and every entry keeps the conversation's width.
TEST(AIGenerateSheetTest, AVeryLongEntryWrapsWithinItself) {
    SheetFixture s;
    ASSERT_TRUE(s.denyThenRest("echo " + QString(600, QLatin1Char('x')) + " | sh", "Short."));
    auto* denied = s.sheet->findChild<QWidget*>("DeniedAction");
    auto* reply = s.sheet->findChild<QWidget*>("AssistantText");
    ASSERT_TRUE(denied && reply);
    QScrollArea* conversation = nullptr;
    for (QScrollArea* area : s.sheet->findChildren<QScrollArea*>())
        if (area->isAncestorOf(denied)) conversation = area;
    ASSERT_NE(conversation, nullptr);
    const int room = conversation->viewport()->width() - 2 * 16;
    EXPECT_EQ(denied->width(), room);
    EXPECT_EQ(reply->width(), room);
    EXPECT_EQ(conversation->widget()->width(), conversation->viewport()->width());
    VisibleTextLabel* summary = textsHolding(denied, "echo").front();
    EXPECT_GT(summary->height(), 3 * summary->fontMetrics().height()) << "wrapped, all of it";
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
}

// A reply and the failure can be selected and copied again: the copy holds the text as the
// tool wrote it, hidden and blank-looking characters and tabs included, not their marks.
TEST(AIGenerateSheetTest, AReplyAndTheFailureCopyAsTheToolWroteThem) {
    const QString text = QString::fromUtf16(u"Done.\u202e Next:\tkubectl\u3164apply \u200b-f x\nsecond line\ufe0f");
    const auto copyAll = [](VisibleTextLabel* label) {
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(1, 1));
        QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    };
    {
        SheetFixture s;
        ASSERT_TRUE(s.denyThenRest("make deploy", text));
        auto* plate = s.sheet->findChild<QWidget*>("AssistantText");
        ASSERT_NE(plate, nullptr);
        const std::vector<VisibleTextLabel*> labels = textsHolding(plate, text);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_TRUE(labels.front()->isSelectable());
        EXPECT_NE(labels.front()->shownText(), text) << "shown marked";
        copyAll(labels.front());
        EXPECT_EQ(s.desktop.clipboard, text);
    }
    {
        SheetFixture s;
        s.f.fail(1, 2, text.toUtf8());
        s.chooseFolder(s.f.project);
        s.startButton()->click();
        ASSERT_TRUE(waitUntil([&] { return s.sheet->state().sessionError().has_value(); }));
        settle();
        auto* error = s.sheet->findChild<VisibleTextLabel*>("SessionError");
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->isSelectable());
        copyAll(error);
        EXPECT_EQ(s.desktop.clipboard, *s.sheet->state().sessionError());
        EXPECT_TRUE(s.desktop.clipboard.contains(QString::fromUtf16(u"\u202e Next:\tkubectl\u3164apply"))) << "as written";
    }
}
