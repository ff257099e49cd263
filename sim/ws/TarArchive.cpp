/*
 * Builds tar archives in memory from a list of entries and parses such archives back into entries.
 * The writer emits a 512-byte header per entry, then the file data zero-padded to whole blocks,
 * and picks one of three ways to store the name by its length. The reader walks the archive header
 * by header, checks each checksum before using the other fields, and steps over the padded data.
 * Long-name and pax headers yield no entry of their own; they leave values that override the
 * header of the entry after them. Failures are reported in the result, beside the entries read
 * before them.
 */
#include "sim/ws/TarArchive.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace tolvik::sim {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kRecord = 20 * kBlock;

// Header field offsets and sizes (POSIX ustar).
struct Field {
    std::size_t offset;
    std::size_t size;
};
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChecksum{148, 8};
constexpr std::size_t kTypeflag = 156;
constexpr Field kMagic{257, 6};
constexpr Field kVersion{263, 2};
constexpr Field kUname{265, 32};
constexpr Field kGname{297, 32};
constexpr Field kDevMajor{329, 8};
constexpr Field kDevMinor{337, 8};
constexpr Field kPrefix{345, 155};

// The explicit length keeps the trailing NUL, which is part of the six bytes compared and written.
constexpr std::string_view kUstarMagic("ustar\0", 6);
constexpr char kLongName = 'L';
constexpr char kLongLink = 'K';
constexpr char kPaxHeader = 'x';
constexpr char kPaxGlobal = 'g';

// Rounds up to whole blocks: 0 stays 0, 1 gives 512, 513 gives 1024. The addition wraps for sizes
// near the type's maximum, so readTar compares the raw size first.
std::size_t padded(std::size_t size) {
    return (size + kBlock - 1) / kBlock * kBlock;
}

// Overwrites as many bytes as it writes, so the block keeps its length. Longer text is cut to the
// field; text that fills it exactly has no NUL after it, which fieldText allows for.
void putText(std::string& block, Field f, std::string_view text) {
    block.replace(f.offset, std::min(text.size(), f.size), text.substr(0, f.size));
}

// Zero-padded octal digits filling the field but its last byte, which stays NUL.
void putOctal(std::string& block, Field f, std::uint64_t value) {
    std::string digits(f.size - 1, '0');
    // Fills from the right, three bits per digit: 420 in an 8-byte field becomes "0000644".
    for (std::size_t i = digits.size(); i-- > 0 && value;) {
        digits[i] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
    putText(block, f, digits);
}

// The header's byte sum with its checksum field counted as spaces; older writers summed
// signed chars, so readers accept either sum.
struct Checksums {
    unsigned sum = 0;
    int signedSum = 0;
};

// Needs a full block. The two sums differ only through bytes from 0x80 up: 0xE9 adds 233 to one
// and -23 to the other.
Checksums checksumsOf(std::string_view block) {
    Checksums c;
    for (std::size_t i = 0; i < kBlock; ++i) {
        bool inField = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.size;
        char byte = inField ? ' ' : block[i];
        c.sum += static_cast<unsigned char>(byte);
        c.signedSum += static_cast<signed char>(byte);
    }
    return c;
}

std::string header(std::string_view name, char type, int mode, std::uint64_t size, std::int64_t mtime,
                   std::string_view prefix = {}) {
    std::string block(kBlock, '\0');
    putText(block, kName, name);
    putOctal(block, kMode, static_cast<std::uint64_t>(mode & 07777));
    putOctal(block, kUid, 0);
    putOctal(block, kGid, 0);
    putOctal(block, kSize, size);
    putOctal(block, kMtime, static_cast<std::uint64_t>(std::max<std::int64_t>(mtime, 0)));
    block[kTypeflag] = type;
    putText(block, kMagic, kUstarMagic);
    putText(block, kVersion, "00");
    putText(block, kUname, "root");
    putText(block, kGname, "root");
    putOctal(block, kDevMajor, 0);
    putOctal(block, kDevMinor, 0);
    putText(block, kPrefix, prefix);
    // Six octal digits, NUL, space.
    std::string sum(kChecksum.size, '\0');
    // Must come after all other fields are set, since the sum covers them. The sum stays below 512
    // * 255 = 130560, so six octal digits are enough.
    putOctal(sum, {0, 7}, checksumsOf(block).sum);
    sum[7] = ' ';
    putText(block, kChecksum, sum);
    return block;
}

void appendData(std::string& out, std::string_view data) {
    out.append(data);
    out.append(padded(data.size()) - data.size(), '\0');
}

// The "/" at which `name` splits into a prefix of at most 155 bytes and a non-empty name of
// at most 100; npos when there is none.
std::size_t ustarSplit(std::string_view name) {
    // Keeps size() - 2 below from wrapping.
    if (name.size() < 2) return std::string_view::npos;
    // Starting no later than size() - 2 passes over the trailing "/" of a directory, so the name
    // part is never empty. The last usable slash leaves the shortest name: with slashes at 60 and
    // 120 in 180 bytes it picks 120, leaving 59. If that remainder exceeds 100, no earlier slash
    // can help.
    std::size_t slash = name.rfind('/', std::min(kPrefix.size, name.size() - 2));
    // A slash at 0 would give an empty prefix, which the reader ignores, losing the leading "/".
    if (slash == std::string_view::npos || slash == 0 || name.size() - slash - 1 > kName.size)
        return std::string_view::npos;
    return slash;
}

std::string_view fieldText(std::string_view block, Field f) {
    std::string_view text = block.substr(f.offset, f.size);
    return text.substr(0, std::min(text.find('\0'), text.size()));
}

// An octal number field: leading spaces, digits, then NUL or space to its end. An empty
// field reads as 0.
std::optional<std::uint64_t> octalField(std::string_view block, Field f) {
    std::string_view text = block.substr(f.offset, f.size);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i, ++digits) {
        // Checked before multiplying, as another octal digit would overflow 64 bits.
        if (value > (UINT64_MAX >> 3)) return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(text[i] - '0');
    }
    for (; i < text.size(); ++i)
        if (text[i] != '\0' && text[i] != ' ') return std::nullopt;
    return value;
}

bool isZeroBlock(std::string_view block) {
    return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

// Types with no data whatever their size field says.
bool headerOnly(char type) {
    return type >= '1' && type <= '6';
}

// The pax records "<length> <key>=<value>\n" that this reader uses.
struct PaxRecords {
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> mtime;
};

// Returns nullopt for any malformed record. Unknown keys are skipped, and a repeated key keeps its
// last valid value.
std::optional<PaxRecords> parsePax(std::string_view data) {
    PaxRecords records;
    while (!data.empty()) {
        std::size_t space = data.find(' ');
        std::size_t length = 0;
        if (space == std::string_view::npos) return std::nullopt;
        auto [end, ec] = std::from_chars(data.data(), data.data() + space, length);
        // The length counts the whole record, including its own digits, the space and the line
        // feed: "12 path=abc\n" is 12 bytes. Requiring more than space + 1 keeps the subtraction
        // below from wrapping.
        if (ec != std::errc() || end != data.data() + space || length <= space + 1 || length > data.size() ||
            data[length - 1] != '\n')
            return std::nullopt;
        std::string_view record = data.substr(space + 1, length - space - 2);
        data.remove_prefix(length);
        std::size_t eq = record.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view key = record.substr(0, eq);
        std::string_view value = record.substr(eq + 1);
        if (key == "path") {
            records.path = std::string(value);
        } else if (key == "size") {
            std::uint64_t n = 0;
            auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            if (r.ec != std::errc() || r.ptr != value.data() + value.size()) return std::nullopt;
            records.size = n;
        } else if (key == "mtime") {
            // Seconds, possibly with a fraction.
            std::int64_t n = 0;
            // Parsing stops at the decimal point, so "12.7" gives 12. Unlike a bad size, an
            // unreadable time is ignored and the header's own value stands.
            auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            if (r.ec == std::errc()) records.mtime = n;
        }
    }
    return records;
}

} // namespace

std::string writeTar(const std::vector<TarEntry>& entries) {
    std::string out;
    for (const TarEntry& e : entries) {
        std::string name = e.name;
        // The slash is added before the length is measured, so a 100-byte directory name no longer
        // fits the name field.
        if (e.type == TarEntry::kDirectory && (name.empty() || name.back() != '/')) name += '/';
        std::uint64_t size = e.type == TarEntry::kFile ? e.content.size() : 0;
        if (name.size() <= kName.size) {
            out += header(name, e.type, e.mode, size, e.mtime);
        } else if (std::size_t slash = ustarSplit(name); slash != std::string::npos) {
            out += header(std::string_view(name).substr(slash + 1), e.type, e.mode, size, e.mtime,
                          std::string_view(name).substr(0, slash));
        } else {
            // The terminating NUL counts in the stored size; the reader cuts the name there. The
            // real header follows with the first 100 bytes of the name.
            std::string longName = name + '\0';
            out += header("././@LongLink", kLongName, 0, longName.size(), 0);
            appendData(out, longName);
            out += header(std::string_view(name).substr(0, kName.size), e.type, e.mode, size, e.mtime);
        }
        if (size) appendData(out, e.content);
    }
    // Two zero blocks end the archive, then zeros fill the last record: one 6-byte file takes 512
    // + 512 + 1024 = 2048 bytes, padded to 10240.
    out.append(2 * kBlock, '\0');
    out.append((kRecord - out.size() % kRecord) % kRecord, '\0');
    return out;
}

TarReadResult readTar(std::string_view archive) {
    TarReadResult result;
    // The loop would not run at all and would report success.
    if (archive.empty()) {
        result.error = TarReadResult::Error::DamagedHeader;
        return result;
    }
    std::optional<std::string> longName;
    PaxRecords pax;
    std::size_t pos = 0;
    while (pos < archive.size()) {
        if (archive.size() - pos < kBlock) {
            // Less than one block from the start is no archive at all.
            result.error = pos == 0 ? TarReadResult::Error::DamagedHeader : TarReadResult::Error::UnexpectedEnd;
            return result;
        }
        std::string_view block = archive.substr(pos, kBlock);
        // Must precede the checksum test: a zero block stores 0 but sums to 256, the eight
        // checksum bytes counted as spaces. Anything after this block is ignored.
        if (isZeroBlock(block)) return result;
        auto stored = octalField(block, kChecksum);
        auto size = octalField(block, kSize);
        auto mode = octalField(block, kMode);
        auto mtime = octalField(block, kMtime);
        Checksums sums = checksumsOf(block);
        if (!stored || (*stored != sums.sum && static_cast<std::int64_t>(*stored) != sums.signedSum) || !size || !mode ||
            !mtime) {
            result.error = TarReadResult::Error::DamagedHeader;
            return result;
        }
        char type = block[kTypeflag];
        std::uint64_t dataSize = pax.size.value_or(*size);
        // Otherwise a directory header with a nonzero size would swallow the headers after it.
        if (headerOnly(type)) dataSize = 0;
        pos += kBlock;
        if (dataSize > archive.size() - pos || padded(dataSize) > archive.size() - pos) {
            result.error = TarReadResult::Error::UnexpectedEnd;
            return result;
        }
        std::string_view data = archive.substr(pos, dataSize);
        pos += padded(dataSize);

        if (type == kLongName) {
            longName = std::string(data.substr(0, std::min(data.find('\0'), data.size())));
            continue;
        }
        // Their data is already stepped over. Skipping the resets below keeps a pending long name
        // or pax values for the real entry.
        if (type == kLongLink || type == kPaxGlobal) continue;
        if (type == kPaxHeader) {
            auto records = parsePax(data);
            if (!records) {
                result.error = TarReadResult::Error::DamagedHeader;
                return result;
            }
            pax = *records;
            continue;
        }

        TarEntry entry;
        std::string_view name = fieldText(block, kName);
        std::string_view prefix = fieldText(block, kPrefix);
        // Without this exact magic the prefix bytes may hold something else, so they are not
        // joined to the name.
        if (block.substr(kMagic.offset, kMagic.size) == kUstarMagic && !prefix.empty())
            entry.name = std::string(prefix) + "/" + std::string(name);
        else entry.name = std::string(name);
        if (longName) entry.name = *longName;
        // Applied last, so a pax path wins over a long name, and both win over the header.
        if (pax.path) entry.name = *pax.path;
        entry.type = type == '\0' || type == '7' ? TarEntry::kFile : type;
        // Old archives mark folders with a trailing "/" only.
        if (entry.type == TarEntry::kFile && !entry.name.empty() && entry.name.back() == '/')
            entry.type = TarEntry::kDirectory;
        entry.mode = static_cast<int>(*mode & 07777);
        entry.mtime = pax.mtime.value_or(static_cast<std::int64_t>(*mtime));
        if (entry.type == TarEntry::kFile) entry.content = std::string(data);
        result.entries.push_back(std::move(entry));
        // Both overrides apply to one entry only.
        longName.reset();
        pax = {};
    }
    return result;
}

} // namespace tolvik::sim
