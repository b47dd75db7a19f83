// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/Amount.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/ExpectError.h"
#include "tests/support/ScopedEnv.h"
#include "text/Error.h"

namespace zelminor {
namespace {

// Pins down how amount text with a regional decimal separator becomes a number and how a number
// becomes text again. Tables of named cases run through one loop per test, and SCOPED_TRACE puts
// the failing case into the message. parseAmount, which yields a double, sets the standard:
// tryReadAmount has to accept and refuse the same texts, while readAmount is checked for keeping
// the value exactly, in cents or as digits with an exponent. formatAmount and formatDecimal share
// the two-step rounding to 15 digits. The last test changes LC_ALL, because the default separator
// comes from the environment.
const RegionalSettings kComma{","};
const RegionalSettings kPoint{"."};

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<double> value;  // nothing: floatError
    // Left out in most rows, so a case reads with the decimal comma unless it names kPoint.
    const RegionalSettings* regional = &kComma;
};

TEST(AmountTest, Parse) {
    // An exponent mark without digits is accepted and adds nothing: "1e" is 1 and "1,5E-" is 1.5.
    // Too small a value becomes 0, too large a one is an error. Only blanks at the ends are
    // skipped; a tab or an inner blank is refused.
    const ParseCase cases[] = {
        {"plain", "12,50", 12.5},
        {"spaces_around", " 1,5 ", 1.5},
        {"plus_lone_separator_fraction", "+,5", 0.5},
        {"negative", "-0,25", -0.25},
        {"lone_separator", ",", 0.0},
        {"trailing_separator", "7,", 7.0},
        {"exponent", "1E+3", 1000.0},
        {"exponent_lower_negative", "25e-1", 2.5},
        {"exponent_without_digits", "1e", 1.0},
        {"exponent_sign_only", "1,5E-", 1.5},
        {"exact_nearest_double", "0,1", 0.1},
        {"long_digits", "123456789012345678901234567890", 1.2345678901234568e29},
        {"subnormal", "5E-324", 5e-324},
        {"tiny_rounds_to_zero", "1E-400", 0.0},
        {"point_with_point_locale", "1.5", 1.5, &kPoint},
        {"empty", "", std::nullopt},
        {"spaces_only", "  ", std::nullopt},
        {"point_with_comma_locale", "1.5", std::nullopt},
        {"thousands_space", "1 000", std::nullopt},
        {"two_separators", "1,2,3", std::nullopt},
        {"sign_only", "-", std::nullopt},
        {"double_sign", "+-1", std::nullopt},
        {"exponent_without_mantissa", "E5", std::nullopt},
        {"currency", "5 \xE2\x82\xAC", std::nullopt},
        {"tab_is_no_space", "\t1", std::nullopt},
        {"trailing_text", "1x", std::nullopt},
        {"space_inside", "- 1", std::nullopt},
        {"overflow", "1E400", std::nullopt},
        {"comma_with_point_locale", "1,5", std::nullopt, &kPoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared with EXPECT_EQ and no tolerance, so "0,1" has to give the very double nearest
        // to 0.1.
        if (c.value) {
            EXPECT_EQ(parseAmount(c.text, *c.regional), *c.value);
        } else {
            test::expectError([&] { parseAmount(c.text, *c.regional); },
                              "'" + std::string(c.text) + "' ist kein g\xC3\xBCltiger Gleitkommawert");
        }
    }
}

struct FormatCase {
    const char* name;
    double value;
    const char* text;
};

TEST(AmountTest, Format) {
    // At most 15 significant digits are written, plain from 0.0001 to below 1E15 and with an
    // exponent outside that range. The notation is chosen after rounding: 999999999999999.9 rounds
    // up to 1E15 and is therefore written with an exponent.
    const FormatCase cases[] = {
        {"fraction", 1234.5, "1234,5"},
        {"sum_noise_dropped", 0.1 + 0.2, "0,3"},
        {"large_e", 1e20, "1E20"},
        {"small_e", 0.00001, "1E-5"},
        {"smallest_plain", 0.0001, "0,0001"},
        {"zero", 0.0, "0"},
        {"negative_zero", -0.0, "0"},
        {"integer", 42.0, "42"},
        {"negative", -1234.5, "-1234,5"},
        {"negative_small", -0.00015, "-0,00015"},
        {"negative_e", -2.5e-7, "-2,5E-7"},
        {"largest_plain", 1e14, "100000000000000"},
        {"sixteen_integer_digits", 1e15, "1E15"},
        {"rounds_up_into_e", 999999999999999.9, "1E15"},
        {"eighteen_digits", 123456789012345678.0, "1,23456789012346E17"},
        {"fifteen_digits_kept", 123456789012345.0, "123456789012345"},
        {"sixteen_digits_rounded", 0.1234567890123456, "0,123456789012346"},
        {"halfway_rounds_up", 100000000000000.5, "100000000000001"},
        {"negative_halfway_away_from_zero", -100000000000000.5, "-100000000000001"},
        // Just below the halfway point, but 18 digits make it 1,530091843410055.
        {"eighteen_then_fifteen", 1.530091843410055, "1,53009184341006"},
        {"largest_double", 1.7976931348623157e308, "1,79769313486232E308"},
        {"smallest_subnormal", 5e-324, "4,94065645841247E-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatAmount(c.value, kComma), c.text);
    }
    EXPECT_EQ(formatAmount(1234.5, kPoint), "1234.5");
    EXPECT_EQ(formatAmount(1.5e20, kPoint), "1.5E20");
}

// The exact reading accepts and refuses what the double's reading does.
TEST(AmountTest, ExactReadingAcceptsWhatParseAmountAccepts) {
    // The pairs sit on the edges: 1,7E308 still fits a double and 1,8E308 does not, while 0e999999
    // is zero whatever its exponent says.
    for (const char* text : {"12,50", " 1,5 ", "+,5", ",", "7,", "1E+3", "1e", "1,5E-", "5E-324", "1E-400", "0e999999",
                             "", "  ", "1.5", "1 000", "1,2,3", "-", "+-1", "E5", "\t1", "1x", "- 1", "1E400",
                             "1,8E308", "1,7E308", "1.234,56 \xE2\x82\xAC"}) {
        SCOPED_TRACE(text);
        // Whether parseAmount throws is the expected answer here, so a change to what it accepts
        // has to be made in tryReadAmount as well.
        bool doubleReads = true;
        try {
            parseAmount(text, kComma);
        } catch (const Error&) { doubleReads = false; }
        ExactAmount exact;
        EXPECT_EQ(tryReadAmount(text, kComma, exact), doubleReads);
    }
}

// An amount takes one of two forms: whole cents, or digits times ten to the exponent with the sign
// kept apart. "12,345" has a third decimal, so it is 12345 with exponent -3.
struct ExactCase {
    const char* name;
    const char* text;
    bool inCents;
    std::int64_t cents;
    const char* digits;
    std::int64_t exponent;
    bool negative = false;
};

TEST(AmountTest, ExactReading) {
    const ExactCase cases[] = {
        {"usual", "12,50", true, 1250, "", 0},
        {"negative_cents", "-0,05", true, -5, "", 0},
        {"exponent_in_cents", "1,5E3", true, 150000, "", 0},
        {"zero_with_any_exponent", "-0,000E999999999999999999", true, 0, "", 0},
        {"tiny_is_zero", "1E-400", true, 0, "", 0},
        {"third_decimal", "12,345", false, 0, "12345", -3},
        {"trailing_zeros_dropped", "0,1000", true, 10, "", 0},
        {"sub_cent_exponent", "-25E-4", false, 0, "25", -4, true},
        {"beyond_64_bits", "123456789012345678901", false, 0, "123456789012345678901", 0},
        {"huge_but_finite", "1E308", false, 0, "1", 308},
        {"saturated_exponent_digits", "1E0000000000000000000000000000003", true, 100000, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactAmount a = readAmount(c.text, kComma);
        EXPECT_EQ(a.inCents, c.inCents);
        // Only the fields of the form in use are compared; the others say nothing about the
        // amount.
        if (c.inCents) {
            EXPECT_EQ(a.cents, c.cents);
        } else {
            EXPECT_EQ(a.digits, c.digits);
            EXPECT_EQ(a.exponent, c.exponent);
            EXPECT_EQ(a.negative, c.negative);
        }
    }
}

// Half up to 18 digits, then half up to 15, as a double's value is written.
TEST(AmountTest, FormatDecimalRoundsTwice) {
    // The last three of 18 digits decide: ...3454999 first becomes ...345500 and then ...346,
    // whereas one rounding straight to 15 digits would give ...345. The next line's ...3454499
    // becomes ...345450 and stays at ...345.
    EXPECT_EQ(formatDecimal(false, "1234567890123454999", -18, kComma), "1,23456789012346");
    EXPECT_EQ(formatDecimal(false, "1234567890123454499", -18, kComma), "1,23456789012345");
    // The carry runs through all nineteen nines and lengthens the number, so the exponent has to
    // grow from 18 to 19.
    EXPECT_EQ(formatDecimal(true, "9999999999999999999", 0, kComma), "-1E19");
    EXPECT_EQ(formatDecimal(false, "", 5, kComma), "0");
    EXPECT_EQ(formatDecimal(false, "1", -400, kPoint), "1E-400");
    EXPECT_EQ(formatDecimal(false, "15", -2, kComma), "0,15");
}

TEST(AmountTest, FormattedAmountsReadBack) {
    // Reading back gives the same double because these values need no more than 15 digits; 0.1 +
    // 0.2 would come back as 0.3.
    for (double v : {0.3, -1234.5, 1e20, 1.5e-5, 123456789012345.0, 0.0001}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(parseAmount(formatAmount(v, kComma), kComma), v);
    }
}

// The process locale's separator, from the environment; C and POSIX mean
// German conventions. Only C and POSIX are sure to exist on a build machine.
TEST(AmountTest, RegionalSettingsFromEnvironment) {
    // LC_ALL outranks LC_NUMERIC and LANG, so setting it alone decides the locale.
    test::ScopedEnv lcAll("LC_ALL");
    for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        SCOPED_TRACE(name);
        lcAll.set(name);
        EXPECT_EQ(RegionalSettings::fromProcessLocale().decimalSeparator, ",");
    }
    lcAll.set("en_US.UTF-8");
    // Without en_US on the machine newlocale gives null, and the point is not checked rather than
    // reported as a failure.
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", nullptr)) {
        freelocale(loc);
        EXPECT_EQ(RegionalSettings::fromProcessLocale().decimalSeparator, ".");
    }
}

}  // namespace
}  // namespace zelminor
