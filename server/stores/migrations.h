#pragma once

#include <span>

namespace kivd {

class Connection;

// One step of the schema, written once per backend under one number. A backend that needs
// nothing for a step has nullptr there, with the reason beside it.
struct Migration {
  const char* why;
  const char* sqlite;
  const char* postgres;
};

// Every step, in order: a database's version is the number of steps it has had, on either
// backend (SQLite's user_version, PostgreSQL's table schema_version).
std::span<const Migration> migrations();

// Applies every step the database has not had yet, all in one transaction; on PostgreSQL under a
// lock that other starting servers wait for.
void migrate(Connection& connection);

}  // namespace kivd
