// ContainerFs: the in-memory file system of one simulated container.
//
// Files and folders by absolute path, seeded with what a small Debian-based image has
// (/etc/hostname, /etc/os-release, /tmp, /root, /app ...). Nothing touches the host.
//
//   ContainerFs fs("web-1", "nginx:1.25");
//   fs.write("/tmp/a.txt", "hello", false);
//   const std::string* text = fs.read("/tmp/a.txt");
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolvik::sim {

class ContainerFs {
public:
    enum class Error { None, NoEntry, NotDirectory, IsDirectory, ParentMissing, Exists, NotEmpty };

    struct Node {
        bool directory = false;
        std::string content;
        int mode = 0644;
        std::int64_t mtime = 0;
    };

    ContainerFs(const std::string& hostname, const std::string& image);

    // An absolute, normalised path ("." and ".." resolved) for `path` seen from `cwd`.
    [[nodiscard]] static std::string resolve(const std::string& cwd, const std::string& path);

    [[nodiscard]] const Node* find(const std::string& path) const;
    [[nodiscard]] const std::string* read(const std::string& path) const;
    Error write(const std::string& path, const std::string& content, bool append);
    Error makeDirectory(const std::string& path, bool parents);
    Error remove(const std::string& path, bool recursive);
    // Sets the permission bits and modification time of an existing entry.
    Error setAttributes(const std::string& path, int mode, std::int64_t mtime);
    // Entry names of a folder, sorted.
    [[nodiscard]] std::vector<std::string> list(const std::string& path) const;

private:
    std::map<std::string, Node> m_nodes;
};

} // namespace tolvik::sim
