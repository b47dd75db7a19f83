// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/ReportBody.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <random>
#include <stdexcept>
#include <string>

#include "text/Encoding.h"
#include "text/Error.h"
#include "tests/support/BodyPieces.h"
#include "tests/support/ExpectError.h"
#include "tests/support/TempDir.h"

namespace zelminor {
namespace {

using test::Cut;
using test::readBytes;
using test::TempDir;

constexpr const char* kLatin1 = "";
constexpr const char* kUtf8 = "text/csv; charset=UTF-8";
constexpr const char* kCp1252 = "text/csv; charset=windows-1252";

// Stores the body through the sink, cut into pieces the given way.
void store(const std::filesystem::path& file, std::string_view body, const std::string& contentType,
           StoreOptions options, Cut cut, unsigned seed = 1) {
    ReportFileSink sink(file, options);
    AnswerHead head;
    head.contentType = contentType;
    sink.begin(head);
    test::writeInPieces(sink, body, cut, seed);
    sink.end();
    sink.commit();
}

struct BodyCase {
    const char* name;
    std::string bytes;
    const char* contentType;
    bool removeQuestionMarks;
    std::string stored;
};

// Every case gives the same file whether the body comes whole, a byte at a
// time or in random pieces.
TEST(ReportBodyTest, StoredAsAnsiHoweverTheBodyIsCut) {
    const BodyCase cases[] = {
        {"latin1_umlauts", "Gr\xFC\xDF" "e;\xE4\r\n", kLatin1, false, "Gr\xFC\xDF" "e;\xE4\r\n"},
        // 0x80 is a C1 control in ISO-8859-1: no place in the code page. Its
        // "?" is written although the marks were removed from the text before.
        {"latin1_c1_becomes_mark", "a?\x80" "b", kLatin1, true, "a?b"},
        {"latin1_marks_kept", "wer?;wo?", kLatin1, false, "wer?;wo?"},
        {"nul_ends_text", std::string("a;b\r\n\0rest", 10), kLatin1, false, "a;b\r\n"},
        {"latin1_nul_late_and_marks", std::string("x?y\xE4z;1234567\0\xE4?", 15), kLatin1, true, "xy\xE4z;1234567"},
        {"utf8_euro_and_snowman", "\xE2\x82\xAC \xE2\x98\x83\n", kUtf8, false, "\x80 ?\n"},
        {"utf8_marks_removed", "a?b\xC3\xA4?", kUtf8, true, "ab\xE4"},
        // The marks go from the decoded text: the two broken halves stay broken.
        {"utf8_broken_sequence_around_mark", "\xC3?\xA4", kUtf8, true, "??"},
        {"utf8_nul", std::string("\xC3\xA4\0\xC3\xA4", 5), kUtf8, false, "\xE4"},
        {"utf8_sequence_cut_by_nul", std::string("a\xE2\x82\0\xAC", 5), kUtf8, false, "a?"},
        {"utf8_sequence_cut_by_body_end", "a\xE2\x82", kUtf8, false, "a?"},
        {"utf8_four_bytes_and_bom", "\xEF\xBB\xBF\xF0\x9F\x98\x80;\xC3\xBC", kUtf8, false, "??;\xFC"},
        // A broken sequence hands its last byte back: it starts the next character.
        {"utf8_broken_then_restart", "\xF0\x90" "A\xE2\xE2\x82\xAC\xC3", kUtf8, false, "?A?\x80?"},
        {"utf8_stray_continuations", "\x80\xBF\xC0\xAF" "b", kUtf8, false, "????b"},
        {"utf8_crlf", "a\r\nb\r\n", kUtf8, false, "a\r\nb\r\n"},
        {"empty", "", kUtf8, false, ""},
        // Labelled Windows-1252: the bytes are the text, quotes and euro sign included.
        {"cp1252_keeps_euro_and_quotes", "\x84Preis\x93: 5 \x80;\xE4", kCp1252, false, "\x84Preis\x93: 5 \x80;\xE4"},
        // The program reads these back as C1 controls and writes them as the same bytes.
        {"cp1252_unassigned_bytes_kept", "\x81\x8D\x8F\x90\x9D", kCp1252, false, "\x81\x8D\x8F\x90\x9D"},
        {"cp1252_marks_removed", std::string("\x80?\x84?\0?", 6), kCp1252, true, "\x80\x84"},
        {"cp1252_label_variant", "\x80", "text/plain; CHARSET=\"x-cp1252\"", false, "\x80"},
    };
    for (const auto& c : cases) {
        for (const Cut cut : {Cut::Whole, Cut::Bytewise, Cut::Random}) {
            for (unsigned seed = 1; seed <= (cut == Cut::Random ? 4u : 1u); ++seed) {
                SCOPED_TRACE(std::string(c.name) + " cut " + std::to_string(static_cast<int>(cut)) + " seed " +
                             std::to_string(seed));
                TempDir dir;
                store(dir / "r.csv", c.bytes, c.contentType, StoreOptions{c.removeQuestionMarks}, cut, seed);
                EXPECT_EQ(readBytes(dir / "r.csv"), c.stored);
            }
        }
    }
}

TEST(ReportBodyTest, CharsetLabels) {
    const struct {
        const char* contentType;
        BodyCharset charset;
    } cases[] = {
        {"", BodyCharset::Latin1},
        {"text/csv", BodyCharset::Latin1},
        {"text/csv; charset=iso-8859-1", BodyCharset::Latin1},
        {"text/csv; charset=iso-8859-15", BodyCharset::Latin1},
        {"text/csv; charset=UTF-8", BodyCharset::Utf8},
        {"text/csv;charset = \"utf8\"", BodyCharset::Utf8},
        {"text/csv; charset=utf-16", BodyCharset::Latin1},
        {"text/csv; Charset=Windows-1252", BodyCharset::Windows1252},
        {"text/csv; charset=cp1252; header=present", BodyCharset::Windows1252},
        {"text/csv; charset=x-cp1252", BodyCharset::Windows1252},
        {"text/csv; charset=windows-12520", BodyCharset::Latin1},
        {"text/csv; charsetx; charset=utf-8", BodyCharset::Utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(bodyCharset(c.contentType), c.charset);
    }
}

// The file the whole-text conversions give: decode, cut at the NUL, drop the
// marks, encode.
std::string expectedFile(std::string_view body, const char* contentType, bool removeMarks) {
    std::string text = contentType == kUtf8      ? sanitizeUtf8(body)
                       : contentType == kCp1252 ? ansiToUtf8(body)
                                                : latin1ToUtf8(body);
    text = text.substr(0, text.find('\0'));
    if (removeMarks) std::erase(text, '?');
    return utf8ToAnsi(text);
}

// Random bodies full of what the decoders treat specially give the file the
// whole-text conversions give, whole, bytewise and in random pieces, for
// every charset and "?" option.
TEST(ReportBodyTest, RandomBodiesIndependentOfPieces) {
    const std::string alphabet[] = {"a", "?", "\r", "\n", "\r\n", ";", "\xE4", "\x80", "\x81", "\xC3\xA4",
                                    "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82", "\xF0", "\xBF"};
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::string body;
        for (int i = 0; i < 400; ++i) body += alphabet[random() % std::size(alphabet)];
        if (round % 4 == 3) body.insert(random() % body.size(), 1, '\0');
        for (const char* type : {kLatin1, kUtf8, kCp1252}) {
            for (const bool marks : {false, true}) {
                SCOPED_TRACE("round " + std::to_string(round) + " type '" + type + "' marks " + std::to_string(marks));
                TempDir dir;
                store(dir / "whole.csv", body, type, {marks}, Cut::Whole);
                store(dir / "bytes.csv", body, type, {marks}, Cut::Bytewise);
                store(dir / "random.csv", body, type, {marks}, Cut::Random, static_cast<unsigned>(round));
                const std::string whole = readBytes(dir / "whole.csv");
                EXPECT_EQ(whole, expectedFile(body, type, marks));
                EXPECT_EQ(readBytes(dir / "bytes.csv"), whole);
                EXPECT_EQ(readBytes(dir / "random.csv"), whole);
            }
        }
    }
}

// Every byte value at every place in an eight-byte word, for every charset
// and "?" option: the fast paths skip whole words of bytes that cannot change.
TEST(ReportBodyTest, EveryByteValueAtEveryOffset) {
    std::string body;
    for (int shift = 0; shift < 8; ++shift) {
        body += std::string(static_cast<std::size_t>(shift), 'a');
        for (int b = 1; b < 256; ++b) body += static_cast<char>(b);
    }
    for (const char* type : {kLatin1, kUtf8, kCp1252}) {
        for (const bool marks : {false, true}) {
            SCOPED_TRACE(std::string("type '") + type + "' marks " + std::to_string(marks));
            TempDir dir;
            store(dir / "r.csv", body, type, {marks}, Cut::Whole);
            EXPECT_EQ(readBytes(dir / "r.csv"), expectedFile(body, type, marks));
        }
    }
}

// A write that fails part-way (here at the file size limit, on the thread
// that writes) fails the store with the file's error, while the body is
// still arriving or at its end, and the previous report stays.
TEST(ReportBodyTest, AWriteFailingPartWayFailsTheStoreAndKeepsThePreviousReport) {
    TempDir dir;
    test::writeBytes(dir / "r.csv", "alt\r\n");
    struct sigaction ignore = {}, previousAction = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previousLimit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    for (const std::size_t size : {std::size_t{3} << 20, std::size_t{40} << 20}) {
        SCOPED_TRACE(size);
        rlimit limit = previousLimit;
        limit.rlim_cur = std::size_t{2} << 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const std::string error = test::errorOf([&] { store(dir / "r.csv", std::string(size, 'x'), kCp1252, {}, Cut::Whole); });
        ::setrlimit(RLIMIT_FSIZE, &previousLimit);
        EXPECT_EQ(error.rfind("Datei \"" + (dir / "r.csv").string() + "\" kann nicht erstellt werden. ", 0), 0u) << error;
        EXPECT_EQ(readBytes(dir / "r.csv"), "alt\r\n");
        EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{"r.csv"});
    }
    ::sigaction(SIGXFSZ, &previousAction, nullptr);
}

// A body may become at most the limit, NUL bytes counted: the download stops
// there and nothing of it is left.
TEST(ReportBodyTest, ABodyBeyondTheLimitStopsThereAndKeepsThePreviousReport) {
    EXPECT_EQ(std::string(reportTooLargeError(kMaxReportBytes).what()),
              "Der Bericht ist größer als 2 GiB und wird nicht gespeichert; der bisherige Bericht bleibt, wie er war.");
    const StoreOptions small{.maxBytes = 1 << 20};
    for (const std::string& body : {std::string((1 << 20) + 1, 'x'), "a;b\r\n" + std::string(2 << 20, '\0')}) {
        TempDir dir;
        test::writeBytes(dir / "r.csv", "alt\r\n");
        test::expectError([&] { store(dir / "r.csv", body, kCp1252, small, Cut::Random); },
                          reportTooLargeError(small.maxBytes).what());
        EXPECT_EQ(readBytes(dir / "r.csv"), "alt\r\n");
        EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{"r.csv"});
    }
    TempDir dir;
    store(dir / "r.csv", std::string(1 << 20, 'x'), kCp1252, small, Cut::Whole);  // the limit itself is allowed
    EXPECT_EQ(std::filesystem::file_size(dir / "r.csv"), 1u << 20);
}

// The stored text's lines, counted by the import's rules while it is written.
TEST(ReportBodyTest, CountsTheLinesTheImportWillFind) {
    using namespace std::string_literals;
    const struct {
        std::string body;
        std::uint64_t lines;
    } cases[] = {{"", 0},           {"a", 1},          {"a\r\nb\r\n", 2},        {"a\rb", 2},
                 {"a\n\rb", 3}, {"a\r\n\r\n", 2}, {"a\nb\0c\nd\n"s, 2}};  // the text ends at NUL
    for (const auto& c : cases) {
        for (const Cut cut : {Cut::Whole, Cut::Bytewise}) {
            TempDir dir;
            ReportFileSink sink(dir / "r.csv");
            sink.begin(AnswerHead{});
            test::writeInPieces(sink, c.body, cut, 1);
            sink.end();
            EXPECT_EQ(sink.lines(), c.lines) << c.body;
        }
    }
}

// A body larger than the writer's slices, with characters on the seams.
TEST(ReportBodyTest, LargeBodyConvertedAcrossSlices) {
    TempDir dir;
    std::string body, expected;
    for (int i = 0; i < 3; ++i) {
        body += std::string((1 << 20) - 1 - (i & 1), 'x') + "\xE2\x82\xAC?";
        expected += std::string((1 << 20) - 1 - (i & 1), 'x') + "\x80";
    }
    storeReportBody(HttpBody{body, true}, dir / "r.csv", StoreOptions{true});
    EXPECT_EQ(readBytes(dir / "r.csv"), expected);

    // Five-byte groups put the seams of any power-of-two slice inside a sequence.
    body.clear();
    expected.clear();
    for (int i = 0; i < 100'000; ++i) {
        body += "\xE2\x82\xAC?x";
        expected += "\x80x";
    }
    storeReportBody(HttpBody{body, true}, dir / "r.csv", StoreOptions{true});
    EXPECT_EQ(readBytes(dir / "r.csv"), expected);
}

TEST(ReportBodyTest, MissingFolderFailsAndLeavesNothing) {
    TempDir dir;
    const auto target = dir / "reporting" / "adcell.csv";
    EXPECT_THROW(storeReportBody(HttpBody{"a", false}, target), Error);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Only a complete, committed body replaces the report; anything less leaves
// the previous file byte for byte and no temporary file.
TEST(ReportBodyTest, UnfinishedBodyKeepsPreviousReport) {
    const std::string previous = "alt;\xE4\r\n";
    for (const char* stage : {"begun", "written", "ended", "commit_before_end"}) {
        SCOPED_TRACE(stage);
        TempDir dir;
        const auto target = dir / "stats.csv";
        test::writeBytes(target, previous);
        {
            ReportFileSink sink(target);
            sink.begin(AnswerHead{});
            if (std::string_view(stage) != "begun") sink.write("neu;1\r\n");
            if (std::string_view(stage) == "ended") sink.end();
            if (std::string_view(stage) == "commit_before_end") {
                EXPECT_THROW(sink.commit(), std::logic_error);
            }
        }
        EXPECT_EQ(readBytes(target), previous);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

// A second begin (the transport starting the answer over) drops what came before.
TEST(ReportBodyTest, SecondBeginStartsOver) {
    TempDir dir;
    ReportFileSink sink(dir / "r.csv");
    AnswerHead utf8;
    utf8.contentType = kUtf8;
    sink.begin(utf8);
    sink.write("alt\xE2\x82");
    sink.begin(AnswerHead{});
    sink.write("\xE4");
    sink.end();
    sink.commit();
    EXPECT_EQ(readBytes(dir / "r.csv"), "\xE4");
}

}  // namespace
}  // namespace zelminor
