#pragma once
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kivd_test {

using Json = nlohmann::json;

struct Reply {
  int status = 0;
  Json body;  // null when the reply was not JSON
  std::string raw;
};

// A verifying HTTPS client for one server; paths are sent exactly as written (already encoded).
class Api {
 public:
  explicit Api(int port);
  Reply get(const std::string& path, const std::string& token = {});
  Reply post(const std::string& path, const Json& body, const std::string& token = {});
  Reply post_raw(const std::string& path, const std::string& body, const std::string& token = {});

 private:
  Reply finish(const httplib::Result& result);
  httplib::SSLClient client_;
};

// Each client posts its own body to `path`, all released at the same moment (one thread each);
// the replies come back in the clients' order. Clients should be connected beforehand.
std::vector<Reply> post_at_once(const std::vector<Api*>& clients, const std::string& path,
                                const std::vector<Json>& bodies);

struct Session {
  std::string token;
  Json account;
  std::string id() const { return account.at("id").get<std::string>(); }
};

// The requests the tests make most, with the bodies the app sends.
inline const std::string conversations_path = "/v1/communication/conversations";
std::string messages_path(const std::string& conversation_id);
Json direct_conversation_body(const Session& with);
Json text_message_body(const std::string& text, const std::string& client_id);

// The database the suite runs kivd on: SQLite unless KIVD_TEST_POSTGRES names the state file of
// a running test cluster (see postgres_cluster.sh), then PostgreSQL.
bool on_postgres();

// Runs one administrative statement against the test cluster's maintenance database (its rows,
// if any, are dropped).
void postgres_admin(const std::string& sql);

// A kivd process on a free loopback port with its own temporary directory and database. On
// PostgreSQL the database is one of the test cluster's, named after the directory, so that a
// server started again on the same directory finds its data.
class KivdProcess {
 public:
  // Extra flags come after the defaults (cheap password hashing, temporary db and outbox).
  explicit KivdProcess(std::vector<std::string> extra_flags = {},
                       std::filesystem::path directory = {});
  ~KivdProcess();
  KivdProcess(const KivdProcess&) = delete;
  KivdProcess& operator=(const KivdProcess&) = delete;

  // Sends SIGTERM and returns the exit status (-2 when it had to be killed).
  int stop();

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Read from /proc/PID/status: resident memory (VmRSS) in bytes, and the number of threads.
  long resident_bytes() const;
  int thread_count() const;
  const std::filesystem::path& directory() const { return directory_; }
  // What --db named: another server given the same shares this one's data.
  const std::string& database() const { return database_; }
  Api api() const { return Api(port_); }

  // The most recent code emailed to `email`, read from the outbox file.
  std::string last_code(const std::string& email) const;
  std::vector<Json> outbox() const;

  // Runs one statement on the server's database behind its back, with `values` bound as text
  // to ?1, ?2, …; for tests that set up what the API cannot (an expiry in the past).
  void execute(const std::string& sql, const std::vector<std::string>& values) const;

  // Registers through the email code flow and returns the session.
  Session register_user(const std::string& username, const std::string& password = "Secret!pass12");

 private:
  std::filesystem::path directory_;
  bool owns_directory_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string database_;
  std::string postgres_database_;  // dropped with the directory it belongs to
};

std::filesystem::path make_temp_directory();

}  // namespace kivd_test
