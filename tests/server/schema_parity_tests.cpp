// kivd's schema is one schema on both backends. A fresh SQLite file and a fresh PostgreSQL
// database, each migrated by kivd's own code, are read back from their catalogs and compared
// once each backend's way of writing a type is mapped; a database that an earlier kivd left at
// any of its versions is upgraded to exactly the schema of a fresh one.
#include "stores/db.h"
#include "stores/migrations.h"
#include "stores/postgres_backend.h"
#include "stores/sqlite_backend.h"

#include <KIVServerProcess.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using kivd::Backend;
using kivd::Connection;

// How each backend writes a column's type, in the words the comparison uses. SQLite has one
// integer type, of 64 bits; PostgreSQL's times and counters are BIGINT, its small flags INTEGER.
// A type missing here shows up as a difference.
const std::map<std::string, std::string> sqlite_types = {{"INTEGER", "integer"}, {"TEXT", "text"}};
const std::map<std::string, std::string> postgres_types = {
    {"bigint", "integer"}, {"integer", "integer"}, {"text", "text"}};
// SQLite's INTEGER PRIMARY KEY AUTOINCREMENT is PostgreSQL's identity column (or a serial one's
// nextval default): both read as "autoincrement".

// PostgreSQL's counting triggers fire on both events, one function telling them apart; SQLite's
// fire on one event each, under names of their own.
const std::map<std::pair<std::string, std::string>, std::string> postgres_trigger_names = {
    {{"post_likes_counted", "INSERT"}, "post_likes_added"},
    {{"post_likes_counted", "DELETE"}, "post_likes_removed"},
    {{"comments_counted", "INSERT"}, "comments_added"},
    {{"comments_counted", "DELETE"}, "comments_removed"},
};

// Tables only PostgreSQL needs: the live events that servers sharing a database hand each other
// (a SQLite file has one server, whose hub keeps them in memory), and the count of migrations
// (SQLite's is in the file's header, PRAGMA user_version).
const std::set<std::string> postgres_only = {"event_counters", "events", "schema_version"};

// A foreign key's actions as pg_constraint writes them.
const std::map<std::string, std::string> postgres_actions = {{"a", "NO ACTION"},
                                                             {"r", "RESTRICT"},
                                                             {"c", "CASCADE"},
                                                             {"n", "SET NULL"},
                                                             {"d", "SET DEFAULT"}};

// Whether column types are compared as written (one backend against itself) or as mapped above.
enum class Types { native, shared };

// A schema as facts both backends can state alike ("column 12 body_key text not null default
// ''"), by table.
using Schema = std::map<std::string, std::set<std::string>>;

using Row = std::vector<std::optional<std::string>>;

std::vector<Row> rows(Connection& connection, const char* sql, int columns,
                      const std::optional<std::string>& argument = std::nullopt) {
  kivd::Statement statement(connection, sql);
  if (argument) statement.bind(1, *argument);
  std::vector<Row> result;
  while (statement.step()) {
    Row& row = result.emplace_back();
    for (int column = 0; column < columns; ++column)
      row.push_back(statement.is_null(column) ? std::nullopt
                                              : std::optional(statement.text(column)));
  }
  return result;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return "(" + text + ")";
}

std::string type_of(const std::string& written, const std::map<std::string, std::string>& mapping,
                    Types types) {
  if (types == Types::native) return written;
  const auto found = mapping.find(written);
  return found == mapping.end() ? "unmapped type " + written : found->second;
}

std::string column_fact(std::size_t position, const std::string& name, const std::string& type,
                        bool not_null, const std::optional<std::string>& default_value,
                        bool autoincrement) {
  std::string fact = "column " + std::to_string(position) + " " + name + " " + type;
  if (not_null) fact += " not null";
  if (default_value) fact += " default " + *default_value;
  if (autoincrement) fact += " autoincrement";
  return fact;
}

Schema describe_sqlite(Connection& connection, Types types) {
  sqlite3* handle = dynamic_cast<kivd::SqliteConnection&>(connection).handle();
  Schema schema;
  for (const auto& table_row : rows(connection,
                                    "SELECT name FROM sqlite_schema WHERE type = 'table' "
                                    "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                                    1)) {
    const std::string table = *table_row[0];
    auto& facts = schema[table];
    std::map<int, std::string> key;
    const auto columns = rows(connection,
                              "SELECT name, type, \"notnull\", dflt_value, pk "
                              "FROM pragma_table_info(?1) ORDER BY cid",
                              5, table);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Row& column = columns[i];
      const std::string& name = *column[0];
      const int key_position = std::stoi(*column[4]);
      if (key_position > 0) key[key_position] = name;
      int autoincrement = 0;
      sqlite3_table_column_metadata(handle, "main", table.c_str(), name.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, &autoincrement);
      // A key column is never null on PostgreSQL; SQLite lets a key that is not INTEGER be null
      // unless it says NOT NULL, which kivd never relies on.
      facts.insert(column_fact(i + 1, name, type_of(*column[1], sqlite_types, types),
                               *column[2] == "1" || key_position > 0, column[3],
                               autoincrement != 0));
    }
    std::vector<std::string> key_columns;
    for (const auto& [position, name] : key) key_columns.push_back(name);
    if (!key_columns.empty()) facts.insert("primary key " + joined(key_columns));

    for (const auto& index :
         rows(connection, "SELECT name, \"unique\", origin FROM pragma_index_list(?1)", 3, table)) {
      std::vector<std::string> indexed;
      for (const auto& column :
           rows(connection, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno", 1, *index[0]))
        indexed.push_back(*column[0]);
      if (*index[2] == "u") facts.insert("unique " + joined(indexed));
      if (*index[2] == "c")
        facts.insert("index " + *index[0] + " " + joined(indexed) +
                     (*index[1] == "1" ? " unique" : ""));
      // "pk": the primary key's own index, stated above.
    }

    std::map<std::string, std::vector<Row>> foreign_keys;
    for (auto& reference : rows(connection,
                                "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete "
                                "FROM pragma_foreign_key_list(?1) ORDER BY id, seq",
                                6, table))
      foreign_keys[*reference[0]].push_back(std::move(reference));
    for (const auto& [id, parts] : foreign_keys) {
      std::vector<std::string> from, to;
      for (const Row& part : parts) {
        from.push_back(*part[2]);
        to.push_back(part[3].value_or("(its key)"));
      }
      facts.insert("foreign key " + joined(from) + " references " + *parts[0][1] + " " +
                   joined(to) + " on update " + *parts[0][4] + " on delete " + *parts[0][5]);
    }
  }
  // SQLite keeps no catalog of a trigger's timing and event: they are read from its text.
  const std::regex head(R"(CREATE\s+TRIGGER\s+\S+\s+(BEFORE|AFTER|INSTEAD\s+OF)\s+(\w+))",
                        std::regex::icase);
  for (const auto& trigger : rows(
           connection, "SELECT name, tbl_name, sql FROM sqlite_schema WHERE type = 'trigger'", 3)) {
    std::smatch match;
    const std::string text = *trigger[2];
    std::string when = "unread: " + text;
    if (std::regex_search(text, match, head))
      when = match.str(1) + " " + match.str(2) + " for each row";
    for (char& c : when) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    schema[*trigger[1]].insert("trigger " + *trigger[0] + ": " + when);
  }
  return schema;
}

Schema describe_postgres(Connection& connection, Types types) {
  Schema schema;
  for (const auto& table_row : rows(connection,
                                    "SELECT table_name FROM information_schema.tables "
                                    "WHERE table_schema = 'public' AND table_type = 'BASE TABLE'",
                                    1)) {
    const std::string table = *table_row[0];
    auto& facts = schema[table];
    const auto columns = rows(connection,
                              "SELECT column_name, data_type, is_nullable, column_default, "
                              "is_identity FROM information_schema.columns "
                              "WHERE table_schema = 'public' AND table_name = ?1 "
                              "ORDER BY ordinal_position",
                              5, table);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Row& column = columns[i];
      std::optional<std::string> default_value = column[3];
      bool autoincrement = *column[4] == "YES";
      if (default_value && default_value->starts_with("nextval(")) {
        autoincrement = true;
        default_value.reset();
      }
      // A literal's cast ('' is written ''::text) is the column's type again.
      if (default_value)
        *default_value = std::regex_replace(*default_value, std::regex("::[a-z ]+$"), "");
      facts.insert(column_fact(i + 1, *column[0], type_of(*column[1], postgres_types, types),
                               *column[2] == "NO", default_value, autoincrement));
    }

    std::map<std::string, std::pair<std::string, std::vector<std::string>>> keys;
    for (const auto& part :
         rows(connection,
              "SELECT c.conname, c.contype, a.attname FROM pg_constraint c "
              "JOIN pg_class t ON t.oid = c.conrelid "
              "CROSS JOIN LATERAL unnest(c.conkey) WITH ORDINALITY AS k(attnum, n) "
              "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum "
              "WHERE t.relname = ?1 AND t.relnamespace = 'public'::regnamespace "
              "AND c.contype IN ('p', 'u') ORDER BY c.conname, k.n",
              3, table)) {
      auto& key = keys[*part[0]];
      key.first = *part[1];
      key.second.push_back(*part[2]);
    }
    for (const auto& [name, key] : keys)
      facts.insert((key.first == "p" ? "primary key " : "unique ") + joined(key.second));

    std::map<std::string, std::vector<Row>> foreign_keys;
    for (auto& part :
         rows(connection,
              "SELECT c.conname, r.relname, a.attname, ra.attname, c.confupdtype, c.confdeltype "
              "FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid "
              "JOIN pg_class r ON r.oid = c.confrelid "
              "CROSS JOIN LATERAL unnest(c.conkey, c.confkey) WITH ORDINALITY AS k(attnum, "
              "referenced, n) "
              "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.attnum "
              "JOIN pg_attribute ra ON ra.attrelid = c.confrelid AND ra.attnum = k.referenced "
              "WHERE c.contype = 'f' AND t.relname = ?1 "
              "AND t.relnamespace = 'public'::regnamespace ORDER BY c.conname, k.n",
              6, table))
      foreign_keys[*part[0]].push_back(std::move(part));
    for (const auto& [name, parts] : foreign_keys) {
      std::vector<std::string> from, to;
      for (const Row& part : parts) {
        from.push_back(*part[2]);
        to.push_back(*part[3]);
      }
      facts.insert("foreign key " + joined(from) + " references " + *parts[0][1] + " " +
                   joined(to) + " on update " + postgres_actions.at(*parts[0][4]) + " on delete " +
                   postgres_actions.at(*parts[0][5]));
    }

    // Indexes of their own, not those of a key or unique constraint.
    std::map<std::string, std::pair<bool, std::vector<std::string>>> indexes;
    for (const auto& part :
         rows(connection,
              "SELECT i.relname, x.indisunique, a.attname FROM pg_index x "
              "JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid "
              "CROSS JOIN LATERAL unnest(x.indkey::int2[]) WITH ORDINALITY AS k(attnum, n) "
              "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum "
              "WHERE t.relname = ?1 AND t.relnamespace = 'public'::regnamespace "
              "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = x.indexrelid "
              "AND c.conrelid = x.indrelid AND c.contype IN ('p', 'u', 'x')) "
              "ORDER BY i.relname, k.n",
              3, table)) {
      auto& index = indexes[*part[0]];
      index.first = *part[1] == "t";
      index.second.push_back(*part[2]);
    }
    for (const auto& [name, index] : indexes)
      facts.insert("index " + name + " " + joined(index.second) + (index.first ? " unique" : ""));
  }
  // One row per event a trigger fires on.
  for (const auto& trigger :
       rows(connection,
            "SELECT trigger_name, event_object_table, action_timing, event_manipulation, "
            "action_orientation FROM information_schema.triggers WHERE trigger_schema = 'public'",
            5)) {
    std::string name = *trigger[0];
    if (types == Types::shared) {
      const auto found = postgres_trigger_names.find({name, *trigger[3]});
      if (found != postgres_trigger_names.end()) name = found->second;
    }
    std::string when = *trigger[2] + " " + *trigger[3] + " for each " + *trigger[4];
    for (char& c : when) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    schema[*trigger[1]].insert("trigger " + name + ": " + when);
  }
  return schema;
}

Schema describe(kivd::Database& database, Types types) {
  auto connection = database.acquire();
  return database.backend() == Backend::sqlite ? describe_sqlite(*connection, types)
                                               : describe_postgres(*connection, types);
}

// What one schema states and the other does not, both ways; empty when they agree.
std::string differences(const Schema& left, const char* left_name, const Schema& right,
                        const char* right_name) {
  std::string text;
  auto only = [&](const Schema& one, const Schema& other, const char* name) {
    std::string lines;
    for (const auto& [table, facts] : one) {
      const auto there = other.find(table);
      if (there == other.end()) {
        lines += "  table " + table + "\n";
        continue;
      }
      for (const auto& fact : facts)
        if (!there->second.contains(fact)) lines += "  " + table + ": " + fact + "\n";
    }
    if (!lines.empty()) text += std::string("Only on ") + name + ":\n" + lines;
  };
  only(left, right, left_name);
  only(right, left, right_name);
  return text;
}

}  // namespace

namespace kivd {
void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::sqlite ? "SQLite" : "PostgreSQL");
}
}  // namespace kivd

namespace {

const char* name_of(Backend backend) {
  return backend == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

// An empty database of either backend, removed at the end: a SQLite file in a directory of its
// own, or a database of the PostgreSQL test cluster.
class Scratch {
 public:
  explicit Scratch(Backend backend) : backend_(backend) {
    if (backend == Backend::sqlite) {
      directory_ = kivMakeTempDirectory();
      location_ = (directory_ / "kivd.sqlite").string();
      return;
    }
    static std::atomic<int> made{0};
    postgres_name_ = "schema_" + std::to_string(getpid()) + "_" + std::to_string(++made);
    location_ = kivPostgresUri(postgres_name_);
    kivPostgresAdmin("CREATE DATABASE \"" + postgres_name_ + "\"");
  }
  ~Scratch() {
    if (backend_ == Backend::sqlite) {
      std::filesystem::remove_all(directory_);
      return;
    }
    try {
      kivPostgresAdmin("DROP DATABASE IF EXISTS \"" + postgres_name_ + "\" WITH (FORCE)");
    } catch (...) {
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  Backend backend() const { return backend_; }
  const std::string& location() const { return location_; }
  // A connection that migrates nothing, for writing a database as an earlier kivd left it.
  std::unique_ptr<Connection> connect() const {
    if (backend_ == Backend::sqlite)
      return std::make_unique<kivd::SqliteConnection>(location_, nullptr, nullptr);
    return kivd::connect_postgres(location_);
  }

 private:
  Backend backend_;
  std::filesystem::path directory_;
  std::string postgres_name_;
  std::string location_;
};

// The version the database stores; PostgreSQL's table holds one row.
long long stored_version(kivd::Database& database) {
  auto connection = database.acquire();
  if (database.backend() == Backend::sqlite)
    return std::stoll(*rows(*connection, "PRAGMA user_version", 1).at(0)[0]);
  const auto versions = rows(*connection, "SELECT version FROM schema_version", 1);
  EXPECT_EQ(versions.size(), 1u);
  return versions.empty() ? -1 : std::stoll(*versions[0][0]);
}

// A database as a kivd of an earlier day left it: the steps it had, and the number it stored.
void write_earlier(const Scratch& scratch, std::size_t steps, int stored) {
  auto connection = scratch.connect();
  const auto all = kivd::migrations();
  for (std::size_t step = 0; step < steps; ++step) {
    const char* sql = scratch.backend() == Backend::sqlite ? all[step].sqlite : all[step].postgres;
    if (sql != nullptr) connection->execute(sql);
  }
  if (scratch.backend() == Backend::sqlite) {
    connection->execute(("PRAGMA user_version = " + std::to_string(stored)).c_str());
  } else {
    connection->execute("CREATE TABLE schema_version (version INTEGER NOT NULL)");
    kivd::Statement(*connection, "INSERT INTO schema_version (version) VALUES (?1)")
        .bind(1, stored)
        .run();
  }
}

TEST(SchemaParity, FreshDatabasesHaveOneSchema) {
  Scratch file(Backend::sqlite), cluster(Backend::postgres);
  kivd::Database sqlite(file.location()), postgres(cluster.location());
  Schema on_sqlite = describe(sqlite, Types::shared);
  Schema on_postgres = describe(postgres, Types::shared);
  for (const auto& table : postgres_only) {
    EXPECT_FALSE(on_sqlite.contains(table)) << table << " is listed as PostgreSQL's alone";
    EXPECT_EQ(on_postgres.erase(table), 1u) << table << " is listed but PostgreSQL has none";
  }
  const std::string different = differences(on_sqlite, "SQLite", on_postgres, "PostgreSQL");
  EXPECT_TRUE(different.empty()) << different;
  EXPECT_EQ(stored_version(sqlite), static_cast<long long>(kivd::migrations().size()));
  EXPECT_EQ(stored_version(postgres), static_cast<long long>(kivd::migrations().size()));
}

// What the catalogs cannot tell: that each backend's triggers count the same events on the same
// columns.
TEST(SchemaParity, TriggersCountLikesAndCommentsAlike) {
  struct Change {
    const char* sql;
    int likes;
    int comments;
  };
  const Change changes[] = {
      {"INSERT INTO post_likes (post_id, user_id, created_at) VALUES ('p', 'u', 0)", 1, 0},
      {"INSERT INTO comments (id, post_id, user_id, body, created_at) "
       "VALUES ('c', 'p', 'u', 'hi', 0)",
       1, 1},
      {"DELETE FROM post_likes WHERE post_id = 'p'", 0, 1},
      {"DELETE FROM comments WHERE id = 'c'", 0, 0},
  };
  Scratch file(Backend::sqlite), cluster(Backend::postgres);
  for (const Scratch* scratch : {&file, &cluster}) {
    SCOPED_TRACE(name_of(scratch->backend()));
    kivd::Database database(scratch->location());
    auto connection = database.acquire();
    connection->execute(
        "INSERT INTO users (id, username, kiv_id, email, display_name, preferred_language, "
        "password_hash, created_at) VALUES ('u', 'u', 'u', 'u@example.test', 'U', 'en', '-', 0); "
        "INSERT INTO posts (id, surface, author_user_id, body, audience, post_type, created_at) "
        "VALUES ('p', 'live', 'u', 'b', 'public', 'post', 0)");
    for (const Change& change : changes) {
      connection->execute(change.sql);
      const auto counts =
          rows(*connection, "SELECT like_count, comment_count FROM posts WHERE id = 'p'", 2);
      EXPECT_EQ(*counts.at(0)[0], std::to_string(change.likes)) << change.sql;
      EXPECT_EQ(*counts.at(0)[1], std::to_string(change.comments)) << change.sql;
    }
  }
}

// A database that an earlier kivd left: the number it stored, and the steps of today's list it
// had then. SQLite counted its own steps, and has no step 5; PostgreSQL's first step was steps 1
// to 4 at once.
struct EarlierDatabase {
  const char* name;
  Backend backend;
  int stored;
  std::size_t steps;
};

void PrintTo(const EarlierDatabase& row, std::ostream* out) { *out << row.name; }

class EarlierSchema : public ::testing::TestWithParam<EarlierDatabase> {};

// Upgraded without running a step twice (each step's DDL would fail) or skipping one (the
// schema would differ from a fresh one's), and numbered as a fresh one.
TEST_P(EarlierSchema, IsUpgradedToTheSchemaOfAFreshOne) {
  const EarlierDatabase& row = GetParam();
  Scratch earlier(row.backend), fresh(row.backend);
  write_earlier(earlier, row.steps, row.stored);
  kivd::Database upgraded(earlier.location()), created(fresh.location());
  const std::string different = differences(describe(upgraded, Types::native), "the upgraded",
                                            describe(created, Types::native), "the fresh");
  EXPECT_TRUE(different.empty()) << different;
  EXPECT_EQ(stored_version(upgraded), static_cast<long long>(kivd::migrations().size()));
}

INSTANTIATE_TEST_SUITE_P(SqliteFile, EarlierSchema,
                         ::testing::ValuesIn(std::vector<EarlierDatabase>{
                             {"user_version_1", Backend::sqlite, 1, 1},
                             {"user_version_2", Backend::sqlite, 2, 2},
                             {"user_version_3", Backend::sqlite, 3, 3},
                             {"user_version_4", Backend::sqlite, 4, 4},
                             {"user_version_5", Backend::sqlite, 5, 6},
                             {"user_version_6", Backend::sqlite, 6, 7},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Postgres, EarlierSchema,
                         ::testing::ValuesIn(std::vector<EarlierDatabase>{
                             {"schema_version_1", Backend::postgres, 1, 4},
                             {"schema_version_2", Backend::postgres, 2, 5},
                             {"schema_version_3", Backend::postgres, 3, 6},
                             {"schema_version_4", Backend::postgres, 4, 7},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

class LaterSchema : public ::testing::TestWithParam<Backend> {};

// A later kivd's database, met when an upgrade is rolled back: left as it is, its number too,
// so that the later kivd does not run its steps again.
TEST_P(LaterSchema, IsLeftAsItIs) {
  const auto latest = kivd::migrations().size();
  Scratch later(GetParam());
  write_earlier(later, latest, static_cast<int>(latest) + 5);
  kivd::Database database(later.location());
  EXPECT_EQ(stored_version(database), static_cast<long long>(latest) + 5);
}

INSTANTIATE_TEST_SUITE_P(SqliteFile, LaterSchema, ::testing::Values(Backend::sqlite),
                         [](const auto&) { return "sqlite"; });
INSTANTIATE_TEST_SUITE_P(Postgres, LaterSchema, ::testing::Values(Backend::postgres),
                         [](const auto&) { return "postgres"; });

// PostgreSQL stored 1 to 4 before the lists were merged and 7 or more since: a number between is
// no kivd's, and kivd refuses to guess which steps the database had.
TEST(PostgresSchemaVersion, ANumberNoKivdStoresIsRefused) {
  Scratch cluster(Backend::postgres);
  write_earlier(cluster, 7, 5);
  try {
    kivd::Database database(cluster.location());
    FAIL() << "the database was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("schema version is 5"), std::string::npos)
        << error.what();
  }
}

}  // namespace
