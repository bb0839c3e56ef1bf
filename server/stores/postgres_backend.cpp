#include "stores/postgres_backend.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kivd {

namespace {

constexpr Oid bool_oid = 16;
constexpr Oid int8_oid = 20;
constexpr Oid text_oid = 25;

// Serialization failure and deadlock: the transaction may succeed when run again.
bool is_conflict(const char* sqlstate) {
  return sqlstate != nullptr &&
         (std::strcmp(sqlstate, "40001") == 0 || std::strcmp(sqlstate, "40P01") == 0);
}

struct Result {
  PGresult* result;
  ~Result() { PQclear(result); }
};

// The primary message and SQLSTATE only: the detail may quote the row's values.
[[noreturn]] void fail(PGconn* connection, PGresult* result, const char* what) {
  const char* sqlstate = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message =
      std::string("PostgreSQL ") + what + ": " + (primary ? primary : PQerrorMessage(connection));
  if (sqlstate != nullptr) message += std::string(" (") + sqlstate + ")";
  if (is_conflict(sqlstate)) throw TransactionConflict(message);
  throw std::runtime_error(message);
}

// libpq's messages about a connection string may quote it (a malformed URI is quoted whole),
// password and all. The password, as written and as decoded, and the URI never reach a message.
std::string without_secrets(std::string message, const std::string& uri) {
  std::vector<std::string> secrets{uri};
  if (PQconninfoOption* options = PQconninfoParse(uri.c_str(), nullptr)) {
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option)
      if (std::strcmp(option->keyword, "password") == 0 && option->val && *option->val)
        secrets.emplace_back(option->val);
    PQconninfoFree(options);
  }
  // As written: between the user's name and the host.
  if (const auto scheme = uri.find("://"); scheme != std::string::npos) {
    const auto at = uri.find('@', scheme + 3);
    const auto colon = uri.find(':', scheme + 3);
    if (at != std::string::npos && colon < at)
      secrets.push_back(uri.substr(colon + 1, at - colon - 1));
  }
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    for (auto found = message.find(secret); found != std::string::npos;
         found = message.find(secret, found))
      message.replace(found, secret.size(), "***");
  }
  return message;
}

bool succeeded(PGresult* result) {
  const auto status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// What a connection's statements share with it.
struct Session {
  // A transaction's BEGIN waits for its first statement and goes in the same round trip.
  bool begin_pending = false;
  // A round trip that ended out of step (the server went away in the middle of it).
  bool broken = false;
};

class PostgresQuery final : public Query {
 public:
  PostgresQuery(PGconn* connection, Session& session, std::string name, const char* sql)
      : connection_(connection), session_(session), name_(std::move(name)) {
    int parameters = 0;
    sql_ = postgres_placeholders(sql, parameters);
    values_.resize(parameters);
    nulls_.resize(parameters, true);
    types_.resize(parameters, 0);
  }
  ~PostgresQuery() override { PQclear(result_); }

  void bind_text(int index, std::string_view value) override {
    // PostgreSQL's text holds no NUL character; refused rather than cut short.
    if (value.find('\0') != std::string_view::npos)
      throw std::invalid_argument("text with a NUL character");
    set(index, std::string(value), text_oid);
  }
  void bind_integer(int index, std::int64_t value) override {
    set(index, std::to_string(value), int8_oid);
  }
  void bind_null(int index) override {
    slot(index);
    nulls_[index - 1] = true;
  }

  bool step() override {
    if (result_ == nullptr) execute();
    return ++row_ < PQntuples(result_);
  }
  int changes() override {
    if (result_ == nullptr) return 0;
    return std::atoi(PQcmdTuples(result_));
  }
  std::string_view view(int column) const override {
    return {PQgetvalue(result_, row_, column),
            static_cast<std::size_t>(PQgetlength(result_, row_, column))};
  }
  std::int64_t integer(int column) const override {
    if (PQgetisnull(result_, row_, column)) return 0;
    const std::string_view value = view(column);
    if (PQftype(result_, column) == bool_oid) return value == "t" ? 1 : 0;
    std::int64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
  }
  bool is_null(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
  void reset() override {
    PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    std::fill(nulls_.begin(), nulls_.end(), true);
  }

 private:
  std::size_t slot(int index) {
    if (index < 1 || static_cast<std::size_t>(index) > values_.size())
      throw std::out_of_range("no parameter " + std::to_string(index) + " in " + sql_);
    return static_cast<std::size_t>(index - 1);
  }
  void set(int index, std::string value, Oid type) {
    const std::size_t i = slot(index);
    values_[i] = std::move(value);
    nulls_[i] = false;
    if (!prepared_) types_[i] = type;
  }

  // Prepared on first use, with the types of that first use's values; later values arrive as text
  // and are read as those types.
  void execute() {
    std::vector<const char*> values(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i)
      values[i] = nulls_[i] ? nullptr : values_[i].c_str();
    if (session_.begin_pending || !prepared_) {
      execute_pipelined(values);
    } else {
      result_ = PQexecPrepared(connection_, name_.c_str(), static_cast<int>(values.size()),
                               values.data(), nullptr, nullptr, 0);
    }
    if (!succeeded(result_)) {
      PGresult* failed = result_;
      result_ = nullptr;
      Result owner{failed};
      fail(connection_, failed, "statement");
    }
    row_ = -1;
  }

  // The transaction's pending BEGIN, the preparation and the statement in one round trip (libpq's
  // pipeline mode). Leaves in result_ the first failure, or the statement's result.
  void execute_pipelined(const std::vector<const char*>& values) {
    const bool begin = session_.begin_pending;
    const bool prepare = !prepared_;
    if (PQenterPipelineMode(connection_) != 1) fail(connection_, nullptr, "pipeline");
    bool sent = true;
    if (begin)
      sent = PQsendQueryParams(connection_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
    session_.begin_pending = false;  // from here on ROLLBACK ends what BEGIN may have started
    if (sent && prepare)
      sent = PQsendPrepare(connection_, name_.c_str(), sql_.c_str(),
                           static_cast<int>(types_.size()), types_.data());
    sent = sent &&
           PQsendQueryPrepared(connection_, name_.c_str(), static_cast<int>(values.size()),
                               values.data(), nullptr, nullptr, 0) &&
           PQpipelineSync(connection_);
    const int steps = (begin ? 1 : 0) + (prepare ? 1 : 0) + 1;
    const int prepare_step = prepare ? steps - 2 : -1;
    PGresult* failure = nullptr;
    PGresult* outcome = nullptr;
    for (int step = 0; sent && step < steps; ++step) {
      PGresult* result = PQgetResult(connection_);
      if (result == nullptr) {
        sent = false;
        break;
      }
      while (PGresult* more = PQgetResult(connection_)) PQclear(more);
      if (step == prepare_step && succeeded(result)) prepared_ = true;
      if (failure == nullptr && !succeeded(result) &&
          PQresultStatus(result) != PGRES_PIPELINE_ABORTED) {
        failure = result;
      } else if (step == steps - 1 && failure == nullptr) {
        outcome = result;
      } else {
        PQclear(result);
      }
    }
    if (sent) {
      Result sync{PQgetResult(connection_)};
      sent = sync.result != nullptr && PQresultStatus(sync.result) == PGRES_PIPELINE_SYNC;
    }
    if (!sent || PQexitPipelineMode(connection_) != 1) {
      // Out of step with the server: this connection is not used again.
      session_.broken = true;
      PQclear(outcome);
      Result owner{failure};
      fail(connection_, failure, "statement");
    }
    result_ = failure != nullptr ? failure : outcome;
  }

  PGconn* connection_;
  Session& session_;
  std::string name_;
  std::string sql_;
  bool prepared_ = false;
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
  std::vector<Oid> types_;
  PGresult* result_ = nullptr;
  int row_ = -1;
};

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& uri) : connection_(open(uri)) {
    if (connection_ == nullptr) throw std::runtime_error("cannot reach PostgreSQL: out of memory");
    if (PQstatus(connection_) != CONNECTION_OK) {
      std::string message = without_secrets(PQerrorMessage(connection_), uri);
      PQfinish(connection_);
      throw std::runtime_error("cannot connect to PostgreSQL: " + message);
    }
    try {
      set_up();
    } catch (...) {
      PQfinish(connection_);
      throw;
    }
  }

  void set_up() {
    // Notices are not printed; the one that matters is noted.
    PQsetNoticeReceiver(
        connection_,
        [](void* to, const PGresult* notice) {
          const char* file = PQresultErrorField(notice, PG_DIAG_SOURCE_FILE);
          if (file != nullptr && std::strcmp(file, "syncrep.c") == 0)
            static_cast<PostgresConnection*>(to)->replication_wait_ended_ = true;
        },
        this);
    if (PQsetClientEncoding(connection_, "UTF8") != 0) fail(connection_, nullptr, "encoding");
    // Whatever the server's defaults: a commit waits for its WAL flush, and transactions are READ
    // COMMITTED, which the handlers' atomic statements are written for.
    execute(
        "SET synchronous_commit TO on; "
        "SET default_transaction_isolation TO 'read committed'; "
        "SET TIME ZONE 'UTC'; "
        // A row lock waited for as long as SQLite's busy timeout, a statement for no more than a
        // request may take.
        "SET lock_timeout TO '5s'; "
        "SET statement_timeout TO '30s'");
  }
  // Deadlines for reaching the server and for its answers, unless the URI sets its own.
  static PGconn* open(const std::string& uri) {
    // A URI that libpq cannot read is refused in words of our own: libpq's quote it whole.
    char* unreadable = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), &unreadable);
    PQfreemem(unreadable);
    if (parsed == nullptr)
      throw std::runtime_error(
          "the PostgreSQL address (--db) is not a connection URI that libpq can read");
    PQconninfoFree(parsed);
    const char* keywords[] = {"connect_timeout", "tcp_user_timeout", "dbname", nullptr};
    const char* values[] = {"10", "30000", uri.c_str(), nullptr};
    return PQconnectdbParams(keywords, values, 1);
  }

  ~PostgresConnection() override {
    cache_.clear();
    PQfinish(connection_);
  }

  Backend backend() const override { return Backend::postgres; }
  void execute(const char* sql) override {
    if (session_.begin_pending) {
      session_.begin_pending = false;
      Result begun{PQexec(connection_, "BEGIN")};
      if (!succeeded(begun.result)) fail(connection_, begun.result, "script");
    }
    Result result{PQexec(connection_, sql)};
    if (!succeeded(result.result)) fail(connection_, result.result, "script");
  }
  Query& prepared(const char* sql) override {
    auto found = cache_.find(sql);
    if (found != cache_.end()) return *found->second;
    auto& query = cache_[sql];
    query = std::make_unique<PostgresQuery>(connection_, session_,
                                            "k" + std::to_string(cache_.size()), sql);
    return *query;
  }
  // BEGIN is sent with the transaction's first statement; one that ran none has nothing to end.
  void begin() override { session_.begin_pending = true; }
  void commit() override {
    if (std::exchange(session_.begin_pending, false)) return;
    replication_wait_ended_ = false;
    Result result{PQexec(connection_, "COMMIT")};
    if (!succeeded(result.result)) fail(connection_, result.result, "commit");
    // A transaction that failed earlier answers COMMIT with ROLLBACK.
    if (std::strcmp(PQcmdStatus(result.result), "ROLLBACK") == 0)
      throw std::runtime_error("PostgreSQL commit: the transaction had failed and was rolled back");
    // With a synchronous standby, a commit waits for it; a wait that was cancelled (by an
    // administrator, pg_cancel_backend) ends the COMMIT with success and a warning, though the
    // standby may not have it. Not acknowledged: the client sends again and finds it.
    if (replication_wait_ended_)
      throw std::runtime_error(
          "PostgreSQL commit: the wait for the synchronous standby was cancelled; committed on "
          "the primary only");
  }
  void rollback() override {
    if (std::exchange(session_.begin_pending, false)) return;
    execute("ROLLBACK");
  }
  bool usable() const override {
    return !session_.broken && PQstatus(connection_) == CONNECTION_OK;
  }

 private:
  PGconn* connection_;
  Session session_;
  std::unordered_map<std::string, std::unique_ptr<PostgresQuery>> cache_;
  bool replication_wait_ended_ = false;  // a warning of synchronous replication came
};

}  // namespace

std::string postgres_placeholders(const char* sql, int& parameters) {
  std::string out;
  parameters = 0;
  char quote = 0;
  for (const char* p = sql; *p != '\0'; ++p) {
    const char c = *p;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?' && p[1] >= '0' && p[1] <= '9') {
      out += '$';
      int number = 0;
      while (p[1] >= '0' && p[1] <= '9') {
        number = number * 10 + (p[1] - '0');
        out += *++p;
      }
      parameters = std::max(parameters, number);
      continue;
    }
    out += c;
  }
  return out;
}

std::unique_ptr<Connection> connect_postgres(const std::string& uri) {
  return std::make_unique<PostgresConnection>(uri);
}

}  // namespace kivd
