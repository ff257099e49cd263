// The commands a simulated container runs for exec: a small POSIX-like shell over the
// container's in-memory file system. Nothing runs on the host.
//
// ShellScript runs an exec's command (a `sh -c` script or a single program) step by step: a
// step whose first command reads standard input (`head -c N`, `cat`, `wc`) waits until
// enough input has arrived or input has ended, so uploads that stream their bytes after the
// command started work. It speaks dash's messages ("sh: 1: cannot open x: No such file").
// InteractiveShell is the terminal of a tty session: prompt, echo, line editing, history,
// colours, `exit`.
//
//   ShellContext ctx{&fs, "web-1"};
//   auto script = ShellScript::fromArgv(ctx, {"/bin/sh", "-c", "wc -c < '/etc/hostname'"});
//   script->run(stdin, out, err);   // Done, exitCode() 0, out "6\n"
#pragma once

#include "sim/ws/ContainerFs.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvik::sim {

// Standard input of an exec as it arrives.
struct StdinBuffer {
    std::string data;
    std::size_t offset = 0;
    bool closed = false;

    [[nodiscard]] std::size_t available() const { return data.size() - offset; }
    std::string take(std::size_t count);
    std::string takeAll();
};

struct ShellContext {
    ContainerFs* fs = nullptr;
    std::string hostname;
    std::string cwd = "/";
    std::map<std::string, std::string> env;
    bool tty = false;
    bool onlcr = true;  // the terminal turns each line feed of the output into CR LF ("stty -onlcr" stops it)
    int columns = 80;
    int rows = 24;
    std::string mainProcess = "app";

    ShellContext(ContainerFs* f, std::string host);
};

class ShellScript {
public:
    enum class State { NeedInput, Done };

    // ["sh", "-c", script] runs the script; any other argv runs that one program.
    static std::unique_ptr<ShellScript> fromArgv(ShellContext& context, const std::vector<std::string>& argv);

    // Runs as far as the input allows; output is appended to `out` and `err`.
    State run(StdinBuffer& input, std::string& out, std::string& err);
    [[nodiscard]] int exitCode() const { return m_status; }
    // The program of a plain argv does not exist in the container.
    [[nodiscard]] bool notFound() const { return m_notFound; }
    // The script ran `exit`.
    [[nodiscard]] bool exitCalled() const { return m_exitCalled; }

private:
    ShellScript(ShellContext& context, std::vector<std::pair<std::string, std::string>> steps, bool direct,
                std::vector<std::string> argv);

    ShellContext& m_context;
    std::vector<std::pair<std::string, std::string>> m_steps;  // connector, text
    bool m_direct;
    std::vector<std::string> m_argv;
    std::size_t m_next = 0;
    int m_status = 0;
    bool m_exited = false;
    bool m_notFound = false;
    bool m_exitCalled = false;
};

class InteractiveShell {
public:
    explicit InteractiveShell(ShellContext& context);

    [[nodiscard]] std::string prompt() const;
    // Handles keystrokes; returns what the terminal shows (echo, output, prompts).
    std::string feed(std::string_view bytes);
    [[nodiscard]] bool exited() const { return m_exited; }
    [[nodiscard]] int exitCode() const { return m_status; }

private:
    std::string runLine(const std::string& line);

    ShellContext& m_context;
    std::string m_line;
    std::string m_escape;
    std::vector<std::string> m_history;
    std::size_t m_historyPos = 0;
    bool m_exited = false;
    int m_status = 0;
};

} // namespace tolvik::sim
