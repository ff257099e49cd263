// Container file copy: shell quoting under a real /bin/sh, the size checks and their texts,
// the retry policy, and round trips through the exec server with hostile paths.
#include "kube/client/FileCopy.h"
#include "tests/kube/client/ChannelTestServer.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tolvik;
using tolvik::test::ChannelTestServer;
using tolvik::test::runTask;
using SocketError = ChannelSocket::SocketError;

namespace {

// Paths that would change what the command does if they were not quoted.
const QStringList kHostilePaths = {
    "it's",           "a;touch pwned1", "$(touch pwned2)", "`touch pwned3`", "-n",
    "--help",         "sp ace  two",    "'",               "''\\'",          "x'; touch pwned4; echo '",
    "*",              "new\nline",      "ünï ☃",           "$HOME",          "a\"b",
};

// What a description-bearing error says, or "" when none was thrown.
template <typename T>
std::string errorOf(QCoro::Task<T> task) {
    // Only TolvikError and types derived from it become text; any other exception escapes and
    // fails the test. The task's value is dropped.
    try {
        runTask(std::move(task));
    } catch (const TolvikError& e) {
        return e.description();
    }
    return {};
}

// Without `failure` this stands for a command that succeeded; with it, the checks are expected to
// report a remote error.
ExecResult result(QByteArray out, QByteArray err = {}, std::optional<QString> failure = std::nullopt) {
    return ExecResult(std::move(out), std::move(err), std::move(failure), true);
}

// A runner that answers from a list and records what it was asked.
struct FakeExec {
    std::vector<ExecResult> answers;
    std::vector<QStringList> commands;
    std::vector<std::optional<QByteArray>> inputs;

    // The runner keeps a pointer to this object, so the FakeExec must outlive it and the tasks
    // started from it.
    ExecRunner runner() {
        return [this](QStringList command, std::optional<QByteArray> input) -> QCoro::Task<ExecResult> {
            commands.push_back(command);
            inputs.push_back(input);
            // Calls past the end of the list get the last answer again: with two answers, calls 1,
            // 2 and 3 read indices 0, 1 and 1. The list must not be empty, since size() - 1 would
            // wrap around.
            const std::size_t i = std::min(commands.size() - 1, answers.size() - 1);
            // QCoro's co_return moves from a non-const lvalue: hand it a copy.
            ExecResult answer = answers[i];
            co_return answer;
        };
    }
};

// Stands in for the real pause: it notes the requested duration and finishes at once, so retry
// tests run without waiting.
struct PauseLog {
    std::vector<std::chrono::milliseconds> pauses;
    RetryPause pause() {
        return [this](std::chrono::milliseconds d) -> QCoro::Task<void> {
            pauses.push_back(d);
            co_return;
        };
    }
};

// Runs a check; an error must match `error` ("" for none), as a FileCopyError when
// `remote`, else as a SocketError of `kind` (the retried kind).
void expectOutcome(const std::function<void()>& check, const char* name, const std::string& error, bool remote,
                   SocketError::Kind kind) {
    try {
        check();
        // Reached when nothing was thrown, so a case that expected an error fails here; `remote`
        // and `kind` then play no part.
        EXPECT_EQ(error, "") << name;
    } catch (const FileCopyError& e) {
        EXPECT_TRUE(remote) << name;
        EXPECT_EQ(e.description(), error) << name;
    } catch (const SocketError& e) {
        EXPECT_FALSE(remote) << name;
        EXPECT_EQ(e.kind(), kind) << name;
        EXPECT_EQ(e.description(), error) << name;
    }
}

QStringList entries(const QString& dir) {
    // Hidden files are listed so that a stray dot file would show up, while "." and ".." are left
    // out so that an untouched folder gives an empty list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(FileCopyQuoting, TheShellSeesExactlyTheLiteralPath) {
    QTemporaryDir dir;
    for (const QString& path : kHostilePaths) {
        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        // printf '%s' adds no line feed and interprets nothing in its argument, so the output must
        // equal the path exactly, including the one with a line break.
        sh.start("/bin/sh", {"-c", "printf '%s' " + filecopy::shellQuoted(path)});
        ASSERT_TRUE(sh.waitForFinished(5000));
        EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), path);
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty()); // nothing was created by the quoted text
    // Nothing can be escaped inside single quotes, so a quote in the path closes the string, adds
    // \' and opens it again.
    EXPECT_EQ(filecopy::shellQuoted("it's"), "'it'\\''s'");
    // The size line comes first and the raw content follows its line feed, which is the format
    // downloadedBytes() takes apart. cat needs "--" because the path is its argument and could
    // start with a dash.
    EXPECT_EQ(filecopy::downloadCommand("/a b"), QStringList({"/bin/sh", "-c", "wc -c < '/a b'; cat -- '/a b'"}));
    // `head -c 12` stops after the 12 bytes, so the upload ends without an end of input. The path
    // only follows redirections, so "-x" can't be taken for an option, and wc prints the number
    // without a file name.
    EXPECT_EQ(filecopy::uploadCommand("-x", 12), QStringList({"/bin/sh", "-c", "head -c 12 > '-x'; wc -c < '-x'"}));
}

TEST(FileCopyChecks, DownloadHeaderAndContent) {
    struct Case {
        const char* name;
        ExecResult r;
        std::optional<QByteArray> bytes; // expected content, or
        std::string error;               // expected error text
        bool remote = false;             // FileCopyError rather than SocketError
    };
    // The header is the text before the first line feed; blanks around the number and one plus
    // sign are accepted. "12\n0123456789" announces 12 bytes but carries 10, hence "10 of 12".
    // "-1" is a readable number that no content can match, so it counts as truncated, while an
    // unreadable header, such as twenty nines that overflow 64 bits, counts as a lost connection.
    const std::vector<Case> cases = {
        {"plain", result("3\nabc"), QByteArray("abc"), ""},
        {"padded size line", result("      3 \t\nab\n"), QByteArray("ab\n"), ""},
        {"empty file", result("0\n"), QByteArray(), ""},
        {"plus sign", result("+2\nab"), QByteArray("ab"), ""},
        {"short", result("12\n0123456789"), {}, "Truncated download: 10 of 12 bytes."},
        {"long", result("1\nab"), {}, "Truncated download: 2 of 1 bytes."},
        {"negative header", result("-1\n"), {}, "Truncated download: 0 of -1 bytes."},
        {"no line feed", result("12"), {}, "Connection lost mid-download."},
        {"nothing", result(""), {}, "Connection lost mid-download."},
        {"not a number", result("abc\nx"), {}, "Connection lost mid-download."},
        {"empty header", result("\nx"), {}, "Connection lost mid-download."},
        {"sign alone", result("+\n"), {}, "Connection lost mid-download."},
        {"two signs", result("+-1\n"), {}, "Connection lost mid-download."},
        {"too big", result("99999999999999999999\n"), {}, "Connection lost mid-download."},
        {"missing file", result("", " sh: 1: cannot open /x: No such file\n\n", QStringLiteral("exit 2")), {},
         "sh: 1: cannot open /x: No such file", true},
        {"failure without stderr", result("5\nabcde", "", QStringLiteral("command failed")), {}, "command failed", true},
    };
    for (const Case& c : cases) {
        std::function<void()> check = [&c] {
            const QByteArray bytes = filecopy::downloadedBytes(c.r);
            // Error cases carry no expected bytes, so one that wrongly succeeds stops here instead
            // of dereferencing an empty optional.
            ASSERT_TRUE(c.bytes) << c.name;
            EXPECT_EQ(bytes, *c.bytes) << c.name;
        };
        expectOutcome(check, c.name, c.error, c.remote, SocketError::Kind::Closed);
    }
}

TEST(FileCopyChecks, UploadEcho) {
    // Longer than the 120 characters that the error message is expected to quote.
    const QByteArray longOutput = QByteArray(200, 'y');
    struct Case {
        const char* name;
        ExecResult r;
        qint64 size;
        std::string error; // "" for success
        bool remote = false;
    };
    // Blank lines and padding around a lone number are ignored, then it is compared with `size`.
    // With several lines, those before the last are joined by spaces as the failure text, so
    // "head: oops", "more trouble", "5" fails even though 5 is the right size. Output that is a
    // single line but no number is quoted as it came, line feed included. The split literal keeps
    // the letter b from being read as part of the hex escape before it.
    const std::vector<Case> cases = {
        {"match", result("5\n"), 5, ""},
        {"padded", result("   5  \n"), 5, ""},
        {"crlf and blank lines", result("\r\n\r\n5\r\n"), 5, ""},
        {"empty data", result("0\n"), 0, ""},
        {"short write", result("4\n"), 5, "short write: 4 of 5 bytes"},
        {"signed echo", result("+4\n"), 5, "short write: 4 of 5 bytes"},
        {"several lines", result("head: oops\nmore trouble\n5\n"), 5, "write failed: head: oops more trouble"},
        {"unicode line breaks", result("a\xe2\x80\xa8" "b\xc2\x85" "5"), 5, "write failed: a b"},
        {"nothing", result(""), 5, "write returned unexpected output: "},
        {"not a number", result("hello\n"), 5, "write returned unexpected output: hello\n"},
        {"long garbage", result(longOutput), 5, "write returned unexpected output: " + std::string(120, 'y')},
        {"remote", result("", "sh: 1: cannot create /no/dir/f: Directory nonexistent\n", QStringLiteral("exit 2")), 5,
         "sh: 1: cannot create /no/dir/f: Directory nonexistent", true},
    };
    for (const Case& c : cases) {
        std::function<void()> check = [&c] { filecopy::checkUpload(c.r, c.size); };
        // A bad upload echo is of kind Failed, where a bad download is of kind Closed.
        expectOutcome(check, c.name, c.error, c.remote, SocketError::Kind::Failed);
    }
}

TEST(FileCopyRetries, SocketErrorsAreRetriedTwiceWithGrowingPauses) {
    // The single answer is repeated, so all three attempts fail: the first run plus two retries,
    // with 400 ms and then 800 ms between them. The error of the last attempt is what the caller
    // gets.
    FakeExec exec{{result("12\n0123456789")}};
    PauseLog log;
    EXPECT_EQ(errorOf(readFileWith(exec.runner(), "/f", log.pause())), "Truncated download: 10 of 12 bytes.");
    EXPECT_EQ(exec.commands.size(), 3u);
    EXPECT_EQ(log.pauses, (std::vector<std::chrono::milliseconds>{400ms, 800ms}));
    // A read passes no input at all, which differs from passing an empty array.
    EXPECT_EQ(exec.inputs.front(), std::nullopt);
}

TEST(FileCopyRetries, ASuccessfulRetryReturnsItsResult) {
    // The first echo reports 4 bytes for the 3 of "abc", a short write that is retried; the second
    // matches.
    FakeExec exec{{result("4\n"), result("3\n")}};
    PauseLog log;
    EXPECT_EQ(errorOf(writeFileWith(exec.runner(), "/f", "abc", log.pause())), "");
    EXPECT_EQ(exec.commands.size(), 2u);
    EXPECT_EQ(log.pauses, (std::vector<std::chrono::milliseconds>{400ms}));
    // The retry must send the data again, not an input that the first attempt has used up.
    EXPECT_EQ(exec.inputs.back(), std::optional<QByteArray>("abc"));
}

TEST(FileCopyRetries, RemoteAndOtherErrorsEndAtOnce) {
    // The failure text makes this a remote error, which running the command again is not expected
    // to cure.
    FakeExec remote{{result("", "no such file", QStringLiteral("x"))}};
    PauseLog log;
    EXPECT_EQ(errorOf(readFileWith(remote.runner(), "/f", log.pause())), "no such file");
    EXPECT_EQ(remote.commands.size(), 1u);

    int calls = 0;
    ExecRunner credentialFails = [&calls](QStringList, std::optional<QByteArray>) -> QCoro::Task<ExecResult> {
        ++calls;
        throw TolvikError("Credential plugin 'x' returned no token.");
        // Never reached, but the co_return makes the lambda a coroutine, so the exception travels
        // in the task and is not thrown by the call itself.
        co_return ExecResult();
    };
    EXPECT_EQ(errorOf(writeFileWith(credentialFails, "/f", "x", log.pause())), "Credential plugin 'x' returned no token.");
    EXPECT_EQ(calls, 1);
    // Both halves share this log, so it shows that neither of them paused.
    EXPECT_TRUE(log.pauses.empty());
}

TEST(FileCopyRetries, RealPauseWaitsItsDuration) {
    QElapsedTimer elapsed;
    elapsed.start();
    runTask(realPause()(50ms));
    // Only a lower bound is checked, with 5 ms of slack for a timer that fires slightly early, so
    // a slow machine can't fail the test.
    EXPECT_GE(elapsed.elapsed(), 45);
}

// A pod whose container is a temporary folder served by a real shell.
class FileCopy : public ::testing::Test {
protected:
    // The body runs after both members are built, so dir.path() is valid although `dir` is
    // declared after `server`. Relative paths in the tests resolve inside that folder.
    FileCopy() { server.setHandler(ChannelTestServer::shellExec(dir.path())); }

    // Reads name no container and writes name "c", so both forms of the request are exercised.
    QCoro::Task<QByteArray> read(QString path) { return readFile(server.opener(), "p", "ns", std::nullopt, std::move(path)); }
    QCoro::Task<void> write(QString path, QByteArray data) {
        return writeFile(server.opener(), "p", "ns", QStringLiteral("c"), std::move(path), std::move(data));
    }

    ChannelTestServer server;
    QTemporaryDir dir;
};

TEST_F(FileCopy, HostilePathsRoundTripThroughTheShell) {
    for (const QString& path : kHostilePaths) {
        const QByteArray data = "content of " + path.toUtf8();
        runTask(write(path, data));
        EXPECT_EQ(runTask(read(path)), data) << path.toStdString();
    }
    QStringList expected = kHostilePaths;
    // Both lists are sorted by the same QString order, because the order QDir returns may differ
    // from it.
    expected.sort();
    QStringList actual = entries(dir.path());
    actual.sort();
    EXPECT_EQ(actual, expected); // exactly the literal files: nothing else was touched

    // Binary data over several stdin messages, an empty file, and reading back.
    QByteArray binary(70'000, '\0');
    // 7 and 256 share no factor, so any 256 bytes in a row hold each byte value once, zero and
    // line feed included; index 37, for example, gives 259 % 256 = 3.
    for (qsizetype i = 0; i < binary.size(); ++i) binary[i] = char(i * 7 % 256);
    runTask(write("bin", binary));
    EXPECT_EQ(runTask(read("bin")), binary);
    runTask(write("empty", QByteArray()));
    // QFileInfo also reports 0 for a file that doesn't exist; the read below is what shows that
    // the empty upload created it.
    EXPECT_EQ(QFileInfo(dir.filePath("empty")).size(), 0);
    EXPECT_EQ(runTask(read("empty")), QByteArray());
}

TEST_F(FileCopy, ShellFailuresAreRemoteErrorsWithoutRetry) {
    const std::string missing = errorOf(read("missing"));
    EXPECT_NE(missing.find("missing"), std::string::npos) << missing;
    // The shell ends its message with a line feed, so this checks that the description comes out
    // trimmed.
    EXPECT_EQ(missing, QString::fromStdString(missing).trimmed().toStdString());
    // One request in total means that the failed read was not tried again; the write below adds
    // exactly one more.
    EXPECT_EQ(server.requests().size(), 1u);

    const std::string noFolder = errorOf(write("no/such/folder/f", "data"));
    EXPECT_NE(noFolder.find("no/such/folder/f"), std::string::npos) << noFolder;
    EXPECT_EQ(server.requests().size(), 2u);
    // Pins the order of the query items and their encoding: the shell script travels as one
    // "command" item with spaces as %20 and slashes as %2F, and its `head -c 4` comes from the
    // four bytes of "data".
    EXPECT_EQ(server.requests().back().url.query(QUrl::FullyEncoded),
              "stdout=true&stderr=true&stdin=true&tty=false&container=c&command=%2Fbin%2Fsh&command=-c&"
              "command=head%20-c%204%20%3E%20%27no%2Fsuch%2Ffolder%2Ff%27%3B%20wc%20-c%20%3C%20%27no%2Fsuch%2Ffolder%2Ff%27");
}
