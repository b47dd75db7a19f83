// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FigureText.h"

#include <QLocale>

#include "history/merge/Merge.h"
#include "history/merge/TransactionFields.h"
#include "value/Cents.h"

namespace zelminor {

namespace {

// Builds the German wording of counts, dates, shares and change summaries. Dates are rearranged
// from the characters of an ISO text, and a text of another shape comes back as it is. Counts and
// summaries take their wording from groupedCount() and changeSummaryLine(); only percentText()
// uses the fixed German QLocale.
const QLocale& german() {
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool isDigits(std::string_view s) {
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

// "YYYY-MM-DD" at the start of the text.
bool startsWithIsoDate(std::string_view s) {
    return s.size() >= 10 && isDigits(s.substr(0, 4)) && s[4] == '-' && isDigits(s.substr(5, 2)) && s[7] == '-' &&
           isDigits(s.substr(8, 2));
}

QString germanDate(std::string_view iso) {
    return q(iso.substr(8, 2)) + u'.' + q(iso.substr(5, 2)) + u'.' + q(iso.substr(0, 4));
}

}  // namespace

QString countText(std::int64_t value) { return q(groupedCount(value)); }

// Only the plus is added here; a minus already comes with countText(), and zero gets no sign.
QString signedCountText(std::int64_t value) { return (value > 0 ? QStringLiteral("+") : QString()) + countText(value); }

QString dateText(std::int32_t day) { return dateText(zelminor::dayText(day)); }

QString dateText(std::string_view iso) { return startsWithIsoDate(iso) ? germanDate(iso) : q(iso); }

QString stampText(std::string_view iso) {
    // Sixteen characters reach just to the end of the minutes. The time is copied as written, so
    // an offset such as "+01:00" is dropped and not applied.
    if (!startsWithIsoDate(iso) || iso.size() < 16 || iso[13] != ':') return q(iso);
    return germanDate(iso) + u' ' + q(iso.substr(11, 5));
}

QString percentText(std::optional<double> share) {
    if (!share) return QStringLiteral("–");
    return german().toString(*share * 100, 'f', 1) + QStringLiteral(" %");
}

QString changeCountsText(const ChangeCounts& c) { return q(changeSummaryLine(c)); }

}  // namespace zelminor
