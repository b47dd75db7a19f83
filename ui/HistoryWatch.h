// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells the window when another program (the command line, the daily timer)
// has added a download to the history. Any reader of the file (the sqlite3
// shell, a backup) changes its files' times too; only a new download, or
// another file in its place, is news for the tabs.
#include <filesystem>
#include <optional>
#include <string>

#include "history/analysis/AnalysisRows.h"

namespace zelminor {

class HistoryWatch {
public:
    // True when the history has gained a download (or lost its file, or
    // another took its place) since the last call or seen(). Cheap while the
    // files stay untouched: it opens the database only after they changed.
    bool downloadAdded(const std::filesystem::path& historyFile);
    // The tabs have just read the history as it is now.
    void seen(const std::filesystem::path& historyFile);

private:
    std::string files_;                           // sizes and times of the file and its -wal
    std::optional<AnalysisRows::Stamp> history_;  // its downloads; none: no history
    bool known_ = false;
};

}  // namespace zelminor
