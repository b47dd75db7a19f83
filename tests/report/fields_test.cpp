// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/Fields.h"
#include "tests/support/CaseName.h"

namespace zelminor {
namespace {

using test::PrintTo;

// Checks how splitFields cuts a line at semicolons and resolves quoted fields. It hands back
// string views, so the tests copy them into strings while the line and the scratch buffer still
// live. A table of cases covers single lines, and a separate test calls it repeatedly with the
// same two buffers.
struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> fields;
};

class SplitFieldsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldsTest, Splits) {
    const SplitCase& c = GetParam();
    std::vector<std::string_view> views;
    // Must outlive the views: a field with doubled quotes inside, such as "say ""hi""", cannot be
    // a plain view into the line and has to be rebuilt.
    std::string scratch;
    splitFields(c.line, views, scratch);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.fields);
}

// Text after a closing quote becomes a field of its own up to the next semicolon, so a line can
// have more fields than its semicolons suggest: "a"b;c gives a, b and c.
const SplitCase kCases[] = {
    {"EmptyLineHasNoFields", "", {}},
    {"SingleField", "abc", {"abc"}},
    {"LoneDelimiterGivesTwoEmpty", ";", {"", ""}},
    {"TrailingDelimiterAddsEmptyField", "a;b;", {"a", "b", ""}},
    {"DoubleDelimiterGivesEmptyBetween", "a;;b", {"a", "", "b"}},
    {"NothingTrimmed", " a ; b\t;", {" a ", " b\t", ""}},
    {"QuotedFieldKeepsDelimiter", "\"a;b\";c", {"a;b", "c"}},
    {"DoubledQuoteInside", "\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}},
    {"EmptyQuotedField", "\"\";\"\"", {"", ""}},
    {"QuotedLastFieldWithTrailingDelimiter", "\"a\";", {"a", ""}},
    {"TextAfterClosingQuoteIsOwnField", "\"a\"b;c", {"a", "b", "c"}},
    {"TextAfterClosingQuoteUpToDelimiter", "\"a\"b\"c;d", {"a", "b\"c", "d"}},
    {"QuoteNotFirstIsText", "a\"b;c\"", {"a\"b", "c\""}},
    {"SpaceBeforeQuoteMakesItText", " \"a;b\"", {" \"a", "b\""}},
    {"MissingClosingQuoteRunsToEnd", "x;\"a;b", {"x", "a;b"}},
    {"MissingClosingQuoteWithDoubled", "\"a\"\"b;c", {"a\"b;c"}},
    {"QuotedThenQuoted", "\"a\"\"b\";\"c\"\"\";d", {"a\"b", "c\"", "d"}},
    {"UmlautsAreText", "Gartenm\xC3\xB6" "bel;\xE2\x82\xAC", {"Gartenm\xC3\xB6" "bel", "\xE2\x82\xAC"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitFieldsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The vectors are reused from line to line: earlier fields never leak into
// the next line, and views of several quoted fields stay intact together.
TEST(SplitFieldsReuse, BuffersAreReusedAcrossLines) {
    std::vector<std::string_view> views;
    std::string scratch;
    // Four fields that each need unescaping: if the buffer moved while later ones were added, the
    // views of the earlier ones would break.
    splitFields("\"1\"\"\";\"2\"\"\";\"3\"\"\";\"4\"\"\"", views, scratch);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()),
              (std::vector<std::string>{"1\"", "2\"", "3\"", "4\""}));
    splitFields("x", views, scratch);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), std::vector<std::string>{"x"});
    // An empty line must also empty the vector, or the "x" of the call before would stay.
    splitFields("", views, scratch);
    EXPECT_TRUE(views.empty());
}

}  // namespace
}  // namespace zelminor
