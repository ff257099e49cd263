// TarArchive: plain tar archives (ustar, no compression) as a container's `tar` writes and
// reads them for file copies. Pure functions over bytes; nothing touches a file system.
//
// Writing: one 512-byte header per member (octal fields, checksum, "ustar" magic, root
// owner), a name longer than 100 bytes split into prefix and name at a "/", or carried in
// a GNU long-name record where no split fits; file data padded to whole blocks; two zero
// blocks at the end, the whole padded to a 10 KiB record as tar pads it.
// Reading: ustar, old GNU and pax headers; a GNU long name ('L') or a pax `path`, `size`
// or `mtime` record applies to the member after it. A damaged header or an archive that
// ends inside a header or a member stops the reading; the members before it are kept.
//
//   std::string bytes = writeTar({{"app/", TarEntry::kDirectory, 0755, mtime, {}},
//                                 {"app/run.sh", TarEntry::kFile, 0755, mtime, "echo hi\n"}});
//   TarReadResult read = readTar(bytes);  // read.entries as written, read.error None
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::sim {

struct TarEntry {
    static constexpr char kFile = '0';
    static constexpr char kDirectory = '5';

    std::string name;   // as stored: relative, "/"-separated; folders end with "/" when written
    char type = kFile;  // kFile, kDirectory, or another tar type flag ('2' symbolic link ...)
    int mode = 0644;    // permission bits (07777)
    std::int64_t mtime = 0;
    std::string content;

    friend bool operator==(const TarEntry&, const TarEntry&) = default;
};

struct TarReadResult {
    enum class Error {
        None,
        DamagedHeader,  // a header whose checksum or numbers do not read, or less than one block in all
        UnexpectedEnd,  // the bytes end inside a header or a member's data
    };
    std::vector<TarEntry> entries;  // the whole members read before any error
    Error error = Error::None;
};

[[nodiscard]] std::string writeTar(const std::vector<TarEntry>& entries);
[[nodiscard]] TarReadResult readTar(std::string_view archive);

} // namespace tolvik::sim
