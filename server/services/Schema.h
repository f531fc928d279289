#pragma once

#include "server/services/SqlDatabase.h"

namespace zaz::server {

// The newest schema version this program knows.
int latestSchemaVersion();

// Brings the database up to the newest schema, each step once, in one transaction; replicas
// starting together take turns. Throws DatabaseError when the database is newer than this program
// (it would misread it) or cannot be changed.
void migrate(SqlDatabase& database);

} // namespace zaz::server
