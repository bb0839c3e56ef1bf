#pragma once
// The PostgreSQL backend, through libpq: any number of kivd processes may share one database.
#include <memory>
#include <string>

#include "stores/db.h"

namespace kivd {

// Opens a connection to `uri` (postgresql://…). Commits are synchronous: a reply that follows a
// commit follows its flush to the server's WAL and, when the server names synchronous standbys,
// a standby's confirmation; a commit whose wait for that was cancelled fails.
std::unique_ptr<Connection> connect_postgres(const std::string& uri);

// `sql` with its `?N` parameters written as PostgreSQL's `$N` (quoted text left alone), and the
// highest N.
std::string postgres_placeholders(const char* sql, int& parameters);

}  // namespace kivd
