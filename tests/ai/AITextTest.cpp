// The answer tidiers: fence stripping, the first meaningful line and truncation, by tables.
#include "ai/AIText.h"

#include <gtest/gtest.h>

namespace AIText = PandelAI::AIText;

namespace {

// Shared by the two tables whose functions take only a text; truncation needs a limit as well and
// has its own struct.
struct Case {
    const char* name;
    QString in;
    QString out;
};

} // namespace

// Only a fence that opens the trimmed text counts, so one after "Here:" stays. The end is sought
// from the back: in the row with two closing fences the first one remains as content, and the text
// between it and the last is kept.
TEST(AITextStripFences, InsideOfAFenceOrTheTrimmedText) {
    const std::vector<Case> cases = {
        {"fence with language tag", QStringLiteral("```yaml\napiVersion: v1\nkind: Pod\n```"),
         QStringLiteral("apiVersion: v1\nkind: Pod")},
        {"fence without tag, blanks around", QStringLiteral("\n  ```\n  ls -la  \n```  \n"), QStringLiteral("ls -la")},
        {"unfenced text is only trimmed", QStringLiteral("  kubectl get pods \n"), QStringLiteral("kubectl get pods")},
        {"fence later in the text is kept", QStringLiteral("Here:\n```\nx\n```"), QStringLiteral("Here:\n```\nx\n```")},
        {"fence that never closes", QStringLiteral("```bash\necho hi\necho there"), QStringLiteral("echo hi\necho there")},
        {"only three backticks", QStringLiteral("```"), QString()},
        {"fence line without line feed", QStringLiteral("```yaml"), QString()},
        // No line feed: the opening line stays, only the closing fence goes.
        {"one-line fence", QStringLiteral("```echo hi```"), QStringLiteral("```echo hi")},
        {"text after the closing fence is dropped", QStringLiteral("```\na\n```\nThat is all."), QStringLiteral("a")},
        {"the last closing fence counts", QStringLiteral("```md\na\n```\nb\n```"), QStringLiteral("a\n```\nb")},
        {"carriage returns", QStringLiteral("```json\r\n{\"a\": 1}\r\n```\r\n"), QStringLiteral("{\"a\": 1}")},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases) {
        // An EXPECT with the row's name, so one failing row is identified and the rest still run.
        EXPECT_EQ(AIText::stripFences(c.in), c.out) << c.name;
    }
}

// Blanks are trimmed from a line before its quotes are stripped, and not again afterwards, which
// is why the quoted " x " keeps its blanks. Quote characters of all three kinds go from both ends
// until another character is met: in the mixed row the quote that closes 'hi' sits at the end and
// goes too, leaving "echo 'hi".
TEST(AITextFirstMeaningfulLine, SkipsBlankAndFenceLinesAndStripsQuotes) {
    const std::vector<Case> cases = {
        {"plain first line", QStringLiteral("kubectl get pods\nsecond"), QStringLiteral("kubectl get pods")},
        {"blank lines skipped", QStringLiteral("\n\n   \t\nkubectl logs web\n"), QStringLiteral("kubectl logs web")},
        {"fence lines skipped", QStringLiteral("```bash\n  kubectl top nodes\n```"), QStringLiteral("kubectl top nodes")},
        {"indented fence line skipped", QStringLiteral("  ```\nls"), QStringLiteral("ls")},
        {"double-quoted", QStringLiteral("\"kubectl get ns\""), QStringLiteral("kubectl get ns")},
        {"backticked", QStringLiteral("`kubectl get svc`"), QStringLiteral("kubectl get svc")},
        {"quotes mixed and repeated", QStringLiteral("'\"`echo 'hi'`\"'"), QStringLiteral("echo 'hi")},
        {"inner quotes kept", QStringLiteral("echo \"a b\" c"), QStringLiteral("echo \"a b\" c")},
        {"blanks inside quotes stay", QStringLiteral("\" x \""), QStringLiteral(" x ")},
        {"every line break splits",
         QStringLiteral("\u2028\u2029\u0085\x0b\x0c\r\r\n```\r\u00a0 first\u2029second"), QStringLiteral("first")},
        {"no-break space before a fence line", QStringLiteral("\u00a0\t```\nls"), QStringLiteral("ls")},
        // The whole text is trimmed, then its backticks stripped: the line feed between remains.
        {"no line qualifies: the whole text", QStringLiteral(" ```\n``` "), QStringLiteral("\n")},
        {"no line qualifies, quotes stripped", QStringLiteral(" ```` \n"), QString()},
        {"empty", QString(), QString()},
        {"only blanks", QStringLiteral(" \n\t \n"), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AIText::firstMeaningfulLine(c.in), c.out) << c.name;
    }
}

TEST(AITextTruncated, CutsByCharactersAndMarksTheCut) {
    // Starts with a line feed, so the mark stands on a line of its own. Its length is not counted
    // in the limit: "abcdef" cut to 3 comes out longer than it went in.
    const QString marker = QStringLiteral("\n\u2026(truncated)\u2026");
    // Each flag is two code points of two UTF-16 units each. A cut by units or code points could
    // split a flag, or find this text too long for a limit of 2.
    const QString flags = QStringLiteral("\U0001F1EA\U0001F1F8\U0001F1E7\U0001F1F7"); // two characters, eight units
    struct Limited {
        const char* name;
        QString in;
        // Counts characters as a reader sees them. An "e" with a combining accent is one, so a
        // limit of 2 keeps four units of the five in the last row. At 0 the marker appears only if
        // there was something to cut.
        int limit;
        QString out;
    };
    const std::vector<Limited> cases = {
        {"shorter than the limit", QStringLiteral("abc"), 5, QStringLiteral("abc")},
        {"limit equal to the length", QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
        {"longer than the limit", QStringLiteral("abcdef"), 3, QStringLiteral("abc") + marker},
        {"limit 0, non-empty", QStringLiteral("abc"), 0, marker},
        {"limit 0, empty", QString(), 0, QString()},
        {"characters, not units: fits", flags, 2, flags},
        {"characters, not units: cut", flags, 1, QStringLiteral("\U0001F1EA\U0001F1F8") + marker},
        {"combining accent is one character", QStringLiteral("e\u0301e\u0301x"), 2, QStringLiteral("e\u0301e\u0301") + marker},
    };
    for (const Limited& c : cases) {
        EXPECT_EQ(AIText::truncated(c.in, c.limit), c.out) << c.name;
    }
}
