// The container's tar: the archive format (round trip, long names, damaged and cut archives)
// and the `tar` command over the in-memory file system (create and extract as kubectl runs
// them, names that would leave the target folder, usage errors).
#include "sim/ws/ContainerFs.h"
#include "sim/ws/Shell.h"
#include "sim/ws/TarArchive.h"

#include <gtest/gtest.h>

using namespace tolvik::sim;

namespace {

// Serves as the modification time of all entries built here; extraction tests compare against it
// to tell a time restored from the archive from one taken at extraction.
constexpr std::int64_t kTime = 1700000000;

TarEntry file(std::string name, std::string content, int mode = 0644) {
    return {std::move(name), TarEntry::kFile, mode, kTime, std::move(content)};
}

// The name is passed on as given, with or without its trailing slash. `writeTar` adds a missing
// one, so a round trip compares equal only when the slash was there from the start.
TarEntry folder(std::string name, int mode = 0755) {
    return {std::move(name), TarEntry::kDirectory, mode, kTime, {}};
}

// A header block as another writer makes it: name, type, size, an optional ustar prefix and
// the magic; the checksum computed here, not by the code under test.
std::string rawHeader(const std::string& name, char type, std::size_t size, const std::string& prefix = {},
                      std::string_view magic = std::string_view("ustar\0" "00", 8)) {
    // The replaces below swap equally long ranges, so the block stays 512 bytes with zeros in the
    // gaps. Callers must keep the name within its 100 bytes.
    std::string b(512, '\0');
    b.replace(0, name.size(), name);
    // The count of 8 takes in the literal's closing NUL, which ends the mode field.
    b.replace(100, 8, "0000644", 8);
    char sizeText[12];
    // Eleven octal digits and a NUL fill the 12 bytes: a size of 131 becomes "00000000203". The
    // copy below takes the digits alone, since the block already holds a zero after them.
    std::snprintf(sizeText, sizeof sizeText, "%011zo", size);
    b.replace(124, 11, sizeText, 11);
    b.replace(136, 11, "14000000000", 11);
    b[156] = type;
    b.replace(257, magic.size(), magic);
    b.replace(345, prefix.size(), prefix);
    // The checksum is defined with its own field read as eight spaces, so they must be in place
    // before the sum, and this must come after the other fields are set.
    b.replace(148, 8, "        ");
    unsigned sum = 0;
    // Bytes are added as unsigned values; a signed char would make bytes from 0x80 up lower the
    // sum.
    for (unsigned char c : b) sum += c;
    char sumText[8];
    std::snprintf(sumText, sizeof sumText, "%06o", sum);
    // Six octal digits and a NUL cover seven of the eight spaces; the last space stays, which is
    // the usual layout of this field.
    b.replace(148, 7, sumText, 7);
    return b;
}

std::string data(const std::string& bytes) {
    // Pads to a whole block. Two bytes get 510 zeros and 513 get 511; the outer modulo gives 0
    // rather than 512 for an empty string or an exact multiple.
    return bytes + std::string((512 - bytes.size() % 512) % 512, '\0');
}

// Two zero blocks, the mark that ends an archive.
const std::string kEnd(1024, '\0');

// ---- the archive format ----

TEST(TarArchiveTest, RoundTripKeepsNamesTypesModesTimesAndBytes) {
    // The explicit length keeps the NULs at both ends; without it the string would stop at the
    // first one and be empty.
    std::string binary("\0\x01\xff tar\0", 8);
    // The entries sit on the format's edges: no data, exactly one block (no padding), one byte
    // more (511 bytes of padding), and modes with the setuid and sticky bits, which need more than
    // three octal digits.
    std::vector<TarEntry> entries = {folder("app/", 0750),
                                     file("app/run.sh", "#!/bin/sh\necho hi\n", 04755),
                                     file("app/empty", ""),
                                     file("app/block", std::string(512, 'b')),
                                     file("app/block+1", std::string(513, 'c'), 0600),
                                     file("app/binary", binary, 0400),
                                     folder("app/empty-folder/", 01777)};
    std::string bytes = writeTar(entries);
    // A record is 20 blocks of 512 bytes, so even a small archive is padded with zeros to a
    // multiple of 10240.
    EXPECT_EQ(bytes.size() % 10240, 0u);  // whole records, as tar writes them
    EXPECT_EQ(bytes.substr(257, 8), std::string("ustar\0" "00", 8));
    TarReadResult read = readTar(bytes);
    EXPECT_EQ(read.error, TarReadResult::Error::None);
    EXPECT_EQ(read.entries, entries);
    // A folder is written with its trailing slash even when given without one.
    EXPECT_EQ(readTar(writeTar({folder("plain")})).entries[0].name, "plain/");
}

TEST(TarArchiveTest, LongNamesTakeThePrefixOrALongNameRecord) {
    struct Case {
        std::string name;
        char firstType;  // the type of the archive's first header
        std::string storedName;  // the first header's name field
    };
    // 211 bytes in all. Cut at the slash, the 120 bytes before it fit the 155-byte prefix and the
    // 90 after it fit the 100-byte name, so no extra record is needed.
    std::string deep = std::string(120, 'd') + "/" + std::string(90, 'f');  // splits after the folder
    std::string single(150, 's');                                              // no "/" to split at
    // Exactly 100 bytes fill the name field with no room for a closing NUL, so a reader must stop
    // at the field's width.
    std::string hundred(100, 'h');                                             // fits the name field
    std::string prefixTooLong = std::string(160, 'p') + "/x";                  // the "/" lies past 155 bytes
    // Type '0' is a plain file header; 'L' is the GNU record that carries the full name as its
    // data, ahead of the member's real header.
    for (const Case& c : {Case{hundred, '0', hundred}, Case{deep, '0', std::string(90, 'f')},
                          Case{single, 'L', "././@LongLink"}, Case{prefixTooLong, 'L', "././@LongLink"}}) {
        std::string bytes = writeTar({file(c.name, "x")});
        EXPECT_EQ(bytes[156], c.firstType) << c.name.size();
        // The name ends at the first NUL or after 100 bytes, whichever comes first. The limit
        // matters for the 100-byte name, where the mode field follows directly.
        EXPECT_EQ(std::string(bytes.c_str(), std::min<std::size_t>(100, bytes.find('\0'))), c.storedName);
        TarReadResult read = readTar(bytes);
        // A long-name record must not show up as an entry of its own. The check is fatal because
        // the next lines index the first entry.
        ASSERT_EQ(read.entries.size(), 1u) << c.name.size();
        EXPECT_EQ(read.entries[0].name, c.name);
        EXPECT_EQ(read.entries[0].content, "x");
    }
}

TEST(TarArchiveTest, ReadsTheRecordsOtherWritersUse) {
    std::string longName(130, 'g');
    std::string paxPath = "pax/" + std::string(140, 'p');
    // A pax record starts with its own total length, counting the digits, the space and the
    // newline: 2 + 1 + 26 + 1 = 30 here.
    std::string record = "30 mtime=1700000123.123456789\n";
    // The 10 extra bytes are three length digits, " path=" and the newline. The path has 144
    // bytes, giving "154 path=...".
    std::string pathRecord = std::to_string(paxPath.size() + 10) + " path=" + paxPath + "\n";
    // The sum above holds only while the length has three digits; this catches a changed path that
    // breaks it.
    ASSERT_EQ(pathRecord.size(), paxPath.size() + 10);
    std::string oldGnu("ustar  \0", 8);
    // Six headers make four entries, as the 'L' and 'x' records only describe the header after
    // them. The long name's size counts its closing NUL. The headers that follow carry a name cut
    // to 100 bytes and the name "short", and both must give way to the recorded names.
    std::string bytes = rawHeader("././@LongLink", 'L', longName.size() + 1, {}, oldGnu) + data(longName + '\0') +
                        rawHeader(longName.substr(0, 100), '0', 2, {}, oldGnu) + data("gn") +
                        rawHeader("PaxHeaders/x", 'x', pathRecord.size() + record.size()) + data(pathRecord + record) +
                        rawHeader("short", '0', 3) + data("pax") +
                        rawHeader("name", '\0', 1, "in/a/prefix") + data("p") +
                        rawHeader("old-folder/", '0', 0) + kEnd;
    TarReadResult read = readTar(bytes);
    EXPECT_EQ(read.error, TarReadResult::Error::None);
    ASSERT_EQ(read.entries.size(), 4u);
    EXPECT_EQ(read.entries[0].name, longName);
    EXPECT_EQ(read.entries[0].content, "gn");
    EXPECT_EQ(read.entries[1].name, paxPath);
    // The pax time replaces the one in the header, and its fraction is dropped.
    EXPECT_EQ(read.entries[1].mtime, 1700000123);
    EXPECT_EQ(read.entries[1].content, "pax");
    EXPECT_EQ(read.entries[2].name, "in/a/prefix/name");
    // Type NUL is the older way to mark a plain file.
    EXPECT_EQ(read.entries[2].type, TarEntry::kFile);
    // The header says plain file, but the trailing slash in its name makes it a folder.
    EXPECT_EQ(read.entries[3].type, TarEntry::kDirectory);
    // An old-GNU header carries no prefix: the bytes there are not part of the name.
    TarReadResult gnu = readTar(rawHeader("n", '0', 0, "ignored", oldGnu) + kEnd);
    ASSERT_EQ(gnu.entries.size(), 1u);
    EXPECT_EQ(gnu.entries[0].name, "n");
}

TEST(TarArchiveTest, DamagedOrCutArchivesStopWithTheMembersBeforeThem) {
    std::string good = writeTar({file("one", "1"), file("two", std::string(700, 't'))});
    std::string corrupt = good;
    // "two" fills bytes 0 to 2 of the name field, so byte 10 lies past it. The flip changes the
    // sum by 32, and the checksum is what reveals it.
    corrupt[1024 + 10] ^= 0x20;  // the second header's name, behind its checksum
    // Header and data of "one" take two blocks; "two" takes a header and two data blocks for its
    // 700 bytes. That makes five.
    std::string noEnd = good.substr(0, 512 * 5);  // both members, no zero blocks
    struct Case {
        const char* what;
        std::string bytes;
        TarReadResult::Error error;
        std::size_t kept;
    };
    // A first block that is missing, short or wrong means damaged, while input that stops later
    // means an unexpected end. The second header starts at 1024 and its data at 1536. A cut at
    // 1536 + 1000 holds all 700 data bytes but not the whole 1024 with padding, so the member is
    // still dropped. Ending cleanly between members is accepted even without zero blocks.
    for (const Case& c : {Case{"empty", "", TarReadResult::Error::DamagedHeader, 0},
                          Case{"not tar", std::string(600, 'z'), TarReadResult::Error::DamagedHeader, 0},
                          Case{"shorter than a block", "short", TarReadResult::Error::DamagedHeader, 0},
                          Case{"second header damaged", corrupt, TarReadResult::Error::DamagedHeader, 1},
                          Case{"cut inside a header", good.substr(0, 1024 + 100), TarReadResult::Error::UnexpectedEnd, 1},
                          Case{"cut inside data", good.substr(0, 1536 + 300), TarReadResult::Error::UnexpectedEnd, 1},
                          Case{"cut in the padding", good.substr(0, 1536 + 1000), TarReadResult::Error::UnexpectedEnd, 1},
                          Case{"no end blocks", noEnd, TarReadResult::Error::None, 2}}) {
        TarReadResult read = readTar(c.bytes);
        EXPECT_EQ(read.error, c.error) << c.what;
        EXPECT_EQ(read.entries.size(), c.kept) << c.what;
    }
}

// ---- the command ----

struct TarRun {
    int code = 0;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture for each test, so files carry over between runs within one test
// but not between tests.
class TarCommandTest : public ::testing::Test {
protected:
    // Hands over the whole input already closed, so the command must finish in a single step.
    // Tests that feed input in parts have to drive the script themselves.
    TarRun run(const std::vector<std::string>& argv, const std::string& input = {}) {
        ShellContext context(&fs, "web-1");
        auto script = ShellScript::fromArgv(context, argv);
        StdinBuffer in;
        in.data = input;
        in.closed = true;
        TarRun r;
        // Non-fatal because the fatal ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(script->run(in, r.out, r.err), ShellScript::State::Done);
        r.code = script->exitCode();
        return r;
    }

    ContainerFs fs{"web-1", "nginx:1.25"};
};

TEST_F(TarCommandTest, CreatesWhatKubectlDownloads) {
    fs.makeDirectory("/data/site/css", true);
    fs.write("/data/site/index.html", "<h1>hi</h1>\n", false);
    fs.setAttributes("/data/site/index.html", 0640, kTime);
    fs.write("/data/site/css/a.css", "a{}", false);
    fs.setAttributes("/data/site/css", 0700, kTime);
    TarRun r = run({"tar", "cf", "-", "/data/site"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The notice goes to the error stream although the exit code is 0; the archive on the output
    // stream must stay free of it.
    EXPECT_EQ(r.err, "tar: Removing leading `/' from member names\n");
    TarReadResult read = readTar(r.out);
    ASSERT_EQ(read.error, TarReadResult::Error::None);
    std::vector<std::pair<std::string, int>> members;
    for (const auto& e : read.entries) members.emplace_back(e.name, e.mode);
    // Order counts: a folder comes before its contents, and siblings follow by name, so "css/" and
    // its file precede "index.html". The checks below rely on that file being entry 3.
    EXPECT_EQ(members, (std::vector<std::pair<std::string, int>>{{"data/site/", 0755},
                                                                 {"data/site/css/", 0700},
                                                                 {"data/site/css/a.css", 0644},
                                                                 {"data/site/index.html", 0640}}));
    EXPECT_EQ(read.entries[3].content, "<h1>hi</h1>\n");
    EXPECT_EQ(read.entries[3].mtime, kTime);
    // A missing path: tar still writes an archive, then fails.
    TarRun missing = run({"tar", "cf", "-", "/nope"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("tar: /nope: Cannot stat: No such file or directory\n"
                               "tar: Exiting with failure status due to previous errors\n"),
              std::string::npos)
        << missing.err;
    // Empty output would read as a damaged header, so this shows that a proper, if empty, archive
    // was written.
    EXPECT_EQ(readTar(missing.out).error, TarReadResult::Error::None);
}

TEST_F(TarCommandTest, ExtractsWhatKubectlUploads) {
    // No member stands for "site" or "site/bin", so extraction has to make those folders itself.
    std::string archive = writeTar({file("site/index.html", "<h1>up</h1>\n", 0640), folder("site/empty", 0700),
                                    file("site/bin/run", "#!/bin/sh\n", 04755)});
    struct Case {
        std::vector<std::string> argv;
        int indexMode;
        int runMode;
        bool touched;  // -m: the current time rather than the archive's
    };
    // The last case drops the setuid bit, turning 04755 into 0755, while 0640 comes out the same
    // in all three.
    for (const Case& c : {Case{{"tar", "-xmf", "-", "-C", "/tmp"}, 0640, 04755, true},
                          Case{{"tar", "xf", "-", "--directory=/tmp"}, 0640, 04755, false},
                          Case{{"tar", "--no-same-permissions", "--no-same-owner", "-xmf", "-", "-C", "/tmp"}, 0640, 0755,
                               true}}) {
        // Clears the previous case's files, so that their modes and times cannot pass for this
        // one's.
        fs.remove("/tmp/site", true);
        TarRun r = run(c.argv, archive);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(fs.read("/tmp/site/index.html"));
        EXPECT_EQ(*fs.read("/tmp/site/index.html"), "<h1>up</h1>\n");
        EXPECT_EQ(fs.find("/tmp/site/index.html")->mode, c.indexMode);
        EXPECT_EQ(fs.find("/tmp/site/bin/run")->mode, c.runMode);
        EXPECT_EQ(fs.find("/tmp/site")->mode, 0755);  // made for its members
        ASSERT_TRUE(fs.find("/tmp/site/empty") && fs.find("/tmp/site/empty")->directory);
        EXPECT_EQ(fs.find("/tmp/site/empty")->mode, 0700);
        // Comparing two booleans checks both ways: with -m the time must differ from the
        // archive's, without it the time must match.
        EXPECT_EQ(fs.find("/tmp/site/index.html")->mtime != kTime, c.touched);
    }
    // Through the shell's pipe, as a script would.
    fs.write("/tmp/upload.tar", archive, false);
    // The `&&` chain prints the page only if the folder was made and tar succeeded, and tar's
    // input here comes from the pipe, not from `run`.
    TarRun piped = run({"sh", "-c", "mkdir -p /srv/x && cat /tmp/upload.tar | tar -xf - -C /srv/x && cat /srv/x/site/index.html"});
    EXPECT_EQ(piped.out, "<h1>up</h1>\n") << piped.err;
}

TEST_F(TarCommandTest, ExtractionWaitsForTheWholeInput) {
    ShellContext context(&fs, "web-1");
    auto script = ShellScript::fromArgv(context, {"tar", "-xmf", "-", "-C", "/tmp"});
    std::string archive = writeTar({file("late.txt", "late")});
    StdinBuffer in;
    // 700 bytes already hold the full header and the four bytes of content at 512, so the member
    // could be written now. The file must still not appear until the input is closed.
    in.data = archive.substr(0, 700);
    std::string out, err;
    EXPECT_EQ(script->run(in, out, err), ShellScript::State::NeedInput);
    EXPECT_FALSE(fs.find("/tmp/late.txt"));
    in.data += archive.substr(700);
    in.closed = true;
    EXPECT_EQ(script->run(in, out, err), ShellScript::State::Done);
    EXPECT_EQ(script->exitCode(), 0) << err;
    EXPECT_EQ(*fs.read("/tmp/late.txt"), "late");
}

TEST_F(TarCommandTest, MembersThatWouldLeaveTheFolderAreRefused) {
    fs.makeDirectory("/tmp/in", false);
    // Taken before the run to prove afterwards that the file is unchanged.
    std::string passwd = *fs.read("/etc/passwd");
    // From /tmp/in the second name resolves to /etc/passwd: "a/.." cancels out and the next two
    // ".." climb to the root. The third would land in /tmp.
    std::string archive = writeTar({file("ok.txt", "ok"), file("a/../../../etc/passwd", "evil"), file("../up.txt", "up"),
                                    file("/etc/abs.txt", "abs")});
    TarRun r = run({"tar", "-xmf", "-", "-C", "/tmp/in"}, archive);
    EXPECT_EQ(r.code, 2);
    // Names with ".." are reported and skipped. The absolute name only loses its slash and is
    // extracted, so it has no second line. The two skipped members cause the exit code 2.
    EXPECT_EQ(r.err,
              "tar: Removing leading `a/../../../' from member names\n"
              "tar: a/../../../etc/passwd: Member name contains '..'\n"
              "tar: Removing leading `../' from member names\n"
              "tar: ../up.txt: Member name contains '..'\n"
              "tar: Removing leading `/' from member names\n"
              "tar: Exiting with failure status due to previous errors\n");
    EXPECT_EQ(*fs.read("/etc/passwd"), passwd);
    EXPECT_EQ(*fs.read("/tmp/in/ok.txt"), "ok");
    EXPECT_FALSE(fs.find("/tmp/up.txt"));
    // A refused member is not stored under its shortened name either.
    EXPECT_FALSE(fs.find("/tmp/in/up.txt"));
    EXPECT_FALSE(fs.find("/etc/abs.txt"));
    EXPECT_EQ(*fs.read("/tmp/in/etc/abs.txt"), "abs");
}

TEST_F(TarCommandTest, CutAndForeignArchivesAreRefused) {
    std::string archive = writeTar({file("first.txt", "1"), file("second.txt", std::string(2000, 's'))});
    // The second member's data starts at 1536, so 700 of its 2000 bytes arrive. The first member
    // stays extracted, and no partial second file is left.
    TarRun cut = run({"tar", "-xmf", "-", "-C", "/tmp"}, archive.substr(0, 1536 + 700));
    EXPECT_EQ(cut.code, 2);
    EXPECT_EQ(cut.err, "tar: Unexpected EOF in archive\ntar: Error is not recoverable: exiting now\n");
    EXPECT_EQ(*fs.read("/tmp/first.txt"), "1");
    EXPECT_FALSE(fs.find("/tmp/second.txt"));
    TarRun foreign = run({"tar", "-xmf", "-", "-C", "/tmp"}, "this is not an archive");
    EXPECT_EQ(foreign.code, 2);
    EXPECT_EQ(foreign.err,
              "tar: This does not look like a tar archive\ntar: Exiting with failure status due to previous errors\n");
}

TEST_F(TarCommandTest, UsageErrors) {
    struct Case {
        std::vector<std::string> argv;
        int code;
        std::string err;
    };
    const std::string help = "Try 'tar --help' or 'tar --usage' for more information.\n";
    // Code 2 goes with a missing, doubled or unworkable operation, 64 with options the parser
    // cannot take. The /nowhere case is well-formed and fails on the folder, so it ends without
    // the help hint.
    for (const Case& c : {
             Case{{"tar", "f", "-"}, 2, "tar: You must specify one of the '-Acdtrux', '--delete' or '--test-label' options\n" + help},
             Case{{"tar", "cxf", "-", "x"}, 2,
                  "tar: You may not specify more than one '-Acdtrux', '--delete' or  '--test-label' option\n" + help},
             Case{{"tar", "cf", "-"}, 2, "tar: Cowardly refusing to create an empty archive\n" + help},
             Case{{"tar", "-xzf", "-"}, 64, "tar: invalid option -- 'z'\n" + help},
             Case{{"tar", "-x", "--frob"}, 64, "tar: unrecognized option '--frob'\n" + help},
             Case{{"tar", "-xf"}, 64, "tar: option requires an argument -- 'f'\n" + help},
             Case{{"tar", "-xf", "-", "-C", "/nowhere"}, 2,
                  "tar: /nowhere: Cannot open: No such file or directory\ntar: Error is not recoverable: exiting now\n"},
         }) {
        // The input is a valid archive without members, so the errors can only come from the
        // arguments.
        TarRun r = run(c.argv, writeTar({}));
        EXPECT_EQ(r.code, c.code) << c.argv[1];
        EXPECT_EQ(r.err, c.err) << c.argv[1];
    }
}

} // namespace
