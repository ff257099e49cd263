// AIAction: the one step an AI tool asks to take (write a file, run a command, or hand over
// the finished manifest), the parser that finds it in the tool's free reply text, and the
// rule for the commands that may run without asking the user.
//
// Plain values; nothing here reads or writes anything. Every field is text as the tool gave
// it: a path is meant relative to the project folder but is not checked here.
//
//   if (std::optional<AIAction> action = AIActionParser::parse(reply)) {
//       if (action->isSafeToAutoApprove()) run(action->command());
//   }
#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace tolvik {

class AIAction {
public:
    enum class Kind { editFile, runCommand, done };

    // Write the whole file at `path` with `content`; `reason` is one sentence for the user.
    [[nodiscard]] static AIAction editFile(QString path, QString content, QString reason);
    // Run `command` through the shell in the project folder.
    [[nodiscard]] static AIAction runCommand(QString command, QString reason);
    // The finished manifest: one or more YAML documents.
    [[nodiscard]] static AIAction done(QString yaml);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // Each accessor is empty for the kinds that do not carry its field.
    [[nodiscard]] const QString& path() const { return m_path; }       // editFile
    [[nodiscard]] const QString& content() const { return m_content; } // editFile
    [[nodiscard]] const QString& command() const { return m_command; } // runCommand
    [[nodiscard]] const QString& reason() const { return m_reason; }   // editFile, runCommand
    [[nodiscard]] const QString& yaml() const { return m_yaml; }       // done

    // Names the action among the others of a conversation: "edit:" + path, "run:" + command,
    // or "done".
    [[nodiscard]] QString id() const;

    // True only for a command that is a plain invocation of a read-only command word (cat,
    // ls, pwd, cd, echo, grep, head, tail, wc, file, stat, tree, which, type, printenv) and
    // holds none of > | ; & ` $ line feed, carriage return. Its arguments are not judged.
    [[nodiscard]] bool isSafeToAutoApprove() const;
    // The read-only command words above.
    [[nodiscard]] static const QSet<QString>& readOnlyCommandWords();

    // Same kind and every field equal, character for character.
    friend bool operator==(const AIAction&, const AIAction&) = default;

private:
    AIAction() = default; // only through the three factories

    Kind m_kind = Kind::done;
    QString m_path;
    QString m_content;
    QString m_command;
    QString m_reason;
    QString m_yaml;
};

class AIActionParser {
public:
    AIActionParser() = delete; // a namespace of one function

    // The action of the first balanced JSON object in `reply` (prose or a code fence around
    // it is ignored), or none when the reply holds no such object or that object is not a
    // valid action. The object is read as strict JSON (StrictJson.h). A later object is
    // never tried. A command or a path holding a NUL character makes no valid action: the
    // shell and the file system would get it cut at the NUL.
    [[nodiscard]] static std::optional<AIAction> parse(const QString& reply);
};

} // namespace tolvik
