// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/AwinReport.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "http/Url.h"
#include "report/AutoSize.h"
#include "report/AwinJson.h"
#include "report/ReportBody.h"
#include "report/ReportSteps.h"
#include "text/TextFile.h"

namespace zelminor {

namespace {

using Clock = std::chrono::steady_clock;

// Days since 1970-01-01 and back (proleptic Gregorian).
std::int64_t dayNumber(CivilDate d) {
    // Years are counted from March, so the leap day falls at a year's end; January and February
    // belong to the year before.
    const int y = d.year - (d.month <= 2);
    // An era is 400 years or 146097 days, after which the calendar repeats. The shift by 399 makes
    // the division round down for negative years too.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // The days before a month counted from March: April is month 1, and (153 + 2) / 5 gives
    // March's 31.
    const int doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 lies in era 4 at day 135080, and 4 × 146097 + 135080 - 719468 is 0.
    return std::int64_t{era} * 146097 + doe - 719468;
}

CivilDate civilDay(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<int>(z - era * 146097);
    // Takes out the leap days so far, after which each year has 365 days. The last term keeps the
    // era's final day, 146096, in year 399 instead of 400.
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int day = doy - (153 * mp + 2) / 5 + 1;
    // Months 0 to 9 are March to December; 10 and 11 are January and February, for which the year
    // goes up by one below.
    const int month = mp < 10 ? mp + 3 : mp - 9;
    const auto year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return {year, month, day};
}

// The body of each window, its brackets taken off, one after the other into
// the joined array; a body that is not framed as a JSON array fails the
// window at its end, before anything is stored.
class JoinedArraySink final : public BodySink {
public:
    JoinedArraySink(AtomicFile& out, std::uint64_t maxBytes) : out_(out), maxBytes_(maxBytes) {}

    // Call this before every request, a repeated one included: it drops what an earlier answer
    // left held back. elements_ stays, as it speaks of the joined array.
    void startWindow(int number) {
        window_ = number;
        opened_ = false;
        content_ = false;
        held_.clear();
    }
    void begin(const AnswerHead&) override {
        opened_ = false;
        content_ = false;
        held_.clear();
    }
    void write(std::string_view bytes) override {
        // Counts over all windows, so the limit holds for the joined report and not for each
        // answer.
        received_ += bytes.size();
        if (received_ > maxBytes_) throw reportTooLargeError(maxBytes_);
        if (!opened_) {
            while (!bytes.empty() && isSpace(bytes.front())) bytes.remove_prefix(1);
            // So far only spaces; the opening bracket may come with the next piece.
            if (bytes.empty()) return;
            if (bytes.front() != '[') throw notAnArray();
            opened_ = true;
            bytes.remove_prefix(1);
        }
        // The last "]" and the spaces around it are held back: only the body's
        // end tells whether it closed the array.
        held_.append(bytes);
        std::size_t last = held_.size();
        while (last > 0 && isSpace(held_[last - 1])) --last;
        if (last == 0) return;
        // With "1,2] " held, "1,2" is written and "] " stays. If more follows, the bracket
        // belonged to an element and goes out with the next piece: after {"a":[1] a closing brace
        // releases it.
        const std::size_t keep = held_[last - 1] == ']' ? last - 1 : last;
        const std::string_view piece = std::string_view(held_).substr(0, keep);
        if (!content_) {
            // Spaces after the opening bracket do not make an element. For "[ ]" the space is
            // dropped, the bracket stays held, and the window adds nothing.
            if (std::all_of(piece.begin(), piece.end(), isSpace)) {
                held_.erase(0, keep);
                return;
            }
            content_ = true;
            // The comma waits for the window's first content, so empty windows leave no gap: [1],
            // [] and [2] join to 1,2.
            if (elements_) out_.writeBytes(",");
        }
        out_.writeBytes(piece);
        held_.erase(0, keep);
    }
    void end() override {
        // What is held must be "]" with spaces around it, or the body did not end the array.
        std::size_t i = 0;
        while (i < held_.size() && isSpace(held_[i])) ++i;
        // Fails where the opening bracket did not come, where nothing is held, or where the body
        // broke off after something other than a closing bracket.
        if (!opened_ || i == held_.size() || held_[i] != ']') throw notAnArray();
        for (++i; i < held_.size(); ++i)
            if (!isSpace(held_[i])) throw notAnArray();
        if (content_) elements_ = true;
        held_.clear();
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    Error notAnArray() const {
        return Error("Die Antwort von Awin auf Abschnitt " + std::to_string(window_) +
                     " ist kein JSON-Array von Transaktionen; der bisherige Bericht bleibt, wie er war.");
    }

    // Owned by the caller, who writes the joined array's outer brackets and commits the file.
    AtomicFile& out_;
    std::uint64_t maxBytes_;
    std::uint64_t received_ = 0;  // over every window
    int window_ = 0;
    bool opened_ = false;    // the body's "[" has come
    bool content_ = false;   // something came after it
    bool elements_ = false;  // the joined array has elements
    std::string held_;
};

// Waits, telling the observer (which may cancel) at least every 100 ms.
void waitFor(Clock::duration span, const ProgressObserver& progress) {
    const auto start = Clock::now();
    const auto until = start + span;
    const auto totalMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
    for (;;) {
        const auto now = Clock::now();
        const auto doneMs = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
        reportProgress(progress, {Phase::RateLimit, std::min(doneMs, totalMs), totalMs});
        // Checked after the report, so the observer also hears of the full time. A wait of 250 ms
        // sleeps 100, 100 and 50 ms, give or take the scheduler.
        if (now >= until) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(100)));
    }
}

// Retry-After in seconds (RFC 9110: delta-seconds); -1 where it is none.
long long retryAfterSeconds(const std::string& text) {
    // Nine digits cannot overflow. An empty or longer text, or the header's date form, gives -1,
    // and the caller then waits the limit's minute.
    if (text.empty() || text.size() > 9) return -1;
    long long s = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        s = s * 10 + (c - '0');
    }
    return s;
}

std::string dayText(CivilDate d) { return DateToFieldText(d); }

}  // namespace

// Writes five lines per currency in the reading's order, EUR first, then the counts. Rounded and
// unreadable amounts are mentioned only where there are some.
void addAwinTotals(ReportContext& ctx, const AwinReading& reading) {
    for (const AwinCurrencyTotals& t : reading.totals) {
        const std::string cur = " (" + (t.currency.empty() ? std::string("ohne Währung") : t.currency) + "): ";
        ctx.summary.addLine("Provision gesamt" + cur + germanCentsText(t.commission));
        ctx.summary.addLine("Provision freigegeben" + cur + germanCentsText(t.approved));
        ctx.summary.addLine("Provision offen" + cur + germanCentsText(t.open));
        ctx.summary.addLine("Provision storniert" + cur + germanCentsText(t.cancelled));
        ctx.summary.addLine("Umsatz" + cur + germanCentsText(t.revenue));
    }
    ctx.summary.addLine("Transaktionen: " + std::to_string(reading.transactions));
    if (reading.roundedAmounts > 0)
        ctx.summary.addLine("Auf Cent gerundete Beträge: " + std::to_string(reading.roundedAmounts));
    if (reading.unreadableAmounts > 0)
        ctx.summary.addLine("Unlesbare Beträge: " + std::to_string(reading.unreadableAmounts));
}

// Cuts the period into windows without gap or overlap, both ends included. With windows of 10
// days, 25 days give 10, 10 and 5. A last day before the first gives no window, which the caller
// reports.
std::vector<AwinWindow> awinWindows(CivilDate first, CivilDate last) {
    std::vector<AwinWindow> windows;
    const std::int64_t end = dayNumber(last);
    // Steps in day numbers, so month ends and leap years need no care.
    for (std::int64_t day = dayNumber(first); day <= end; day += kAwinWindowDays)
        windows.push_back({civilDay(day), civilDay(std::min(end, day + kAwinWindowDays - 1))});
    return windows;
}

// Asks from the first day's first second to the last day's last, so neighbouring windows share no
// second. The publisher ID goes in unescaped, which relies on checkAwinAccount having let only
// digits through.
std::string awinUrl(const std::string& baseUrl, const std::string& publisherId, const AwinWindow& window) {
    return joinUrl(baseUrl, "/publishers/" + publisherId + "/transactions/?startDate=" + dayText(window.first) +
                                "T00:00:00&endDate=" + dayText(window.last) +
                                "T23:59:59&timezone=Europe/Berlin&dateType=transaction");
}

void checkAwinAccount(const ReportInputs& in) {
    // The empty case needs its own test, because all_of is true for an empty text.
    if (in.user.empty() || !std::all_of(in.user.begin(), in.user.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw Error("Die Publisher-ID von Awin besteht nur aus Ziffern (\"" + in.user + "\" ist keine).");
    if (in.password.empty()) throw Error("Bitte das API-Token von Awin ins Passwortfeld eintragen.");
    // The token becomes part of a header line, where a space or a line break would change its
    // meaning.
    if (!std::all_of(in.password.begin(), in.password.end(), [](char c) { return c > 0x20 && c < 0x7F; }))
        throw Error("Das API-Token von Awin enthält unzulässige Zeichen (Leerzeichen oder Umlaute).");
}

// Account and period are checked before the folder is locked and the table cleared, so a typing
// error changes nothing. Then all windows are fetched into one file, and only the finished file is
// imported.
ReportDone loadAwinFormatReport(ReportContext& ctx, const ReportInputs& in, const NetworkInfo& awin) {
    checkAwinAccount(in);
    // Taken once, so both fields are read against the same day even around midnight.
    const CivilDate today = localToday(ctx.now());
    const std::vector<AwinWindow> windows = awinWindows(FieldTextToDate(in.start, today),
                                                        FieldTextToDate(in.end, today));
    if (windows.empty()) throw Error("Der Zeitraum endet vor seinem Beginn.");

    auto lock = lockReportFolder(ctx, awin);
    ctx.summary.addLine("Analysezeitraum: " + in.start + " bis " + in.end);
    ctx.table.clearRows();
    ctx.table.setRowCount(1);
    addNetworkHeading(ctx, awin);

    const std::filesystem::path file = ctx.appDir / awin.csvFile;
    {
        // The file takes the report's name only at commit(); an exception before that leaves the
        // earlier report in place.
        AtomicFile joined(file, 0644, Durability::Streamed);
        joined.writeBytes("[");
        JoinedArraySink sink(joined, kMaxReportBytes);
        RequestExtras extras;
        extras.headers = {{"Authorization", "Bearer " + in.password}};
        RefusedAnswer refused;
        extras.refused = &refused;
        const AwinLimits& limits = ctx.settings.awin;
        // Times of sending, oldest first. Refused requests stay in it, as they were sent as well.
        std::deque<Clock::time_point> sent;  // the requests of the last minute
        // One client, one connection for every window; nothing carries over
        // to the next run.
        HttpClient client(ctx.settings.http);
        const auto windowCount = static_cast<std::uint64_t>(windows.size());
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const auto number = static_cast<std::uint64_t>(w + 1);
            // Each window's transfer shows as its part of the whole.
            const ProgressObserver windowProgress = [&](const Progress& p) {
                // Without an observer the transfer simply goes on.
                if (!ctx.progress) return true;
                // The connection's own phases would start anew with every window, so they show as
                // the window's number out of all. Other phases pass unchanged.
                if (p.phase == Phase::Connecting || p.phase == Phase::Waiting || p.phase == Phase::Receiving)
                    return ctx.progress({Phase::Section, number, windowCount});
                return ctx.progress(p);
            };
            reportProgress(windowProgress, {Phase::Section, number, windowCount});
            const std::string url = awinUrl(ctx.settings.*awin.baseUrl, in.user, windows[w]);
            for (int attempt = 0;; ++attempt) {
                while (!sent.empty() && Clock::now() - sent.front() >= limits.minute) sent.pop_front();
                if (static_cast<int>(sent.size()) >= limits.requestsPerMinute)
                    waitFor(sent.front() + limits.minute - Clock::now(), ctx.progress);
                sent.push_back(Clock::now());
                sink.startWindow(static_cast<int>(number));
                // A status left from the attempt before would otherwise be taken for the cause of
                // an error that came without an answer.
                refused = {};
                try {
                    client.get(url, sink, windowProgress, extras);
                    break;
                } catch (const Cancelled&) { throw; } catch (const Error& e) {
                    // The token would be refused again, so there is no second attempt.
                    if (refused.status == 401 || refused.status == 403)
                        throw Error(std::string("Awin hat das API-Token abgelehnt (") + e.what() + ").");
                    if (refused.status != 429) throw;
                    const long long seconds = retryAfterSeconds(refused.retryAfter);
                    // Without a usable header `seconds` is -1, which passes here and leads to the
                    // minute's wait below.
                    if (seconds > limits.longestRetryAfter.count())
                        throw Error("Awin nimmt erst in " + std::to_string(seconds) +
                                    " Sekunden wieder Abrufe an (Abruflimit); der bisherige Bericht bleibt, wie er "
                                    "war. Bitte später noch einmal versuchen.");
                    // Attempts count from 0, so two refusals are waited out and the third ends the
                    // run.
                    if (attempt >= 2)
                        throw Error("Awin hat den Abruf wegen des Abruflimits mehrmals abgewiesen; der bisherige "
                                    "Bericht bleibt, wie er war. Bitte später noch einmal versuchen.");
                    // Without a usable Retry-After, the limit's whole minute.
                    waitFor(seconds >= 0 ? std::chrono::duration_cast<Clock::duration>(limits.retrySecond * seconds)
                                         : std::chrono::duration_cast<Clock::duration>(limits.minute),
                            ctx.progress);
                }
            }
        }
        // Reached only when every window has ended well, so the file is a complete array.
        joined.writeBytes("]");
        // The report it replaces stays reachable until the run has ended
        // well, as the other networks' do.
        const std::string kept = file.string() + ".vorher";
        // The link gives the old contents a second name before commit() takes over the first. One
        // left by an earlier run is kept, not replaced. Where there is no report yet, the link
        // fails, which does not matter.
        if (::access(kept.c_str(), F_OK) != 0) (void)::link(file.c_str(), kept.c_str());
        joined.commit();
    }  // the connection goes before the import

    const AwinReading reading = importAwinFile(ctx.table, file, ctx.regional.decimalSeparator,
                                               withImportTotal(ctx.progress, 0));
    // Comes after the import, since the widths are measured from the cells.
    AutoSizeColumns(ctx.table, 40, ctx.measurer);
    // Includes the header row.
    const int imported = ctx.table.rowCount();
    addAwinTotals(ctx, reading);
    // Only a run that got its totals remembers its account.
    if (ctx.saveAccount) ctx.saveAccount(awin.network);
    writeHtml(ctx, awin);
    // Comes after the HTML is written, so an error up to there leaves the previous report
    // reachable.
    forgetPreviousReport(ctx, awin);
    // The folder's lock moves to the caller with the result, so it outlasts this function.
    return {std::move(lock), imported, {}};
}

}  // namespace zelminor
