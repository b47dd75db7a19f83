// SPDX-License-Identifier: GPL-3.0-or-later
#include "team/TeamRows.h"

#include <charconv>
#include <optional>
#include <vector>

#include "history/merge/TransactionFields.h"
#include "team/PgConnection.h"
#include "team/TeamSchema.h"

namespace zelminor {

namespace {

// One field of COPY's text form, its escapes undone; false for \N.
bool unescape(std::string_view field, std::string& out) {
    out.clear();
    // Checked on the raw field, before any escape is undone: a text that really consists of \N
    // arrives with its backslash doubled and is therefore not taken for NULL.
    if (field == "\\N") return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const char e = field[++i];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default:
            if (e >= '0' && e <= '7') {
                // An octal escape takes up to three digits: \101 goes 1, then 1*8+0 = 8, then
                // 8*8+1 = 65, the letter A.
                int v = e - '0';
                for (int k = 0; k < 2 && i + 1 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7'; ++k)
                    v = v * 8 + (field[++i] - '0');
                out += static_cast<char>(v);
            } else {
                out += e;
            }
        }
    }
    return true;
}

std::int64_t number(std::string_view field) {
    std::int64_t v = 0;
    std::from_chars(field.data(), field.data() + field.size(), v);  // \N reads 0
    return v;
}

// The reverse of statusText() for the three fixed states, as the push writes them. Any other word,
// an empty one included, falls into kOtherStatus.
std::uint8_t statusCode(std::string_view word) {
    if (word == statusText(kApproved, {})) return kApproved;
    if (word == statusText(kOpen, {})) return kOpen;
    if (word == statusText(kCancelled, {})) return kCancelled;
    return kOtherStatus;
}

}  // namespace

// Checks the schema first, then streams the transactions and splits each line in the callback,
// handing the values to the builder; no list of raw lines is kept in memory.
AnalysisRows readTeamRows(const std::string& conninfo, const ProgressObserver& progress) {
    PgConnection db(conninfo, progress);
    // A server without the schema, or of a newer program, is not read.
    if (db.query("SELECT to_regclass('zelminor.schema_version')").isNull(0, 0))
        throw Error("Die Team-Datenbank hat noch keine Daten dieses Programms.");
    // An empty version table counts as 0 and is read like an old schema.
    const int version = static_cast<int>(
        db.query("SELECT coalesce(max(version), 0) FROM zelminor.schema_version").integer(0, 0));
    if (version > latestTeamSchemaVersion())
        throw Error("Die Team-Datenbank hat ein neueres Schema (Version " + std::to_string(version) +
                    ") als dieses Programm; bitte das Programm erneuern.");
    AnalysisRowsBuilder rows;
    std::vector<std::string_view> fields;
    std::string network, account, program, subId, currency, lastKey;
    std::uint16_t lastAccount = 0;
    std::uint64_t done = 0;
    // A server not yet brought forward has every transaction in euros, none
    // said to be paid; reading does not bring it forward.
    const std::string currencyAndPaid = version >= 2 ? "currency, paid" : "'EUR', NULL";
    db.copyOut(
        "COPY (SELECT network, account, date - DATE '1970-01-01', status, commission_cents, revenue_cents, program, "
        "sub_id, " +
            currencyAndPaid + " FROM zelminor.transactions_current WHERE gone_download IS NULL) TO STDOUT",
        [&](std::string_view line) {
            // Otherwise the last field would be "1\n", and its comparison with "1" would fail.
            if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
            fields.clear();
            // Splitting at bare tabs works because COPY writes a tab inside a value as an escape.
            for (std::size_t start = 0;;) {
                const std::size_t tab = line.find('\t', start);
                fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
                if (tab == std::string_view::npos) break;
                start = tab + 1;
            }
            // Ten is the number of columns in the SELECT above; both have to change together.
            if (fields.size() != 10) throw Error("Die Team-Datenbank hat eine unlesbare Zeile geliefert.");
            // Rows of one account mostly come together: its text is looked up once.
            const std::string_view key = line.substr(0, fields[0].size() + 1 + fields[1].size());
            // Compares network, tab and account in their still escaped form. The key contains at
            // least the tab, so it differs from the initially empty lastKey and the first row
            // always looks its account up. lastKey is a copy, since the line is only a view.
            if (key != lastKey) {
                unescape(fields[0], network);
                unescape(fields[1], account);
                lastAccount = rows.account(network, account);
                lastKey = key;
            }
            std::string status;
            unescape(fields[3], status);
            std::optional<std::int32_t> day;
            if (fields[2] != "\\N") day = static_cast<std::int32_t>(number(fields[2]));
            const std::uint16_t programIndex = unescape(fields[6], program) ? rows.program(program) : 0;
            // These strings are reused from row to row to save allocations, so each one has to be
            // set or emptied for every line.
            if (!unescape(fields[7], subId)) subId.clear();
            unescape(fields[8], currency);
            std::optional<bool> paid;
            // Stays empty for NULL, so "not said" remains distinct from "not paid".
            if (fields[9] != "\\N") paid = fields[9] == "1";
            rows.add(day, statusCode(status), number(fields[4]), number(fields[5]), programIndex, subId, lastAccount,
                     currency, paid);
            // The total is given as 0 because the number of rows is not known beforehand.
            if (++done % (1 << 16) == 0) reportProgress(progress, {Phase::Team, done, 0});
        });
    return rows.finish();
}

}  // namespace zelminor
