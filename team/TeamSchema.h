// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The team database's schema `zelminor`, declared once: each step with the
// version it came in, the version in zelminor.schema_version. A server is
// brought forward step by step, never back; a server of a newer program is
// left alone.
#include "team/PgConnection.h"

namespace zelminor {

// The version a server has after migrateTeamSchema().
int latestTeamSchemaVersion();

// Creates the schema or brings it forward, in one transaction under a lock
// that makes two computers doing it at once wait for each other. Throws
// Error, also for a server whose schema is newer than this program's.
void migrateTeamSchema(PgConnection& db);

// Brings a server only up to `version` (tests make older ones with it).
void migrateTeamSchemaTo(PgConnection& db, int version);

}  // namespace zelminor
