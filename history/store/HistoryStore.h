// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history's store (history/store/): the hold on SQLite (Sqlite.h), the
// file and how it is opened (here), its schema and the steps from one
// version to the next (Schema.h, the store's own), and what the
// "Änderungen" view reads (ChangeQueries.h). Others include this header,
// Sqlite.h and ChangeQueries.h. It knows the tables, not the reports: it
// uses text/ and SQLite only.
//
// The history database of a data folder: reporting/history.sqlite, shared by
// both networks, readable only by its user. Opened in WAL mode with
// synchronous=NORMAL (a power cut may lose the last merge, never the file),
// a busy timeout so that two programs merging at once wait for each other,
// and foreign keys on; brought to the latest schema on open.
//
// A file SQLite calls damaged is never repaired or deleted: it is renamed
// aside as "history.sqlite.beschädigt-YYYYMMDD-HHMMSS" (with its -wal and
// -shm files) and a new history is started; movedAside() names it.
//
// The file and its -wal and -shm files must be the user's own plain files
// (no link, no other user's): anything else is refused with a HistoryError
// saying why, by writers and readers alike. A writer refuses a file its
// user made read-only, by name, and sets companions left with other rights
// back to 0600.
#include <filesystem>
#include <memory>
#include <optional>

#include "history/store/Sqlite.h"

namespace zelminor {

inline const std::filesystem::path kHistoryFile{"reporting/history.sqlite"};

class HistoryStore {
public:
    // Opens or creates the file (mode 0600) and migrates it.
    explicit HistoryStore(std::filesystem::path file);

    SqliteDb& db() { return *db_; }
    const std::filesystem::path& file() const { return file_; }
    // Where a damaged file went, if this store had to move one aside.
    const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }

    // After a merge found the file damaged: moves it aside, starts anew.
    void replaceDamaged();

    // How long a writer waits for another one (milliseconds).
    static constexpr int kBusyTimeoutMs = 10'000;

private:
    void open();
    std::filesystem::path file_;
    std::unique_ptr<SqliteDb> db_;
    std::optional<std::filesystem::path> movedAside_;
};

// Opens an existing history for reading only; nullptr when there is none.
std::unique_ptr<SqliteDb> openHistoryForReading(const std::filesystem::path& file);

// "history.sqlite.beschädigt-20240131-142005" beside the file, for that local time.
std::filesystem::path damagedName(const std::filesystem::path& file, std::time_t when);

}  // namespace zelminor
