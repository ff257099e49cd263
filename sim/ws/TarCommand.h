// TarCommand: the `tar` program of a simulated container, over its in-memory file system.
//
// Creates (`c`) and extracts (`x`) plain archives (see TarArchive) on standard input and
// output or in a file of the container. Options are taken as GNU tar takes them: old style
// ("xmf -"), bundled short options ("-xmf -", "-C dir") and long ones ("--directory=dir",
// "--touch", "--no-same-permissions"); its messages and exit codes are GNU tar's. As root
// it keeps the archive's permission bits unless told not to. Member names lose a leading
// "/" (with a warning); on extraction a member whose name has a ".." component is refused,
// so nothing lands outside the target folder.
//
//   std::vector<std::string> args = {"-xmf", "-", "-C", "/tmp"};
//   std::string input = TarCommand::readsStandardInput(args) ? everythingOnStdin : std::string();
//   int status = TarCommand(context, args).run(input, out, err);  // 0, or 2 with the reasons on `err`
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvik::sim {

struct ShellContext;

class TarCommand {
public:
    // `args` are the arguments after the program name; the context must outlive the command.
    TarCommand(ShellContext& context, std::vector<std::string> args);

    // A tar with these arguments reads an archive from its standard input (and so must wait
    // for the input to end).
    [[nodiscard]] static bool readsStandardInput(const std::vector<std::string>& args);
    // Runs the command; a created archive on standard output goes to `out`.
    int run(std::string_view input, std::string& out, std::string& err);

private:
    struct Options {
        char mode = 0;          // 'c' or 'x'
        std::string archive = "-";
        std::string directory;  // -C
        bool touch = false;     // -m: extracted files get the current time
        bool samePermissions = true;
        bool verbose = false;
        std::vector<std::string> operands;
        std::string usageError;  // the first line of a usage message
        int usageStatus = 0;
    };
    static Options parse(const std::vector<std::string>& args);

    int create(std::string& out, std::string& err);
    int extract(std::string_view input, std::string& out, std::string& err);
    // The member name with its unsafe leading part removed, warning once per removed prefix.
    std::string stripLeading(const std::string& name, std::string& err);

    ShellContext& m_context;
    Options m_options;
    std::vector<std::string> m_warnedPrefixes;
};

} // namespace tolvik::sim
