#include "kivd_process.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <latch>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kivd_test {

Api::Api(int port) : client_("localhost", port) {
  client_.set_ca_cert_path(KIV_TEST_CA);
  client_.enable_server_certificate_verification(true);
  client_.set_url_encode(false);
  client_.set_keep_alive(true);
  // A POST goes out as head and body in two writes: without this the body waits for the
  // server's delayed ACK (40 ms a request).
  client_.set_tcp_nodelay(true);
  client_.set_read_timeout(20, 0);
}

Reply Api::finish(const httplib::Result& result) {
  if (!result) throw std::runtime_error("request failed: " + httplib::to_string(result.error()));
  Reply reply;
  reply.status = result->status;
  reply.raw = result->body;
  reply.body = Json::parse(result->body, nullptr, false);
  if (reply.body.is_discarded()) reply.body = nullptr;
  return reply;
}

static httplib::Headers auth_headers(const std::string& token) {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return headers;
}

Reply Api::get(const std::string& path, const std::string& token) {
  return finish(client_.Get(path, auth_headers(token)));
}

Reply Api::post(const std::string& path, const Json& body, const std::string& token) {
  return post_raw(path, body.dump(), token);
}

Reply Api::post_raw(const std::string& path, const std::string& body, const std::string& token) {
  return finish(client_.Post(path, auth_headers(token), body, "application/json"));
}

std::string messages_path(const std::string& conversation_id) {
  return conversations_path + "/" + conversation_id + "/messages";
}

Json direct_conversation_body(const Session& with) {
  return {{"kind", "direct"}, {"member_user_ids", {with.id()}}, {"title", ""}};
}

Json text_message_body(const std::string& text, const std::string& client_id) {
  return {{"kind", "text"}, {"body", text}, {"client_message_id", client_id}};
}

std::vector<Reply> post_at_once(const std::vector<Api*>& clients, const std::string& path,
                                const std::vector<Json>& bodies) {
  std::latch start(static_cast<std::ptrdiff_t>(clients.size()));
  std::vector<Reply> replies(clients.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < clients.size(); ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[i] = clients[i]->post(path, bodies[i]);
    });
  for (auto& thread : threads) thread.join();
  return replies;
}

std::filesystem::path make_temp_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivd-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

bool on_postgres() {
  const char* state = std::getenv("KIVD_TEST_POSTGRES");
  return state != nullptr && *state != '\0';
}

namespace {

// The test cluster's "postgresql://" address for `database`; fails plainly when the cluster
// is not running, so no test passes without it.
std::string postgres_uri(const std::string& database) {
  const std::string state = std::getenv("KIVD_TEST_POSTGRES");
  std::ifstream file(state);
  std::string folder;
  int port = 0;
  if (!(file >> folder >> port))
    throw std::runtime_error("the PostgreSQL test cluster is not running (no " + state +
                             "): start it with tests/server/postgres_cluster.sh start " + state);
  return "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/" + database;
}

}  // namespace

void postgres_admin(const std::string& sql) {
  PGconn* connection = PQconnectdb(postgres_uri("postgres").c_str());
  if (PQstatus(connection) != CONNECTION_OK) {
    std::string message = PQerrorMessage(connection);
    PQfinish(connection);
    throw std::runtime_error("cannot reach the PostgreSQL test cluster: " + message);
  }
  PGresult* result = PQexec(connection, sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
  std::string message = PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(connection);
  if (!ok) throw std::runtime_error("PostgreSQL: " + message);
}

namespace {

// A test directory's database: its name with "_" for anything but letters and digits; the
// letters keep their case, so the name is always quoted.
std::string database_for(const std::filesystem::path& directory) {
  std::string name = directory.filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace

KivdProcess::KivdProcess(std::vector<std::string> extra_flags, std::filesystem::path directory)
    : directory_(std::move(directory)) {
  if (directory_.empty()) {
    directory_ = make_temp_directory();
    owns_directory_ = true;
  }
  const auto stdout_path = directory_ / "kivd.out";
  std::filesystem::remove(stdout_path);
  std::string& database = database_;
  database = (directory_ / "kivd.sqlite").string();
  const auto db_flag = std::find(extra_flags.begin(), extra_flags.end(), "--db");
  if (db_flag != extra_flags.end() && db_flag + 1 != extra_flags.end()) {
    database = *(db_flag + 1);  // another server's: it keeps its own
  } else if (on_postgres()) {
    const std::string name = database_for(directory_);
    database = postgres_uri(name);
    // A directory's database is made when the directory is first used.
    const auto marker = directory_ / "postgres-database";
    if (!std::filesystem::exists(marker)) {
      postgres_admin("CREATE DATABASE \"" + name + "\"");
      std::ofstream(marker) << name << "\n";
    }
    if (owns_directory_) postgres_database_ = name;
  }
  std::vector<std::string> args = {KIVD_BINARY,
                                   "--listen", "127.0.0.1:0",
                                   "--db", database,
                                   "--cert", KIV_TEST_SERVER_CERT,
                                   "--key", KIV_TEST_SERVER_KEY,
                                   "--outbox", (directory_ / "outbox.jsonl").string(),
                                   "--hash-cost", "minimal"};
  args.insert(args.end(), extra_flags.begin(), extra_flags.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (directory_ / "kivd.err").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int spawned = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);

  // The first line of standard output names the address that kivd bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream out(stdout_path);
    std::string line;
    if (std::getline(out, line) && !out.eof()) {
      port_ = std::stoi(line.substr(line.rfind(':') + 1));
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream err(directory_ / "kivd.err");
      std::stringstream text;
      text << err.rdbuf();
      throw std::runtime_error("kivd exited at start: " + text.str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop();
  throw std::runtime_error("kivd did not start in time");
}

KivdProcess::~KivdProcess() {
  stop();
  if (owns_directory_) std::filesystem::remove_all(directory_);
  if (!postgres_database_.empty()) {
    try {
      postgres_admin("DROP DATABASE IF EXISTS \"" + postgres_database_ + "\" WITH (FORCE)");
    } catch (const std::exception&) {
      // The cluster is thrown away at the end of the run anyway.
    }
  }
}

int KivdProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  // A server that ignores the signal is killed after a while, so the test fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void KivdProcess::execute(const std::string& sql, const std::vector<std::string>& values) const {
  if (on_postgres()) {
    std::string text = sql;
    for (char& c : text)
      if (c == '?') c = '$';
    std::vector<const char*> pointers;
    for (const auto& value : values) pointers.push_back(value.c_str());
    std::ifstream marker(directory_ / "postgres-database");
    std::string name;
    marker >> name;
    PGconn* connection = PQconnectdb(postgres_uri(name).c_str());
    PGresult* result = PQexecParams(connection, text.c_str(), static_cast<int>(pointers.size()),
                                    nullptr, pointers.data(), nullptr, nullptr, 0);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    if (!ok) throw std::runtime_error("PostgreSQL: " + message);
    return;
  }
  sqlite3* db = nullptr;
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closing(nullptr, sqlite3_close);
  if (sqlite3_open((directory_ / "kivd.sqlite").c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open the server's database");
  closing.reset(db);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
  for (std::size_t i = 0; i < values.size(); ++i)
    sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
  const int stepped = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (stepped != SQLITE_DONE) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
}

static long status_field(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  throw std::runtime_error("no " + name + " for process " + std::to_string(pid));
}

long KivdProcess::resident_bytes() const { return status_field(pid_, "VmRSS") * 1024; }

int KivdProcess::thread_count() const { return static_cast<int>(status_field(pid_, "Threads")); }

std::vector<Json> KivdProcess::outbox() const {
  std::vector<Json> messages;
  std::ifstream file(directory_ / "outbox.jsonl");
  std::string line;
  while (std::getline(file, line))
    if (!line.empty()) messages.push_back(Json::parse(line));
  return messages;
}

std::string KivdProcess::last_code(const std::string& email) const {
  std::string code;
  for (const auto& message : outbox())
    if (message.at("to") == email) code = message.at("code").get<std::string>();
  return code;
}

Session KivdProcess::register_user(const std::string& username, const std::string& password) {
  Api client = api();
  const std::string email = username + "@example.test";
  Reply challenge = client.post("/v1/auth/otp/email/request", {{"email", email}});
  if (challenge.status != 200) throw std::runtime_error("code request failed: " + challenge.raw);
  Reply verified = client.post("/v1/auth/otp/email/verify",
                               {{"challenge_id", challenge.body["challenge_id"]},
                                {"email", email},
                                {"code", last_code(email)}});
  if (verified.status != 200) throw std::runtime_error("verification failed: " + verified.raw);
  Reply session = client.post("/v1/auth/register",
                              {{"username", username},
                               {"email", email},
                               {"password", password},
                               {"display_name", "User " + username},
                               {"preferred_language", "en"},
                               {"verification_token", verified.body["verification_token"]}});
  if (session.status != 201) throw std::runtime_error("registration failed: " + session.raw);
  return Session{session.body["token"].get<std::string>(), session.body["account"]};
}

}  // namespace kivd_test
