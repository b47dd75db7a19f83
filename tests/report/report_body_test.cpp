#include "report/ReportBody.h"

#include <gtest/gtest.h>

#include <string>

#include "text/Error.h"
#include "tests/support/TempDir.h"

namespace zelminor {
namespace {

using test::readBytes;
using test::TempDir;

struct BodyCase {
    const char* name;
    std::string bytes;
    bool utf8;
    bool removeQuestionMarks;
    std::string stored;
};

TEST(ReportBodyTest, StoredAsAnsi) {
    const BodyCase cases[] = {
        {"latin1_umlauts", "Gr\xFC\xDF" "e;\xE4\r\n", false, false, "Gr\xFC\xDF" "e;\xE4\r\n"},
        // 0x80 is a C1 control in ISO-8859-1: no place in the code page. Its
        // "?" is written although the marks were removed from the text before.
        {"latin1_c1_becomes_mark", "a?\x80" "b", false, true, "a?b"},
        {"latin1_marks_kept", "wer?;wo?", false, false, "wer?;wo?"},
        {"nul_ends_text", std::string("a;b\r\n\0rest", 10), false, false, "a;b\r\n"},
        {"utf8_euro_and_snowman", "\xE2\x82\xAC \xE2\x98\x83\n", true, false, "\x80 ?\n"},
        {"utf8_marks_removed", "a?b\xC3\xA4?", true, true, "ab\xE4"},
        // The marks go from the decoded text: the two broken halves stay broken.
        {"utf8_broken_sequence_around_mark", "\xC3?\xA4", true, true, "??"},
        {"utf8_nul", std::string("\xC3\xA4\0\xC3\xA4", 5), true, false, "\xE4"},
        {"empty", "", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        storeReportBody(HttpBody{c.bytes, c.utf8}, dir / "r.csv", StoreOptions{c.removeQuestionMarks});
        EXPECT_EQ(readBytes(dir / "r.csv"), c.stored);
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
}

TEST(ReportBodyTest, MissingFolderFailsAndLeavesNothing) {
    TempDir dir;
    const auto target = dir / "reporting" / "adcell.csv";
    EXPECT_THROW(storeReportBody(HttpBody{"a", false}, target), Error);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace zelminor
