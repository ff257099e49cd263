/*
 * Keeps a small file tree in memory as a flat map from absolute path to node, with directories as
 * nodes of their own and no links between parent and child. The constructor fills it with a basic
 * Linux layout; after that, reads, writes, listings and removals work on the map alone. Lookups
 * compare paths as plain text, so a path with "..", "." or a trailing slash has to go through
 * resolve first. Failures come back as an Error value or a null pointer.
 */
#include "sim/ws/ContainerFs.h"

#include <QDateTime>

namespace tolvik::sim {

namespace {
// Cuts at the last slash: "/var/log" gives "/var", while "/bin", "/" and a name without a slash
// give "/".
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos) return "/";
    return path.substr(0, slash);
}
} // namespace

ContainerFs::ContainerFs(const std::string& hostname, const std::string& image) {
    std::int64_t now = QDateTime::currentSecsSinceEpoch();
    for (const char* dir : {"/", "/bin", "/dev", "/etc", "/home", "/proc", "/root", "/run", "/sbin", "/srv", "/sys",
                            "/tmp", "/usr", "/usr/bin", "/usr/local", "/usr/share", "/var", "/var/log", "/var/tmp",
                            "/app", "/app/config", "/data"})
        m_nodes[dir] = {true, {}, 0755, now};
    // The leading 1 is the sticky bit, as on a usual Linux /tmp.
    m_nodes["/tmp"].mode = 01777;
    // Stores straight into the map without write's parent check, so the directory of a new file
    // must be in the list above.
    auto file = [&](const std::string& path, std::string content, int mode = 0644) {
        m_nodes[path] = {false, std::move(content), mode, now};
    };
    file("/etc/hostname", hostname + "\n");
    file("/etc/hosts", "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n10.244.0.10\t" + hostname + "\n");
    file("/etc/os-release",
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
         "VERSION=\"12 (bookworm)\"\nVERSION_CODENAME=bookworm\nID=debian\nHOME_URL=\"https://www.debian.org/\"\n");
    file("/etc/passwd", "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n");
    file("/etc/resolv.conf", "search default.svc.cluster.local svc.cluster.local cluster.local\nnameserver 10.96.0.10\n"
                             "options ndots:5\n");
    file("/app/README.md", "# " + image + "\n\nThis container runs in the Tolvik local cluster.\n");
    file("/app/config/app.yaml", "server:\n  port: 8080\nlog:\n  level: info\n");
    file("/var/log/app.log", "started\n");
    file("/root/.bashrc", "PS1='\\u@\\h:\\w\\$ '\n");
    for (const char* bin : {"sh", "bash", "cat", "echo", "ls", "wc", "head", "tail", "env", "mkdir", "rm", "touch",
                            "hostname", "uname", "date", "ps", "sleep", "grep", "printf", "pwd", "tar"})
        file(std::string("/bin/") + bin, "", 0755);
}

// Works on text alone and does not look at the map, so the result may name nothing. With cwd
// "/app/config", "../data/./x" becomes "/app/data/x"; an empty path gives the cwd itself.
std::string ContainerFs::resolve(const std::string& cwd, const std::string& path) {
    std::string full = !path.empty() && path[0] == '/' ? path : (cwd.empty() ? "/" : cwd) + "/" + path;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= full.size()) {
        auto end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root is dropped, so the result cannot climb above "/".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

const ContainerFs::Node* ContainerFs::find(const std::string& path) const {
    auto it = m_nodes.find(path);
    return it == m_nodes.end() ? nullptr : &it->second;
}

// An empty file gives a pointer to an empty string; null means a missing path or a directory. The
// pointer refers to the node's own content, so it must not be used after the file is removed.
const std::string* ContainerFs::read(const std::string& path) const {
    const Node* n = find(path);
    return n && !n->directory ? &n->content : nullptr;
}

ContainerFs::Error ContainerFs::write(const std::string& path, const std::string& content, bool append) {
    const Node* parent = find(parentOf(path));
    if (!parent) return Error::ParentMissing;
    if (!parent->directory) return Error::NotDirectory;
    auto it = m_nodes.find(path);
    std::int64_t now = QDateTime::currentSecsSinceEpoch();
    if (it != m_nodes.end()) {
        if (it->second.directory) return Error::IsDirectory;
        if (append) it->second.content += content;
        else it->second.content = content;
        // Overwriting or appending keeps the file's mode; just a new file gets 0644.
        it->second.mtime = now;
        return Error::None;
    }
    m_nodes[path] = {false, content, 0644, now};
    return Error::None;
}

ContainerFs::Error ContainerFs::makeDirectory(const std::string& path, bool parents) {
    if (const Node* n = find(path)) return parents && n->directory ? Error::None : Error::Exists;
    std::string parent = parentOf(path);
    if (!find(parent)) {
        if (!parents) return Error::ParentMissing;
        // Missing ancestors are made from the top down: with only /data present, "/data/a/b" first
        // creates "/data/a".
        if (auto e = makeDirectory(parent, true); e != Error::None) return e;
    }
    if (!find(parent)->directory) return Error::NotDirectory;
    m_nodes[path] = {true, {}, 0755, QDateTime::currentSecsSinceEpoch()};
    return Error::None;
}

ContainerFs::Error ContainerFs::remove(const std::string& path, bool recursive) {
    auto it = m_nodes.find(path);
    if (it == m_nodes.end()) return Error::NoEntry;
    if (it->second.directory) {
        if (!recursive) return Error::IsDirectory;
        std::string prefix = path == "/" ? "/" : path + "/";
        // Paths sort as text, so everything below the directory is one contiguous run from the
        // prefix. The prefix's closing slash keeps a sibling such as "/app2" out when "/app" is
        // removed.
        for (auto child = m_nodes.lower_bound(prefix); child != m_nodes.end() && child->first.rfind(prefix, 0) == 0;)
            child = m_nodes.erase(child);
    }
    if (path != "/") m_nodes.erase(path);
    return Error::None;
}

ContainerFs::Error ContainerFs::setAttributes(const std::string& path, int mode, std::int64_t mtime) {
    auto it = m_nodes.find(path);
    if (it == m_nodes.end()) return Error::NoEntry;
    // Keeps the permission, setuid, setgid and sticky bits and drops file type bits: 0100644 is
    // stored as 0644.
    it->second.mode = mode & 07777;
    it->second.mtime = mtime;
    return Error::None;
}

std::vector<std::string> ContainerFs::list(const std::string& path) const {
    std::vector<std::string> out;
    std::string prefix = path == "/" ? "/" : path + "/";
    for (auto it = m_nodes.lower_bound(prefix); it != m_nodes.end() && it->first.rfind(prefix, 0) == 0; ++it) {
        std::string rest = it->first.substr(prefix.size());
        // Keeps direct children only: for "/var", "log" stays and "log/app.log" is skipped. The
        // empty rest is "/" matching its own prefix.
        if (!rest.empty() && rest.find('/') == std::string::npos) out.push_back(rest);
    }
    return out;
}

} // namespace tolvik::sim
