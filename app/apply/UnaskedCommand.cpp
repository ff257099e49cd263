#include "app/apply/UnaskedCommand.h"

#include "app/apply/ProjectFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <memory>
#include <utility>

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

namespace tolvik {

using detail::OptionRules;
using detail::ShellWord;

namespace {

// Beyond this many names matched by one word's patterns the command asks.
constexpr qsizetype matchLimit = 10'000;

bool isControl(QChar c) { return (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F; }

// Unquoted, these start something the reading does not model: brace expansion, bracket
// patterns, comments, history, extended patterns, substitutions, redirections, lists.
bool isUnmodelled(QChar c) {
    switch (c.unicode()) {
    case u'{': case u'}': case u'[': case u']': case u'#': case u'!': case u'^':
    case u'(': case u')': case u'<': case u'>': case u'|': case u';': case u'&': case u'$': case u'`':
        return true;
    default: return false;
    }
}

bool isPattern(const ShellWord& word) {
    for (qsizetype i = 0; i < word.text.size(); ++i) {
        if (!word.quoted[i] && (word.text[i] == QLatin1Char('*') || word.text[i] == QLatin1Char('?'))) return true;
    }
    return false;
}

// A count as the commands take it: digits with an optional sign.
bool isCount(const QString& value) {
    qsizetype i = value.startsWith(QLatin1Char('+')) || value.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (i == value.size()) return false;
    for (; i < value.size(); ++i) {
        if (!value[i].isDigit() || value[i].unicode() > 0x7F) return false;
    }
    return true;
}

// Where the shell takes "~": HOME, else the password database's entry (read re-entrantly:
// this runs off the interface thread).
QString homeFolder() {
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        passwd entry{};
        passwd* found = nullptr;
        QByteArray buffer(16384, Qt::Uninitialized);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), size_t(buffer.size()), &found) == 0 && found && found->pw_dir)
            home = QFile::decodeName(found->pw_dir);
    }
    return home;
}

// `*` and `?` against a name. Matches at least every name the shell could match with the
// pattern: letters are compared case-folded (shells may be told to ignore case), `?` is
// taken as `*` (in a byte locale it matches one byte of a longer character), and a leading
// "." needs no "." in the pattern (shells may be told to match hidden names).
bool mayMatch(const ShellWord& pattern, const QString& name) {
    const auto wild = [&](qsizetype i) {
        return !pattern.quoted[i] && (pattern.text[i] == QLatin1Char('*') || pattern.text[i] == QLatin1Char('?'));
    };
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        if (p < pattern.text.size() && wild(p)) {
            starP = p++;
            starN = n;
        } else if (p < pattern.text.size() && pattern.text[p].toCaseFolded() == name[n].toCaseFolded()) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.text.size() && wild(p)) ++p;
    return p == pattern.text.size();
}

// The names in a folder, "." and ".." included; none when a name does not survive decoding
// (a pattern could match it, and its decoded form would name another file).
std::optional<QStringList> folderEntries(const QString& path) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (dir == nullptr) return names; // not a folder, or not readable: nothing to match
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw) return std::nullopt;
        names.append(std::move(name));
    }
    return names;
}

// The project folder as the checks see it.
class Folder {
public:
    static std::optional<Folder> of(const QString& folder) {
        Folder f;
        f.m_written = detail::standardizedPath(QFileInfo(folder).absoluteFilePath());
        const auto real = detail::physicalPath(f.m_written);
        if (!real || !QFileInfo(*real).isDir()) return std::nullopt;
        f.m_real = *real;
        return f;
    }

    // Where the command finds a relative path: the folder on the disk.
    [[nodiscard]] QString onDisk(const QString& path) const {
        if (path.startsWith(QLatin1Char('/'))) return path;
        return path.isEmpty() ? m_real : m_real + QLatin1Char('/') + path;
    }

    // `path` (absolute, or relative to the folder) lies inside as written and on the disk.
    [[nodiscard]] bool contains(const QString& path) const {
        const bool absolute = path.startsWith(QLatin1Char('/'));
        const QString written = detail::standardizedPath(absolute ? path : m_written + QLatin1Char('/') + path);
        if (!detail::isInsideFolder(written, m_written) && !detail::isInsideFolder(written, m_real)) return false;
        const auto real = detail::physicalPath(onDisk(path));
        return real && detail::isInsideFolder(*real, m_real);
    }

private:
    Folder() = default;
    QString m_written; // standardised as written
    QString m_real;    // canonical
};

// Every name the shell could make of a pattern word is inside the folder and reads as no
// option; so is the pattern's fixed directory.
bool patternStaysInside(const ShellWord& word, const Folder& folder) {
    QList<ShellWord> segments{ShellWord{}};
    for (qsizetype i = 0; i < word.text.size(); ++i) {
        if (word.text[i] == QLatin1Char('/')) {
            segments.append(ShellWord{});
        } else {
            segments.last().text += word.text[i];
            segments.last().quoted.append(word.quoted[i]);
        }
    }
    const bool absolute = word.text.startsWith(QLatin1Char('/'));
    const auto textOf = [absolute](const QStringList& names) {
        const QString text = names.join(QLatin1Char('/'));
        return absolute && text.isEmpty() ? QStringLiteral("/") : text;
    };

    QList<QStringList> candidates{QStringList()};
    bool fixedChecked = false;
    for (const ShellWord& segment : segments) {
        if (!isPattern(segment)) {
            for (QStringList& names : candidates) names.append(segment.text);
            continue;
        }
        // "**" descends through folders (and "***" through links): not modelled.
        if (segment.text.contains(QLatin1String("**"))) return false;
        if (!fixedChecked) {
            fixedChecked = true;
            if (!folder.contains(textOf(candidates.first()))) return false;
        }
        const bool dotted = segment.text.startsWith(QLatin1Char('.'));
        QList<QStringList> matched;
        for (const QStringList& names : candidates) {
            const auto entries = folderEntries(folder.onDisk(textOf(names)));
            if (!entries) return false;
            for (const QString& entry : *entries) {
                const bool dots = entry == QLatin1String(".") || entry == QLatin1String("..");
                if ((dots && !dotted) || !mayMatch(segment, entry)) continue;
                if (matched.size() == matchLimit) return false;
                QStringList next = names;
                next.append(entry);
                // Checked before it is listed in turn: nothing outside is ever listed.
                if (!folder.contains(textOf(next))) return false;
                matched.append(std::move(next));
            }
        }
        candidates = std::move(matched);
    }
    for (const QStringList& names : candidates) {
        const QString text = textOf(names);
        if (text.startsWith(QLatin1Char('-')) || !folder.contains(text)) return false;
    }
    return true;
}

// An operand: a path must be inside the folder; a pattern, wherever it stands, must keep
// inside it, since the shell expands it from the disk; plain text is only shown.
bool operandStaysInside(ShellWord word, bool isPath, const Folder& folder) {
    if (word.text.startsWith(QLatin1Char('~')) && !word.quoted.first()) {
        // The reading lets only "~" and "~/..." through.
        const QString home = homeFolder();
        if (home.isEmpty()) return false;
        word.text = home + word.text.mid(1);
        word.quoted = QList<bool>(home.size(), true) + word.quoted.mid(1);
    }
    if (isPattern(word)) return patternStaysInside(word, folder);
    return !isPath || folder.contains(word.text);
}

} // namespace

std::optional<QList<ShellWord>> detail::shellWords(const QString& command) {
    for (const QChar c : command) {
        if (isControl(c)) return std::nullopt;
    }
    QList<ShellWord> words;
    ShellWord word;
    bool inWord = false;
    const auto add = [&](QChar c, bool quoted) {
        word.text += c;
        word.quoted.append(quoted);
        inWord = true;
    };
    const qsizetype size = command.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = command[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) words.append(std::exchange(word, ShellWord{}));
            inWord = false;
        } else if (c == QLatin1Char('\\')) {
            if (++i == size) return std::nullopt;
            add(command[i], true);
        } else if (c == QLatin1Char('\'')) {
            const qsizetype close = command.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0) return std::nullopt;
            inWord = true;
            for (++i; i < close; ++i) add(command[i], true);
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            for (++i;; ++i) {
                if (i == size) return std::nullopt;
                const QChar q = command[i];
                if (q == QLatin1Char('"')) break;
                if (q == QLatin1Char('$') || q == QLatin1Char('`')) return std::nullopt;
                // Inside double quotes a backslash escapes only these; elsewhere it stays.
                if (q == QLatin1Char('\\') && i + 1 < size && QStringView(u"\"\\$`").contains(command[i + 1])) ++i;
                add(command[i], true);
            }
        } else if (isUnmodelled(c)) {
            return std::nullopt;
        } else if (c == QLatin1Char('=') && !inWord) {
            return std::nullopt; // zsh: "=name" is the path of the command name
        } else if (c == QLatin1Char('~')) {
            // Only "~" alone or before "/" (the home folder); "~user", "~+", "a=~" and the
            // like expand to other places.
            const bool home = !inWord && (i + 1 == size || QStringView(u" \t/").contains(command[i + 1]));
            if (!home) return std::nullopt;
            add(c, false);
        } else {
            add(c, false);
        }
    }
    if (inWord) words.append(std::move(word));
    return words;
}

const OptionRules* detail::optionRules(const QString& commandWord) {
    using Operands = OptionRules::Operands;
    // Options that only change what is shown. printenv has none: it always asks, since the
    // environment carries tokens.
    static const QHash<QString, OptionRules> rules{
        {QStringLiteral("cat"), {QStringLiteral("n"), {}, false, true, Operands::paths}},
        {QStringLiteral("ls"), {QStringLiteral("laAh1tSdr"), {}, false, true, Operands::paths}},
        {QStringLiteral("pwd"), {QStringLiteral("LP"), {}, false, true, Operands::text}},
        {QStringLiteral("cd"), {{}, {}, false, true, Operands::paths}},
        {QStringLiteral("echo"), {QStringLiteral("neE"), {}, false, false, Operands::text}},
        {QStringLiteral("grep"), {QStringLiteral("nilcvwEFHhr"), QStringLiteral("ABC"), false, true, Operands::patternThenPaths}},
        {QStringLiteral("head"), {{}, QStringLiteral("nc"), true, true, Operands::paths}},
        {QStringLiteral("tail"), {{}, QStringLiteral("nc"), true, true, Operands::paths}},
        {QStringLiteral("wc"), {QStringLiteral("lwcm"), {}, false, true, Operands::paths}},
        {QStringLiteral("file"), {QStringLiteral("biL"), {}, false, true, Operands::paths}},
        {QStringLiteral("stat"), {QStringLiteral("Lt"), {}, false, true, Operands::paths}},
        {QStringLiteral("tree"), {QStringLiteral("adf"), QStringLiteral("L"), false, false, Operands::paths}},
        {QStringLiteral("which"), {QStringLiteral("a"), {}, false, true, Operands::text}},
        {QStringLiteral("type"), {QStringLiteral("a"), {}, false, true, Operands::text}},
    };
    const auto found = rules.constFind(commandWord);
    return found == rules.constEnd() ? nullptr : &found.value();
}

bool staysInFolder(const QString& command, const QString& folder) {
    const auto words = detail::shellWords(command);
    if (!words || words->isEmpty() || words->first().quoted.contains(true)) return false;
    const OptionRules* rules = detail::optionRules(words->first().text);
    if (rules == nullptr) return false;
    const auto scope = Folder::of(folder);
    if (!scope) return false;

    bool optionsEnded = false;
    qsizetype operands = 0;
    for (qsizetype i = 1; i < words->size(); ++i) {
        const ShellWord& word = words->at(i);
        const QString& text = word.text;
        const bool isPath = rules->operands == OptionRules::Operands::paths ||
                            (rules->operands == OptionRules::Operands::patternThenPaths && operands > 0);
        if (optionsEnded || !text.startsWith(QLatin1Char('-')) || text.size() == 1) {
            if (!operandStaysInside(word, isPath, *scope)) return false;
            ++operands;
            continue;
        }
        if (text == QLatin1String("--")) {
            if (!rules->doubleDash) return false;
            optionsEnded = true;
            continue;
        }
        if (text.startsWith(QLatin1String("--"))) return false; // long options: none is known
        // A command that stops reading options at its first operand takes this one as a path.
        if (operands > 0 && !operandStaysInside(word, isPath, *scope)) return false;
        if (rules->digitCount && isCount(text)) continue; // "-20"
        for (qsizetype j = 1; j < text.size(); ++j) {
            const QChar letter = text[j];
            if (rules->flags.contains(letter)) continue;
            if (!rules->counted.contains(letter)) return false;
            QString value = text.mid(j + 1);
            if (value.isEmpty()) {
                if (++i == words->size()) return false;
                value = words->at(i).text;
            }
            if (!isCount(value)) return false;
            break;
        }
    }
    return true;
}

} // namespace tolvik
