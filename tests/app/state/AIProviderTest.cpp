/*
 * Tests the settings kept for the command-line AI tools and the search that finds where they are
 * installed. The first cases cover names and the JSON form of the settings; the next ones feed
 * fixed bytes to the parsers that turn shell output into paths. The rest run whole detections
 * against small shell scripts in a temporary folder: the shell is asked first, and a list of
 * folders serves when it gives no usable path. The last cases check how that list is built, fixed
 * folders first and then the absolute entries of the PATH in the given environment.
 */
#include "app/state/AIProviderDetector.h"

#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tolvik;

// Raw values are matched with their exact case: "codex" gives a kind, while the display name
// "Codex" and the empty text give none.
TEST(AIProviderTest, KindsAndNames) {
    ASSERT_EQ(allAIProviderKinds().size(), 3);
    EXPECT_EQ(rawValue(AIProviderKind::claude), "claude");
    EXPECT_EQ(displayName(AIProviderKind::claude), "Claude Code");
    EXPECT_EQ(displayName(AIProviderKind::codex), "Codex");
    EXPECT_EQ(displayName(AIProviderKind::opencode), "opencode");
    EXPECT_EQ(binaryName(AIProviderKind::opencode), "opencode");
    EXPECT_EQ(aiProviderKindFromRawValue("codex"), AIProviderKind::codex);
    EXPECT_FALSE(aiProviderKindFromRawValue("Codex").has_value());
    EXPECT_FALSE(aiProviderKindFromRawValue("").has_value());
}

// The entries are addressed by index, so the order of the defaults matters: 0 is claude, 1 is
// codex, 2 is opencode. Entry 1 is left untouched to show that a missing path drops the key
// instead of writing null.
TEST(AIProviderTest, EncodingWritesAPathOnlyWhenFound) {
    auto configs = AIProviderConfig::defaults();
    ASSERT_EQ(configs.size(), 3);
    configs[0].resolvedPath = "/usr/bin/claude";
    configs[2].extraArgs = {"--fast"};
    const QJsonArray array = QJsonDocument::fromJson(encodeAIProviders(configs)).array();
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array[0].toObject().value("resolvedPath").toString(), "/usr/bin/claude");
    EXPECT_FALSE(array[1].toObject().contains("resolvedPath"));
    EXPECT_EQ(array[1].toObject().value("id").toString(), "codex");
    EXPECT_EQ(array[1].toObject().value("enabled"), QJsonValue(false));
    EXPECT_EQ(array[2].toObject().value("extraArgs").toArray(), QJsonArray({"--fast"}));
    // The round trip covers an entry with a path, one without and one with extra arguments, so a
    // field lost in either direction shows up here.
    EXPECT_EQ(decodeAIProviders(encodeAIProviders(configs)), configs);
}

// One bad element refuses the whole list: in the fifth case a valid claude entry does not survive
// the codex entry whose "enabled" is a string. Unknown keys and a null path are accepted, and an
// empty list is a valid answer, not a failure.
TEST(AIProviderTest, DecodingIsStrictPerElement) {
    struct Case {
        const char* json;
        bool decodes;
    };
    const Case cases[] = {
        {R"([{"id":"claude","enabled":true,"extraArgs":[]}])", true},
        {R"([{"id":"claude","enabled":true,"resolvedPath":null,"extraArgs":[],"other":1}])", true},
        {R"([])", true},
        {R"([{"id":"claude","enabled":true}])", false}, // no extraArgs
        {R"([{"id":"claude","enabled":true,"extraArgs":[]},{"id":"codex","enabled":"yes","extraArgs":[]}])", false},
        {R"([{"id":"claude","enabled":true,"extraArgs":[1]}])", false},
        {R"([{"id":"claude","enabled":true,"resolvedPath":3,"extraArgs":[]}])", false},
        {R"({"id":"claude"})", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodeAIProviders(c.json).has_value(), c.decodes);
    }
    // A null path must decode to no path, the same as a missing key, and not to an empty string.
    const auto kept = decodeAIProviders(R"([{"id":"claude","enabled":true,"resolvedPath":null,"extraArgs":["-v"]}])");
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1);
    EXPECT_EQ((*kept)[0], (AIProviderConfig{"claude", true, std::nullopt, {"-v"}}));
}

// Lines are trimmed, and the last one that starts with a slash wins. With /a/claude, /b/claude and
// "not a path" the answer is /b/claude: the later line without a slash does not cancel it.
TEST(AIProviderTest, ShellOutputGivesTheLastAbsolutePath) {
    struct Case {
        QByteArray output;
        std::optional<QString> path;
    };
    // In the last case the two bytes that are no UTF-8 stand on a line of their own; the next line
    // must still decode, with its two-byte character intact.
    const Case cases[] = {
        {"Welcome back!\n/opt/homebrew/bin/claude\n", QString("/opt/homebrew/bin/claude")},
        {"  \t/usr/bin/codex \t\n\n", QString("/usr/bin/codex")},
        {"/a/claude\n/b/claude\nnot a path\n", QString("/b/claude")},
        {"claude: aliased to npx claude\n", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe\n/x/\xc3\xa9t\n", QString::fromUtf8("/x/\xc3\xa9t")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        EXPECT_EQ(AIProviderDetector::pathFromShellOutput(c.output), c.path);
    }
}

// Each marker line closes the answer of one tool, in the order the tools were asked. Output
// "/a/claude", marker, "/b/codex" without a second marker gives the first path only: an unclosed
// answer may be incomplete, so it counts as none.
TEST(AIProviderTest, OneScriptsOutputIsCutIntoOneAnswerPerTool) {
    const QString marker = QStringLiteral("--m--");
    struct Case {
        const char* name;
        QByteArray output;
        std::vector<std::optional<QString>> paths;
    };
    // In the whole-line case neither "/a/claude --m--" nor "--m--x" ends an answer. The first is
    // itself an absolute path with a space in it, so it becomes the first tool's answer once the
    // real marker line arrives.
    const std::vector<Case> cases = {
        {"each answered", "hello\n/a/claude\n\n--m--\n/b/codex\n\n--m--\n\n--m--\n",
         {QString("/a/claude"), QString("/b/codex"), std::nullopt}},
        {"an alias is no path", "\n--m--\ncodex: aliased to x\n\n--m--\n/c/opencode\n--m--\n",
         {std::nullopt, std::nullopt, QString("/c/opencode")}},
        {"cut short: no marker, no answer", "/a/claude\n--m--\n/b/codex\n", {QString("/a/claude"), std::nullopt, std::nullopt}},
        {"the marker only as a whole line", "/a/claude --m--\n--m--x\n--m--\n", {QString("/a/claude --m--"), std::nullopt, std::nullopt}},
        {"what follows the last marker is nobody's", "\n--m--\n\n--m--\n\n--m--\n/x/y\n--m--\n",
         {std::nullopt, std::nullopt, std::nullopt}},
        {"nothing", "", {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of 3 fixes the length of the result: empty output still gives three empty
        // answers, and a fourth closed section is ignored.
        EXPECT_EQ(AIProviderDetector::pathsFromScriptOutput(c.output, marker, 3), c.paths);
    }
    // A quote inside a name closes the quoted text, adds an escaped quote and opens it again, so
    // co'dex stays one word. The printf starts with a newline to put the marker on its own line,
    // and the semicolons let it print even after a failed lookup.
    EXPECT_EQ(AIProviderDetector::lookupScript({"claude", "co'dex"}, marker),
              QStringLiteral("command -v 'claude'; printf '\\n%s\\n' '--m--'; command -v 'co'\\''dex'; printf '\\n%s\\n' '--m--'"));
}

namespace {

// A folder for the stand-in login shells of one test: `bin` is the PATH they give the
// command text, and each shell's process id goes to `pids`, one a line.
struct ShellFolder {
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order they are declared.
    QTemporaryDir dir;
    QString bin = dir.filePath("shell-bin");
    QString pids = dir.filePath("pids");
    ShellFolder() { QDir(dir.path()).mkpath("shell-bin"); }

    // A stand-in login shell: runs `prelude`, then the command text it is given (after
    // "-lc") with `bin` as PATH, then exits with `code`.
    QString shell(const QString& name, const QByteArray& prelude, int code) const {
        // The shift drops "-lc", which leaves the command text as $1. PATH is set after the
        // prelude, as the last word on it, and eval runs the text in the same shell, so a function
        // defined in the prelude is visible to the lookup. The final exit replaces whatever status
        // the lookup had.
        return test::writeScript(dir.filePath(name), "echo $$ >> '" + pids.toUtf8() + "'\n" + prelude +
                                                         "\nshift\nPATH='" + bin.toUtf8() + "'\neval \"$1\"\nexit " +
                                                         QByteArray::number(code) + "\n");
    }
};

// An empty body will do, since command -v names a file without running it.
void writeExecutable(const QString& path) { test::writeScript(path, ""); }

} // namespace

// Copies of codex lie in different places, so the path returned tells which route found it: the
// one in the shell's PATH means the shell answered, the one in .local/bin means the folders did.
TEST(AIProviderTest, DetectionAsksTheShellThenTheFolders) {
    ShellFolder f;
    QDir(f.dir.path()).mkpath("home/.local/bin");
    QDir(f.dir.path()).mkpath("usr/bin");
    const QString localBin = f.dir.filePath("home/.local/bin");
    writeExecutable(localBin + "/codex");
    writeExecutable(f.bin + "/codex");
    test::writeFile(f.dir.filePath("usr/bin/codex"), ""); // not executable: skipped
    // The folder with the plain file comes first, so the search has to pass over it to reach the
    // executable one.
    const QStringList folders{f.dir.filePath("usr/bin"), localBin};

    struct Case {
        const char* name;
        QString shell;
        AIProviderStatus expected;
    };
    // In the first case the prelude's /not/this/codex loses to the later answer. For a function,
    // command -v prints the bare name, which is no path. With exit code 1 the shell has printed a
    // correct path, yet the output is dropped and the folders decide.
    const Case cases[] = {
        {"greeting then path", f.shell("s1", "echo hello; echo /not/this/codex", 0), AIProviderStatus::found(f.bin + "/codex")},
        // A profile's greeting in Latin-1: one byte that is no UTF-8 does not hide the answer.
        {"greeting with an invalid byte", f.shell("s5", "printf 'Bienvenue, Andr\\351\\n'", 0),
         AIProviderStatus::found(f.bin + "/codex")},
        {"a function falls back to folders", f.shell("s2", "codex() { :; }", 0), AIProviderStatus::found(localBin + "/codex")},
        {"non-zero exit falls back", f.shell("s3", "", 1), AIProviderStatus::found(localBin + "/codex")},
        {"no shell at all", f.dir.filePath("missing-shell"), AIProviderStatus::found(localBin + "/codex")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = test::runTask(AIProviderDetector::detect(AIProviderKind::codex, {c.shell, folders}));
        EXPECT_EQ(status, c.expected);
    }
    // No claude file was created in the shell's PATH or in the folders, so both routes come up
    // empty.
    const auto none = test::runTask(AIProviderDetector::detect(AIProviderKind::claude, {f.shell("s4", "", 1), folders}));
    EXPECT_EQ(none, AIProviderStatus::notFound());
}

TEST(AIProviderTest, EveryToolIsLookedUpByOneShell) {
    ShellFolder f;
    QDir(f.dir.path()).mkpath("folder");
    writeExecutable(f.bin + "/claude");
    writeExecutable(f.bin + "/opencode");
    // Only codex is missing from the shell's PATH, so the fallback must work tool by tool: the
    // other two keep the shell's answers.
    writeExecutable(f.dir.filePath("folder/codex"));
    // A greeting, and a profile that prints a path of its own, come before the answers.
    const QString shell = f.shell("login", "echo 'Welcome'; echo /etc/motd >&2", 0);
    // The statuses come back in the order of the kinds asked for, which the comparison below
    // relies on.
    const std::vector<AIProviderStatus> statuses = test::runTask(
        AIProviderDetector::detectAll(allAIProviderKinds(), {shell, {f.dir.filePath("folder")}}), test::kLoginShellHangLimit);
    EXPECT_EQ(statuses, (std::vector<AIProviderStatus>{AIProviderStatus::found(f.bin + "/claude"),
                                                       AIProviderStatus::found(f.dir.filePath("folder/codex")),
                                                       AIProviderStatus::found(f.bin + "/opencode")}));
    // Each run of the script appends its process id, so a single line shows that the three lookups
    // shared one process.
    EXPECT_EQ(test::readPids(f.pids).size(), 1) << "one shell for every tool";
}

TEST(AIProviderTest, DefaultShellComesFromThePasswordDatabase) {
    const auto& setup = AIProviderDetector::defaultSetup();
    EXPECT_TRUE(setup.shell.startsWith('/'));
    // Asserted before the indexing below: four fixed folders come first, and the rest of the list
    // may vary with the machine.
    ASSERT_GE(setup.folders.size(), 4);
    EXPECT_EQ(setup.folders[0], "/opt/homebrew/bin");
    EXPECT_EQ(setup.folders[3], QDir::homePath() + "/.local/bin");
    // Then the folders of the PATH this program was started with.
    const QStringList appFolders = ShellRunner::pathFolders(ShellRunner::systemEnvironment());
    // With no folders here, both sides of the next comparison could be empty and it would prove
    // nothing.
    ASSERT_FALSE(appFolders.isEmpty()) << "the tests run with a PATH";
    EXPECT_EQ(setup.folders.mid(4), appFolders);
}

// The fixed folders in their order, then the absolute entries of the app's own PATH in theirs.
TEST(AIProviderTest, TheFoldersSearchedAreTheFixedOnesThenThoseOfTheAppsOwnPath) {
    const QStringList fixed{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/h/.local/bin"};
    // The second PATH splits at its colons into empty entries, ".", "bin", "/opt/a", "./x",
    // "~/bin" and "/opt/b". Only the two that start with a slash stay; the tilde is not expanded.
    const struct {
        const char* name;
        std::optional<QString> path; // none: PATH unset
        QStringList after;
    } cases[] = {
        {"the app's folders in their order", QStringLiteral("/opt/tools/bin:/usr/bin"), {"/opt/tools/bin", "/usr/bin"}},
        {"empty and relative entries are skipped", QStringLiteral(":.:bin:/opt/a::./x:~/bin:/opt/b:"), {"/opt/a", "/opt/b"}},
        {"PATH unset", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // HOME differs from the "/h" passed in, which shows that the home folder is taken from the
        // argument and not from this environment.
        ShellRunner::Environment app{{QStringLiteral("HOME"), QStringLiteral("/elsewhere")}};
        if (c.path) app[QStringLiteral("PATH")] = *c.path;
        // Repeats are kept: in the first case /usr/bin stands in the fixed part and again after
        // it.
        EXPECT_EQ(AIProviderDetector::searchedFolders(QStringLiteral("/h"), app), fixed + c.after);
    }
}

// A login profile may set a PATH of its own (Debian's does): a tool that lies only in a
// folder of the PATH the app was started with is still found.
TEST(AIProviderTest, AToolOnlyOnTheAppsOwnPathIsFoundWhateverPathTheLoginShellSets) {
    // A tool the fixed folders of this machine do not hold, so that only the app's PATH can.
    std::optional<AIProviderKind> absent;
    for (AIProviderKind kind : allAIProviderKinds()) {
        // The fixed folder under the home directory is left out here, because the setup below gets
        // a home inside the temporary folder, where no tool is created.
        const QStringList real{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
        if (std::none_of(real.begin(), real.end(), [&](const QString& f) { return QFile::exists(f + '/' + binaryName(kind)); })) {
            absent = kind;
            break;
        }
    }
    if (!absent) GTEST_SKIP() << "every tool is installed in a fixed folder of this machine";
    ShellFolder f; // its shells set PATH to an empty folder of their own before the lookup
    QDir(f.dir.path()).mkpath("app-bin");
    const QString tool = f.dir.filePath("app-bin/") + binaryName(*absent);
    writeExecutable(tool);
    const ShellRunner::Environment app{{QStringLiteral("PATH"), f.dir.filePath("app-bin") + ":/usr/bin:/bin"}};
    const AIProviderDetector::Setup setup{f.shell("login", "", 0), AIProviderDetector::searchedFolders(f.dir.filePath("home"), app)};
    // The shell exits with 0 but names no path, so the folders must be searched after an empty
    // answer too, not just after a failed shell.
    EXPECT_EQ(test::runTask(AIProviderDetector::detect(*absent, setup)), AIProviderStatus::found(tool));
    EXPECT_EQ(test::readPids(f.pids).size(), 1) << "the shell was asked first";
}
