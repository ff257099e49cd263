#include "app/state/AIProviderDetector.h"

#include "tests/support/RunTask.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;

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
    EXPECT_EQ(decodeAIProviders(encodeAIProviders(configs)), configs);
}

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
    const auto kept = decodeAIProviders(R"([{"id":"claude","enabled":true,"resolvedPath":null,"extraArgs":["-v"]}])");
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1);
    EXPECT_EQ((*kept)[0], (AIProviderConfig{"claude", true, std::nullopt, {"-v"}}));
}

TEST(AIProviderTest, ShellOutputGivesTheLastAbsolutePath) {
    struct Case {
        QByteArray output;
        std::optional<QString> path;
    };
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

namespace {

// A stand-in login shell: ignores its arguments, prints `output` and exits with `code`.
QString writeShell(const QTemporaryDir& dir, const QString& name, const QByteArray& output, int code) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nprintf '%s' '" + output + "'\nexit " + QByteArray::number(code) + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void writeExecutable(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

TEST(AIProviderTest, DetectionAsksTheShellThenTheFolders) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("home/.local/bin");
    QDir(dir.path()).mkpath("usr/bin");
    const QString localBin = dir.filePath("home/.local/bin");
    writeExecutable(localBin + "/codex");
    QFile plain(dir.filePath("usr/bin/codex")); // not executable: skipped
    plain.open(QIODevice::WriteOnly);
    plain.close();
    const QStringList folders{dir.filePath("usr/bin"), localBin};

    struct Case {
        const char* name;
        QString shell;
        AIProviderStatus expected;
    };
    const Case cases[] = {
        {"greeting then path", writeShell(dir, "s1", "hello\n/opt/homebrew/bin/codex\n", 0),
         AIProviderStatus::found("/opt/homebrew/bin/codex")},
        {"alias falls back to folders", writeShell(dir, "s2", "codex: aliased to x\n", 0),
         AIProviderStatus::found(localBin + "/codex")},
        {"non-zero exit falls back", writeShell(dir, "s3", "/opt/codex\n", 1), AIProviderStatus::found(localBin + "/codex")},
        {"no shell at all", dir.filePath("missing-shell"), AIProviderStatus::found(localBin + "/codex")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = test::runTask(AIProviderDetector::detect(AIProviderKind::codex, {c.shell, folders}));
        EXPECT_EQ(status, c.expected);
    }
    const auto none = test::runTask(
        AIProviderDetector::detect(AIProviderKind::claude, {writeShell(dir, "s4", "", 1), folders}));
    EXPECT_EQ(none, AIProviderStatus::notFound());
}

TEST(AIProviderTest, DefaultShellComesFromThePasswordDatabase) {
    const auto& setup = AIProviderDetector::defaultSetup();
    EXPECT_TRUE(setup.shell.startsWith('/'));
    ASSERT_EQ(setup.folders.size(), 4);
    EXPECT_EQ(setup.folders[0], "/opt/homebrew/bin");
    EXPECT_TRUE(setup.folders[3].endsWith("/.local/bin"));
}
