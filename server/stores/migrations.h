#pragma once

namespace kivd {

class Connection;

// Applies every migration the database has not had yet (SQLite: each in its own transaction;
// PostgreSQL: all in one, under a lock that other starting servers wait for).
void migrate(Connection& connection);

}  // namespace kivd
