// The kubeconfig reader: finding the file, required keys, sections, Base64 and file
// fallbacks, token files, exec blocks and errors.
#include "kube/auth/KubeconfigParser.h"
#include "kube/core/yaml/Yaml.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvik;
using tolvik::test::ScopedEnv;
using tolvik::test::writeFile;

namespace {

// Feeds short YAML texts and temporary files to KubeconfigParser and checks what survives in the
// resulting Kubeconfig. Content takes two routes: parse() gets the bytes and an optional base
// folder for relative paths, while load() reads a file and uses that file's folder as the base.
// The tests separate two kinds of bad input: an unreadable file or a document that is no mapping
// throws, whereas a bad entry or field is dropped or left unset. Several tests change HOME,
// KUBECONFIG or the current folder, which the whole process shares.
Kubeconfig parse(const char* yaml, const std::optional<QString>& base = std::nullopt) {
    return KubeconfigParser::parse(QByteArray(yaml), base);
}

// Flattens the three sections into one tagged list, in the fixed order clusters, contexts, users,
// whatever their order in the YAML. One comparison then shows which entries survived and in which
// section.
QStringList names(const Kubeconfig& c) {
    QStringList out;
    for (const auto& e : c.clusters) out << QStringLiteral("cluster:") + e.name;
    for (const auto& e : c.contexts) out << QStringLiteral("context:") + e.name;
    for (const auto& e : c.users) out << QStringLiteral("user:") + e.name;
    return out;
}

} // namespace

TEST(KubeconfigPath, FirstNonEmptyPieceOfKubeconfigElseHomeConfig) {
    QTemporaryDir home;
    // HOME points at a temporary folder so that the expected paths do not depend on the account
    // running the test.
    ScopedEnv homeEnv("HOME", home.path().toUtf8());
    struct Case {
        // nullopt stands for an unset variable, as opposed to one that is set but empty. Both must
        // lead to the default path.
        std::optional<QByteArray> variable;
        QString expected;
    };
    // The value is split at ':' and the first non-empty piece is taken, so
    // ":/tmp/a.yaml:/tmp/b.yaml" yields "/tmp/a.yaml". The test creates none of these files,
    // because the path is chosen without asking whether it exists. Only "~" alone or before a
    // slash means the home folder; "~bob/config" is an ordinary relative name and is joined to the
    // current folder.
    const std::vector<Case> cases = {
        {std::nullopt, home.path() + QStringLiteral("/.kube/config")},
        {QByteArray(":::"), home.path() + QStringLiteral("/.kube/config")},
        {QByteArray(""), home.path() + QStringLiteral("/.kube/config")},
        {QByteArray(":/tmp/a.yaml:/tmp/b.yaml"), QStringLiteral("/tmp/a.yaml")},
        {QByteArray("~/k/config:/tmp/b"), home.path() + QStringLiteral("/k/config")},
        {QByteArray("~"), home.path()},
        {QByteArray("~bob/config"), QDir::currentPath() + QStringLiteral("/~bob/config")},
        {QByteArray("rel/config"), QDir::currentPath() + QStringLiteral("/rel/config")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable.value_or("<unset>").toStdString());
        ScopedEnv kube("KUBECONFIG", c.variable);
        EXPECT_EQ(KubeconfigParser::defaultKubeconfigPath(), c.expected);
    }
}

TEST(KubeconfigLoad, ReadsOnlyTheFirstFileOfKubeconfig) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a")), "contexts: [{name: from-a, context: {cluster: c, user: u}}]\n");
    writeFile(dir.filePath(QStringLiteral("b")), "contexts: [{name: from-b, context: {cluster: c, user: u}}]\n");
    // The leading ':' puts an empty piece in front, so the first file is really the second piece.
    // kubectl would merge both files, but here the context from b must not appear.
    ScopedEnv kube("KUBECONFIG", (":" + dir.filePath(QStringLiteral("a")) + ":" + dir.filePath(QStringLiteral("b"))).toUtf8());
    EXPECT_EQ(names(KubeconfigParser::load()), QStringList{QStringLiteral("context:from-a")});
}

TEST(KubeconfigLoad, FileErrors) {
    QTemporaryDir dir;
    // The byte E9 is é in Latin-1, but followed by a line break it is not valid UTF-8. The file
    // can be opened and still has to be refused.
    writeFile(dir.filePath(QStringLiteral("latin1")), "current-context: caf\xe9\n");
    const QString missing = dir.filePath(QStringLiteral("missing"));
    // A plain try block is used because the message is checked too, not just the type. It must
    // hold both the path and the system's reason.
    try {
        (void)KubeconfigParser::load(missing);
        ADD_FAILURE() << "no error";
    } catch (const KubeconfigParser::FileError& e) {
        EXPECT_EQ(e.description(), "Could not read the kubeconfig '" + missing.toStdString() + "': No such file or directory");
    }
    EXPECT_THROW((void)KubeconfigParser::load(dir.filePath(QStringLiteral("latin1"))), KubeconfigParser::FileError);
    // A folder exists but cannot be read as a file, so it has to give the same error type as a
    // missing file.
    EXPECT_THROW((void)KubeconfigParser::load(dir.path()), KubeconfigParser::FileError);
}

TEST(KubeconfigParse, DocumentsThatAreNoMapping) {
    // Empty text, a lone comment and null are refused just like scalars and lists. In the last
    // text the numeric key 1 is enough to refuse the whole document, although its clusters section
    // is well formed.
    for (const char* text : {"", "   \n", "# only a comment\n", "just a scalar\n", "- a\n- b\n", "42\n", "null\n",
                             "1: numeric key\nclusters: []\n"}) {
        try {
            (void)parse(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const KubeconfigParser::ParseError& e) {
            EXPECT_EQ(e.description(), "kubeconfig is not a YAML mapping.");
        }
    }
}

// Broken syntax surfaces as yaml::YamlError, not as the ParseError used for a document of the
// wrong shape. A caller has to expect both.
TEST(KubeconfigParse, MalformedYamlThrowsTheYamlError) {
    try {
        (void)parse("clusters:\n  - name: a\n   bad: [\n");
        ADD_FAILURE() << "no error";
    } catch (const yaml::YamlError& e) {
        // Line numbers count from 1, so 0 would mean that the position was lost.
        EXPECT_GT(e.line(), 0);
        EXPECT_NE(e.description().find("(line "), std::string::npos);
    }
}

TEST(KubeconfigParse, EntriesAndSections) {
    struct Case {
        const char* name;
        const char* yaml;
        QStringList expected;
    };
    // A section fails as a whole or entry by entry, depending on the fault. An element that is not
    // a mapping, or that has a non-string key, empties its whole section but leaves the others
    // intact. A mapping that lacks a required key, or has it with the wrong type, is dropped
    // alone. Plain 2024, yes and true are not strings in YAML, so of those names only the quoted
    // '2024' survives. A wrong type in an optional field, such as token: 5, does not cost the user
    // its entry.
    const std::vector<Case> cases = {
        {"complete entries",
         "clusters: [{name: c, cluster: {server: 'https://c'}}]\n"
         "contexts: [{name: x, context: {cluster: c, user: u}}]\n"
         "users: [{name: u, user: {}}]\n",
         {QStringLiteral("cluster:c"), QStringLiteral("context:x"), QStringLiteral("user:u")}},
        {"one plain string empties its section only",
         "clusters: [{name: c, cluster: {server: s}}, just-a-string]\n"
         "contexts: [{name: x, context: {cluster: c, user: u}}]\n"
         "users: [{name: u, user: {}}]\n",
         {QStringLiteral("context:x"), QStringLiteral("user:u")}},
        {"a section of another type is empty", "clusters: {name: c}\ncontexts: 5\nusers: [{name: u, user: {}}]\n",
         {QStringLiteral("user:u")}},
        {"an element with a non-string key empties its section",
         "users: [{name: u, user: {}}, {name: v, user: {}, 7: x}]\n", {}},
        {"required keys",
         "clusters:\n"
         "- {name: nos, cluster: {}}\n"
         "- {name: numserver, cluster: {server: 42}}\n"
         "- {cluster: {server: s}}\n"
         "- {name: list, cluster: [server]}\n"
         "- {name: ok, cluster: {server: s}}\n"
         "contexts:\n"
         "- {name: nouser, context: {cluster: c}}\n"
         "- {name: nocluster, context: {user: u}}\n"
         "- {name: 2024, context: {cluster: c, user: u}}\n"
         "- {name: '2024', context: {cluster: c, user: u}}\n"
         "- {name: yes, context: {cluster: c, user: u}}\n"
         "- {name: ctxnull, context: null}\n"
         "users:\n"
         "- {name: nouser}\n"
         "- {name: true, user: {}}\n"
         "- {name: ok, user: {token: 5}}\n",
         {QStringLiteral("cluster:ok"), QStringLiteral("context:2024"), QStringLiteral("user:ok")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(parse(c.yaml)), c.expected);
    }
}

TEST(KubeconfigParse, ClusterFields) {
    const auto config = parse(
        "clusters:\n"
        "- name: a\n  cluster: {server: 'https://A:6443/x', certificate-authority-data: Q0FEQVRB, insecure-skip-tls-verify: true}\n"
        "- name: b\n  cluster: {server: s, insecure-skip-tls-verify: 'true'}\n"
        "- name: c\n  cluster: {server: s, insecure-skip-tls-verify: yes}\n"
        "- name: d\n  cluster: {server: s, certificate-authority-data: ''}\n"
        "current-context: a\n");
    // ASSERT stops the test here if an entry was dropped, since the lines below index up to 3.
    ASSERT_EQ(config.clusters.size(), 4u);
    EXPECT_EQ(config.clusters[0].cluster,
              (Cluster{QStringLiteral("https://A:6443/x"), QByteArray("CADATA"), true}));
    // The quoted 'true' is a string and not a boolean, so certificate checking stays on.
    EXPECT_FALSE(config.clusters[1].cluster.insecureSkipTLSVerify);
    // Plain yes is read as a boolean, as in YAML 1.1, so it sets the flag just as true does.
    EXPECT_TRUE(config.clusters[2].cluster.insecureSkipTLSVerify);
    // Empty data yields a value that is present but empty. A nullopt would fail this comparison.
    EXPECT_EQ(config.clusters[3].cluster.certificateAuthorityPEM, QByteArray());
    EXPECT_EQ(config.currentContext, QStringLiteral("a"));
    // A current-context that is not a string counts as absent and throws nothing.
    EXPECT_EQ(parse("current-context: 12\n").currentContext, std::nullopt);
}

// "-data" keys decode as strict Base64, falling back to the file key; files resolve
// against the kubeconfig's folder or the home folder.
TEST(KubeconfigParse, DataAndFileSources) {
    QTemporaryDir base, home, elsewhere;
    ScopedEnv homeEnv("HOME", home.path().toUtf8());
    // ca.pem exists in two folders with different text, so the bytes that come back tell which
    // folder the path was resolved against.
    writeFile(base.filePath(QStringLiteral("ca.pem")), "CA FROM BASE");
    writeFile(elsewhere.filePath(QStringLiteral("ca.pem")), "CA FROM CWD");
    QDir().mkpath(home.filePath(QStringLiteral("certs")));
    writeFile(home.filePath(QStringLiteral("certs/client.crt")), "CERT FROM HOME");
    writeFile(base.filePath(QStringLiteral("abs.key")), "KEY BY ABSOLUTE PATH");
    const QString savedCwd = QDir::currentPath();
    // The current folder gets its own ca.pem on purpose. If the parser ignored the base folder,
    // the result would be "CA FROM CWD" instead of an unnoticed miss.
    QDir::setCurrent(elsewhere.path());

    struct Case {
        const char* name;
        QByteArray cluster; // the cluster mapping's extra keys
        std::optional<QByteArray> ca;
    };
    // Data that decodes wins over the file; data that does not decode counts as absent, so the
    // file is tried next. A space, a line break or missing padding is enough to spoil it: Q0FEQVQ
    // has 7 characters, not a multiple of 4. In the line break row the doubled backslash reaches
    // YAML as \n, which its double quotes turn into a real line break.
    const std::vector<Case> cases = {
        {"data", "certificate-authority-data: Q0FEQVRB", QByteArray("CADATA")},
        {"data wins over file", "certificate-authority-data: Q0FEQVRB, certificate-authority: ca.pem", QByteArray("CADATA")},
        {"relative file from the kubeconfig folder", "certificate-authority: ca.pem", QByteArray("CA FROM BASE")},
        {"broken Base64 falls back to the file", "certificate-authority-data: 'Q0FE QVRB', certificate-authority: ca.pem",
         QByteArray("CA FROM BASE")},
        {"missing padding is broken", "certificate-authority-data: Q0FEQVQ", std::nullopt},
        {"line breaks are broken", "certificate-authority-data: \"Q0FE\\nQVRB\"", std::nullopt},
        {"data of another type falls back", "certificate-authority-data: 1234, certificate-authority: ca.pem",
         QByteArray("CA FROM BASE")},
        {"unreadable file gives none", "certificate-authority: missing.pem", std::nullopt},
        {"a folder gives none", "certificate-authority: .", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server key is always supplied, because without it the cluster would be dropped and
        // there would be no field to check.
        const QByteArray yaml = "clusters: [{name: c, cluster: {server: s, " + c.cluster + "}}]\n";
        const auto config = KubeconfigParser::parse(yaml, base.path());
        ASSERT_EQ(config.clusters.size(), 1u);
        // A file that cannot be read just leaves the field unset. The cluster itself stays, as the
        // size check above shows.
        EXPECT_EQ(config.clusters[0].cluster.certificateAuthorityPEM, c.ca);
    }
    // One user covers both remaining path forms: "~/" resolves against HOME and not the base
    // folder, and an absolute path is used without either.
    const QByteArray users = "users: [{name: u, user: {client-certificate: ~/certs/client.crt, client-key: " +
                             base.filePath(QStringLiteral("abs.key")).toUtf8() + "}}]\n";
    const auto config = KubeconfigParser::parse(users, base.path());
    EXPECT_EQ(config.users[0].user.clientCertificatePEM, QByteArray("CERT FROM HOME"));
    EXPECT_EQ(config.users[0].user.clientKeyPEM, QByteArray("KEY BY ABSOLUTE PATH"));
    // Without a base folder, relative paths are read from the current folder.
    EXPECT_EQ(parse("clusters: [{name: c, cluster: {server: s, certificate-authority: ca.pem}}]\n")
                  .clusters[0].cluster.certificateAuthorityPEM,
              QByteArray("CA FROM CWD"));
    // load() passes the file's own folder.
    writeFile(base.filePath(QStringLiteral("config")), "clusters: [{name: c, cluster: {server: s, certificate-authority: ca.pem}}]\n");
    EXPECT_EQ(KubeconfigParser::load(base.filePath(QStringLiteral("config"))).clusters[0].cluster.certificateAuthorityPEM,
              QByteArray("CA FROM BASE"));
    QDir::setCurrent(savedCwd);
}

// A relative path that begins with ':' is a name in the kubeconfig's folder like any other,
// never one of the program's compiled-in resources.
TEST(KubeconfigParse, FilePathsWithALeadingColonAreReadFromTheKubeconfigsFolder) {
    QTemporaryDir base;
    // Joined as text: Qt's own joins keep a name beginning with ':' as a resource path.
    const auto in = [&](const char* name) { return base.path() + u'/' + QString::fromUtf8(name); };
    // Two folders are needed: one whose name merely begins with a colon, and one named ":" alone,
    // whose paths begin with ":/" just like Qt resource paths.
    ASSERT_TRUE(QDir().mkpath(in(":certs")));
    ASSERT_TRUE(QDir().mkpath(in(":")));
    writeFile(in(":certs/ca.pem"), "CA");
    writeFile(in(":certs/client.crt"), "CERT");
    writeFile(in(":certs/client.key"), "KEY");
    // The line break at the end must be trimmed, so the expected token is "TOKEN" without it.
    writeFile(in(":certs/token"), "TOKEN\n");
    writeFile(in(":/ca.pem"), "CA IN THE FOLDER NAMED COLON");
    const auto ca = [](const Kubeconfig& c) { return c.clusters.at(0).cluster.certificateAuthorityPEM; };
    const auto cert = [](const Kubeconfig& c) { return c.users.at(0).user.clientCertificatePEM; };
    const auto key = [](const Kubeconfig& c) { return c.users.at(0).user.clientKeyPEM; };
    // The token is a QString while the other fields are bytes. Converting it to UTF-8 lets one
    // table hold all four readers.
    const auto token = [](const Kubeconfig& c) {
        const auto t = c.users.at(0).user.token;
        return t ? std::optional<QByteArray>(t->toUtf8()) : std::nullopt;
    };
    // Each row pairs an entry with the reader for the field it should fill, so one loop serves
    // both cluster and user keys.
    const struct {
        const char* entry; // the key and its path, in a cluster or user mapping
        std::function<std::optional<QByteArray>(const Kubeconfig&)> read;
        QByteArray expected;
    } cases[] = {
        {"certificate-authority: ':certs/ca.pem'", ca, "CA"},
        {"client-certificate: ':certs/client.crt'", cert, "CERT"},
        {"client-key: ':certs/client.key'", key, "KEY"},
        {"tokenFile: ':certs/token'", token, "TOKEN"},
        {"certificate-authority: ':/ca.pem'", ca, "CA IN THE FOLDER NAMED COLON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // The entry is put into both the cluster and the user mapping, so the loop need not know
        // where it belongs. This works because a key foreign to a mapping is ignored; the size
        // checks below confirm that both entries survive.
        const QByteArray yaml = "clusters: [{name: c, cluster: {server: s, " + QByteArray(c.entry) +
                                "}}]\nusers: [{name: u, user: {" + c.entry + "}}]\n";
        const auto config = KubeconfigParser::parse(yaml, base.path());
        ASSERT_EQ(config.clusters.size(), 1u);
        ASSERT_EQ(config.users.size(), 1u);
        EXPECT_EQ(c.read(config), std::optional<QByteArray>(c.expected));
    }
}

TEST(KubeconfigParse, Tokens) {
    QTemporaryDir base;
    // The two line breaks at the end show that trimming removes more than a single one.
    writeFile(base.filePath(QStringLiteral("word")), "s3cret\n\n");
    writeFile(base.filePath(QStringLiteral("blank")), " \t\n \n");
    writeFile(base.filePath(QStringLiteral("latin1")), "caf\xe9");
    struct Case {
        const char* name;
        QByteArray user;
        std::optional<QString> token;
    };
    // A string token settles the matter even when empty, and then tokenFile has no effect. A
    // number counts as no token, so 12345 gives way to the file. QString() in the expected column
    // means a token that is present but empty, whereas nullopt means none. A file holding only
    // whitespace gives the former; one that is missing or not UTF-8 gives the latter.
    const std::vector<Case> cases = {
        {"token wins, the file is not read", "token: abc, tokenFile: missing", QStringLiteral("abc")},
        {"empty token is kept", "token: '', tokenFile: word", QString()},
        {"numeric token falls back to the file", "token: 12345, tokenFile: word", QStringLiteral("s3cret")},
        {"numeric token without a file", "token: 12345", std::nullopt},
        {"file trimmed", "tokenFile: word", QStringLiteral("s3cret")},
        {"whitespace-only file gives the empty token", "tokenFile: blank", QString()},
        {"unreadable file", "tokenFile: missing", std::nullopt},
        {"file that is not UTF-8", "tokenFile: latin1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = KubeconfigParser::parse("users: [{name: u, user: {" + c.user + "}}]\n", base.path());
        ASSERT_EQ(config.users.size(), 1u);
        EXPECT_EQ(config.users[0].user.token, c.token);
    }
}

TEST(KubeconfigParse, ExecBlocks) {
    struct Case {
        const char* name;
        const char* exec;
        std::optional<ExecConfig> expected;
    };
    // Expected for each block whose apiVersion is missing or not a string.
    const QString v1beta1 = ExecConfig::kDefaultApiVersion;
    const auto s = [](const char* t) { return QString::fromUtf8(t); };
    // Arguments are kept or dropped as a whole: [a, 5, b] gives none, because a list with a gap
    // would run a different command. Variables are more lenient: one without a string name and
    // value is skipped by itself, so C=ok survives next to three faulty ones. An element that is
    // no mapping at all, such as B=b, still drops the full list. Of two variables named A only the
    // later value, two, remains. Only a missing command removes the exec block from a user whose
    // exec is a mapping.
    const std::vector<Case> cases = {
        {"full",
         "{command: aws, args: [eks, get-token, '--cluster-name', prod], apiVersion: client.authentication.k8s.io/v1,"
         " env: [{name: AWS_PROFILE, value: prod}, {name: X, value: '1'}]}",
         ExecConfig{s("aws"), {s("eks"), s("get-token"), s("--cluster-name"), s("prod")},
                    {{s("AWS_PROFILE"), s("prod")}, {s("X"), s("1")}}, s("client.authentication.k8s.io/v1")}},
        {"no apiVersion takes the default", "{command: gke-gcloud-auth-plugin}", ExecConfig{s("gke-gcloud-auth-plugin"), {}, {}, v1beta1}},
        {"a number among the arguments drops them all", "{command: c, args: [a, 5, b]}", ExecConfig{s("c"), {}, {}, v1beta1}},
        {"arguments of another type", "{command: c, args: a}", ExecConfig{s("c"), {}, {}, v1beta1}},
        {"later variable of the same name wins", "{command: c, env: [{name: A, value: one}, {name: A, value: two}]}",
         ExecConfig{s("c"), {}, {{s("A"), s("two")}}, v1beta1}},
        {"incomplete variables are skipped",
         "{command: c, env: [{name: A}, {value: x}, {name: B, value: 2}, {name: C, value: ok}]}",
         ExecConfig{s("c"), {}, {{s("C"), s("ok")}}, v1beta1}},
        {"one element that is no mapping drops every variable", "{command: c, env: [{name: A, value: a}, B=b]}",
         ExecConfig{s("c"), {}, {}, v1beta1}},
        {"apiVersion of another type", "{command: c, apiVersion: 1}", ExecConfig{s("c"), {}, {}, v1beta1}},
        {"no command: no exec", "{args: [a]}", std::nullopt},
        {"exec that is no mapping", "[command]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The joined string lives until the end of this statement, which is long enough because
        // the helper copies the text into a QByteArray.
        const auto config = parse(("users: [{name: u, user: {exec: " + std::string(c.exec) + "}}]\n").c_str());
        ASSERT_EQ(config.users.size(), 1u);
        EXPECT_EQ(config.users[0].user.exec, c.expected);
    }
}

// As kubectl takes a plugin command: a relative path from the kubeconfig's folder, cleaned,
// with no "~" expansion; a bare name is left to the search path, an absolute path as it is.
TEST(KubeconfigParse, APluginCommandThatNamesARelativePathIsTakenFromTheBaseFolder) {
    struct Case {
        const char* command;
        // The resolved path, or nullopt where the command is to be used as written.
        std::optional<QString> path;
    };
    // Paths are joined and cleaned as text, so /k/conf need not exist: "../tools/./plugin" becomes
    // /k/conf/../tools/./plugin and then /k/tools/plugin. Here "~" is a plain folder name, unlike
    // in the certificate paths, where it means the home folder.
    const std::vector<Case> cases = {
        {"bin/plugin", QStringLiteral("/k/conf/bin/plugin")},
        {"./plugin", QStringLiteral("/k/conf/plugin")},
        {"../tools/./plugin", QStringLiteral("/k/tools/plugin")},
        {"~/bin/plugin", QStringLiteral("/k/conf/~/bin/plugin")},
        {":x/plugin", QStringLiteral("/k/conf/:x/plugin")},
        {"/opt/bin/plugin", std::nullopt},
        {"gke-gcloud-auth-plugin", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto config = KubeconfigParser::parse(
            QByteArray("users: [{name: u, user: {exec: {command: '") + c.command + "'}}}]\n", QStringLiteral("/k/conf"));
        ASSERT_EQ(config.users.size(), 1u);
        // The exec block must be present before the next lines dereference it.
        ASSERT_TRUE(config.users[0].user.exec);
        // The command keeps its original text even when a path was resolved; the result goes into
        // commandPath alone.
        EXPECT_EQ(config.users[0].user.exec->command, QString::fromUtf8(c.command));
        EXPECT_EQ(config.users[0].user.exec->commandPath, c.path);
    }
}

TEST(KubeconfigParse, ContextNamespaces) {
    // The namespace is optional, so all four contexts must survive whatever its value is.
    const auto config = parse(
        "contexts:\n"
        "- {name: a, context: {cluster: c, user: u, namespace: team}}\n"
        "- {name: b, context: {cluster: c, user: u, namespace: ''}}\n"
        "- {name: c, context: {cluster: c, user: u, namespace: 7}}\n"
        "- {name: d, context: {cluster: c, user: u}}\n");
    ASSERT_EQ(config.contexts.size(), 4u);
    EXPECT_EQ(config.contexts[0].context.namespace_, QStringLiteral("team"));
    // An empty namespace stays present but empty, which a caller can tell apart from a missing
    // one.
    EXPECT_EQ(config.contexts[1].context.namespace_, QString());
    // The number 7 is not a string, so it is treated like the missing key in the last context.
    EXPECT_EQ(config.contexts[2].context.namespace_, std::nullopt);
    EXPECT_EQ(config.contexts[3].context.namespace_, std::nullopt);
}
