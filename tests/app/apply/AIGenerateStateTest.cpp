// The AI generation turn loop end to end: the real agent session drives a fake Claude Code
// that the tests script turn by turn; routing, decisions, outcomes sent back, Cancel and
// Close, and the choice of tool.
#include "app/apply/AIGenerateState.h"

#include "app/apply/ShellCommand.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/apply/AIGenerateFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <signal.h>

using namespace tolvik;
using namespace tolvik::test;
using Kind = AIGenerateState::Turn::Kind;

namespace {

QString runCommandReply(const QString& command) {
    return QJsonDocument(QJsonObject{{"action", "run_command"}, {"command", command}, {"reason", "look"}})
        .toJson(QJsonDocument::Compact);
}
QString editReply(const QString& path, const QString& content) {
    return QJsonDocument(QJsonObject{{"action", "edit_file"}, {"path", path}, {"content", content}})
        .toJson(QJsonDocument::Compact);
}
QString doneReply(const QString& yaml) {
    return QJsonDocument(QJsonObject{{"action", "done"}, {"yaml", yaml}}).toJson(QJsonDocument::Compact);
}

// Commands through /bin/sh: the login shell here (bash -l) takes seconds to start.
AIGenerateState::CommandRunner plainShell() {
    return [](QString command, QString folder, CancelToken token, std::optional<std::chrono::seconds> timeLimit) {
        return tolvik::detail::runShellWith("/bin/sh", std::move(command), std::move(folder), std::move(token),
                                            timeLimit);
    };
}

struct Loop {
    AIGenerateFixture f;
    std::optional<QString> generated;
    int dismissals = 0;
    std::unique_ptr<AIGenerateState> state;

    explicit Loop(AIGenerateState::CommandRunner runner = plainShell())
        : state(std::make_unique<AIGenerateState>([this](const QString& yaml) { generated = yaml; }, nullptr,
                                                  std::move(runner))) {
        QObject::connect(state.get(), &AIGenerateState::dismissRequested, [this] { ++dismissals; });
        state->setProjectFolder(f.project);
    }
    void start() { state->startAgent(AIProviderKind::claude, f.tool); }
    // Waits until the loop rests: a decision is pending, or it ended.
    bool rest() {
        return waitUntil([&] { return !state->working(); });
    }
    // Runs the loop to its end, deciding each pending action in turn.
    void drive(std::vector<bool> decisions) {
        start();
        std::size_t next = 0;
        while (true) {
            ASSERT_TRUE(rest());
            if (!state->pendingAction()) break;
            ASSERT_LT(next, decisions.size()) << "an action waited that the case does not decide";
            state->resolveAction(*state->pendingAction(), decisions[next++]);
        }
        EXPECT_EQ(next, decisions.size());
    }
    [[nodiscard]] std::vector<std::pair<Kind, QString>> entries() const {
        std::vector<std::pair<Kind, QString>> out;
        for (const auto& turn : state->turns())
            out.emplace_back(turn.kind, turn.kind == Kind::assistantText ? turn.text : turn.summary);
        return out;
    }
};

bool childGone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

pid_t childPid(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
}

} // namespace

TEST(AIGenerateStateTest, TheToolIsTheFirstEnabledDetectedOne) {
    const auto config = [](const char* id, bool enabled, std::optional<QString> path) {
        return AIProviderConfig{id, enabled, std::move(path), {}};
    };
    struct Case {
        const char* name;
        QList<AIProviderConfig> configs;
        std::optional<AIGenerateProvider> provider;
    };
    const Case cases[] = {
        {"codex after a disabled claude",
         {config("claude", false, "/c"), config("codex", true, "/x"), config("opencode", true, "/o")},
         AIGenerateProvider{AIProviderKind::codex, "/x"}},
        {"opencode first hides a later claude",
         {config("opencode", true, "/o"), config("claude", true, "/c")},
         std::nullopt},
        {"claude enabled without a path", {config("claude", true, std::nullopt), config("codex", false, "/x")}, std::nullopt},
        {"an unknown id first", {config("gemini", true, "/g"), config("claude", true, "/c")}, std::nullopt},
        {"claude", {config("claude", true, "/c")}, AIGenerateProvider{AIProviderKind::claude, "/c"}},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(availableAIProvider(c.configs), c.provider);
    }
}

TEST(AIGenerateStateTest, EachTurnIsRoutedAndItsOutcomeStartsTheNext) {
    struct Case {
        const char* name;
        QStringList replies;          // run 1, 2, ...
        std::vector<bool> decisions;  // for each action that waits, in order
        std::vector<std::pair<Kind, QString>> entries;
        QStringList prompts;  // what runs 2, 3, ... were told (a "~" prefix: contains)
        std::optional<QString> generated;
    };
    const Case cases[] = {
        {"the first reply is the manifest", {doneReply("kind: Pod\n")}, {}, {}, {}, "kind: Pod\n"},
        {"ls runs unasked",
         {runCommandReply("ls"), doneReply("kind: Pod\n")},
         {},
         {{Kind::actionApproved, "ls"}},
         {"Exit code 0:\nDockerfile\n"},
         "kind: Pod\n"},
        {"a pipe waits and is denied",
         {runCommandReply("ls | wc -l"), doneReply("kind: Pod\n")},
         {false},
         {{Kind::actionDenied, "ls | wc -l"}},
         {"User denied this action: ls | wc -l"},
         "kind: Pod\n"},
        {"a read-only word with an option that writes waits and is denied",
         {runCommandReply("tree -o ../victim"), doneReply("kind: Pod\n")},
         {false},
         {{Kind::actionDenied, "tree -o ../victim"}},
         {"User denied this action: tree -o ../victim"},
         "kind: Pod\n"},
        {"a read-only look outside the folder waits and runs once approved",
         {runCommandReply("cat ../control/count"), doneReply("kind: Pod\n")},
         {true},
         {{Kind::actionApproved, "cat ../control/count"}},
         {"Exit code 0:\n1\n"},
         "kind: Pod\n"},
        {"a process substitution waits and is denied",
         {runCommandReply("cat <(id)"), doneReply("kind: Pod\n")},
         {false},
         {{Kind::actionDenied, "cat <(id)"}},
         {"User denied this action: cat <(id)"},
         "kind: Pod\n"},
        {"an approved command reports its exit code",
         {runCommandReply("echo hi; exit 3"), doneReply("kind: Pod\n")},
         {true},
         {{Kind::actionApproved, "echo hi; exit 3"}},
         {"Exit code 3:\nhi\n"},
         "kind: Pod\n"},
        {"an approved edit is written",
         {editReply("k8s/app.yaml", "kind: Deployment\n"), doneReply("kind: Deployment\n")},
         {true},
         {{Kind::actionApproved, "Edit k8s/app.yaml"}},
         {"File written successfully: k8s/app.yaml"},
         "kind: Deployment\n"},
        {"an edit outside the folder is refused to the tool",
         {editReply("../evil.yaml", "x"), doneReply("kind: Pod\n")},
         {true},
         {{Kind::actionApproved, "Edit ../evil.yaml"}},
         {"Denied: path escapes the project folder."},
         "kind: Pod\n"},
        {"a denied edit, then an unasked command, then prose",
         {editReply("k8s/app.yaml", "x"), runCommandReply("pwd"), "I need to know the port."},
         {false},
         {{Kind::actionDenied, "Edit k8s/app.yaml"}, {Kind::actionApproved, "pwd"}, {Kind::assistantText, "I need to know the port."}},
         {"User denied this action: Edit k8s/app.yaml", "~Exit code 0:\n"},
         std::nullopt},
        {"prose ends the loop", {"Which namespace?"}, {}, {{Kind::assistantText, "Which namespace?"}}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        for (int i = 0; i < c.replies.size(); ++i) loop.f.reply(i + 1, c.replies[i]);
        loop.drive(c.decisions);
        EXPECT_EQ(loop.entries(), c.entries);
        EXPECT_EQ(loop.generated, c.generated);
        EXPECT_EQ(loop.dismissals, c.generated ? 1 : 0);
        EXPECT_FALSE(loop.state->sessionError());
        ASSERT_EQ(loop.f.runs(), c.prompts.size() + 1);
        for (int i = 0; i < c.prompts.size(); ++i) {
            const QString sent = loop.f.prompt(i + 2);
            if (c.prompts[i].startsWith('~')) {
                EXPECT_TRUE(sent.contains(c.prompts[i].mid(1))) << sent.toStdString();
            } else {
                EXPECT_EQ(sent, c.prompts[i]);
            }
            EXPECT_TRUE(loop.f.args(i + 2).contains("--resume")) << "later turns resume the conversation";
        }
        if (QString(c.name) == "an approved edit is written") {
            QFile file(loop.f.project + "/k8s/app.yaml");
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "kind: Deployment\n");
        }
        EXPECT_FALSE(QFileInfo::exists(loop.f.tmp.filePath("evil.yaml")));
    }
}

TEST(AIGenerateStateTest, OnlyAnUnaskedCommandRunsWithinTheTimeLimit) {
    std::vector<std::pair<QString, std::optional<std::chrono::seconds>>> runs;
    Loop loop([&runs](QString command, QString folder, CancelToken token, std::optional<std::chrono::seconds> limit) {
        runs.emplace_back(command, limit);
        return tolvik::detail::runShellWith("/bin/sh", std::move(command), std::move(folder), std::move(token), limit);
    });
    loop.f.reply(1, runCommandReply("ls"));
    loop.f.reply(2, runCommandReply("ls -R"));
    loop.f.reply(3, doneReply("kind: Pod\n"));
    loop.drive({true});
    const decltype(runs) expected{{"ls", std::chrono::seconds(10)}, {"ls -R", std::nullopt}};
    EXPECT_EQ(runs, expected);
}

// A command or a path with a NUL would reach the shell or the file system cut at it: the
// reply is no action but text, shown as it is, and nothing runs, unasked or approved.
TEST(AIGenerateStateTest, ACommandOrPathWithANulIsShownAsTextAndNeverRun) {
    const QString nul = QString::fromUtf16(u"ls\0; touch ran", 15);
    const QString replies[] = {runCommandReply(nul), runCommandReply("cat x" + nul), editReply("a" + nul + "b", "x")};
    for (const QString& reply : replies) {
        SCOPED_TRACE(reply.toStdString());
        int runs = 0;
        Loop loop([&runs](QString command, QString folder, CancelToken token, std::optional<std::chrono::seconds> limit) {
            ++runs;
            return tolvik::detail::runShellWith("/bin/sh", std::move(command), std::move(folder), std::move(token), limit);
        });
        loop.f.reply(1, reply);
        loop.start();
        ASSERT_TRUE(loop.rest());
        EXPECT_FALSE(loop.state->pendingAction());
        const decltype(loop.entries()) expected{{Kind::assistantText, reply}};
        EXPECT_EQ(loop.entries(), expected);
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(loop.f.runs(), 1) << "nothing went back to the tool";
        EXPECT_EQ(QDir(loop.f.project).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"Dockerfile"});
    }
}

TEST(AIGenerateStateTest, AFailedTurnShowsItsTextAndEndsTheLoop) {
    struct Case {
        const char* name;
        bool missingTool;
        QString error;
    };
    const Case cases[] = {
        {"the tool fails", false, "boom\n"},
        {"the tool cannot be launched", true, "Couldn't launch Claude Code."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        loop.f.fail(1, 1, "boom\n");
        if (c.missingTool) {
            loop.state->startAgent(AIProviderKind::claude, loop.f.tmp.filePath("no-such-tool"));
        } else {
            loop.start();
        }
        ASSERT_TRUE(loop.rest());
        EXPECT_EQ(loop.state->sessionError(), c.error);
        EXPECT_TRUE(loop.state->turns().isEmpty());
        EXPECT_FALSE(loop.state->pendingAction());
    }
}

TEST(AIGenerateStateTest, StartNeedsAFolderAndHappensOnce) {
    AIGenerateFixture f;
    AIGenerateState state({});
    state.startAgent(AIProviderKind::claude, f.tool);
    EXPECT_FALSE(state.started());
    state.setProjectFolder(f.project);
    f.reply(1, "Hello.");
    state.startAgent(AIProviderKind::claude, f.tool);
    state.startAgent(AIProviderKind::claude, f.tool);
    ASSERT_TRUE(waitUntil([&] { return !state.working(); }));
    settle();
    EXPECT_EQ(f.runs(), 1);
    state.setProjectFolder("/elsewhere");
    EXPECT_EQ(state.projectFolder(), f.project);
}

TEST(AIGenerateStateTest, ADeniedEditTellsTheToolItsSummaryInTheInterfaceLanguage) {
    L10n::setLanguage("es", "");
    struct English {
        ~English() { L10n::setLanguage("en", ""); }
    } english;
    Loop loop;
    loop.f.reply(1, editReply("k8s/app.yaml", "x"));
    loop.f.reply(2, "ok");
    loop.drive({false});
    const QString summary = QString::fromStdString(L10n::t("Edit %@", std::string("k8s/app.yaml")));
    EXPECT_NE(summary, "Edit k8s/app.yaml");
    EXPECT_EQ(loop.f.prompt(2).toStdString(), ("User denied this action: " + summary).toStdString());
}

TEST(AIGenerateStateTest, AnApprovalThatGoesWithoutADecisionLeavesTheConversationIdle) {
    Loop loop;
    loop.f.reply(1, runCommandReply("ls | wc -l"));
    loop.start();
    ASSERT_TRUE(loop.rest());
    ASSERT_TRUE(loop.state->pendingAction());
    loop.state->dropPendingAction();
    settle();
    EXPECT_FALSE(loop.state->pendingAction());
    EXPECT_FALSE(loop.state->working());
    EXPECT_TRUE(loop.state->turns().isEmpty());
    EXPECT_EQ(loop.f.runs(), 1);
}

TEST(AIGenerateStateTest, CancelStopsTheThinkingToolAndStartsNothingMore) {
    Loop loop;
    loop.f.gate(1);
    loop.f.reply(1, runCommandReply("ls"));
    loop.start();
    ASSERT_TRUE(waitUntil([&] { return loop.f.waiting(1); }));
    loop.state->cancel();
    ASSERT_TRUE(loop.rest());
    settle();
    EXPECT_TRUE(loop.state->sessionError()) << "the stopped turn fails";
    EXPECT_TRUE(loop.state->turns().isEmpty());
    EXPECT_EQ(loop.f.runs(), 1);
}

TEST(AIGenerateStateTest, CancelKillsARunningCommandAndItsChildrenAndStartsNoTurn) {
    Loop loop;
    loop.f.reply(1, runCommandReply("sleep 1000 & echo $! > child.pid; touch started; wait"));
    loop.start();
    ASSERT_TRUE(loop.rest());
    ASSERT_TRUE(loop.state->pendingAction());
    loop.state->resolveAction(*loop.state->pendingAction(), true);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(loop.f.project + "/started"); }));
    const pid_t child = childPid(loop.f.project + "/child.pid");
    ASSERT_GT(child, 0);
    loop.state->cancel();
    ASSERT_TRUE(loop.rest());
    EXPECT_TRUE(waitUntil([&] { return childGone(child); }));
    settle();
    EXPECT_EQ(loop.f.runs(), 1);
}

TEST(AIGenerateStateTest, DestroyingTheStateKillsARunningCommand) {
    Loop loop;
    loop.f.reply(1, runCommandReply("sleep 1000 & echo $! > child.pid; touch started; wait"));
    loop.start();
    ASSERT_TRUE(loop.rest());
    loop.state->resolveAction(*loop.state->pendingAction(), true);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(loop.f.project + "/started"); }));
    const pid_t child = childPid(loop.f.project + "/child.pid");
    ASSERT_GT(child, 0);
    loop.state.reset();
    EXPECT_TRUE(waitUntil([&] { return childGone(child); }));
    settle();
    EXPECT_EQ(loop.f.runs(), 1);
}

TEST(AIGenerateStateTest, AfterCloseTheTurnUnderWayFinishesAndNothingMoreRuns) {
    struct Case {
        const char* name;
        QString reply;
        std::optional<QString> generated;
    };
    const Case cases[] = {
        {"a finished manifest still arrives", doneReply("kind: Pod\n"), "kind: Pod\n"},
        {"an unasked command does not run", runCommandReply("touch ran"), std::nullopt},
        {"an action needing approval is dropped", runCommandReply("touch ran; ls"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIGenerateFixture f;
        std::optional<QString> generated;
        auto* state = new AIGenerateState([&](const QString& yaml) { generated = yaml; }, nullptr, plainShell());
        QPointer<AIGenerateState> alive(state);
        state->setProjectFolder(f.project);
        f.gate(1);
        f.reply(1, c.reply);
        f.reply(2, doneReply("never"));
        state->startAgent(AIProviderKind::claude, f.tool);
        ASSERT_TRUE(waitUntil([&] { return f.waiting(1); }));
        state->closeSheet();
        EXPECT_TRUE(alive) << "the state waits for its turn";
        f.open(1);
        ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }));
        settle();
        EXPECT_EQ(generated, c.generated);
        EXPECT_EQ(f.runs(), 1);
        EXPECT_FALSE(QFileInfo::exists(f.project + "/ran"));
    }
}

TEST(AIGenerateStateTest, AClosedIdleStateGoesAtOnce) {
    auto* state = new AIGenerateState({});
    QPointer<AIGenerateState> alive(state);
    state->closeSheet();
    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }));
}
