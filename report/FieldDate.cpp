// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/FieldDate.h"

#include <cstdio>
#include <ctime>

#include "text/Error.h"

namespace zelminor {
namespace {

// Turns calendar dates into year-first field text and back, and gets today and local midnight from
// the C time functions. A field text is cut at its separators and turned round to day.month.year,
// then a left-to-right scanner picks out the numbers, which are checked against the calendar. Text
// that fails the scan or the check ends in an exception carrying the rebuilt text.
constexpr char kDateSeparator = '.';
constexpr int kTwoDigitYearWindow = 50;

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, since it indexes the table; the caller tests the month first and relies
    // on short-circuiting.
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Reads the German short date, day.month[.year], by the usual rules of the
// platform's date parser.
class ShortDateScanner {
public:
    explicit ShortDateScanner(std::string_view s) : s_(s) {}

    void blanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
    bool separator() {
        blanks();
        if (pos_ < s_.size() && s_[pos_] == kDateSeparator) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Digits after optional blanks; digits counts them, leading zeros too.
    bool number(int& value, int& digits) {
        blanks();
        value = 0;
        digits = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            // Digits stop adding to the value once it reaches 100000, so a long run can't overflow
            // int; the result is still above 9999 and fails the year check.
            if (value < 100000) value = value * 10 + (s_[pos_] - '0');
            ++digits;
            ++pos_;
        }
        return digits > 0;
    }
    bool atEnd() const { return pos_ == s_.size(); }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

bool parseGermanShortDate(std::string_view text, int currentYear, CivilDate& out) {
    ShortDateScanner scan(text);
    int day, month, year, digits;
    if (!scan.number(day, digits) || !scan.separator() || !scan.number(month, digits)) return false;
    if (scan.separator() && scan.number(year, digits)) {
        // The digit count decides, not the value: "0024" stays the year 24.
        if (digits <= 2) {
            // With 2024 as the current year, base is 1974 and the window 1974 to 2073: 80 becomes
            // 1980, while 30 first becomes 1930 and then 2030.
            const int base = currentYear - kTwoDigitYearWindow;
            year += base / 100 * 100;
            if (year < base) year += 100;
        }
        scan.separator();  // one trailing separator
    } else {
        year = currentYear;  // day.month, with or without its trailing separator
    }
    scan.blanks();
    if (!scan.atEnd()) return false;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    out = CivilDate{year, month, day};
    return true;
}

}  // namespace

std::string DateToFieldText(CivilDate date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buf;
}

CivilDate FieldTextToDate(std::string_view text, CivilDate today) {
    // "-" become "."; the first three parts, reversed, make day.month.year.
    std::string parts[3];
    int part = 0;
    for (char c : text) {
        if (c == '-' || c == '.') {
            if (++part == 3) break;
        } else {
            parts[part].push_back(c);
        }
    }
    // "2024-03-05" gives "05.03.2024"; "-03-05" has an empty first part, so "05.03." remains and
    // takes today's year.
    const std::string rebuilt = parts[2] + "." + parts[1] + "." + parts[0];
    CivilDate date;
    if (!parseGermanShortDate(rebuilt, today.year, date)) throw dateError(rebuilt);
    return date;
}

CivilDate localToday(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return CivilDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::int64_t localMidnightUnixStamp(CivilDate day) {
    static_assert(sizeof(std::time_t) >= 8, "time stamps beyond 2038 need a 64-bit time_t");
    // The zeroed hours, minutes and seconds are what make the stamp midnight.
    std::tm tm{};
    tm.tm_year = day.year - 1900;
    tm.tm_mon = day.month - 1;
    tm.tm_mday = day.day;
    tm.tm_isdst = -1;  // let the zone's rules decide summer or winter time
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace zelminor
