// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a download changed of a transaction: the kinds, their names in the
// history database, their German labels, and the one rule that decides them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "value/Cents.h"
#include "value/Period.h"

namespace zelminor {

enum class ChangeKind : std::uint8_t { New, Status, Amount, Gone };

struct ChangeKindInfo {
    ChangeKind kind;
    const char* name;        // in the database: change_log.kind, the views
    const char* label;       // one change: the changes' column and filter
    const char* countLabel;  // after a count: "3 neu", "1 Betrag geändert"
};
inline constexpr ChangeKindInfo kChangeKinds[] = {
    {ChangeKind::New, "new", "neu", "neu"},
    {ChangeKind::Status, "status", "Status", "Status geändert"},
    {ChangeKind::Amount, "amount", "Betrag", "Betrag geändert"},
    {ChangeKind::Gone, "gone", "entfallen", "entfallen"},
};

inline const ChangeKindInfo& changeKindInfo(ChangeKind kind) { return kChangeKinds[static_cast<int>(kind)]; }
inline const char* changeKindName(ChangeKind kind) { return changeKindInfo(kind).name; }
std::optional<ChangeKind> changeKindNamed(std::string_view name);
// The label of a kind by its database name (the database holds no others;
// any other name reads as gone, the last kind).
const char* changeKindLabel(std::string_view name);

// "'new', 'status', 'amount', 'gone'": the names as an SQL list, for the
// table's CHECK.
std::string changeKindNamesSql();

// A transaction as far as its changes go: as stored, or as the report has it.
struct Standing {
    std::uint8_t status = 0;
    std::string_view word;  // the report's own word of the status, if any
    std::optional<Cents> commission, revenue;
    std::optional<std::int64_t> day;  // as stored: what the period is checked against
    bool gone = false;                // as stored: reported gone, not seen since
};

struct ChangeVerdict {
    bool isNew = false;   // not stored yet, or back after it was gone
    bool status = false;  // another status (or another word of an other status)
    bool amount = false;  // another commission or revenue
    bool gone = false;    // stored, in the report's period, and not in the report
    bool any() const { return isNew || status || amount || gone; }
};

// What a download makes of a transaction: `stored` nullptr where the history
// has none, `now` nullptr where the report lacks it. `period` is what the
// report speaks for: none (no bounds) where it may lack rows, as a report cut
// short does. Status and amount may both change; a transaction that comes
// back is new and nothing else.
ChangeVerdict changeOf(const Standing* stored, const Standing* now, const Period& period);

}  // namespace zelminor
