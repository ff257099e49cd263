/*
 * Reads a kubeconfig from disk or from text and builds the plain Kubeconfig value. load() picks
 * the path, reads and checks the bytes, then hands them to parse() with the file's folder, against
 * which relative paths inside the file are resolved. parse() walks the three sections and gives
 * each element to its own reader, which returns nothing when a required field is missing. Only an
 * unreadable file or a top level that is no mapping raises this code's own errors; lesser defects
 * drop an entry or leave a field unset.
 */
#include "kube/auth/KubeconfigParser.h"

#include "kube/auth/StrictBase64.h"
#include "infra/StrictUtf8.h"
#include "kube/core/yaml/Yaml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvik {

using yaml::Node;

namespace {

// A mapping whose every key is a String.
bool isStringMapping(const Node* node) {
    // Accepts null, so callers can pass the result of find() directly and treat a missing key like
    // a wrong type.
    if (!node || node->kind != Node::Kind::Mapping) return false;
    for (const auto& entry : node->entries) {
        if (entry.first.kind != Node::Kind::String) return false;
    }
    return true;
}

// A value of another kind counts as absent and is not converted: a YAML boolean under "token"
// gives no token.
std::optional<QString> stringValue(const Node& mapping, std::string_view key) {
    const Node* v = mapping.find(key);
    if (!v || v->kind != Node::Kind::String) return std::nullopt;
    return QString::fromStdString(v->text);
}

// A section's elements: every element must be a String-keyed mapping, else none count.
std::vector<const Node*> sectionEntries(const Node& root, std::string_view key) {
    // The returned pointers refer to nodes inside root, which must outlive them. One malformed
    // element empties the whole section, while a well-formed mapping that lacks a field is later
    // dropped alone by its reader.
    const Node* section = root.find(key);
    if (!section || section->kind != Node::Kind::Sequence) return {};
    std::vector<const Node*> out;
    out.reserve(section->items.size());
    for (const Node& item : section->items) {
        if (!isStringMapping(&item)) return {};
        out.push_back(&item);
    }
    return out;
}

// Only the current user's home is expanded: "~/certs/ca.pem" keeps "/certs/ca.pem" after the home
// folder, while "~bob/ca.pem" stays as written and is then treated as relative.
QString expandHome(const QString& path) {
    if (path == QLatin1String("~")) return KubeconfigParser::homeDirectory();
    if (path.startsWith(QLatin1String("~/"))) return KubeconfigParser::homeDirectory() + path.mid(1);
    return path;
}

// Reads the files an entry names (nothing when one cannot be read), and places the plugin
// command paths it names.
class FileReader {
public:
    explicit FileReader(const std::optional<QString>& baseDirectory)
        : m_base(baseDirectory ? QDir(*baseDirectory) : QDir::current()) {}

    std::optional<QByteArray> read(const QString& written) const {
        // Expansion comes before the test for a leading slash; otherwise "~/ca.pem" would be
        // placed under the base folder.
        QString path = expandHome(written);
        if (!path.startsWith(QLatin1Char('/'))) path = placed(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        QByteArray bytes = file.readAll();
        // readAll() returns what it got before a failure, so the error state is checked to keep a
        // truncated certificate or token from being used. An empty file still gives an empty
        // value, not none.
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return bytes;
    }

    // A plugin command that names a relative path, taken from the base folder as kubectl
    // takes it (no "~" expansion, the path cleaned); none for a bare name or an absolute path.
    std::optional<QString> commandPath(const QString& command) const {
        // With the base "/home/u/.kube", "bin/plugin" gives "/home/u/.kube/bin/plugin" and
        // "../plugin" gives "/home/u/plugin"; plain "plugin" gives none and is left to the search
        // path.
        if (!command.contains(QLatin1Char('/')) || command.startsWith(QLatin1Char('/'))) return std::nullopt;
        return placed(command);
    }

private:
    // A relative path of the kubeconfig's, in the base folder, cleaned. Joined as text:
    // QDir::filePath() keeps a name with a leading ':' as a Qt resource path, where here it
    // is an ordinary relative path.
    QString placed(const QString& relative) const {
        return QDir::cleanPath(m_base.absolutePath() + QLatin1Char('/') + relative);
    }

    QDir m_base;
};


// The Base64 "-data" key, else the bytes of the file key.
std::optional<QByteArray> dataOrFile(const Node& mapping, std::string_view dataKey, std::string_view fileKey,
                                     const FileReader& files) {
    // Inline data that fails to decode does not end the search: the file key is still tried, and
    // the field stays unset only when that fails too.
    if (auto data = stringValue(mapping, dataKey)) {
        if (auto decoded = decodeStrictBase64(data->toUtf8())) return decoded;
    }
    if (auto file = stringValue(mapping, fileKey)) return files.read(*file);
    return std::nullopt;
}

std::optional<NamedCluster> readCluster(const Node& entry, const FileReader& files) {
    auto name = stringValue(entry, "name");
    const Node* body = entry.find("cluster");
    if (!name || !isStringMapping(body)) return std::nullopt;
    auto server = stringValue(*body, "server");
    if (!server) return std::nullopt;
    Cluster cluster;
    cluster.server = *server;
    cluster.certificateAuthorityPEM = dataOrFile(*body, "certificate-authority-data", "certificate-authority", files);
    const Node* insecure = body->find("insecure-skip-tls-verify");
    // Only a YAML boolean true turns verification off; a quoted "true" is a String and leaves it
    // on.
    cluster.insecureSkipTLSVerify = insecure && insecure->kind == Node::Kind::Bool && insecure->boolean;
    return NamedCluster{*name, std::move(cluster)};
}

std::optional<ExecConfig> readExec(const Node& exec, const FileReader& files) {
    auto command = stringValue(exec, "command");
    if (!command) return std::nullopt;
    ExecConfig config;
    config.command = *command;
    config.commandPath = files.commandPath(*command);
    if (const Node* args = exec.find("args"); args && args->kind == Node::Kind::Sequence) {
        QStringList list;
        // Arguments are positional, so they are taken all or not at all: one non-string item
        // leaves args empty rather than running the plugin with a shifted list.
        bool allStrings = true;
        for (const Node& a : args->items) {
            if (a.kind != Node::Kind::String) {
                allStrings = false;
                break;
            }
            list << QString::fromStdString(a.text);
        }
        if (allStrings) config.args = std::move(list);
    }
    if (const Node* env = exec.find("env"); env && env->kind == Node::Kind::Sequence) {
        std::map<QString, QString> vars;
        bool allMappings = true;
        for (const Node& e : env->items) {
            // An element that is no string-keyed mapping discards the whole environment, whereas
            // one lacking a string name or value is merely skipped.
            if (!isStringMapping(&e)) {
                allMappings = false;
                break;
            }
            auto name = stringValue(e, "name");
            auto value = stringValue(e, "value");
            if (name && value) vars[*name] = *value; // a later entry of the same name wins
        }
        if (allMappings) config.env = std::move(vars);
    }
    if (auto apiVersion = stringValue(exec, "apiVersion")) config.apiVersion = *apiVersion;
    return config;
}

std::optional<NamedUser> readUser(const Node& entry, const FileReader& files) {
    auto name = stringValue(entry, "name");
    const Node* body = entry.find("user");
    if (!name || !isStringMapping(body)) return std::nullopt;
    User user;
    user.clientCertificatePEM = dataOrFile(*body, "client-certificate-data", "client-certificate", files);
    user.clientKeyPEM = dataOrFile(*body, "client-key-data", "client-key", files);
    // Presence decides, not content: an empty "token" still keeps "tokenFile" from being read.
    if (auto token = stringValue(*body, "token")) {
        user.token = token;
    } else if (auto tokenFile = stringValue(*body, "tokenFile")) {
        if (auto bytes = files.read(*tokenFile)) {
            // Trimming removes the newline that token files often end with, which would otherwise
            // become part of the token. The file is read once, here; a later change to it is seen
            // only after another parse.
            if (auto text = decodeStrictUtf8(*bytes)) user.token = text->trimmed();
        }
    }
    // An exec mapping without a command makes readExec return nothing, so the user is kept but has
    // no plugin.
    if (const Node* exec = body->find("exec"); isStringMapping(exec)) user.exec = readExec(*exec, files);
    return NamedUser{*name, std::move(user)};
}

std::optional<NamedContext> readContext(const Node& entry) {
    auto name = stringValue(entry, "name");
    const Node* body = entry.find("context");
    if (!name || !isStringMapping(body)) return std::nullopt;
    auto cluster = stringValue(*body, "cluster");
    auto user = stringValue(*body, "user");
    if (!cluster || !user) return std::nullopt;
    // The cluster and user names are not checked against the other sections here; a dangling one
    // shows up when Kubeconfig::resolve() returns none.
    return NamedContext{*name, Context{*cluster, *user, stringValue(*body, "namespace")}};
}

} // namespace

KubeconfigParser::ParseError::ParseError() : TolvikError("kubeconfig is not a YAML mapping.") {}

KubeconfigParser::ParseError KubeconfigParser::ParseError::notYAMLMapping() { return ParseError(); }

KubeconfigParser::FileError::FileError(const QString& path, const QString& reason)
    : TolvikError("Could not read the kubeconfig '" + path.toStdString() + "': " + reason.toStdString()) {}

QString KubeconfigParser::homeDirectory() { return QDir::homePath(); }

QString KubeconfigParser::defaultKubeconfigPath() {
    const QString variable = qEnvironmentVariable("KUBECONFIG");
    // Only the first non-empty piece is used and the lists are not merged: ":/a/config:/b/config"
    // gives "/a/config". A relative piece is taken from the current directory.
    const QStringList pieces = variable.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) return QDir::current().absoluteFilePath(expandHome(pieces.first()));
    return homeDirectory() + QLatin1String("/.kube/config");
}

Kubeconfig KubeconfigParser::load(const std::optional<QString>& path) {
    const QString file = path ? QDir::current().absoluteFilePath(*path) : defaultKubeconfigPath();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw FileError(file, f.errorString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw FileError(file, f.errorString());
    // The decoded text is thrown away and only the check matters: QString::fromStdString would
    // silently put replacement characters in place of bad bytes. A direct call to parse() skips
    // this test.
    if (!decodeStrictUtf8(bytes)) throw FileError(file, QStringLiteral("The file is not valid UTF-8 text."));
    return parse(bytes, QFileInfo(file).absolutePath());
}

Kubeconfig KubeconfigParser::parse(const QByteArray& text, const std::optional<QString>& baseDirectory) {
    const std::optional<Node> root = yaml::loadOne(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    // This must precede the section reads, which dereference root.
    if (!root || !isStringMapping(&*root)) throw ParseError::notYAMLMapping();

    // One reader serves all entries, so they share the same base folder; without a baseDirectory
    // that is the current directory at this moment.
    const FileReader files(baseDirectory);
    Kubeconfig config;
    for (const Node* e : sectionEntries(*root, "clusters")) {
        if (auto c = readCluster(*e, files)) config.clusters.push_back(std::move(*c));
    }
    for (const Node* e : sectionEntries(*root, "contexts")) {
        if (auto c = readContext(*e)) config.contexts.push_back(std::move(*c));
    }
    for (const Node* e : sectionEntries(*root, "users")) {
        if (auto u = readUser(*e, files)) config.users.push_back(std::move(*u));
    }
    config.currentContext = stringValue(*root, "current-context");
    return config;
}

} // namespace tolvik
