#pragma once

#include "server/services/SqlDatabase.h"

#include <memory>
#include <string>

namespace zaz::server {

// The database a URL names: sqlite:///PATH, or postgresql:// (postgres://) for one several
// replicas share; an empty URL is the data folder's SQLite file. Null with `error` set for a URL
// of another kind or one libpq cannot read. Nothing is connected yet.
std::unique_ptr<SqlDatabase> openDatabase(const std::string& url, const std::string& dataDir,
                                          std::string& error);

} // namespace zaz::server
