// SPDX-License-Identifier: GPL-3.0-or-later
#include "value/ChangeKind.h"

#include "value/Status.h"

namespace zelminor {

// Looks up change kinds by database name, lists those names for SQL, and decides what changed
// between two standings. changeOf settles presence first and compares fields only when both sides
// exist and the stored one isn't gone.
std::optional<ChangeKind> changeKindNamed(std::string_view name) {
    for (const ChangeKindInfo& k : kChangeKinds)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

const char* changeKindLabel(std::string_view name) {
    return changeKindInfo(changeKindNamed(name).value_or(ChangeKind::Gone)).label;
}

std::string changeKindNamesSql() {
    std::string sql;
    for (const ChangeKindInfo& k : kChangeKinds) {
        if (!sql.empty()) sql += ", ";
        sql += '\'';
        sql += k.name;  // no quote in any
        sql += '\'';
    }
    return sql;
}

ChangeVerdict changeOf(const Standing* stored, const Standing* now, const Period& period) {
    ChangeVerdict v;
    if (!stored) {
        v.isNew = now != nullptr;
    } else if (!now) {
        // A row already gone isn't reported again, and one without a stored day never counts as
        // gone.
        v.gone = !stored->gone && period.holds(stored->day);
    } else if (stored->gone) {
        v.isNew = true;
    } else {
        v.status = now->status != stored->status || (now->status == kOtherStatus && now->word != stored->word);
        // An unset optional differs from zero, so a commission going from none to 0 counts as a
        // change.
        v.amount = now->commission != stored->commission || now->revenue != stored->revenue;
    }
    return v;
}

}  // namespace zelminor
