/*
 * Runs a tar command line against a container's file system: the arguments become options once, at
 * construction, and run() acts on them. Creating walks each operand into a flat list of members,
 * encodes it in one go and sends it to the output or a container file. Extracting decodes the
 * whole archive first, then puts the members in place one by one in archive order. Both paths pass
 * names through the same prefix stripping, which remembers the prefixes it has warned about. A
 * problem with one member is reported and the rest go on, with status 2 at the end; others stop
 * the command at once.
 */
#include "sim/ws/TarCommand.h"

#include "sim/ws/ContainerFs.h"
#include "sim/ws/Shell.h"
#include "sim/ws/TarArchive.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

namespace tolvik::sim {

namespace {

// Goes with an immediate return of 2, while kFailedBefore closes a run that went on past a failed
// member or operand.
constexpr const char* kNotRecoverable = "tar: Error is not recoverable: exiting now\n";
constexpr const char* kFailedBefore = "tar: Exiting with failure status due to previous errors\n";

// The leading part of a member name that tar removes: everything up to its last ".."
// component, and the slashes after it ("/", "a/../../"). Empty when there is none.
std::size_t unsafePrefixLength(const std::string& name) {
    // cut is the end of the last ".." seen so far. For "a/../../x" it becomes 4, then 7, and the
    // slash loop moves it to 8, which leaves "x". For "/etc/x" no component matches, so only the
    // slash loop acts and cut is 1.
    std::size_t cut = 0;
    for (std::size_t start = 0; start < name.size();) {
        std::size_t end = std::min(name.find('/', start), name.size());
        // Only a component of exactly two characters counts, so "..." and "a..b" are ordinary
        // names.
        if (end - start == 2 && name.compare(start, 2, "..") == 0) cut = end;
        start = end + 1;
    }
    while (cut < name.size() && name[cut] == '/') ++cut;
    return cut;
}

// Looks at whole components like unsafePrefixLength, but answers for the full name as stored,
// before anything is stripped.
bool hasDotDotComponent(const std::string& name) {
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = std::min(name.find('/', start), name.size());
        if (end - start == 2 && name.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// A folder and everything below it, or a single file, as archive members.
void collect(const ContainerFs& fs, const std::string& path, const std::string& name, std::vector<TarEntry>& entries) {
    // The path must exist, as the result is used unchecked: create() looks up each operand first,
    // and the recursion passes only names that fs.list returned.
    const ContainerFs::Node* node = fs.find(path);
    if (!node->directory) {
        entries.push_back({name, TarEntry::kFile, node->mode, node->mtime, node->content});
        return;
    }
    // Needs a name that is not empty; create() skips empty operands and stripLeading() turns an
    // empty remainder into ".". An operand "src/" keeps its single slash, so its children become
    // "src/a" and not "src//a".
    std::string folder = name.back() == '/' ? name : name + "/";
    // The folder goes in ahead of its children, so a reader meets it before anything that lies in
    // it.
    entries.push_back({folder, TarEntry::kDirectory, node->mode, node->mtime, {}});
    for (const auto& child : fs.list(path)) collect(fs, ContainerFs::resolve(path, child), folder + child, entries);
}

// Makes room for a member at `path` and writes it (the parents made as needed, a file or an
// empty folder in its way replaced, as tar does); the reason when it cannot.
std::optional<std::string> place(ContainerFs& fs, const std::string& path, const TarEntry& entry) {
    bool folder = entry.type == TarEntry::kDirectory;
    if (entry.type != TarEntry::kFile && !folder) return "Cannot create: Operation not supported";
    // The root has no parent to make.
    if (path != "/") {
        auto parents = fs.makeDirectory(ContainerFs::resolve(path, ".."), true);
        if (parents != ContainerFs::Error::None) return folder ? "Cannot mkdir: Not a directory" : "Cannot open: Not a directory";
    }
    const ContainerFs::Node* existing = fs.find(path);
    if (folder) {
        // A folder that is already there keeps its contents; the caller then sets its mode and
        // time like those of a new one.
        if (existing && existing->directory) return std::nullopt;
        if (existing) fs.remove(path, false);
        fs.makeDirectory(path, false);
        return std::nullopt;
    }
    if (existing && existing->directory) {
        // Only an empty folder gives way to a file; one with contents stays and the member is
        // reported as failed.
        if (!fs.list(path).empty()) return "Cannot open: Is a directory";
        fs.remove(path, true);
    }
    fs.write(path, entry.content, false);
    return std::nullopt;
}

} // namespace

// Parsing reports nothing by itself: a usage error waits in the options until run() prints it.
TarCommand::TarCommand(ShellContext& context, std::vector<std::string> args)
    : m_context(context), m_options(parse(args)) {}

TarCommand::Options TarCommand::parse(const std::vector<std::string>& args) {
    Options o;
    auto fail = [&](std::string line, int status) {
        // The first error wins, so the checks after the loop can call fail() without replacing an
        // earlier message.
        if (!o.usageError.empty()) return;
        o.usageError = std::move(line);
        o.usageStatus = status;
    };
    auto setMode = [&](char mode) {
        // Repeating the same mode is accepted, as in "-x -x"; "-c -x" is an error.
        if (o.mode && o.mode != mode)
            fail("You may not specify more than one '-Acdtrux', '--delete' or  '--test-label' option", 2);
        o.mode = mode;
    };
    auto takesValue = [](char c) { return c == 'f' || c == 'C'; };
    auto setValue = [&](char c, const std::string& value) { (c == 'f' ? o.archive : o.directory) = value; };
    // A letter without a value; false when tar does not know it.
    auto setFlag = [&](char c) {
        switch (c) {
        case 'c':
        case 'x': setMode(c); return true;
        case 'm': o.touch = true; return true;
        case 'p': o.samePermissions = true; return true;
        case 'o': return true;  // everything belongs to root here
        case 'v': o.verbose = true; return true;
        default: return false;
        }
    };
    auto missingValue = [&](char c) { fail(std::string("option requires an argument -- '") + c + "'", 64); };
    auto invalid = [&](char c) { fail(std::string("invalid option -- '") + c + "'", 64); };

    std::size_t i = 0;
    // With "xfC a.tar /tmp", f takes "a.tar" and C takes "/tmp", in the order of the letters. i
    // then stands at 3, so the loop below does not see these values as operands.
    if (!args.empty() && !args[0].empty() && args[0][0] != '-') {
        // Old style: the first word bundles letters; the values of those that take one follow in order.
        i = 1;
        for (char c : args[0]) {
            if (takesValue(c)) {
                if (i < args.size()) setValue(c, args[i++]);
                else missingValue(c);
            } else if (!setFlag(c)) {
                invalid(c);
            }
        }
    }
    bool optionsEnded = false;
    for (; i < args.size() && o.usageError.empty(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is too short to be an option and counts as an operand. Operands may stand
        // between options, since only "--" ends the options.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            o.operands.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a.rfind("--", 0) == 0) {
            std::string name = a.substr(2);
            // Kept optional so that "--file=" counts as a value given, while "--file" takes the
            // next word, even one that starts with "-".
            std::optional<std::string> value;
            if (auto eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            if (name == "file" || name == "directory") {
                if (!value && i + 1 < args.size()) value = args[++i];
                if (value) setValue(name == "file" ? 'f' : 'C', *value);
                else fail("option '--" + name + "' requires an argument", 64);
            } else if (name == "create") {
                setMode('c');
            } else if (name == "extract" || name == "get") {
                setMode('x');
            } else if (name == "touch") {
                o.touch = true;
            } else if (name == "same-permissions" || name == "preserve-permissions") {
                o.samePermissions = true;
            } else if (name == "no-same-permissions") {
                o.samePermissions = false;
            } else if (name == "verbose") {
                o.verbose = true;
            } else if (name != "same-owner" && name != "no-same-owner") {
                // The ownership options reach no branch and no error: they are accepted without
                // effect.
                fail("unrecognized option '" + a + "'", 64);
            }
        } else {
            for (std::size_t j = 1; j < a.size(); ++j) {
                char c = a[j];
                if (takesValue(c)) {
                    // The rest of the word is the value if there is any: "-xmfa.tar" gives
                    // "a.tar", and "-xmf -" takes the next word. Either way no letters are left to
                    // read in this word.
                    if (j + 1 < a.size()) setValue(c, a.substr(j + 1));
                    else if (i + 1 < args.size()) setValue(c, args[++i]);
                    else missingValue(c);
                    break;
                }
                if (!setFlag(c)) {
                    invalid(c);
                    break;
                }
            }
        }
    }
    if (!o.mode) fail("You must specify one of the '-Acdtrux', '--delete' or '--test-label' options", 2);
    if (o.mode == 'c' && o.operands.empty()) fail("Cowardly refusing to create an empty archive", 2);
    return o;
}

bool TarCommand::readsStandardInput(const std::vector<std::string>& args) {
    // Parses the same words as the constructor, so both agree on the options. A usage error gives
    // false: run() then fails without using any input, and there is nothing to wait for.
    Options o = parse(args);
    return o.usageError.empty() && o.mode == 'x' && o.archive == "-";
}

std::string TarCommand::stripLeading(const std::string& name, std::string& err) {
    std::size_t length = unsafePrefixLength(name);
    if (length == 0) return name;
    std::string prefix = name.substr(0, length);
    // "/etc/a" and "/etc/b" share the prefix "/" and give one warning; "../x" later gives a second
    // one for "../".
    if (std::find(m_warnedPrefixes.begin(), m_warnedPrefixes.end(), prefix) == m_warnedPrefixes.end()) {
        m_warnedPrefixes.push_back(prefix);
        err += "tar: Removing leading `" + prefix + "' from member names\n";
    }
    std::string rest = name.substr(length);
    // A name that was all prefix, such as "/", becomes "." and so still names the base folder.
    return rest.empty() ? "." : rest;
}

int TarCommand::run(std::string_view input, std::string& out, std::string& err) {
    if (!m_options.usageError.empty()) {
        err += "tar: " + m_options.usageError + "\nTry 'tar --help' or 'tar --usage' for more information.\n";
        return m_options.usageStatus;
    }
    ContainerFs& fs = *m_context.fs;
    // Checked before either mode starts, so a bad folder leaves the file system untouched.
    if (!m_options.directory.empty()) {
        const ContainerFs::Node* folder = fs.find(ContainerFs::resolve(m_context.cwd, m_options.directory));
        if (!folder || !folder->directory) {
            err += "tar: " + m_options.directory + ": Cannot open: " +
                   (folder ? "Not a directory" : "No such file or directory") + "\n" + kNotRecoverable;
            return 2;
        }
    }
    if (m_options.mode == 'c') return create(out, err);
    if (m_options.archive == "-") return extract(input, out, err);
    // The archive's own path is relative to the working directory, not to the -C folder; create()
    // does the same when it writes.
    const std::string* archive = fs.read(ContainerFs::resolve(m_context.cwd, m_options.archive));
    if (!archive) {
        err += "tar: " + m_options.archive + ": Cannot open: No such file or directory\n" + kNotRecoverable;
        return 2;
    }
    return extract(*archive, out, err);
}

int TarCommand::create(std::string& out, std::string& err) {
    ContainerFs& fs = *m_context.fs;
    std::string base = ContainerFs::resolve(m_context.cwd, m_options.directory);
    std::vector<TarEntry> entries;
    bool failed = false;
    for (const auto& operand : m_options.operands) {
        std::string name = stripLeading(operand, err);
        // The file is found by the operand as given, while the archive stores the stripped name:
        // "../x" is read from beside the base folder and stored as "x".
        std::string path = ContainerFs::resolve(base, operand);
        if (operand.empty() || !fs.find(path)) {
            err += "tar: " + operand + ": Cannot stat: No such file or directory\n";
            // A missing operand does not stop the others; the archive is still written and the
            // status becomes 2.
            failed = true;
            continue;
        }
        collect(fs, path, name, entries);
    }
    // The names go to the output unless the archive does.
    std::string& listing = m_options.archive == "-" ? err : out;
    if (m_options.verbose)
        for (const auto& e : entries) listing += e.name + "\n";
    // Encoded and written only after all operands are collected, so an archive file first made
    // here inside a collected folder is not among its own members.
    std::string archive = writeTar(entries);
    if (m_options.archive == "-") {
        out += archive;
    } else if (fs.write(ContainerFs::resolve(m_context.cwd, m_options.archive), archive, false) !=
               ContainerFs::Error::None) {
        err += "tar: " + m_options.archive + ": Cannot open: No such file or directory\n" + kNotRecoverable;
        return 2;
    }
    if (failed) err += kFailedBefore;
    return failed ? 2 : 0;
}

int TarCommand::extract(std::string_view input, std::string& out, std::string& err) {
    ContainerFs& fs = *m_context.fs;
    std::string base = ContainerFs::resolve(m_context.cwd, m_options.directory);
    // The entries own their names and contents, and input is not used after this line. That
    // matters when it views an archive in the same file system the loop writes to.
    TarReadResult archive = readTar(input);
    // Taken once, so all members extracted with -m get the same time.
    std::int64_t now = QDateTime::currentSecsSinceEpoch();
    bool failed = false;
    for (const TarEntry& entry : archive.entries) {
        if (m_options.verbose) out += entry.name + "\n";
        std::string name = stripLeading(entry.name, err);
        // Tests the stored name, because stripping has already removed every ".." from name. A
        // member "../x" thus gets the prefix warning, is refused here and is not written as "x".
        if (hasDotDotComponent(entry.name)) {
            err += "tar: " + entry.name + ": Member name contains '..'\n";
            failed = true;
            continue;
        }
        std::string path = ContainerFs::resolve(base, name);
        if (auto problem = place(fs, path, entry)) {
            err += "tar: " + name + ": " + *problem + "\n";
            failed = true;
            continue;
        }
        // Without the archive's permissions, the usual umask (022) applies.
        int mode = m_options.samePermissions ? entry.mode : entry.mode & 0755;
        fs.setAttributes(path, mode, m_options.touch ? now : entry.mtime);
    }
    // The whole members before the break have been extracted by now and stay in place; only the
    // status and messages tell of the cut.
    if (archive.error == TarReadResult::Error::UnexpectedEnd) {
        err += "tar: Unexpected EOF in archive\n";
        err += kNotRecoverable;
        return 2;
    }
    if (archive.error == TarReadResult::Error::DamagedHeader) {
        // The message depends on whether any member was read before the bad header; the status is
        // 2 in both cases.
        err += archive.entries.empty() ? "tar: This does not look like a tar archive\n" : "tar: Skipping to next header\n";
        failed = true;
    }
    if (failed) err += kFailedBefore;
    return failed ? 2 : 0;
}

} // namespace tolvik::sim
