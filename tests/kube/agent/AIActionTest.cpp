// The action parser, the auto-approval rule and the action's id.
#include "kube/agent/AIAction.h"
#include "tests/kube/agent/AgentTestPrinting.h"

#include <gtest/gtest.h>

#include <optional>

namespace tolvik {
namespace {

// One reply and what the parser must make of it; expected is nullopt when the reply has to give no
// action.
struct ParseCase {
    const char* name;
    QString reply;
    std::optional<AIAction> expected;
};

TEST(AIActionParserTest, FindsAndDecodesTheFirstActionObject) {
    const QString done = QStringLiteral(R"({"action": "done", "yaml": "kind: Namespace"})");
    // The search starts at the first brace, follows the nesting to the matching close, skipping
    // braces inside strings, and tries that one piece alone. In "Fill in {name} then:" the piece
    // is {name}, which is not JSON, and the good object behind it is not tried. In the edit_file
    // case, counting the braces inside content would close the object too early, at the content's
    // second closing brace.
    const ParseCase cases[] = {
        {"bare object", done, AIAction::done("kind: Namespace")},
        {"inside a code fence", "```json\n" + done + "\n```", AIAction::done("kind: Namespace")},
        {"prose before and after", "Here is the manifest:\n" + done + "\nLet me know.", AIAction::done("kind: Namespace")},
        {"braces and an escaped quote inside strings",
         R"({"action":"edit_file","path":"a.json","content":"{\"x\": \"}\"} {","reason":"r"})",
         AIAction::editFile("a.json", R"({"x": "}"} {)", "r")},
        {"nested object among the members", R"({"action":"done","yaml":"y","meta":{"a":{"b":1}}})", AIAction::done("y")},
        {"two objects: the first wins",
         R"({"action":"run_command","command":"ls"} {"action":"done","yaml":"y"})", AIAction::runCommand("ls", "")},
        {"stray brace in the prose before the object", "Use {braces like this: " + done, std::nullopt},
        {"balanced braces in the prose before the object", "Fill in {name} then: " + done, std::nullopt},
        {"object never closes", R"({"action":"done","yaml":"y")", std::nullopt},
        {"no brace at all", "I need to look at the Dockerfile first.", std::nullopt},
        {"balanced but not JSON", "{action: done}", std::nullopt},
        {"action in another case", R"({"action":"Done","yaml":"y"})", std::nullopt},
        {"action is a number", R"({"action":1,"yaml":"y"})", std::nullopt},
        {"action missing", R"({"yaml":"y"})", std::nullopt},
        {"unknown action", R"({"action":"delete_file","path":"a"})", std::nullopt},
        {"empty content is a valid edit", R"({"action":"edit_file","path":"a","content":"","reason":"r"})",
         AIAction::editFile("a", "", "r")},
        {"empty path", R"({"action":"edit_file","path":"","content":"x"})", std::nullopt},
        {"content missing", R"({"action":"edit_file","path":"a"})", std::nullopt},
        {"content is a number", R"({"action":"edit_file","path":"a","content":3})", std::nullopt},
        {"empty yaml", R"({"action":"done","yaml":""})", std::nullopt},
        {"yaml is a Boolean", R"({"action":"done","yaml":true})", std::nullopt},
        {"empty command", R"({"action":"run_command","command":""})", std::nullopt},
        {"blanks count as a command", R"({"action":"run_command","command":"  "})", AIAction::runCommand("  ", "")},
        {"reason missing", R"({"action":"run_command","command":"make"})", AIAction::runCommand("make", "")},
        {"reason is a number", R"({"action":"edit_file","path":"a","content":"c","reason":7})",
         AIAction::editFile("a", "c", "")},
        {"a done's reason is ignored", R"({"action":"done","yaml":"y","reason":"r"})", AIAction::done("y")},
        {"escapes decode to a multi-line text", R"({"action":"done","yaml":"a: 1\nb: \"2\"\n"})",
         AIAction::done("a: 1\nb: \"2\"\n")},
        {"the path is passed on unchecked", R"({"action":"edit_file","path":"../../etc/passwd","content":"x"})",
         AIAction::editFile("../../etc/passwd", "x", "")},
        // A brace carrying a combining mark is another character, not the object's start.
        {"a brace with a combining mark is no brace", QString::fromUtf8("Use {\xCC\x81 then ") + done,
         AIAction::done("kind: Namespace")},
    };
    // Path, command and yaml must be non-empty strings, while content must be a string but may be
    // empty. A reason that is missing or not a string becomes the empty text and does not spoil
    // the action.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AIActionParser::parse(c.reply), c.expected);
    }
}

// The object is JSON exactly as defined: what a lenient reader lets through is no action.
TEST(AIActionParserTest, AnObjectThatIsNotStrictJsonIsNoAction) {
    // The raw control characters sit in ordinary literals, where the compiler puts the real
    // character into the reply; the R literals leave the backslash for the parser. The first case
    // shows that valid escapes still decode. In "\done" and "l\q", a reader that merely dropped
    // the backslash would see done and lq and give an action the reply does not validly spell.
    const ParseCase cases[] = {
        {"valid reply with escapes", R"({"action":"run_command","command":"cat \"a b\"\tc\u00e9\/d"})",
         AIAction::runCommand(QString::fromUtf8("cat \"a b\"\tc\xC3\xA9/d"), "")},
        {"raw line feed in a string", "{\"action\":\"run_command\",\"command\":\"ls\nrm -rf x\"}", std::nullopt},
        {"raw carriage return in a string", "{\"action\":\"done\",\"yaml\":\"a: 1\r\"}", std::nullopt},
        {"raw tab in a string", "{\"action\":\"done\",\"yaml\":\"a:\t1\"}", std::nullopt},
        {"raw control character in a key", "{\"act\x01ion\":\"done\",\"yaml\":\"y\"}", std::nullopt},
        {"unknown escape", R"({"action":"run_command","command":"l\q"})", std::nullopt},
        {"unknown escape in the action name", R"({"action":"\done","yaml":"y"})", std::nullopt},
        {"short unicode escape", R"({"action":"done","yaml":"\u12"})", std::nullopt},
        {"trailing comma", R"({"action":"done","yaml":"y",})", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AIActionParser::parse(c.reply), c.expected);
    }
}

// A command or a path would reach the shell or the file system cut at a NUL: no action.
// Everything else may hold one, written and shown exactly.
TEST(AIActionParserTest, ACommandOrAPathWithANulIsNoAction) {
    // Added as a QChar because a QString made from a C string ends at the first NUL: QString("x")
    // + nul + "y" has three characters, while a single literal would stop after x.
    const QChar nul(u'\0');
    const ParseCase cases[] = {
        {"a NUL in a command", R"({"action":"run_command","command":"ls\u0000; touch x"})", std::nullopt},
        {"a NUL ending a command", R"({"action":"run_command","command":"ls\u0000"})", std::nullopt},
        {"a NUL in a path", R"({"action":"edit_file","path":"a\u0000/b","content":"x"})", std::nullopt},
        {"a NUL in the content", R"({"action":"edit_file","path":"a","content":"x\u0000y","reason":"r\u0000"})",
         AIAction::editFile("a", QString("x") + nul + "y", QString("r") + nul)},
        {"a NUL in a command's reason", R"({"action":"run_command","command":"ls","reason":"\u0000"})",
         AIAction::runCommand("ls", QString(nul))},
        {"a NUL in the manifest", R"({"action":"done","yaml":"a\u0000"})", AIAction::done(QString("a") + nul)},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AIActionParser::parse(c.reply), c.expected);
    }
}

TEST(AIActionTest, AutoApprovesOnlyPlainReadOnlyCommands) {
    // Spaces, tabs and no-break spaces are trimmed at the ends, but line breaks and characters
    // such as | > ; & ` $ refuse the command wherever they stand. What counts then is the first
    // word, up to a space, in its exact spelling: "cat\tDockerfile" is one unknown word, and
    // "/bin/ls" and "LS" are not ls. Since cat /etc/shadow passes, a caller that cares about
    // arguments has to judge them itself.
    const struct {
        QString command;
        bool safe;
    } cases[] = {
        {"ls", true},
        {"cat Dockerfile", true},
        {"  grep -rn port .  ", true},
        {QString::fromUtf8("\xC2\xA0tail -n 5 app.log\t"), true}, // no-break space and tab are blanks
        {"wc   -l    main.go", true},                              // runs of spaces are one separator
        {"cat /etc/shadow", true},                                 // arguments are never judged
        {"printenv", true},
        {"cat <(make)", true}, // narrowed by the caller, not here
        {"cat\tDockerfile", false}, // the tab joins the word and its argument
        {"ls | wc -l", false},
        {"cat a > b", false},
        {"ls; rm -rf .", false},
        {"ls && make", false},
        {"echo `id`", false},
        {"echo $HOME", false},
        {"ls\nrm -rf .", false},
        {"ls\r", false},
        {"ls\n", false}, // line breaks are not trimmed
        {"", false},
        {" \t ", false},
        {"/bin/ls", false},
        {"LS", false},
        {"make build", false},
        {"npm install", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        EXPECT_EQ(AIAction::runCommand(c.command, "why").isSafeToAutoApprove(), c.safe);
    }
    // The text is ls, which passes as a command above, so here it is the kind of action that
    // refuses.
    EXPECT_FALSE(AIAction::editFile("ls", "ls", "").isSafeToAutoApprove());
    EXPECT_FALSE(AIAction::done("ls").isSafeToAutoApprove());
}

// The id holds the path or the command, but not the content, the reason or the manifest. Two edits
// of one file with different content therefore share an id, as do two done actions, so it cannot
// tell them apart.
TEST(AIActionTest, IdNamesTheKindAndItsSubject) {
    EXPECT_EQ(AIAction::editFile("k8s/app.yaml", "x", "r").id(), "edit:k8s/app.yaml");
    EXPECT_EQ(AIAction::runCommand("ls -la", "r").id(), "run:ls -la");
    EXPECT_EQ(AIAction::done("kind: Pod").id(), "done");
}

} // namespace
} // namespace tolvik
