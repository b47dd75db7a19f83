// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Encoding.h"
#include "text/Error.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <initializer_list>

#include <string>

namespace zelminor {
namespace {

struct AnsiCase {
    const char* name;
    std::string utf8;
    std::string ansi;
};

// UTF-8 to Windows-1252: what the code page holds survives, everything else
// (and every broken sequence) turns into exactly one "?".
TEST(EncodingTest, Utf8ToAnsi) {
    const AnsiCase cases[] = {
        {"ascii", "Provision;12,50", "Provision;12,50"},
        {"umlauts", "Gr\xC3\xBC\xC3\x9F" "e \xC3\x84\xC3\x96\xC3\x9C", "Gr\xFC\xDF" "e \xC4\xD6\xDC"},
        {"euro_and_quotes", "\xE2\x82\xAC \xE2\x80\x9E" "a\xE2\x80\x9C", "\x80 \x84" "a\x93"},
        {"unrepresentable_bmp", "a\xE2\x98\x83" "b", "a?b"},            // snowman
        {"unrepresentable_astral", "a\xF0\x9F\x98\x80" "b", "a?b"},     // emoji: one char, one "?"
        {"latin_extended", "\xC4\x81", "?"},                              // no best-fit "a"
        {"c1_control", "\xC2\x85", "?"},
        {"unassigned_byte_roundtrip", "\xC2\x81", "\x81"},
        {"lone_continuation", "a\x80" "b", "a?b"},
        {"truncated_sequence", "a\xE2\x82" "b", "a?b"},                   // one "?" for the whole stub
        {"truncated_at_end", "a\xE2\x82", "a?"},
        {"overlong", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"beyond_unicode", "\xF4\x90\x80\x80", "????"},
        {"nul_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi);
        std::string appended = "x";
        appendUtf8AsAnsi(appended, c.utf8);
        EXPECT_EQ(appended, "x" + c.ansi);
    }
}

TEST(EncodingTest, EveryAnsiByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = ansiToUtf8(all);
    EXPECT_EQ(sanitizeUtf8(utf8), utf8);
    EXPECT_EQ(utf8ToAnsi(utf8), all);
    EXPECT_EQ(ansiToUtf8("\x80\x9F\xE4"), "\xE2\x82\xAC\xC5\xB8\xC3\xA4");
}

// Every character of the Basic Multilingual Plane against the C library's
// own Windows-1252 table, which lacks only the five unassigned bytes.
TEST(EncodingTest, AgreesWithSystemCodePageTable) {
    const iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no Windows-1252 converter installed";
    int mismatches = 0;
    for (char32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string utf8;
        if (cp < 0x80) {
            utf8 = static_cast<char>(cp);
        } else if (cp < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        }
        char out[8];
        char* in = utf8.data();
        std::size_t inLeft = utf8.size(), outLeft = sizeof out;
        char* o = out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
        std::string expected = ok ? std::string(out, static_cast<std::size_t>(o - out)) : "?";
        if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D) expected = std::string(1, static_cast<char>(cp));
        if (utf8ToAnsi(utf8) != expected && ++mismatches <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
    }
    iconv_close(cd);
    EXPECT_EQ(mismatches, 0);
}

TEST(EncodingTest, Latin1IsByteForCode) {
    EXPECT_EQ(latin1ToUtf8("a\xE4\xFF"), "a\xC3\xA4\xC3\xBF");
    // 0x80 is a C1 control in ISO-8859-1, not the euro sign, so it can't be saved.
    EXPECT_EQ(latin1ToUtf8("\x80"), "\xC2\x80");
    EXPECT_EQ(utf8ToAnsi(latin1ToUtf8("\x80\xE4")), "?\xE4");
}

TEST(EncodingTest, SanitizeReplacesEachBadSequence) {
    EXPECT_EQ(sanitizeUtf8("ok \xC3\xA4 \xE2\x82\xAC"), "ok \xC3\xA4 \xE2\x82\xAC");
    EXPECT_EQ(sanitizeUtf8("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(sanitizeUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(EncodingTest, LongAsciiRunsWithScatteredNonAscii) {
    // Exercises the word-at-a-time scan on both sides of a non-ASCII byte.
    std::string utf8, ansi;
    for (int i = 0; i < 50; ++i) {
        utf8 += std::string(static_cast<std::size_t>(i), 'x') + "\xC3\xA4";
        ansi += std::string(static_cast<std::size_t>(i), 'x') + "\xE4";
    }
    EXPECT_EQ(utf8ToAnsi(utf8), ansi);
    EXPECT_EQ(ansiToUtf8(ansi), utf8);
}

}  // namespace
}  // namespace zelminor

namespace zelminor {
namespace {

// The operating system's reasons the user meets are German, also the rarer ones.
TEST(SystemErrorText, TheUsualReasonsAreGerman) {
    for (const auto& [err, text] : std::initializer_list<std::pair<int, const char*>>{
             {EACCES, "Zugriff verweigert"},
             {ENOSPC, "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden"},
             {EXDEV, "Die Datei kann nicht auf ein anderes Laufwerk verschoben werden"},
             {EFBIG, "Die Datei ist zu groß"}})
        EXPECT_EQ(systemErrorText(err), text) << err;
}

}  // namespace
}  // namespace zelminor
