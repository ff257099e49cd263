// UnaskedCommand: whether a read-only command of the AI assistant keeps to what it may do
// without the user's approval: every option of it only changes what is shown, and every
// path it can reach lies inside the project folder.
//
// The command text is read as the shell will read it: words split at spaces and tabs,
// quotes and backslashes removed, a leading "~" or "~/" taken as the home folder, "*" and
// "?" patterns expanded against the disk. Whatever this reading does not model (braces,
// brackets, "#", "!", "^", "=" at a word's start, "~" inside a word, "~user", "**", an
// unfinished quote, a control character) makes the command ask. So does any option not on
// its command word's short list, a long option, and the command word printenv (the
// environment carries tokens).
//
// A path is inside only when it lies in the folder both as written ("." and ".." taken as
// text) and on the disk (links followed, ".." after a link taken from its target, as the
// kernel does). For a pattern, its fixed directory and every name it matches must be
// inside, and no match may begin with "-" (it would be read as an option).
//
// Reads the file system (links, listings for patterns): call it off the interface thread.
//
//   staysInFolder("grep -n image k8s/*.yaml", "/home/me/app");   // true
//   staysInFolder("tree -o /home/me/.bashrc", "/home/me/app");   // false
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tolvik {

// True when `command` (one of the read-only command words with its arguments) may run in
// `folder` without asking. False for anything else, and when the folder cannot be resolved.
[[nodiscard]] bool staysInFolder(const QString& command, const QString& folder);

namespace detail {

// One word of a command line as the shell passes it on, with the characters that came
// from quotes or after a backslash marked: those are never pattern characters.
struct ShellWord {
    QString text;
    QList<bool> quoted; // one per character of text
    friend bool operator==(const ShellWord&, const ShellWord&) = default;
};

// The words of `command`, or none when it holds something this reading does not model.
[[nodiscard]] std::optional<QList<ShellWord>> shellWords(const QString& command);

// The options a command word may take unasked; none for a word that always asks.
struct OptionRules {
    QString flags;      // single letters without a value
    QString counted;    // single letters with a count ("-n 5", "-n5", "-n -5", "-n +5")
    bool digitCount;    // "-20" alone is a count (head, tail)
    bool doubleDash;    // "--" ends the options
    enum class Operands { paths, patternThenPaths, text } operands;
};
[[nodiscard]] const OptionRules* optionRules(const QString& commandWord);

} // namespace detail

} // namespace tolvik
