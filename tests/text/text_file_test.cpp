// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/TextFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <random>
#include <string>
#include <vector>

#include "text/Error.h"
#include "text/TextFileDetail.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectError.h"
#include "tests/support/TempDir.h"

namespace zelminor {
namespace {

using test::PrintTo;

using test::readBytes;
using test::TempDir;
using test::writeBytes;
using Lines = std::vector<std::string>;

// Tests reading text files into UTF-8 lines and writing them back so that a target is either
// replaced whole or left as it was. The reading half runs the same line-end rules through files
// and through strings in memory, then puts line ends, letters and surrogate pairs across the
// reader's chunk border. The writing half works in a fresh folder per test and compares both the
// content and the names left there, since a forgotten temporary file is a failure too. Two tests
// switch the kind of temporary file for the whole process and have to switch it back.
Lines readLines(const std::filesystem::path& file) {
    Lines lines;
    // The view is copied into a string of its own, as the collected lines are used after the
    // callback has returned.
    readTextLines(file, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// One file content and the lines expected from it. The bytes are raw, in whatever encoding the
// case is about; the lines are UTF-8 in every case.
struct LineCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

// Puts the byte order mark first, then each unit with its low byte first: U+20AC becomes AC 20.
// Shifting instead of copying memory gives the same bytes on a machine of either byte order.
std::string u16le(const std::u16string& s) {
    std::string out = "\xFF\xFE";
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}
// The same with the high byte first: U+20AC becomes 20 AC.
std::string u16be(const std::u16string& s) {
    std::string out = "\xFE\xFF";
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

// CR, LF and CR LF each end a line, and an end at the very end of the text opens no further one:
// "a\n\n" is "a" and one empty line. A NUL ends the text. A byte order mark picks the encoding and
// is not part of the first line; without a complete one the bytes are read as ANSI. Strings with a
// NUL inside give their length, as a plain literal would stop at it.
const LineCase kLineCases[] = {
    {"empty_file", "", {}},
    {"one_line_no_end", "a", {"a"}},
    {"final_crlf_adds_nothing", "a\r\nb\r\n", {"a", "b"}},
    {"lone_cr_and_lone_lf", "a\rb\nc", {"a", "b", "c"}},
    {"lf_cr_is_two_ends", "a\n\rb", {"a", "", "b"}},
    {"empty_lines_inside_count", "a\r\n\r\n\nb", {"a", "", "", "b"}},
    {"only_a_line_end", "\r\n", {""}},
    {"two_final_ends", "a\n\n", {"a", ""}},
    {"nul_ends_text", std::string("a\nb\0c\nd", 7), {"a", "b"}},
    {"nul_after_line_end", std::string("a\n\0b", 4), {"a"}},
    {"ansi_umlaut_and_euro", "Gr\xFC\xDF" "e\r\n\x80", {"Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC"}},
    {"utf8_bom", "\xEF\xBB\xBF\xC3\xA4\r\n\xE2\x82\xAC", {"\xC3\xA4", "\xE2\x82\xAC"}},
    {"utf8_bom_bad_sequence", "\xEF\xBB\xBF" "a\xFF" "b", {"a\xEF\xBF\xBD" "b"}},
    {"utf8_bom_only", "\xEF\xBB\xBF", {}},
    {"utf16le_bom", u16le(u"\u00e4;x\r\ny\u20ac"), {"\xC3\xA4;x", "y\xE2\x82\xAC"}},
    {"utf16be_bom", u16be(u"a\nb\U0001F600"), {"a", "b\xF0\x9F\x98\x80"}},
    {"utf16_nul_ends_text", u16le(std::u16string(u"a\0b", 3)), {"a"}},
    {"utf16_lone_surrogate_and_odd_byte", u16le(u"a\xD800" "b") + "x", {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}},
    {"partial_bom_is_ansi", "\xEF\xBB", {"\xC3\xAF\xC2\xBB"}},
};


class ReadLinesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLinesTest, Lines) {
    const LineCase& c = GetParam();
    TempDir dir;
    writeBytes(dir / "f.csv", c.bytes);
    EXPECT_EQ(readLines(dir / "f.csv"), c.lines);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, ReadLinesTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitLinesTest, SameRulesInMemory) {
    // "\n\r" is two ends, not a reversed pair, hence the empty line between "c" and "d".
    EXPECT_EQ(splitLines("a\r\nb\rc\n\rd\n"), (Lines{"a", "b", "c", "", "d"}));
    EXPECT_EQ(splitLines(std::string("x\0y", 3)), Lines{"x"});
    EXPECT_EQ(splitLines(""), Lines{});
}

// Line ends at every offset within the reader's eight-byte steps, next to
// other control characters, against a plain byte-by-byte reading of the rules.
TEST(SplitLinesTest, MatchesPlainReadingOfTheRules) {
    const auto reference = [](const std::string& text) {
        Lines lines;
        std::string line;
        // Tells whether characters have come since the last line end. Without it a text ending in
        // "\n" would get an extra empty line.
        bool open = false;
        for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                // The LF of a pair is skipped here, so that CR LF counts once.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                lines.push_back(line);
                line.clear();
                open = false;
            } else {
                line += text[i];
                open = true;
            }
        }
        if (open) lines.push_back(line);
        return lines;
    };
    // The fixed seed makes each run try the same texts, so a failure can be repeated.
    std::mt19937 rng(7);
    // 0x0B and 0x0E are the direct neighbours of LF (0x0A) and CR (0x0D) and must stay ordinary
    // characters. NUL has to be last: the draw below leaves it out by shortening the range.
    const char alphabet[] = {'a', 'b', '\r', '\n', '\t', '\x0B', '\x0E', '\0'};
    for (int round = 0; round < 2000; ++round) {
        std::string text(rng() % 40, 'x');
        // Three draws in four give "a" or "b", so that there are runs of text between the special
        // characters. Odd rounds draw from all eight characters, even rounds from the first seven:
        // without a NUL the text is read to its end.
        for (char& c : text) c = rng() % 4 ? alphabet[rng() % 2] : alphabet[rng() % (round % 2 ? 8 : 7)];
        SCOPED_TRACE(::testing::PrintToString(text));
        ASSERT_EQ(splitLines(text), reference(text));
    }
}

// Lines and line ends that straddle the reader's 1 MiB chunks.
TEST(ReadLinesTest, ChunkBoundaries) {
    // Has to match the reader's chunk size, otherwise the cases below miss the border and test
    // nothing special.
    constexpr std::size_t kChunk = 1 << 20;
    struct Case {
        const char* name;
        std::size_t at;       // where the tail starts
        std::string tail;
        Lines lastLines;      // after the long first line
    };
    // With kChunk - 1 bytes before it, the tail's first byte is the last one of the first chunk.
    // In "crlf_split" the CR is therefore read with one chunk and its LF with the next, and the
    // two must still be one line end.
    const Case cases[] = {
        {"crlf_split", kChunk - 1, "\r\nb", {"b"}},
        {"cr_last_byte_then_cr", kChunk - 1, "\r\rb", {"", "b"}},
        {"lf_then_cr_split", kChunk - 1, "\n\rb", {"", "b"}},
        {"umlaut_line_across", kChunk - 1, "\xE4\xE4\nb", {"b"}},
        {"exact_chunk_then_eof", kChunk - 1, "\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string bytes(c.at, 'a');
        writeBytes(dir / "f", bytes + c.tail);
        const Lines lines = readLines(dir / "f");
        // Fatal, because lines[0] is read below.
        ASSERT_GE(lines.size(), 1u);
        std::string first = bytes;
        // These two ANSI letters still belong to the first line and come back as two UTF-8 bytes
        // each.
        if (c.tail.rfind("\xE4\xE4", 0) == 0) first += "\xC3\xA4\xC3\xA4";
        EXPECT_EQ(lines[0], first);
        EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), c.lastLines);
    }
}

TEST(ReadLinesTest, Utf16SurrogatePairAcrossChunks) {
    TempDir dir;
    // BOM (2) + 'a' units so the pair's halves and bytes straddle the chunk end.
    std::u16string text(((1 << 20) - 3) / 2, u'a');
    // 524286 units and the mark take 1048574 bytes. The high surrogate thus fills the last two
    // bytes of the first 1 MiB chunk, and the low one starts the next.
    text += u"\U0001F600\n";
    writeBytes(dir / "f", u16le(text));
    const Lines lines = readLines(dir / "f");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), "\xF0\x9F\x98\x80");
    // The three units after the "a" run, a pair and the line end, are replaced by the four UTF-8
    // bytes of one character.
    EXPECT_EQ(lines[0].size(), text.size() - 3 + 4);
}

TEST(ReadLinesTest, MissingFileOrFolderIsAnOpenError) {
    TempDir dir;
    // Linux lets a folder be opened for reading and fails only at the read, yet the user is to get
    // the same message as for a missing file.
    for (const auto& p : {dir / "missing.csv", dir.path()}) {
        SCOPED_TRACE(p.string());
        EXPECT_THAT(test::errorOf([&] { readLines(p); }),
                    ::testing::StartsWith("Datei " + p.string() + " kann nicht ge\xC3\xB6" "ffnet werden. "));
    }
}

// gtest builds a new fixture for each test, so each starts with an empty folder. The expected name
// lists are written in sorted order.
class AtomicFileTest : public ::testing::Test {
protected:
    std::vector<std::string> entries() const { return test::fileNames(dir.path()); }
    TempDir dir;
};

TEST_F(AtomicFileTest, ReplacesWholeAndLeavesNoTemp) {
    writeBytes(dir / "f.txt", "old");
    writeTextFile(dir / "f.txt", "Stra\xC3\x9F" "e \xE2\x82\xAC \xE2\x98\x83\r\n");
    // The text goes in as UTF-8 and lands as Windows-1252: the euro sign becomes 0x80, the snowman
    // "?". The CR LF is kept as given.
    EXPECT_EQ(readBytes(dir / "f.txt"), "Stra\xDF" "e \x80 ?\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"f.txt"});
}

TEST_F(AtomicFileTest, ReplacingChangesOnlyThatName) {
    writeBytes(dir / "f.txt", "old");
    std::filesystem::create_hard_link(dir / "f.txt", dir / "link.txt");
    std::filesystem::create_symlink("link.txt", dir / "sym.txt");
    // The new content comes under the name as a different file. Writing into the old one would
    // change link.txt as well, which shares its data.
    writeTextFile(dir / "f.txt", "new");
    writeTextFile(dir / "sym.txt", "own");  // the link itself is replaced
    EXPECT_EQ(readBytes(dir / "f.txt"), "new");
    EXPECT_EQ(readBytes(dir / "link.txt"), "old");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "sym.txt"));
    EXPECT_EQ(readBytes(dir / "sym.txt"), "own");
    EXPECT_EQ(entries(), (std::vector<std::string>{"f.txt", "link.txt", "sym.txt"}));
}

TEST_F(AtomicFileTest, UncommittedKeepsOldFile) {
    writeBytes(dir / "f.txt", "old");
    {
        AtomicFile f(dir / "f.txt");
        // The scope ends without commit(), so the 3 MiB must vanish together with their temporary
        // file.
        f.writeBytes(std::string(3 << 20, 'x'));  // more than one write block
    }
    EXPECT_EQ(readBytes(dir / "f.txt"), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"f.txt"});
}

TEST_F(AtomicFileTest, FailuresAreCreateErrorsAndLeaveNothing) {
    writeBytes(dir / "plain", "x");
    std::filesystem::create_directory(dir / "folder");
    const std::filesystem::path targets[] = {
        dir / "missing" / "f.txt",  // folder missing
        dir / "plain" / "f.txt",    // a file where the folder should be
        dir / "folder",             // a folder where the file should be: the rename fails
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.string());
        EXPECT_THAT(test::errorOf([&] { writeTextFile(target, "abc"); }),
                    ::testing::StartsWith("Datei \"" + target.string() + "\" kann nicht erstellt werden. "));
    }
    // The third target fails only at the rename, when the content has already been written; its
    // temporary file has to be removed even then.
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

TEST_F(AtomicFileTest, ModeIsAppliedToTheFile) {
    // The umask belongs to the whole process, so it is put back before anything is checked. 027
    // takes nothing from 0600 but takes write from the group and everything from others.
    const mode_t saved = ::umask(027);
    writeTextFile(dir / "secret", "pw", 0600);
    writeTextFile(dir / "report", "r");
    ::umask(saved);
    const auto modeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(modeOf(dir / "secret"), 0600u);
    EXPECT_EQ(modeOf(dir / "report"), 0640u) << "the user's umask narrows what others may read";
}

TEST_F(AtomicFileTest, MissingFolderIsNamedAsAMissingPath) {
    test::expectError([&] { writeTextFile(dir / "missing" / "f.txt", "abc"); },
                      "Datei \"" + (dir / "missing" / "f.txt").string() +
                          "\" kann nicht erstellt werden. Das System kann den angegebenen Pfad nicht finden");
}

TEST_F(AtomicFileTest, LineSinkClearsAndEndsEveryLineWithCrLf) {
    {
        FileLineSink sink(dir / "out.html");
        // clear() has to take back what was already written out, not just empty a buffer.
        sink.addLine(std::string(2 << 20, 'x'));  // already partly on disk
        sink.clear();
        sink.addLine("<td>\xC3\xA4</td>");
        // An empty line is still a line and leaves a bare CR LF.
        sink.addLine("");
        sink.commit();
    }
    EXPECT_EQ(readBytes(dir / "out.html"), "<td>\xE4</td>\r\n\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.html"});
}

// Not every file system supports O_TMPFILE. A trial open tells, and closing it leaves nothing, as
// the file has no name.
bool unnamedFilesWork(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// kill -9 or a power cut while a report is written: nothing of the writer
// outlasts the next write of the same file, and with unnamed temporary files
// nothing is left at all.
TEST_F(AtomicFileTest, KilledWriterLeavesNothingBehind) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        detail::setUnnamedTemporariesForTesting(unnamed);
        // The child reports through this pipe once its 3 MiB are written, so that the kill hits it
        // in mid-write and not before it has begun.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AtomicFile file(dir / "stats.html", 0644, Durability::Streamed);
            file.writeBytes(std::string(3 << 20, 'x'));  // on disk, not only in the buffer
            (void)!::write(ready[1], "w", 1);
            ::pause();
            ::_exit(0);
        }
        // Blocks until the child's byte arrives. SIGKILL then ends the child without running
        // destructors, and waiting for it makes sure that the writer is dead before the next write
        // looks for leftovers.
        char mid = 0;
        ASSERT_EQ(::read(ready[0], &mid, 1), 1);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);

        // Checked for unnamed files alone: a killed writer's named file may lie there until the
        // next write of the same target removes it.
        if (unnamed && unnamedFilesWork(dir.path())) {
            EXPECT_EQ(entries(), std::vector<std::string>{});
        }
        writeTextFile(dir / "stats.html", "neu");
        EXPECT_EQ(entries(), std::vector<std::string>{"stats.html"});
        std::filesystem::remove(dir / "stats.html");
    }
    detail::setUnnamedTemporariesForTesting(true);
}

// The clean-up takes only what a dead writer of the same file left.
TEST_F(AtomicFileTest, CleanUpRemovesOnlyTheTargetsDeadTemporaries) {
    detail::setUnnamedTemporariesForTesting(false);  // so the live writer's file has a name
    // The first two have the target's name, ".tmp-" and six letters or digits, and are to go. The
    // others each miss by one thing: another target, five characters, a "!" among the six, or a
    // longer name in front.
    for (const char* name : {"stats.html.tmp-AbC129", "stats.html.tmp-zzzzzz", "stats.csv.tmp-AbC129",
                             "stats.html.tmp-AbC12", "stats.html.tmp-AbC12!", "xstats.html.tmp-AbC129"})
        writeBytes(dir / name, "left");
    {
        AtomicFile live(dir / "stats.html");
        live.writeBytes("live");
        writeTextFile(dir / "stats.html", "other");
        // Four foreign leftovers, the finished stats.html and the live writer's temporary file
        // make six.
        EXPECT_EQ(entries().size(), 6u) << "the live writer's file stays";
        // The later commit wins: "live" replaces the "other" written in between.
        live.commit();
    }
    detail::setUnnamedTemporariesForTesting(true);
    EXPECT_EQ(readBytes(dir / "stats.html"), "live");
    EXPECT_EQ(entries(), (std::vector<std::string>{"stats.csv.tmp-AbC129", "stats.html", "stats.html.tmp-AbC12",
                                                   "stats.html.tmp-AbC12!", "xstats.html.tmp-AbC129"}));
}

TEST(EnsureFolderTest, CreatesOnceAndIgnoresFailure) {
    TempDir dir;
    ensureFolder(dir / "a");
    ensureFolder(dir / "a");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a"));
    test::writeBytes(dir / "file", "");
    // The parent is a file here, so no folder can be made; the call has to swallow that.
    EXPECT_NO_THROW(ensureFolder(dir / "file" / "sub"));
    EXPECT_NO_THROW(ensureFolder(dir / "x" / "y"));  // only one level is made
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

}  // namespace
}  // namespace zelminor
