/*
 * Interprets a small subset of shell syntax and imitates common programs on top of ContainerFs. A
 * script is cut into steps at separators such as ; && and ||; when a step's turn comes it is lexed
 * with variables expanded, parsed into a pipeline and run command by command, with strings serving
 * as pipes. ShellContext carries the working directory, environment and terminal settings from
 * step to step. ShellScript::run can stop with NeedInput before a step whose input has not
 * arrived, and picks up at that step on the next call. InteractiveShell turns terminal bytes into
 * lines and runs each as its own script.
 */
#include "sim/ws/Shell.h"

#include "sim/Json.h"
#include "sim/ws/TarCommand.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <functional>

namespace tolvik::sim {

// Consumed bytes stay in data and just the offset moves, so code that looks into the buffer
// directly has to start at offset, as takeLines and inputReady do. Asking for too much is not an
// error: with 3 bytes unread, take(10) returns those 3, and a drained buffer gives an empty
// string.
std::string StdinBuffer::take(std::size_t count) {
    count = std::min(count, available());
    std::string out = data.substr(offset, count);
    offset += count;
    return out;
}

std::string StdinBuffer::takeAll() {
    return take(available());
}

// The parameter is moved into the member before the body runs, so the HOSTNAME entry has to be
// built from the member; host no longer holds the name by then.
ShellContext::ShellContext(ContainerFs* f, std::string host) : fs(f), hostname(std::move(host)) {
    env = {{"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
           {"HOSTNAME", hostname},
           {"HOME", "/root"},
           {"KUBERNETES_SERVICE_HOST", "10.96.0.1"},
           {"KUBERNETES_SERVICE_PORT", "443"},
           {"KUBERNETES_PORT", "tcp://10.96.0.1:443"}};
}

namespace {

// ---- splitting and lexing ----

std::vector<std::pair<std::string, std::string>> splitSteps(const std::string& script) {
    // Each step is stored with the connector that stood before it, which is what decides later
    // whether it runs. `a && b; c` becomes (";", a), ("&&", b), (";", c). A single | is left
    // inside the step for lex to find.
    std::vector<std::pair<std::string, std::string>> steps;
    std::string current;
    std::string connector = ";";
    // Holds the quote character that is currently open, or 0 outside quotes. Separators met while
    // it is set are ordinary text, so `echo "a;b"` stays one step.
    char quote = 0;
    // Closes the step collected so far and remembers the separator just read as the connector of
    // the step after it. Blank text is dropped, so an empty script or a trailing ; adds no step.
    auto push = [&](const std::string& next) {
        std::string trimmed = current;
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.erase(0, 1);
        if (!trimmed.empty()) steps.emplace_back(connector, trimmed);
        current.clear();
        connector = next;
    };
    for (std::size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        if (quote) {
            // Quotes and backslashes are copied through unchanged, because lex needs them again to
            // tell quoted text from plain words.
            current.push_back(c);
            // Inside double quotes a backslash shields the next character, so \" does not close
            // the quote. Single quotes have no escape, hence the test on the quote kind.
            if (c == '\\' && quote == '"' && i + 1 < script.size()) current.push_back(script[++i]);
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '\\' && i + 1 < script.size()) {
            current.push_back(c);
            current.push_back(script[++i]);
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            current.push_back(c);
            continue;
        }
        // A # starts a comment only at the beginning of a word, so `a#b` keeps its #. Skipping
        // stops just before the newline, which the next round then sees and uses to end the step.
        if (c == '#' && (current.empty() || std::isspace(static_cast<unsigned char>(current.back())))) {
            while (i + 1 < script.size() && script[i + 1] != '\n') ++i;
            continue;
        }
        if (c == ';' || c == '\n') {
            push(";");
            continue;
        }
        if (c == '&' && i + 1 < script.size() && script[i + 1] == '&') {
            push("&&");
            ++i;
            continue;
        }
        if (c == '|' && i + 1 < script.size() && script[i + 1] == '|') {
            push("||");
            ++i;
            continue;
        }
        // A lone & ends the step like a ; does, so the command runs to its end in sequence instead
        // of in the background. An & right after > or < belongs to a redirection, and without that
        // exception 2>&1 would be cut in two.
        if (c == '&' && !(i > 0 && (script[i - 1] == '>' || script[i - 1] == '<'))) {
            push(";");
            continue;
        }
        current.push_back(c);
    }
    push(";");
    return steps;
}

// op marks an operator that stood unquoted. A quoted "|" produces the same text with op false, and
// parsePipeline then treats it as a plain argument.
struct Token {
    std::string text;
    bool op = false;
};

// Splits one step into words and operators, removing quotes and expanding variables on the way.
// status is the exit code of the step before and feeds $?. An expanded value joins the current
// word as it is, so blanks inside a value do not split it into several arguments.
std::vector<Token> lex(const std::string& text, const ShellContext& context, int status) {
    std::vector<Token> tokens;
    std::string word;
    // Kept apart from word being empty, because "" is a real, empty argument. Without the flag
    // `test -z ""` would lose its operand.
    bool inWord = false;
    auto finish = [&] {
        if (inWord) tokens.push_back({word, false});
        word.clear();
        inWord = false;
    };
    // Appends the value of the variable at text[i] and leaves i on the last character it consumed,
    // since the loops that call it step forward themselves. For `$HOME/x` starting at 0, j stops
    // at 5 on the slash and i becomes 4. A $ with no usable name after it stays a literal $, and a
    // name that is not set adds nothing.
    auto expand = [&](std::size_t& i) {
        // text[i] == '$'
        if (i + 1 >= text.size()) {
            word.push_back('$');
            return;
        }
        char n = text[i + 1];
        if (n == '?') {
            word += std::to_string(status);
            ++i;
            return;
        }
        if (n == '$') {
            word += "1";
            ++i;
            return;
        }
        std::string name;
        std::size_t j = i + 1;
        if (n == '{') {
            auto close = text.find('}', j);
            if (close == std::string::npos) {
                word.push_back('$');
                return;
            }
            // j is at the opening brace here. In `${HOME}` starting at 0, j is 1 and close is 6,
            // so four characters from index 2 are taken and i moves to the closing brace.
            name = text.substr(j + 1, close - j - 1);
            i = close;
        } else {
            while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) name.push_back(text[j++]);
            if (name.empty()) {
                word.push_back('$');
                return;
            }
            i = j - 1;
        }
        auto it = context.env.find(name);
        if (it != context.env.end()) word += it->second;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            finish();
            continue;
        }
        if (c == '\'') {
            inWord = true;
            auto close = text.find('\'', i + 1);
            // An unclosed single quote runs to the end of the step instead of being reported as an
            // error.
            if (close == std::string::npos) close = text.size();
            word += text.substr(i + 1, close - i - 1);
            i = close;
            continue;
        }
        if (c == '"') {
            inWord = true;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Between double quotes a backslash is removed only before these four characters.
                // In "a\nb" it survives, which is how echo and printf still receive the \n that
                // unescape turns into a newline.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' || text[i + 1] == '`')) {
                    word.push_back(text[++i]);
                } else if (text[i] == '$') {
                    expand(i);
                } else {
                    word.push_back(text[i]);
                }
            }
            continue;
        }
        if (c == '\\' && i + 1 < text.size()) {
            inWord = true;
            word.push_back(text[++i]);
            continue;
        }
        if (c == '$') {
            inWord = true;
            expand(i);
            continue;
        }
        if (c == '|') {
            finish();
            tokens.push_back({"|", true});
            continue;
        }
        if (c == '<') {
            finish();
            tokens.push_back({"<", true});
            continue;
        }
        if (c == '>') {
            std::string fd = "1";
            // Digits touching the > name the descriptor and are no argument: `ls 2>f` yields the
            // operator 2>. In `echo 2 >f` the blank has already finished the word, so 2 is printed
            // and the operator is 1>.
            if (inWord && !word.empty() && std::all_of(word.begin(), word.end(), ::isdigit)) {
                fd = word;
                word.clear();
                inWord = false;
            } else {
                finish();
            }
            std::string op = fd + ">";
            if (i + 1 < text.size() && text[i + 1] == '>') {
                op += ">";
                ++i;
            }
            // Takes the &N part into the operator itself, giving for example 2>&1 as a single
            // token. The & in it later tells parsePipeline that no file name follows.
            if (i + 2 < text.size() && text[i + 1] == '&' && std::isdigit(static_cast<unsigned char>(text[i + 2]))) {
                op += "&";
                op.push_back(text[i + 2]);
                i += 2;
            }
            tokens.push_back({op, true});
            continue;
        }
        inWord = true;
        word.push_back(c);
    }
    finish();
    return tokens;
}

struct Redirect {
    std::string op;  // "<", "1>", "1>>", "2>", "2>&1", "1>&2"
    std::string target;
};

// One command of a pipeline. argv can be empty, for instance when the step holds nothing but
// assignments, so users of argv[0] must check first.
struct Command {
    std::vector<std::string> argv;
    std::vector<Redirect> redirects;
    std::vector<std::pair<std::string, std::string>> assignments;
};

std::vector<Command> parsePipeline(const std::vector<Token>& tokens) {
    // Starts with one command so that commands.back() is valid from the first token on. The result
    // is therefore never empty, even for an empty token list.
    std::vector<Command> commands(1);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.op && t.text == "|") {
            commands.emplace_back();
            continue;
        }
        if (t.op) {
            Redirect r{t.text, {}};
            // A redirection to a file swallows the next word as its target, which keeps the name
            // out of argv. When an operator or the end follows, the target stays empty.
            if (t.text.find('&') == std::string::npos && i + 1 < tokens.size() && !tokens[i + 1].op) r.target = tokens[++i].text;
            commands.back().redirects.push_back(r);
            continue;
        }
        Command& c = commands.back();
        auto eq = t.text.find('=');
        // NAME=value counts as an assignment only before the first real argument and with letters,
        // digits or underscores left of the first =. `A=1 env B=2` gives one assignment and the
        // argv env, B=2.
        if (c.argv.empty() && eq != std::string::npos && eq > 0 &&
            std::all_of(t.text.begin(), t.text.begin() + static_cast<std::ptrdiff_t>(eq),
                        [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; })) {
            c.assignments.emplace_back(t.text.substr(0, eq), t.text.substr(eq + 1));
            continue;
        }
        c.argv.push_back(t.text);
    }
    return commands;
}

// Lets /bin/ls and ls select the same program. A path that ends in a slash gives an empty name.
std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- input of one command ----

struct Input {
    StdinBuffer* live = nullptr;  // the exec's standard input (first command, no redirect)
    std::string fixed;            // a pipe or a file

    // Both sources are used up by the call: the buffer moves its offset to the end and exchange
    // leaves fixed empty. A second read by the same command, as in `cat - -`, gets nothing.
    std::string takeAll() { return live ? live->takeAll() : std::exchange(fixed, {}); }
    std::string take(std::size_t n) {
        if (live) return live->take(n);
        std::string out = fixed.substr(0, std::min(n, fixed.size()));
        fixed.erase(0, out.size());
        return out;
    }
    // Takes up to n lines with their newlines, counting an unterminated rest as a line. From
    // "a\nb\nc", two lines are "a\nb\n" and "c" remains for the next reader. Live input is
    // consumed by moving the offset, fixed text by erasing its front.
    std::string takeLines(std::size_t n) {
        std::string& source = live ? live->data : fixed;
        std::size_t start = live ? live->offset : 0;
        std::size_t pos = start;
        for (std::size_t i = 0; i < n && pos < source.size(); ++i) {
            auto nl = source.find('\n', pos);
            pos = nl == std::string::npos ? source.size() : nl + 1;
        }
        std::string out = source.substr(start, pos - start);
        if (live) live->offset = pos;
        else fixed.erase(0, pos);
        return out;
    }
};

// How much of the exec's input the first command of a step needs before it can run:
// -1 none, -2 everything (until input ends), n >= 0 that many bytes; lines in *lines.
long long inputNeed(const Command& c, long long* lines) {
    *lines = -1;
    // A command with an input redirection, or with no program at all, does not touch the exec's
    // input and so must not wait for it.
    if (c.argv.empty()) return -1;
    for (const auto& r : c.redirects)
        if (r.op == "<") return -1;
    std::string name = baseName(c.argv[0]);
    std::vector<std::string> args(c.argv.begin() + 1, c.argv.end());
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The number after -c or -n has to be skipped here, otherwise `head -n 5` would look like
        // head reading a file called 5 and would not wait for input.
        if ((a == "-c" || a == "-n") && (name == "head" || name == "tail")) {
            ++i;
            continue;
        }
        if (a == "-" || a.empty() || a[0] != '-') files.push_back(a);
    }
    bool fromStdin = files.empty() || std::find(files.begin(), files.end(), "-") != files.end();
    if (name == "head" && fromStdin) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            // A byte count is answered through the return value, while a line count goes out
            // through *lines with -1 returned. Callers have to look at both.
            if (args[i] == "-c") return parseInteger(args[i + 1]).value_or(0);
            if (args[i] == "-n") {
                *lines = parseInteger(args[i + 1]).value_or(10);
                return -1;
            }
        }
        *lines = 10;
        return -1;
    }
    if ((name == "cat" || name == "wc" || name == "tail" || name == "grep" || name == "sort" || name == "base64" ||
         name == "md5sum" || name == "sha256sum") && fromStdin) {
        if (name == "grep" && files.size() <= 1) return -2;
        return -2;
    }
    // Without arguments the shell takes its script from the input, and the script must be complete
    // before it can be split into steps.
    if ((name == "sh" || name == "bash") && args.empty()) return -2;
    if (name == "tar" && TarCommand::readsStandardInput(args)) return -2;
    return -1;
}

// Decides whether a command can start, because a program here runs to its end in one go and cannot
// pause for more bytes. Once the input is closed nothing more will come, so the command runs with
// whatever there is.
bool inputReady(const Command& c, const StdinBuffer& in) {
    if (in.closed) return true;
    long long lines = -1;
    long long need = inputNeed(c, &lines);
    if (need == -2) return false;
    if (need >= 0) return in.available() >= static_cast<std::size_t>(need);
    if (lines >= 0) {
        // Counts newlines from the offset on, since lines already consumed are still in data.
        // `head -n 2` with "a\nb" unread sees one newline and waits; it can start when the second
        // arrives or the input closes.
        long long count = std::count(in.data.begin() + static_cast<std::ptrdiff_t>(in.offset), in.data.end(), '\n');
        return count >= lines;
    }
    return true;
}

// The line number in the message is fixed at 1 wherever the step stands in the script.
std::string shellError(const std::string& shell, const std::string& message) {
    return shell + ": 1: " + message + "\n";
}

std::string dateText() {
    // The C locale keeps day and month names in English whatever locale the host uses.
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd MMM d HH:mm:ss 'UTC' yyyy"))
               .toStdString();
}

// Builds the type and permission column of `ls -l`. Bits are read from 8 down to 0 and paired with
// the letters: 0644 is 110100100 in binary and gives rw-r--r-- after the type character.
std::string modeText(const ContainerFs::Node& n) {
    std::string s = n.directory ? "d" : "-";
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) s.push_back((n.mode >> (8 - i)) & 1 ? rwx[i] : '-');
    return s;
}

// ---- programs ----

class Programs {
public:
    Programs(ShellContext& context, const std::string& shell) : m_context(context), m_shell(shell) {}

    // Callers ask this before run, and the two have to be kept in step: a name listed here needs a
    // branch in run, and a branch without an entry here is not reached. A program that reads
    // standard input also has to be known to inputNeed, or it may start before its input has come.
    bool exists(const std::string& name) const {
        static const std::vector<std::string> known = {
            "echo", "printf", "cat", "wc", "head", "tail", "ls", "pwd", "cd", "mkdir", "rm", "touch", "cp",
            "mv", "env", "printenv", "hostname", "whoami", "id", "uname", "date", "ps", "sleep", "true", "false",
            "exit", "test", "[", "export", "clear", "stty", "tput", "which", "sh", "bash", "grep", "sort",
            "stat", "df", "uptime", "nproc", "free", "base64", "top", "unset", "tar"};
        return std::find(known.begin(), known.end(), baseName(name)) != known.end();
    }

    // Runs one program to completion and returns its exit status. argv must not be empty. Text is
    // appended to out and err, so earlier content stays. exited is set only by exit and tells the
    // caller to stop the whole script.
    int run(const std::vector<std::string>& argv, Input& in, std::string& out, std::string& err, bool& exited) {
        std::string name = baseName(argv[0]);
        std::vector<std::string> a(argv.begin() + 1, argv.end());
        // Dereferenced without a check, so the context must have a file system by the time a
        // program runs.
        ContainerFs& fs = *m_context.fs;
        // File operands go through this before they reach the file system, which makes relative
        // names depend on the latest cd.
        auto path = [&](const std::string& p) { return ContainerFs::resolve(m_context.cwd, p); };
        if (name == "true" || name == "sleep") return 0;
        if (name == "false") return 1;
        if (name == "exit") {
            exited = true;
            // A missing operand means status 0, and one that parseInteger gives no value for means
            // 2.
            return a.empty() ? 0 : static_cast<int>(parseInteger(a[0]).value_or(2));
        }
        if (name == "echo") {
            bool newline = true;
            std::size_t i = 0;
            // Options count only in front of the text, so `echo a -n` prints -n. Escapes are
            // interpreted with or without -e; the option is accepted merely so that it is not
            // printed.
            while (i < a.size() && (a[i] == "-n" || a[i] == "-e" || a[i] == "-ne" || a[i] == "-en")) {
                if (a[i].find('n') != std::string::npos) newline = false;
                ++i;
            }
            std::string text;
            for (std::size_t j = i; j < a.size(); ++j) text += (j > i ? " " : "") + unescape(a[j]);
            out += text + (newline ? "\n" : "");
            return 0;
        }
        if (name == "printf") {
            if (a.empty()) return 1;
            std::string format = unescape(a[0]);
            std::size_t arg = 1;
            for (std::size_t i = 0; i < format.size(); ++i) {
                // Each conversion consumes the next argument and inserts it as text, whatever its
                // letter. Arguments that run out give empty strings: `printf '%s-%s' a` prints
                // "a-". The format is passed over once and surplus arguments are ignored.
                if (format[i] == '%' && i + 1 < format.size()) {
                    char f = format[++i];
                    if (f == '%') out.push_back('%');
                    else out += arg < a.size() ? a[arg++] : std::string();
                    continue;
                }
                out.push_back(format[i]);
            }
            return 0;
        }
        if (name == "cat") {
            int status = 0;
            std::vector<std::string> files;
            for (std::size_t i = 0; i < a.size(); ++i) {
                // Everything after -- is a file name even if it begins with a dash. A lone - fails
                // the size test below and so stays in the list as standard input.
                if (a[i] == "--") {
                    files.insert(files.end(), a.begin() + static_cast<std::ptrdiff_t>(i) + 1, a.end());
                    break;
                }
                if (a[i].size() > 1 && a[i][0] == '-') continue;
                files.push_back(a[i]);
            }
            if (files.empty()) files.push_back("-");
            for (const auto& f : files) {
                if (f == "-") {
                    out += in.takeAll();
                    continue;
                }
                const ContainerFs::Node* n = fs.find(path(f));
                if (!n) {
                    // A bad file does not stop the loop: the remaining ones are still printed and
                    // the status stays 1.
                    err += "cat: " + f + ": No such file or directory\n";
                    status = 1;
                } else if (n->directory) {
                    err += "cat: " + f + ": Is a directory\n";
                    status = 1;
                } else {
                    out += n->content;
                }
            }
            return status;
        }
        if (name == "wc") {
            std::string mode = "-c";
            std::vector<std::string> files;
            for (const auto& x : a) {
                if (x == "-c" || x == "-l" || x == "-w" || x == "-m") mode = x == "-m" ? "-c" : x;
                else files.push_back(x);
            }
            // The return type is deduced, so each return has to give std::size_t; std::count
            // yields a signed type and needs the cast. Words are counted at each change from blank
            // to non-blank, so "a  b" has two.
            auto count = [&](const std::string& text) {
                if (mode == "-l") return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
                if (mode == "-w") {
                    std::size_t words = 0;
                    bool inWord = false;
                    for (char c : text) {
                        bool space = std::isspace(static_cast<unsigned char>(c));
                        if (!space && !inWord) ++words;
                        inWord = !space;
                    }
                    return words;
                }
                return text.size();
            };
            if (files.empty()) {
                out += std::to_string(count(in.takeAll())) + "\n";
                return 0;
            }
            int status = 0;
            for (const auto& f : files) {
                const std::string* content = fs.read(path(f));
                if (!content) {
                    err += "wc: " + f + ": No such file or directory\n";
                    status = 1;
                    continue;
                }
                out += std::to_string(count(*content)) + " " + f + "\n";
            }
            return status;
        }
        if (name == "head" || name == "tail") {
            std::optional<long long> bytes;
            long long lines = 10;
            std::vector<std::string> files;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (a[i] == "-c" && i + 1 < a.size()) bytes = parseInteger(a[++i]).value_or(0);
                else if (a[i] == "-n" && i + 1 < a.size()) lines = parseInteger(a[++i]).value_or(10);
                else if (a[i].size() > 1 && a[i][0] == '-' && std::isdigit(static_cast<unsigned char>(a[i][1])))
                    lines = parseInteger(a[i].substr(1)).value_or(10);
                else files.push_back(a[i]);
            }
            // Cuts text that is already complete: a file, or all the input in the case of tail.
            // The input of head does not pass through here.
            auto cut = [&](const std::string& text) {
                if (name == "head") {
                    if (bytes) return text.substr(0, std::min<std::size_t>(static_cast<std::size_t>(*bytes), text.size()));
                    std::size_t pos = 0;
                    for (long long i = 0; i < lines && pos < text.size(); ++i) {
                        auto nl = text.find('\n', pos);
                        pos = nl == std::string::npos ? text.size() : nl + 1;
                    }
                    return text.substr(0, pos);
                }
                if (bytes) return text.substr(text.size() - std::min<std::size_t>(static_cast<std::size_t>(*bytes), text.size()));
                std::size_t pos = text.size();
                // A final newline ends the last line and must not count as a line of its own. For
                // "a\nb\nc\n" with two lines, pos goes from 6 to 5, then to the newline at 3, then
                // to the one at 1, and the result starts at 2: "b\nc\n".
                if (pos > 0 && text[pos - 1] == '\n') --pos;
                for (long long i = 0; i < lines && pos > 0; ++i) {
                    auto nl = text.rfind('\n', pos - 1);
                    pos = nl == std::string::npos ? 0 : nl;
                    if (i + 1 < lines && pos > 0) continue;
                }
                return pos == 0 ? text : text.substr(pos + 1);
            };
            if (files.empty()) {
                // head takes no more than it was asked for, so the next step can read on: `head -n
                // 1; cat` gives cat the second line. The limit at 0 matters because a negative
                // number cast to size_t would become huge.
                if (name == "head" && bytes) out += in.take(static_cast<std::size_t>(std::max<long long>(*bytes, 0)));
                else if (name == "head") out += in.takeLines(static_cast<std::size_t>(std::max<long long>(lines, 0)));
                else out += cut(in.takeAll());
                return 0;
            }
            int status = 0;
            for (const auto& f : files) {
                const std::string* content = fs.read(path(f));
                if (!content) {
                    err += name + ": cannot open '" + f + "' for reading: No such file or directory\n";
                    status = 1;
                    continue;
                }
                out += cut(*content);
            }
            return status;
        }
        if (name == "grep") {
            std::vector<std::string> rest;
            bool invert = false, ignore = false;
            for (const auto& x : a) {
                if (x == "-v") invert = true;
                else if (x == "-i") ignore = true;
                else rest.push_back(x);
            }
            if (rest.empty()) {
                err += "Usage: grep [OPTION]... PATTERNS [FILE]...\n";
                return 2;
            }
            // The pattern is a plain substring, not a regular expression, so a dot matches just a
            // dot.
            std::string pattern = rest[0];
            std::string text;
            if (rest.size() > 1) {
                const std::string* content = fs.read(path(rest[1]));
                if (!content) {
                    err += "grep: " + rest[1] + ": No such file or directory\n";
                    return 2;
                }
                text = *content;
            } else {
                text = in.takeAll();
            }
            auto lower = [](std::string s) {
                std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                return s;
            };
            bool any = false;
            std::size_t start = 0;
            while (start < text.size()) {
                auto nl = text.find('\n', start);
                std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
                bool hit = ignore ? lower(line).find(lower(pattern)) != std::string::npos : line.find(pattern) != std::string::npos;
                // One comparison covers both modes: a hit is wanted without -v and a miss with it.
                // The status tells whether at least one line was selected, which is what && and ||
                // react to.
                if (hit != invert) {
                    out += line + "\n";
                    any = true;
                }
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
            return any ? 0 : 1;
        }
        if (name == "sort") {
            std::string text = a.empty() ? in.takeAll() : (fs.read(path(a.back())) ? *fs.read(path(a.back())) : "");
            std::vector<std::string> lines;
            std::size_t start = 0;
            while (start < text.size()) {
                auto nl = text.find('\n', start);
                lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
            // Compares whole lines by byte value, so "B" comes before "a" and "10" before "9".
            std::sort(lines.begin(), lines.end());
            for (const auto& l : lines) out += l + "\n";
            return 0;
        }
        if (name == "base64") {
            std::string text = a.empty() ? in.takeAll() : (fs.read(path(a.back())) ? *fs.read(path(a.back())) : "");
            // The encoded text is one unwrapped line, whatever its length.
            out += QByteArray::fromStdString(text).toBase64().toStdString() + "\n";
            return 0;
        }
        if (name == "ls") {
            bool longForm = false, all = false;
            std::vector<std::string> targets;
            for (const auto& x : a) {
                if (x.size() > 1 && x[0] == '-' && x.rfind("--", 0) != 0) {
                    if (x.find('l') != std::string::npos) longForm = true;
                    if (x.find('a') != std::string::npos) all = true;
                } else if (x.rfind("--", 0) != 0) {
                    targets.push_back(x);
                }
            }
            if (targets.empty()) targets.push_back(".");
            int status = 0;
            for (std::size_t t = 0; t < targets.size(); ++t) {
                std::string p = path(targets[t]);
                const ContainerFs::Node* n = fs.find(p);
                if (!n) {
                    err += "ls: cannot access '" + targets[t] + "': No such file or directory\n";
                    status = 2;
                    continue;
                }
                std::vector<std::string> names;
                if (n->directory) {
                    names = fs.list(p);
                    if (all) names.insert(names.begin(), {".", ".."});
                } else {
                    names.push_back(targets[t]);
                }
                if (targets.size() > 1 && n->directory) out += targets[t] + ":\n";
                std::vector<std::string> shown;
                for (const auto& entry : names) {
                    if (!all && !entry.empty() && entry[0] == '.') continue;
                    // The entries . and .. are resolved like ordinary names, so they show the
                    // attributes of the folder itself and of its parent. For a file operand the
                    // entry is the operand, and its path is already p.
                    std::string full = n->directory ? ContainerFs::resolve(p, entry) : p;
                    const ContainerFs::Node* e = fs.find(full);
                    bool dir = e && e->directory;
                    std::string label = entry;
                    // Colour codes are added only for a terminal; otherwise they would end up in
                    // the names a caller reads. Folders are tested first, because their mode may
                    // have execute bits too and would turn them green.
                    if (m_context.tty && dir) label = "\x1b[01;34m" + entry + "\x1b[0m";
                    else if (m_context.tty && e && (e->mode & 0111)) label = "\x1b[01;32m" + entry + "\x1b[0m";
                    if (longForm) {
                        QDateTime when = QDateTime::fromSecsSinceEpoch(e ? e->mtime : 0, Qt::UTC);
                        std::string size = std::to_string(e ? (e->directory ? 4096 : e->content.size()) : 0);
                        // Sizes are padded to six columns, so "4096" gets two blanks. The
                        // comparison before the subtraction is needed because size_t would wrap
                        // around for longer numbers.
                        out += (e ? modeText(*e) : "----------") + " 1 root root " +
                               std::string(std::max<std::size_t>(0, 6 > size.size() ? 6 - size.size() : 0), ' ') + size +
                               " " + QLocale::c().toString(when, QStringLiteral("MMM d HH:mm")).toStdString() + " " +
                               label + "\n";
                    } else {
                        shown.push_back(label);
                    }
                }
                if (!longForm) {
                    // With a terminal the names share one line, two blanks apart. Without one each
                    // name has its own line, which is the form scripts expect.
                    if (m_context.tty) {
                        std::string line;
                        for (const auto& s : shown) line += (line.empty() ? "" : "  ") + s;
                        if (!line.empty()) out += line + "\n";
                    } else {
                        for (const auto& s : shown) out += s + "\n";
                    }
                }
            }
            return status;
        }
        if (name == "pwd") {
            out += m_context.cwd + "\n";
            return 0;
        }
        if (name == "cd") {
            std::string target = a.empty() ? m_context.env["HOME"] : a[0];
            std::string p = path(target);
            const ContainerFs::Node* n = fs.find(p);
            // The folder is checked before cwd changes, so a failed cd leaves the working
            // directory as it was. The new value lives in the context and holds for later steps
            // and later input lines.
            if (!n || !n->directory) {
                err += shellError(m_shell, "cd: can't cd to " + target);
                return 2;
            }
            m_context.cwd = p;
            return 0;
        }
        if (name == "mkdir") {
            bool parents = std::find(a.begin(), a.end(), "-p") != a.end();
            int status = 0;
            for (const auto& x : a) {
                if (x == "-p") continue;
                auto e = fs.makeDirectory(path(x), parents);
                if (e == ContainerFs::Error::Exists) {
                    err += "mkdir: cannot create directory '" + x + "': File exists\n";
                    status = 1;
                } else if (e != ContainerFs::Error::None) {
                    err += "mkdir: cannot create directory '" + x + "': No such file or directory\n";
                    status = 1;
                }
            }
            return status;
        }
        if (name == "rm") {
            bool recursive = false, force = false;
            int status = 0;
            for (const auto& x : a) {
                // Options take effect from where they stand, so -r and -f have to come before the
                // names they are meant for. Letters are searched within the word, which makes -rf
                // and -fr equal.
                if (x.size() > 1 && x[0] == '-') {
                    if (x.find('r') != std::string::npos || x.find('R') != std::string::npos) recursive = true;
                    if (x.find('f') != std::string::npos) force = true;
                    continue;
                }
                auto e = fs.remove(path(x), recursive);
                if (e == ContainerFs::Error::NoEntry && !force) {
                    err += "rm: cannot remove '" + x + "': No such file or directory\n";
                    status = 1;
                } else if (e == ContainerFs::Error::IsDirectory) {
                    err += "rm: cannot remove '" + x + "': Is a directory\n";
                    status = 1;
                }
            }
            return status;
        }
        if (name == "touch") {
            // An entry that exists is left as it is. A missing one is created by appending nothing
            // to it, and the first failure ends the command.
            for (const auto& x : a)
                if (!fs.find(path(x)) && fs.write(path(x), "", true) != ContainerFs::Error::None) {
                    err += "touch: cannot touch '" + x + "': No such file or directory\n";
                    return 1;
                }
            return 0;
        }
        if (name == "cp" || name == "mv") {
            if (a.size() != 2) {
                err += name + ": missing file operand\n";
                return 1;
            }
            const std::string* content = fs.read(path(a[0]));
            if (!content) {
                err += name + ": cannot stat '" + a[0] + "': No such file or directory\n";
                return 1;
            }
            // content points into the file system, and the write below may land on the same file,
            // as in `cp a a`. The copy keeps the text independent of that write.
            std::string copy = *content;
            std::string target = path(a[1]);
            // If the destination is a folder, the file keeps its own name inside it: `cp /a/x
            // /tmp` writes /tmp/x.
            if (const auto* n = fs.find(target); n && n->directory) target = ContainerFs::resolve(target, baseName(a[0]));
            if (fs.write(target, copy, false) != ContainerFs::Error::None) {
                err += name + ": cannot create regular file '" + a[1] + "': No such file or directory\n";
                return 1;
            }
            // The source goes only after the write has succeeded, so a move that cannot create its
            // target loses nothing.
            if (name == "mv") fs.remove(path(a[0]), false);
            return 0;
        }
        if (name == "env" || name == "printenv") {
            if (!a.empty()) {
                auto it = m_context.env.find(a[0]);
                if (it == m_context.env.end()) return 1;
                out += it->second + "\n";
                return 0;
            }
            for (const auto& [k, v] : m_context.env) out += k + "=" + v + "\n";
            return 0;
        }
        if (name == "export") {
            for (const auto& x : a) {
                // Splits at the first =, so `export A=b=c` sets A to "b=c". A bare name needs no
                // action, since plain assignments already go into the same environment.
                auto eq = x.find('=');
                if (eq != std::string::npos) m_context.env[x.substr(0, eq)] = x.substr(eq + 1);
            }
            return 0;
        }
        if (name == "unset") {
            for (const auto& x : a) m_context.env.erase(x);
            return 0;
        }
        if (name == "hostname") {
            out += m_context.hostname + "\n";
            return 0;
        }
        if (name == "whoami") {
            out += "root\n";
            return 0;
        }
        if (name == "id") {
            out += "uid=0(root) gid=0(root) groups=0(root)\n";
            return 0;
        }
        if (name == "uname") {
            if (std::find(a.begin(), a.end(), "-a") != a.end())
                out += "Linux " + m_context.hostname + " 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 x86_64 GNU/Linux\n";
            else if (std::find(a.begin(), a.end(), "-r") != a.end()) out += "6.1.0-18-amd64\n";
            else if (std::find(a.begin(), a.end(), "-m") != a.end()) out += "x86_64\n";
            else out += "Linux\n";
            return 0;
        }
        if (name == "date") {
            out += dateText() + "\n";
            return 0;
        }
        if (name == "uptime") {
            out += " " + QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("HH:mm:ss")).toStdString() +
                   " up 3 days,  4:12,  0 users,  load average: 0.08, 0.12, 0.10\n";
            return 0;
        }
        if (name == "nproc") {
            out += "4\n";
            return 0;
        }
        if (name == "free") {
            out += "               total        used        free      shared  buff/cache   available\n"
                   "Mem:        16384000     2048000    12000000       10000     2336000    14000000\n"
                   "Swap:              0           0           0\n";
            return 0;
        }
        if (name == "df") {
            out += "Filesystem     1K-blocks    Used Available Use% Mounted on\n"
                   "overlay         61255492 9734212  48379952  17% /\n";
            return 0;
        }
        if (name == "ps" || name == "top") {
            out += "    PID TTY          TIME CMD\n      1 ?        00:00:01 " + m_context.mainProcess +
                   "\n     42 " + (m_context.tty ? "pts/0   " : "?       ") + " 00:00:00 sh\n     57 " +
                   (m_context.tty ? "pts/0   " : "?       ") + " 00:00:00 ps\n";
            return 0;
        }
        if (name == "clear") {
            out += "\x1b[H\x1b[2J\x1b[3J";
            return 0;
        }
        if (name == "stty") {
            // The words are compared whole, so -onlcr is not mistaken for onlcr. The flag is read
            // by InteractiveShell::runLine when it sends output to the terminal.
            if (std::find(a.begin(), a.end(), "-onlcr") != a.end()) m_context.onlcr = false;
            if (std::find(a.begin(), a.end(), "onlcr") != a.end()) m_context.onlcr = true;
            if (std::find(a.begin(), a.end(), "size") != a.end())
                out += std::to_string(m_context.rows) + " " + std::to_string(m_context.columns) + "\n";
            return 0;
        }
        if (name == "tput") {
            if (!a.empty() && a[0] == "cols") out += std::to_string(m_context.columns) + "\n";
            else if (!a.empty() && a[0] == "lines") out += std::to_string(m_context.rows) + "\n";
            return 0;
        }
        if (name == "which") {
            int status = 0;
            for (const auto& x : a) {
                if (exists(x)) out += "/bin/" + baseName(x) + "\n";
                else status = 1;
            }
            return status;
        }
        if (name == "stat") {
            int status = 0;
            for (const auto& x : a) {
                if (x[0] == '-') continue;
                const ContainerFs::Node* n = fs.find(path(x));
                if (!n) {
                    err += "stat: cannot statx '" + x + "': No such file or directory\n";
                    status = 1;
                    continue;
                }
                out += "  File: " + x + "\n  Size: " + std::to_string(n->directory ? 4096 : n->content.size()) +
                       (n->directory ? "\tdirectory\n" : "\tregular file\n");
            }
            return status;
        }
        if (name == "test" || name == "[") {
            // The operands are matched by their number and operator. `[ ! -f /x ]` loses the ] and
            // then the !, leaving -f and /x; if /x does not exist the result is false, negate is
            // true, and the status is 0.
            std::vector<std::string> t = a;
            if (name == "[" && !t.empty() && t.back() == "]") t.pop_back();
            bool negate = !t.empty() && t[0] == "!";
            if (negate) t.erase(t.begin());
            bool result = false;
            if (t.size() == 2 && t[0] == "-f") result = fs.read(path(t[1])) != nullptr;
            else if (t.size() == 2 && t[0] == "-d") result = fs.find(path(t[1])) && fs.find(path(t[1]))->directory;
            else if (t.size() == 2 && t[0] == "-e") result = fs.find(path(t[1])) != nullptr;
            else if (t.size() == 2 && t[0] == "-z") result = t[1].empty();
            else if (t.size() == 2 && t[0] == "-n") result = !t[1].empty();
            else if (t.size() == 3 && t[1] == "=") result = t[0] == t[2];
            else if (t.size() == 3 && t[1] == "!=") result = t[0] != t[2];
            else if (t.size() == 1) result = !t[0].empty();
            return result != negate ? 0 : 1;
        }
        if (name == "tar") {
            // The input is taken only when tar is going to read an archive from it. Taking it in
            // other cases would rob the steps that follow.
            std::string archive = TarCommand::readsStandardInput(a) ? in.takeAll() : std::string();
            return TarCommand(m_context, a).run(archive, out, err);
        }
        if (name == "sh" || name == "bash") {
            if (a.size() >= 2 && a[0] == "-c") {
                // The nested script works on the same context, so it sees the current directory
                // and variables. With live input it reads from the exec's own buffer, and what it
                // leaves there is still available afterwards.
                auto nested = ShellScript::fromArgv(m_context, {name, "-c", a[1]});
                StdinBuffer empty;
                empty.closed = true;
                if (in.live) {
                    nested->run(*in.live, out, err);
                } else {
                    // Piped or redirected text is complete already, so it goes into a closed
                    // buffer. inputReady then says yes for each nested step, and the run cannot
                    // stop halfway.
                    empty.data = in.takeAll();
                    nested->run(empty, out, err);
                }
                return nested->exitCode();
            }
            // `sh` reading a script from its input.
            auto nested = ShellScript::fromArgv(m_context, {name, "-c", in.takeAll()});
            // The whole input has become the script, so the commands in it find an empty, closed
            // input.
            StdinBuffer empty;
            empty.closed = true;
            nested->run(empty, out, err);
            return nested->exitCode();
        }
        err += shellError(m_shell, argv[0] + ": not found");
        return 127;
    }

    // Works from left to right and consumes each known pair at once, so an escaped backslash
    // followed by n yields a backslash and an n, not a newline. For an unknown pair the backslash
    // is kept: \q stays \q.
    static std::string unescape(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                char n = text[i + 1];
                if (n == 'n') { out.push_back('\n'); ++i; continue; }
                if (n == 't') { out.push_back('\t'); ++i; continue; }
                if (n == '\\') { out.push_back('\\'); ++i; continue; }
                if (n == 'e') { out.push_back('\x1b'); ++i; continue; }
                if (n == 'r') { out.push_back('\r'); ++i; continue; }
            }
            out.push_back(text[i]);
        }
        return out;
    }

private:
    ShellContext& m_context;
    std::string m_shell;
};

// Runs one step (a pipeline with its redirections); returns its status.
int runPipeline(ShellContext& context, const std::string& shell, std::vector<Command>& commands, StdinBuffer& input,
                std::string& out, std::string& err, bool& exited) {
    // Commands run one after the other, not side by side: each finishes and its complete output
    // becomes the input of the next. The status returned is that of the last command that was
    // handled.
    Programs programs(context, shell);
    ContainerFs& fs = *context.fs;
    std::string piped;
    int status = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Command& c = commands[i];
        // lex has already expanded the step by now, so `A=1 echo $A` prints the value A had
        // before. The assignment stays in the environment for later steps.
        for (const auto& [k, v] : c.assignments) context.env[k] = v;
        if (c.argv.empty()) {
            status = 0;
            continue;
        }
        Input in;
        // Only the first command reads the exec's input, which is why ShellScript::run checks just
        // commands[0] for readiness.
        if (i == 0) in.live = &input;
        else in.fixed = std::move(piped);
        std::string cmdOut, cmdErr;
        bool failedRedirect = false;
        // Input redirections first, then outputs (opened before the command runs, as a shell does).
        for (const auto& r : c.redirects) {
            if (r.op != "<") continue;
            std::string p = ContainerFs::resolve(context.cwd, r.target);
            const ContainerFs::Node* n = fs.find(p);
            if (!n || n->directory) {
                err += shellError(shell, "cannot open " + r.target + ": " + (n ? "Is a directory" : "No such file"));
                failedRedirect = true;
                break;
            }
            // Switching live off leaves the exec's input untouched for later steps. The file text
            // is copied, so an output redirection to the same file cannot empty what the command
            // is about to read.
            in.live = nullptr;
            in.fixed = n->content;
        }
        std::vector<std::pair<int, std::pair<std::string, bool>>> outputs;  // fd -> (path, append)
        bool errToOut = false, outToErr = false;
        for (const auto& r : c.redirects) {
            if (failedRedirect || r.op == "<") continue;
            if (r.op == "2>&1") {
                errToOut = true;
                continue;
            }
            if (r.op == "1>&2") {
                outToErr = true;
                continue;
            }
            int fd = r.op[0] == '2' ? 2 : 1;
            bool append = r.op.find(">>") != std::string::npos;
            if (r.target == "/dev/null") {
                // No file is created for this target; the entry just makes the text get thrown
                // away further down.
                outputs.push_back({fd, {"/dev/null", append}});
                continue;
            }
            std::string p = ContainerFs::resolve(context.cwd, r.target);
            const ContainerFs::Node* n = fs.find(p);
            if (n && n->directory) {
                err += shellError(shell, "cannot create " + r.target + ": Is a directory");
                failedRedirect = true;
                break;
            }
            // Appending nothing creates a missing file and shows whether the path can be written,
            // without harming content that exists. Only then is the file emptied for a plain >. As
            // this precedes the command, `cat f >f` finds f already empty.
            auto e = fs.write(p, "", true);
            if (e != ContainerFs::Error::None) {
                err += shellError(shell, "cannot create " + r.target + ": Directory nonexistent");
                failedRedirect = true;
                break;
            }
            if (!append) fs.write(p, "", false);
            outputs.push_back({fd, {p, append}});
        }
        // The command is skipped with status 2, but the rest of the pipeline still runs. Clearing
        // piped gives the next command empty input.
        if (failedRedirect) {
            status = 2;
            piped.clear();
            continue;
        }
        if (!programs.exists(c.argv[0])) {
            // The message goes to the command's own error text, not straight to err, so `nosuch
            // 2>/dev/null` silences it.
            cmdErr += shellError(shell, c.argv[0] + ": not found");
            status = 127;
        } else {
            status = programs.run(c.argv, in, cmdOut, cmdErr, exited);
        }
        // Merging comes before the files are written, so `cmd >f 2>&1` puts both output and errors
        // into f.
        if (errToOut) {
            cmdOut += cmdErr;
            cmdErr.clear();
        }
        if (outToErr) {
            cmdErr += cmdOut;
            cmdOut.clear();
        }
        // Writes append even for >, because the file was emptied before the command started. That
        // also keeps both texts when 1> and 2> name the same file. Clearing the data afterwards
        // stops it from reaching the pipe or the caller as well.
        for (const auto& [fd, target] : outputs) {
            std::string& data = fd == 2 ? cmdErr : cmdOut;
            if (target.first != "/dev/null") fs.write(target.first, data, true);
            data.clear();
        }
        // Errors skip the pipe and go to the caller from each command; only standard output is
        // handed on.
        err += cmdErr;
        if (i + 1 < commands.size()) piped = std::move(cmdOut);
        else out += cmdOut;
        if (exited) break;
    }
    return status;
}

} // namespace

// Only `sh -c` and `bash -c`, with or without a path in front, have their text parsed as a script.
// In other cases argv is run directly as one program, so $, | and > in its arguments stay plain
// characters.
std::unique_ptr<ShellScript> ShellScript::fromArgv(ShellContext& context, const std::vector<std::string>& argv) {
    if (argv.size() >= 3 && (baseName(argv[0]) == "sh" || baseName(argv[0]) == "bash") && argv[1] == "-c") {
        return std::unique_ptr<ShellScript>(new ShellScript(context, splitSteps(argv[2]), false, argv));
    }
    return std::unique_ptr<ShellScript>(new ShellScript(context, {}, true, argv));
}

ShellScript::ShellScript(ShellContext& context, std::vector<std::pair<std::string, std::string>> steps, bool direct,
                         std::vector<std::string> argv)
    : m_context(context), m_steps(std::move(steps)), m_direct(direct), m_argv(std::move(argv)) {}

// Can be called again after NeedInput. m_next still points at the waiting step, so finished steps
// are not repeated, and nothing of the waiting one has run yet. After Done, further calls return
// at once.
ShellScript::State ShellScript::run(StdinBuffer& input, std::string& out, std::string& err) {
    if (m_exited) return State::Done;
    if (m_direct) {
        Programs programs(m_context, "sh");
        if (m_argv.empty() || !programs.exists(m_argv[0])) {
            // Nothing is written to err here. The flag lets the caller tell a program that could
            // not be started from one that itself ended with 127.
            m_notFound = true;
            m_status = 127;
            m_exited = true;
            return State::Done;
        }
        // Wraps the plain argv so that inputReady can be used for a direct run as well.
        Command c;
        c.argv = m_argv;
        if (!inputReady(c, input)) return State::NeedInput;
        Input in;
        in.live = &input;
        bool exited = false;
        m_status = programs.run(m_argv, in, out, err, exited);
        m_exited = true;
        return State::Done;
    }
    std::string shell = baseName(m_argv.empty() ? "sh" : m_argv[0]);
    while (m_next < m_steps.size()) {
        const auto& [connector, text] = m_steps[m_next];
        // A skipped step leaves m_status alone, so the next connector still looks at the last step
        // that ran. In `false && a || b` the 1 from false skips a and then lets b run.
        if ((connector == "&&" && m_status != 0) || (connector == "||" && m_status == 0)) {
            ++m_next;
            continue;
        }
        // Lexing waits until the step's turn so that it sees what earlier steps did: `A=1; echo
        // $A` prints 1, and $? is the status just produced.
        auto commands = parsePipeline(lex(text, m_context, m_status));
        // This has to come before runPipeline, which sets variables and empties files. Stopping
        // here has no side effects, so the step can be parsed afresh on the next call.
        if (!commands.empty() && !inputReady(commands[0], input)) return State::NeedInput;
        bool exited = false;
        m_status = runPipeline(m_context, shell, commands, input, out, err, exited);
        ++m_next;
        if (exited) {
            m_exited = true;
            // Separates an explicit exit from a script that simply reached its end.
            // InteractiveShell needs this, because each line it runs is a script that ends.
            m_exitCalled = true;
            return State::Done;
        }
    }
    m_exited = true;
    return State::Done;
}

InteractiveShell::InteractiveShell(ShellContext& context) : m_context(context) {
    // Changes the shared context, so programs started from here on see a terminal; ls adds
    // colours, for example.
    m_context.tty = true;
    m_context.env["TERM"] = "xterm";
}

std::string InteractiveShell::prompt() const {
    return "\x1b[01;32mroot@" + m_context.hostname + "\x1b[00m:\x1b[01;34m" + m_context.cwd + "\x1b[00m# ";
}

std::string InteractiveShell::runLine(const std::string& line) {
    auto script = ShellScript::fromArgv(m_context, {"sh", "-c", line});
    StdinBuffer none;
    // The input is closed from the start, so a command such as `cat` gets an empty input and
    // returns instead of waiting for keys.
    none.closed = true;
    std::string out, err;
    script->run(none, out, err);
    m_status = script->exitCode();
    // All errors of the line follow all of its output, whatever order they arose in.
    std::string text = out + err;
    std::string terminal;
    for (char c : text) {
        // A terminal needs the carriage return to go back to the first column. The flag is read
        // after the command has run, so `stty -onlcr` already applies to its own line.
        if (c == '\n' && m_context.onlcr) terminal += "\r\n";
        else terminal.push_back(c);
    }
    if (script->exitCalled()) m_exited = true;
    return terminal;
}

// Handles one byte at a time and returns what the terminal should show. The typed line and a
// started escape sequence are kept in members, so a key sequence may be split over two calls.
// Bytes after the end of the session are dropped.
std::string InteractiveShell::feed(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        if (m_exited) break;
        auto c = static_cast<unsigned char>(ch);
        if (!m_escape.empty()) {
            m_escape.push_back(ch);
            // After the escape byte only [ or O can open a longer sequence. Any other byte is
            // swallowed together with the escape.
            if (m_escape.size() == 2 && ch != '[' && ch != 'O') {
                m_escape.clear();
                continue;
            }
            // A byte from 0x40 to 0x7e ends the sequence. The size test is needed because [ and O
            // lie in that range themselves and would end it too early. Sequences other than the
            // two arrow keys are discarded, so they do not leave stray characters in the line.
            if (m_escape.size() >= 3 && c >= 0x40 && c <= 0x7e) {
                std::string seq = m_escape;
                m_escape.clear();
                if ((seq == "\x1b[A" || seq == "\x1b[B") && !m_history.empty()) {
                    // m_historyPos runs from 0 to the history size, where the size stands for a
                    // fresh, empty line. With ls and pwd stored it starts at 2; Up shows pwd, Up
                    // again ls, and a third Up stays there. Down leads back to the empty line.
                    if (seq == "\x1b[A" && m_historyPos > 0) --m_historyPos;
                    if (seq == "\x1b[B" && m_historyPos < m_history.size()) ++m_historyPos;
                    std::string recalled = m_historyPos < m_history.size() ? m_history[m_historyPos] : std::string();
                    // Returns to the first column, erases the row and draws it again, since the
                    // recalled line may be shorter than the one on screen.
                    out += "\r\x1b[K" + prompt() + recalled;
                    m_line = recalled;
                }
            }
            continue;
        }
        switch (c) {
        case 0x1b:
            m_escape = "\x1b";
            break;
        case '\r':
        case '\n': {
            out += "\r\n";
            std::string line = m_line;
            m_line.clear();
            // An empty line is neither run nor stored; it only brings a new prompt.
            if (!line.empty()) {
                m_history.push_back(line);
                m_historyPos = m_history.size();
                out += runLine(line);
            }
            // The prompt is built after the command, so it shows the directory a cd has just set.
            // After exit none is sent.
            if (!m_exited) out += prompt();
            break;
        }
        case 0x7f:
        case 0x08:
            if (!m_line.empty()) {
                // Remove one whole UTF-8 character.
                do {
                    m_line.pop_back();
                } while (!m_line.empty() && (static_cast<unsigned char>(m_line.back()) & 0xc0) == 0x80);
                // Moves back, overwrites the character with a blank and moves back again. On an
                // empty line nothing is sent, which keeps the prompt from being erased.
                out += "\b \b";
            }
            break;
        case 0x03:
            m_line.clear();
            out += "^C\r\n" + prompt();
            break;
        case 0x04:
            // Ctrl-D ends the session only on an empty line; with text typed it is ignored.
            if (m_line.empty()) {
                out += "exit\r\n";
                m_exited = true;
                m_status = 0;
            }
            break;
        case 0x15:
            m_line.clear();
            out += "\r\x1b[K" + prompt();
            break;
        case 0x0c:
            // Clears the screen but keeps the text typed so far, so it has to be drawn again
            // behind the prompt.
            out += "\x1b[H\x1b[2J" + prompt() + m_line;
            break;
        case '\t':
            break;
        default:
            // Printable bytes and the parts of multi-byte characters are stored and echoed as they
            // come. Other control bytes fall through without effect.
            if (c >= 0x20 || c >= 0x80) {
                m_line.push_back(ch);
                out.push_back(ch);
            }
            break;
        }
    }
    return out;
}

} // namespace tolvik::sim
