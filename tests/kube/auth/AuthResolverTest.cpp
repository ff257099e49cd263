// Credentials and exec credential plugins: which credential a user gets, plugin runs,
// the token cache and its expiry, plugin failures and the plugin's environment.
#include "kube/auth/AuthResolver.h"
#include "infra/ChildProcesses.h"
#include "infra/ShellRunner.h"
#include "kube/auth/KubeconfigParser.h"
#include "tests/support/OwnProgram.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tolvik::AuthResolver;
using tolvik::ExecConfig;
using tolvik::User;
using tolvik::test::readPids;
using tolvik::test::runTask;
using tolvik::test::waitUntil;
using tolvik::test::writeFile;
using tolvik::test::writeScript;
namespace detail = tolvik::detail;

namespace {

QDateTime utc(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC(); }

// A lookup that answers from a table and remembers what it was asked.
struct LookupTable {
    std::map<QString, std::optional<QString>> answers;
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();

    static QCoro::Task<std::optional<QString>> answer(std::map<QString, std::optional<QString>> answers,
                                                      std::shared_ptr<QStringList> asked, QString name) {
        asked->append(name);
        auto it = answers.find(name);
        co_return it == answers.end() ? std::nullopt : it->second;
    }
    AuthResolver::Lookup lookup() const {
        auto table = answers;
        auto log = asked;
        return [table, log](QString name) { return answer(table, log, std::move(name)); };
    }
};

class AuthResolverTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LookupTable table;

    // A plugin named `command` in the kubeconfig whose body is `body`; each run is counted.
    QString plugin(const QString& command, const QByteArray& body) {
        const QString path = dir.filePath(command);
        writeScript(path, "echo run >> '" + dir.filePath(QStringLiteral("runs")).toUtf8() + "'\n" + body);
        table.answers[command] = path;
        return path;
    }
    int runs() const {
        QFile f(dir.filePath(QStringLiteral("runs")));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return f.readAll().count('\n');
    }
    static User execUser(const QString& command, QStringList args = {}) {
        User u;
        u.exec = ExecConfig{command, std::move(args), {}, ExecConfig::kDefaultApiVersion};
        return u;
    }
    AuthResolver::Credential credential(const AuthResolver& r, const User& u, const char* now = "2030-01-01T11:00:00Z") {
        return runTask(r.credential(u, utc(now)));
    }
    // Shell lines that hold the plugin until the test opens the gate `name` (a file).
    QByteArray heldUntil(const QString& name) const {
        return "while [ ! -e \"" + dir.filePath(name).toUtf8() + "\" ]; do sleep 0.01; done\n";
    }
    void open(const QString& gate) const { writeFile(dir.filePath(gate), ""); }
    // The token printed by the plugin's n-th run.
    static QByteArray countingToken(const QByteArray& expiry) {
        QByteArray exp = expiry.isEmpty() ? QByteArray() : ",\"expirationTimestamp\":\"" + expiry + "\"";
        return "n=$(wc -l < \"$(dirname \"$0\")/runs\")\n"
               "printf '{\"apiVersion\":\"client.authentication.k8s.io/v1beta1\",\"kind\":\"ExecCredential\","
               "\"status\":{\"token\":\"tok-%s\"" + exp + "}}\\n' $n\n";
    }
};

} // namespace

TEST_F(AuthResolverTest, CredentialChoice) {
    plugin(QStringLiteral("plug"), countingToken(""));
    const QByteArray cert = "CERT", key = "KEY";
    struct Case {
        const char* name;
        User user;
        AuthResolver::Credential expected;
        int runsAfter;
    };
    User tokenAndExec = execUser(QStringLiteral("plug"));
    tokenAndExec.token = QStringLiteral("static");
    tokenAndExec.clientCertificatePEM = cert;
    tokenAndExec.clientKeyPEM = key;
    User emptyTokenAndExec = execUser(QStringLiteral("plug"));
    emptyTokenAndExec.token = QString();
    emptyTokenAndExec.clientCertificatePEM = cert;
    User certOnly;
    certOnly.token = QString();
    certOnly.clientCertificatePEM = cert;
    certOnly.clientKeyPEM = key;
    const std::vector<Case> cases = {
        {"non-empty token wins over the plugin", tokenAndExec, {QStringLiteral("static"), {}, {}}, 0},
        {"empty token runs the plugin", emptyTokenAndExec, {QStringLiteral("tok-1"), cert, {}}, 1},
        {"certificate and key without a token", certOnly, {{}, cert, key}, 1},
        {"nothing at all", User{}, {}, 1},
    };
    AuthResolver resolver(table.lookup());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(credential(resolver, c.user), c.expected);
        EXPECT_EQ(runs(), c.runsAfter);
    }
}

TEST_F(AuthResolverTest, TokenIsRenewedSixtySecondsBeforeItExpires) {
    plugin(QStringLiteral("plug"), countingToken("2030-01-01T12:00:00Z"));
    AuthResolver resolver(table.lookup());
    const User user = execUser(QStringLiteral("plug"));
    EXPECT_EQ(credential(resolver, user, "2030-01-01T11:00:00Z").bearerToken, QStringLiteral("tok-1"));
    EXPECT_EQ(credential(resolver, user, "2030-01-01T11:58:59Z").bearerToken, QStringLiteral("tok-1"));
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(credential(resolver, user, "2030-01-01T11:59:00Z").bearerToken, QStringLiteral("tok-2"));
    EXPECT_EQ(runs(), 2);
}

TEST_F(AuthResolverTest, TokenWithoutExpiryLastsUntilInvalidated) {
    plugin(QStringLiteral("plug"), countingToken(""));
    AuthResolver resolver(table.lookup());
    const User user = execUser(QStringLiteral("plug"), {QStringLiteral("get-token")});
    EXPECT_EQ(credential(resolver, user, "2030-01-01T00:00:00Z").bearerToken, QStringLiteral("tok-1"));
    EXPECT_EQ(credential(resolver, user, "2099-01-01T00:00:00Z").bearerToken, QStringLiteral("tok-1"));
    EXPECT_EQ(runs(), 1);

    resolver.invalidate(User{}); // no exec configuration: nothing happens
    resolver.invalidate(execUser(QStringLiteral("plug"))); // other arguments: another entry
    EXPECT_EQ(credential(resolver, user).bearerToken, QStringLiteral("tok-1"));
    EXPECT_EQ(runs(), 1);

    AuthResolver copy = resolver; // copies share the cache
    copy.invalidate(user);
    EXPECT_EQ(credential(resolver, user).bearerToken, QStringLiteral("tok-2"));
    EXPECT_EQ(runs(), 2);
}

TEST_F(AuthResolverTest, IdenticalConfigurationsShareOneTokenDifferentOnesDoNot) {
    plugin(QStringLiteral("plug"), countingToken(""));
    AuthResolver resolver(table.lookup());
    auto withEnv = [](User u, QString name, QString value) {
        u.exec->env[name] = value;
        return u;
    };
    const User base = execUser(QStringLiteral("plug"), {QStringLiteral("token"), QStringLiteral("--cluster=a")});
    const User prodProfile = withEnv(base, QStringLiteral("AWS_PROFILE"), QStringLiteral("prod"));
    const User devProfile = withEnv(base, QStringLiteral("AWS_PROFILE"), QStringLiteral("dev"));
    User otherApi = prodProfile;
    otherApi.exec->apiVersion = QStringLiteral("client.authentication.k8s.io/v1");

    struct Step {
        const char* name;
        User user;
        const char* token;
    };
    const std::vector<Step> steps = {
        {"first user", prodProfile, "tok-1"},
        {"a second context with the same configuration", withEnv(base, QStringLiteral("AWS_PROFILE"), QStringLiteral("prod")), "tok-1"},
        {"same command and arguments, another account", devProfile, "tok-2"},
        {"another API version", otherApi, "tok-3"},
        {"no environment", base, "tok-4"},
        {"back to the first", prodProfile, "tok-1"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(credential(resolver, s.user).bearerToken, QString::fromLatin1(s.token));
    }
    EXPECT_EQ(runs(), 4);
}

TEST_F(AuthResolverTest, PluginFailures) {
    struct Case {
        const char* name;
        QByteArray body;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"stderr is trimmed", "printf '  access denied\\n' >&2\nexit 1\n",
         "Credential plugin 'my-plugin' failed: access denied"},
        {"no stderr gives the exit status", "echo '{\"status\":{\"token\":\"ignored\"}}'\nexit 2\n",
         "Credential plugin 'my-plugin' failed: exit 2"},
        {"whitespace-only stderr", "printf ' \\n\\t' >&2\nexit 7\n", "Credential plugin 'my-plugin' failed: exit 7"},
        {"certificate instead of a token",
         "echo '{\"status\":{\"clientCertificateData\":\"C\",\"clientKeyData\":\"K\"}}'\n",
         "Credential plugin 'my-plugin' returned no token."},
        {"empty token", "echo '{\"status\":{\"token\":\"\"}}'\n", "Credential plugin 'my-plugin' returned no token."},
        {"null token", "echo '{\"status\":{\"token\":null}}'\n", "Credential plugin 'my-plugin' returned no token."},
        {"token of another type", "echo '{\"status\":{\"token\":42}}'\n", "Credential plugin 'my-plugin' returned no token."},
        {"no status", "echo '{\"kind\":\"ExecCredential\"}'\n", "Credential plugin 'my-plugin' returned no token."},
        {"not JSON", "echo 'token: abc'\n", "Credential plugin 'my-plugin' returned no token."},
        {"two documents", "echo '{\"status\":{\"token\":\"a\"}} {}'\n", "Credential plugin 'my-plugin' returned no token."},
        {"nothing on stdout", "exit 0\n", "Credential plugin 'my-plugin' returned no token."},
        {"expiry that is no date",
         "echo '{\"status\":{\"token\":\"a\",\"expirationTimestamp\":\"tomorrow\"}}'\n",
         "Credential plugin 'my-plugin' returned no token."},
        {"certificate data of another type",
         "echo '{\"status\":{\"token\":\"a\",\"clientCertificateData\":{}}}'\n",
         "Credential plugin 'my-plugin' returned no token."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin(QStringLiteral("my-plugin"), c.body);
        AuthResolver resolver(table.lookup());
        try {
            credential(resolver, execUser(QStringLiteral("my-plugin")));
            ADD_FAILURE() << "no error";
        } catch (const AuthResolver::AuthError& e) {
            EXPECT_EQ(e.description(), c.description);
            EXPECT_EQ(e.command(), QStringLiteral("my-plugin"));
        }
    }
}

// Only an absolute path is ever run; anything else fails like a missing file.
TEST_F(AuthResolverTest, PluginThatCannotBeLaunched) {
    const QString marker = dir.filePath(QStringLiteral("ran"));
    writeScript(dir.filePath(QStringLiteral("relative-plugin")), "touch '" + marker.toUtf8() + "'\n");
    tolvik::test::writeFile(dir.filePath(QStringLiteral("not-executable")), "echo hi\n");
    table.answers[QStringLiteral("relative-plugin")] = QStringLiteral("relative-plugin");
    table.answers[QStringLiteral("builtin")] = QStringLiteral("builtin");
    table.answers[QStringLiteral("plain")] = dir.filePath(QStringLiteral("not-executable"));
    struct Case {
        QString command;
        std::string description;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("unknown"), "Credential plugin 'unknown' failed: Failed to launch process: No such file or directory"},
        {QStringLiteral("relative-plugin"),
         "Credential plugin 'relative-plugin' failed: Failed to launch process: No such file or directory"},
        {QStringLiteral("builtin"), "Credential plugin 'builtin' failed: Failed to launch process: No such file or directory"},
        {QStringLiteral("plain"), "Credential plugin 'plain' failed: Failed to launch process: Permission denied"},
    };
    const QString savedCwd = QDir::currentPath();
    QDir::setCurrent(dir.path()); // the relative name would be found here if it were run
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        AuthResolver resolver(table.lookup());
        try {
            credential(resolver, execUser(c.command));
            ADD_FAILURE() << "no error";
        } catch (const AuthResolver::AuthError& e) {
            EXPECT_EQ(e.description(), c.description);
        }
    }
    QDir::setCurrent(savedCwd);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(AuthResolverTest, FailedRunLeavesTheCacheAlone) {
    const QString path = plugin(QStringLiteral("plug"), countingToken("2030-01-01T12:00:00Z"));
    AuthResolver resolver(table.lookup());
    const User user = execUser(QStringLiteral("plug"));
    EXPECT_EQ(credential(resolver, user, "2030-01-01T11:00:00Z").bearerToken, QStringLiteral("tok-1"));
    // Past the renewal point the plugin runs again and fails.
    writeScript(path, "echo '{\"status\":{\"token\":\"\"}}'\n");
    EXPECT_THROW(credential(resolver, user, "2030-01-01T11:59:30Z"), AuthResolver::AuthError);
    // The first token is still cached: at an earlier time it is served without a run.
    writeScript(path, "exit 9\n");
    EXPECT_EQ(credential(resolver, user, "2030-01-01T11:30:00Z").bearerToken, QStringLiteral("tok-1"));
}

TEST_F(AuthResolverTest, PluginEnvironmentArgumentsAndInput) {
    const QString seen = dir.filePath(QStringLiteral("seen"));
    plugin(QStringLiteral("plug"),
           "{ printf 'info=%s\\n' \"$KUBERNETES_EXEC_INFO\"; printf 'path=%s\\n' \"$PATH\"; "
           "printf 'profile=%s\\n' \"$AWS_PROFILE\"; printf 'home=%s\\n' \"${HOME:+set}\"; "
           "printf 'args=%s|%s\\n' \"$1\" \"$2\"; if read line; then echo stdin=data; else echo stdin=eof; fi; } > '" +
               seen.toUtf8() + "'\n" + countingToken(""));
    User user = execUser(QStringLiteral("plug"), {QStringLiteral("eks"), QStringLiteral("get token")});
    user.exec->env = {{QStringLiteral("KUBERNETES_EXEC_INFO"), QStringLiteral("from the kubeconfig")},
                      {QStringLiteral("PATH"), QStringLiteral("/only/here:/usr/bin:/bin")},
                      {QStringLiteral("AWS_PROFILE"), QStringLiteral("prod")}};
    user.exec->apiVersion = QStringLiteral("client.authentication.k8s.io/v1");
    AuthResolver resolver(table.lookup());
    EXPECT_EQ(credential(resolver, user).bearerToken, QStringLiteral("tok-1"));
    QFile f(seen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("info={\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\","
                             "\"spec\":{\"interactive\":false}}\n"
                             "path=/only/here:/usr/bin:/bin\nprofile=prod\nhome=set\nargs=eks|get token\nstdin=eof\n"));
    // The lookup is asked for the command alone, as written.
    EXPECT_EQ(*table.asked, QStringList{QStringLiteral("plug")});
    EXPECT_EQ(detail::execCredentialRequest(ExecConfig::kDefaultApiVersion),
              QStringLiteral("{\"apiVersion\":\"client.authentication.k8s.io/v1beta1\",\"kind\":\"ExecCredential\","
                             "\"spec\":{\"interactive\":false}}"));
}

// An absolute path is run as it is: no lookup, so no login shell starts for it.
TEST_F(AuthResolverTest, AnAbsolutePluginPathRunsWithoutALookup) {
    const QString path = writeScript(dir.filePath(QStringLiteral("abs-plugin")),
                                     "echo '{\"status\":{\"token\":\"from-abs\"}}'\n");
    AuthResolver resolver(table.lookup());
    EXPECT_EQ(credential(resolver, execUser(path)).bearerToken, QStringLiteral("from-abs"));

    const QString missing = dir.filePath(QStringLiteral("no-such-plugin"));
    try {
        (void)credential(resolver, execUser(missing));
        ADD_FAILURE() << "a missing plugin gives no credential";
    } catch (const AuthResolver::AuthError& e) {
        EXPECT_EQ(e.kind(), AuthResolver::AuthError::Kind::ExecFailed);
        EXPECT_EQ(e.command(), missing);
        EXPECT_TRUE(e.message().contains(QStringLiteral("No such file or directory"))) << e.message().toStdString();
    }
    EXPECT_TRUE(table.asked->isEmpty()) << table.asked->join(u',').toStdString();
}

TEST(ExecCredentialDates, InternetDateTimes) {
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const QDateTime noon = QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
    const std::vector<Case> cases = {
        {"2030-01-01T12:00:00Z", noon},
        {"2030-01-01t12:00:00z", noon},
        {"2030-01-01T14:30:00+02:30", noon},
        {"2030-01-01T07:00:00-05:00", noon},
        {"2030-01-01T12:00:00.250Z", noon.addMSecs(250)},
        {"2030-01-01T12:00:00.123456789Z", noon.addMSecs(123)},
        {"2030-01-01T12:00:00", std::nullopt},
        {"2030-01-01 12:00:00Z", std::nullopt},
        {"2030-01-01", std::nullopt},
        {"2030-02-30T12:00:00Z", std::nullopt},
        {"2030-01-01T24:00:00Z", std::nullopt},
        {"2030-01-01T12:00:00.Z", std::nullopt},
        {"2030-01-01T12:00:00+0200", std::nullopt},
        {"2030-01-01T12:00:00Z ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::parseInternetDateTime(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

// Requests that need a plugin's token while it runs wait for that one run and all get its
// outcome; the plugin is held until every request has been made.
TEST_F(AuthResolverTest, OneRunOfAPluginServesEveryRequestThatWaitsForIt) {
    struct Case {
        const char* name;
        QByteArray answer;
        std::optional<QString> token;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a token", countingToken(""), QStringLiteral("tok-1"), ""},
        {"a failure", "printf 'denied\\n' >&2\nexit 1\n", std::nullopt, "Credential plugin 'plug' failed: denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath(QStringLiteral("runs")));
        QFile::remove(dir.filePath(QStringLiteral("go")));
        plugin(QStringLiteral("plug"), heldUntil(QStringLiteral("go")) + c.answer);
        AuthResolver resolver(table.lookup());
        const User user = execUser(QStringLiteral("plug"));
        std::vector<QCoro::Task<AuthResolver::Credential>> requests;
        for (int i = 0; i < 5; ++i) requests.push_back(resolver.credential(user, utc("2030-01-01T11:00:00Z")));
        open(QStringLiteral("go"));
        for (auto& request : requests) {
            try {
                EXPECT_EQ(runTask(std::move(request)).bearerToken, c.token);
            } catch (const AuthResolver::AuthError& e) {
                EXPECT_EQ(e.description(), c.error);
            }
        }
        EXPECT_EQ(runs(), 1);
        // A token is kept and served; a failure is tried again by the next request.
        const int runsAfterNext = c.token ? 1 : 2;
        try {
            EXPECT_EQ(credential(resolver, user).bearerToken, c.token);
        } catch (const AuthResolver::AuthError& e) {
            EXPECT_EQ(e.description(), c.error);
        }
        EXPECT_EQ(runs(), runsAfterNext);
    }
}

// Only a request without a good token waits for a run: one that finds its token cached is
// served at once, and another configuration's plugin runs beside it.
TEST_F(AuthResolverTest, ARunningPluginHoldsBackOnlyTheRequestsThatNeedItsToken) {
    plugin(QStringLiteral("plug"), heldUntil(QStringLiteral("go-$1")) + countingToken("2030-01-01T12:00:00Z"));
    open(QStringLiteral("go-a"));
    AuthResolver resolver(table.lookup());
    const User userA = execUser(QStringLiteral("plug"), {QStringLiteral("a")});
    const User userB = execUser(QStringLiteral("plug"), {QStringLiteral("b")});
    EXPECT_EQ(credential(resolver, userA, "2030-01-01T11:00:00Z").bearerToken, QStringLiteral("tok-1"));

    QFile::remove(dir.filePath(QStringLiteral("go-a")));
    auto renewal = resolver.credential(userA, utc("2030-01-01T11:59:30Z")); // held
    auto earlier = resolver.credential(userA, utc("2030-01-01T11:30:00Z"));
    auto other = resolver.credential(userB, utc("2030-01-01T11:00:00Z"));
    EXPECT_TRUE(earlier.isReady());
    EXPECT_EQ(runTask(std::move(earlier)).bearerToken, QStringLiteral("tok-1"));

    ASSERT_TRUE(waitUntil([&] { return runs() == 3; })); // both held plugins have started
    open(QStringLiteral("go-b"));
    EXPECT_EQ(runTask(std::move(other)).bearerToken, QStringLiteral("tok-3"));
    EXPECT_FALSE(renewal.isReady());
    open(QStringLiteral("go-a"));
    EXPECT_EQ(runTask(std::move(renewal)).bearerToken, QStringLiteral("tok-3"));
    EXPECT_EQ(runs(), 3);
}

// A plugin command that names a relative path is taken from the kubeconfig's folder, as
// kubectl takes it, wherever the app runs; its errors name it as written.
TEST_F(AuthResolverTest, ARelativePluginPathIsTakenFromTheKubeconfigsFolder) {
    const QString folder = dir.filePath(QStringLiteral("kube"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")) && QDir().mkpath(elsewhere + QStringLiteral("/bin")));
    writeScript(folder + QStringLiteral("/bin/plugin"), "echo '{\"status\":{\"token\":\"beside-the-kubeconfig\"}}'\n");
    const QString kubeconfig = writeFile(folder + QStringLiteral("/config"),
                                         "clusters: [{name: c, cluster: {server: 'https://127.0.0.1:1'}}]\n"
                                         "users:\n"
                                         "- {name: found, user: {exec: {command: bin/plugin}}}\n"
                                         "- {name: missing, user: {exec: {command: bin/missing}}}\n"
                                         "contexts:\n"
                                         "- {name: found, context: {cluster: c, user: found}}\n"
                                         "- {name: missing, context: {cluster: c, user: missing}}\n");
    // The current folder holds a plugin of the same path that must not run.
    writeScript(elsewhere + QStringLiteral("/bin/plugin"), "echo '{\"status\":{\"token\":\"from-the-current-folder\"}}'\n");
    const QString savedCwd = QDir::currentPath();
    QDir::setCurrent(elsewhere);
    const std::vector<tolvik::ResolvedContext> contexts = tolvik::KubeconfigParser::load(kubeconfig).resolvedContexts();
    ASSERT_EQ(contexts.size(), 2u);
    AuthResolver resolver(table.lookup());
    EXPECT_EQ(credential(resolver, contexts[0].user).bearerToken, QStringLiteral("beside-the-kubeconfig"));
    try {
        (void)credential(resolver, contexts[1].user);
        ADD_FAILURE() << "a missing plugin gives no credential";
    } catch (const AuthResolver::AuthError& e) {
        EXPECT_EQ(e.description(),
                  "Credential plugin 'bin/missing' failed: Failed to launch process: No such file or directory");
    }
    QDir::setCurrent(savedCwd);
    EXPECT_TRUE(table.asked->isEmpty()) << table.asked->join(u',').toStdString();
}

// A plugin named by a bare name that lies only in a folder of the PATH the app was started
// with is found, though the login shell sets a PATH of its own, as a login profile may.
TEST_F(AuthResolverTest, APluginOnTheAppsOwnPathIsFoundWhateverPathTheLoginShellSets) {
    const QString folder = dir.filePath(QStringLiteral("tools"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString plugin = writeScript(folder + QStringLiteral("/plugin"), "echo '{\"status\":{\"token\":\"on-the-path\"}}'\n");
    const QString shell = writeScript(dir.filePath(QStringLiteral("login-shell")),
                                      "PATH=/usr/bin:/bin\nexport PATH\nexec /bin/sh -c \"$2\"\n");
    const tolvik::ShellRunner::Environment app{{QStringLiteral("PATH"), folder + QStringLiteral(":/usr/bin:/bin")}};
    const tolvik::ShellRunner::Environment augmented = detail::augment(app, dir.filePath(QStringLiteral("home")));
    const QStringList folders = tolvik::ShellRunner::pathFolders(augmented);
    EXPECT_EQ(runTask(detail::resolveWith(shell, folders, augmented, QStringLiteral("plugin"))), plugin);

    const AuthResolver resolver([shell, folders, augmented](QString name) {
        return detail::resolveWith(shell, folders, augmented, std::move(name));
    });
    EXPECT_EQ(credential(resolver, execUser(QStringLiteral("plugin"))).bearerToken, QStringLiteral("on-the-path"));
}

// The app's close while a plugin's lookup waits on a login shell that never answers: the
// killed shell leaves the lookup to the folder scan, which finds the plugin, but nothing
// starts once the close has begun. Every request waiting on the run hears that within the
// close, and nothing of the app's is left. In a program of its own: the close is for good.
TEST_F(AuthResolverTest, TheCloseWhileAPluginIsLookedUpStartsNothing) {
    if (!tolvik::test::inProgramOfItsOwn()) return;
    const QString folder = dir.filePath(QStringLiteral("tools"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString started = dir.filePath(QStringLiteral("started"));
    writeScript(folder + QStringLiteral("/plug"),
                "touch '" + started.toUtf8() + "'\necho '{\"status\":{\"token\":\"late\"}}'\n");
    const QString shell = writeScript(dir.filePath(QStringLiteral("login-shell")), "echo $$ > \"$0.pid\"\nexec sleep 3600\n");
    const tolvik::ShellRunner::Environment env{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    const AuthResolver resolver([shell, folder, env](QString name) {
        return detail::resolveWith(shell, {folder}, env, std::move(name));
    });
    const int processesBefore = tolvik::childProcessCount();
    std::vector<QCoro::Task<AuthResolver::Credential>> requests;
    for (int i = 0; i < 2; ++i) requests.push_back(resolver.credential(execUser(QStringLiteral("plug")), utc("2030-01-01T11:00:00Z")));
    ASSERT_TRUE(waitUntil([&] { return readPids(shell + QStringLiteral(".pid")).size() == 1; }));

    EXPECT_TRUE(tolvik::reapChildProcesses(std::chrono::seconds(20)));

    for (auto& request : requests) {
        ASSERT_TRUE(request.isReady()) << "answered within the close";
        try {
            (void)runTask(std::move(request));
            ADD_FAILURE() << "no credential once the close has begun";
        } catch (const AuthResolver::AuthError& e) {
            EXPECT_EQ(e.description(), "Credential plugin 'plug' failed: Failed to launch process: The app is closing");
        }
    }
    EXPECT_FALSE(QFile::exists(started)) << "the plugin never started";
    EXPECT_LE(tolvik::childProcessCount(), processesBefore) << "no process of the app's is left";
    EXPECT_TRUE(tolvik::test::processGone(readPids(shell + QStringLiteral(".pid")).value(0)));
    EXPECT_TRUE(tolvik::test::zombieChildren().isEmpty());
}
