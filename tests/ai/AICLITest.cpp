// The AI-tools catalogue and its error texts: every property of every tool, raw-value and
// JSON round-trips, and the descriptions with the cut and trim of a failed tool's message.
#include "ai/AICLI.h"
#include "ai/AIError.h"

#include <QHash>

#include <gtest/gtest.h>

using PandelAI::AICLI;
using PandelAI::AIError;

TEST(AICLICatalogue, EveryToolHasItsNamesHintAndCommandLine) {
    struct Case {
        AICLI cli;
        QString raw;
        QString displayName;
        QString installHint;
        QStringList arguments; // for the prompt "P"
    };
    const std::vector<Case> cases = {
        {AICLI::claude, QStringLiteral("claude"), QStringLiteral("Claude Code"),
         QStringLiteral("npm i -g @anthropic-ai/claude-code"), {QStringLiteral("-p"), QStringLiteral("P")}},
        {AICLI::codex, QStringLiteral("codex"), QStringLiteral("OpenAI Codex"), QStringLiteral("npm i -g @openai/codex"),
         {QStringLiteral("exec"), QStringLiteral("-q"), QStringLiteral("P")}},
    };
    ASSERT_EQ(AICLI::allCases().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(AICLI::allCases()[i], c.cli); // declaration order
        EXPECT_EQ(c.cli.rawValue(), c.raw);
        EXPECT_EQ(c.cli.id(), c.raw);
        EXPECT_EQ(c.cli.binary(), c.raw);
        EXPECT_EQ(c.cli.displayName(), c.displayName);
        EXPECT_EQ(c.cli.installHint(), c.installHint);
        EXPECT_EQ(c.cli.arguments(QStringLiteral("P")), c.arguments);
        EXPECT_EQ(c.cli.encode(), '"' + c.raw.toUtf8() + '"');
        EXPECT_EQ(AICLI::decode(c.cli.encode()), c.cli);
        EXPECT_EQ(AICLI::fromRawValue(c.raw), c.cli);
    }
    EXPECT_NE(AICLI(AICLI::claude), AICLI(AICLI::codex));
    QHash<AICLI, int> byTool{{AICLI::claude, 1}, {AICLI::codex, 2}};
    EXPECT_EQ(byTool.value(AICLI::codex), 2);
}

TEST(AICLICatalogue, PromptIsTheLastArgumentExactlyAsGiven) {
    const QString prompt = QStringLiteral("  first line\n\tsecond \"line\"; $(x)  \n");
    for (AICLI cli : AICLI::allCases()) {
        const QStringList args = cli.arguments(prompt);
        EXPECT_EQ(args.last(), prompt) << cli.rawValue().toStdString();
    }
}

TEST(AICLICatalogue, OnlyAnExactRawValueNamesATool) {
    struct Case {
        QByteArray json;
        std::optional<AICLI> decoded;
    };
    const std::vector<Case> cases = {
        {R"("claude")", AICLI::claude},
        {R"(  "codex" )", AICLI::codex},
        {R"("Claude")", std::nullopt},
        {R"("CODEX")", std::nullopt},
        {R"(" claude")", std::nullopt},
        {R"("opencode")", std::nullopt},
        {R"("")", std::nullopt},
        {"claude", std::nullopt},               // not a JSON string
        {R"(["claude"])", std::nullopt},         // an array, not a string
        {R"({"cli":"claude"})", std::nullopt},   // an object
        {R"("claude","codex")", std::nullopt},   // two values
        {R"("claude"],["codex")", std::nullopt}, // no JSON at all
        {"", std::nullopt},
        {"1", std::nullopt},
        {R"("cl\u0061ude")", AICLI::claude},      // an escape JSON defines
        {"\t\r\n\"codex\"\n", AICLI::codex},      // JSON white space around
        {R"("cl\aude")", std::nullopt},          // an escape JSON does not define
        {R"("\codex")", std::nullopt},
        {"\"claude\x01\"", std::nullopt},        // a raw control character
        {"\"claude\n\"", std::nullopt},
        {R"("claude\")", std::nullopt},          // the closing quote escaped
        {R"("claude\u00")", std::nullopt},       // a short \u escape
        {"\"claude\xff\"", std::nullopt},        // not UTF-8
        {"\f\"claude\"", std::nullopt},          // not JSON white space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AICLI::decode(c.json), c.decoded) << c.json.toStdString();
    }
    EXPECT_EQ(AICLI::fromRawValue(QStringLiteral("Claude")), std::nullopt);
    EXPECT_EQ(AICLI::fromRawValue(QStringLiteral("codex ")), std::nullopt);
    EXPECT_EQ(AICLI::fromRawValue(QString()), std::nullopt);
}

TEST(AIErrorText, EachKindDescribesItselfInEnglish) {
    struct Case {
        const char* name;
        AIError error;
        QString description;
    };
    const QString x300 = QString(300, QLatin1Char('x'));
    const std::vector<Case> cases = {
        {"not found, claude", AIError::notFound(AICLI::claude), QStringLiteral("Claude Code not found on your PATH.")},
        {"not found, codex", AIError::notFound(AICLI::codex), QStringLiteral("OpenAI Codex not found on your PATH.")},
        {"no provider", AIError::noProvider(), QStringLiteral("No AI provider configured.")},
        {"empty input", AIError::emptyInput(), QStringLiteral("Nothing to send to the AI.")},
        {"failed, short", AIError::failed(QStringLiteral("rate limited")), QStringLiteral("AI CLI failed: rate limited")},
        {"failed, trimmed", AIError::failed(QStringLiteral("\n\t boom \u00a0\r\n")), QStringLiteral("AI CLI failed: boom")},
        {"failed, empty", AIError::failed(QString()), QStringLiteral("AI CLI failed: no output")},
        {"failed, blanks only", AIError::failed(QStringLiteral(" \n\t\u2028\u3000\r\n")),
         QStringLiteral("AI CLI failed: no output")},
        {"failed, 300 characters", AIError::failed(x300), QStringLiteral("AI CLI failed: ") + QString(200, QLatin1Char('x'))},
        // Cut before trimming: 200 blanks leave nothing, whatever follows them.
        {"failed, 200 blanks then text", AIError::failed(QString(200, QLatin1Char(' ')) + QStringLiteral("late text")),
         QStringLiteral("AI CLI failed: no output")},
        // The blank in front is counted in the 200, then trimmed away.
        {"failed, blank then 300", AIError::failed(QLatin1Char(' ') + x300),
         QStringLiteral("AI CLI failed: ") + QString(199, QLatin1Char('x'))},
        // Characters, not UTF-16 units: 250 flags (two surrogate pairs each) keep 200 flags.
        {"failed, counted in characters", AIError::failed(QString(QStringLiteral("\U0001F1EA\U0001F1F8")).repeated(250)),
         QStringLiteral("AI CLI failed: ") + QString(QStringLiteral("\U0001F1EA\U0001F1F8")).repeated(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QString::fromStdString(c.error.description()), c.description);
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.description);
    }
}

TEST(AIErrorText, CarriesItsKindToolAndWholeMessage) {
    const QString message = QString(250, QLatin1Char('m'));
    const AIError failed = AIError::failed(message);
    EXPECT_EQ(failed.kind(), AIError::Kind::failed);
    EXPECT_EQ(failed.message(), message); // the description cuts, the payload does not
    EXPECT_EQ(failed.cli(), std::nullopt);
    const AIError missing = AIError::notFound(AICLI::codex);
    EXPECT_EQ(missing.kind(), AIError::Kind::notFound);
    EXPECT_EQ(missing.cli(), AICLI::codex);
    // Caught as the project's error base, with the same text.
    try {
        throw AIError::noProvider();
    } catch (const tolvik::TolvikError& e) {
        EXPECT_EQ(e.description(), "No AI provider configured.");
    }
}
