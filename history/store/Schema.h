// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history database's schema, declared once: each step with the version
// it came in. A file is brought forward step by step, never back.
#include "history/store/Sqlite.h"

namespace zelminor {

// The version a file has after migrate().
int latestSchemaVersion();

// Brings the file from its PRAGMA user_version to the latest, each step in a
// transaction of its own. A file of a later version is refused untouched.
void migrate(SqliteDb& db);

// Throws HistoryError when the file's schema is newer than this program's.
void refuseLaterVersion(SqliteDb& db);

// Brings a file only up to `version` (tests make older files with it).
void migrateTo(SqliteDb& db, int version);

}  // namespace zelminor
