// KubeconfigParser: finds the user's kubeconfig and reads it into a Kubeconfig.
//
// Only the first non-empty path of KUBECONFIG is read (files are never merged), else
// ~/.kube/config. One YAML document is loaded and the kubectl keys the app uses are picked
// out; an entry lacking a required key is dropped silently, a broken section counts as
// empty, and files named by entries (certificate authority, client certificate and key,
// token file) are read once, relative to the kubeconfig's folder; a plugin command that
// names a relative path ("bin/plugin") is taken from that folder too. Stateless: every load
// reads everything again.
//
//   try {
//       Kubeconfig config = KubeconfigParser::load();
//   } catch (const TolvikError& e) { showLoadError(e.description()); }
#pragma once

#include "base/TolvikError.h"
#include "kube/auth/Kubeconfig.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvik {

class KubeconfigParser {
public:
    KubeconfigParser() = delete; // a namespace of static functions

    // "kubeconfig is not a YAML mapping."
    class ParseError : public TolvikError {
    public:
        enum class Kind { NotYAMLMapping };
        [[nodiscard]] static ParseError notYAMLMapping();
        [[nodiscard]] Kind kind() const { return Kind::NotYAMLMapping; }

    private:
        ParseError();
    };

    // The kubeconfig file could not be read: missing, unreadable or not UTF-8.
    class FileError : public TolvikError {
    public:
        FileError(const QString& path, const QString& reason);
    };

    // Where the kubeconfig lives: the first non-empty piece of KUBECONFIG (a leading "~"
    // or "~/" replaced by the home folder), else the home folder's ".kube/config". The
    // path is absolute (a relative piece is taken against the current folder).
    [[nodiscard]] static QString defaultKubeconfigPath();

    // Reads and parses the file at `path`, or at defaultKubeconfigPath() when none is
    // given. Throws FileError, the YAML layer's yaml::YamlError, or ParseError.
    [[nodiscard]] static Kubeconfig load(const std::optional<QString>& path = std::nullopt);

    // Parses kubeconfig text. Relative file paths inside it, and plugin commands that name
    // a relative path, resolve against `baseDirectory`, or the current folder when there is
    // none.
    [[nodiscard]] static Kubeconfig parse(const QByteArray& text,
                                          const std::optional<QString>& baseDirectory = std::nullopt);

    // The home folder used for "~" (HOME, as kubectl uses it).
    [[nodiscard]] static QString homeDirectory();
};

} // namespace tolvik
