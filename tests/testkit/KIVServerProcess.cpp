/*
 * Starts a kivd child on a loopback port with a directory and a database, SQLite or PostgreSQL by
 * environment, and lets tests read and change what it stores. The constructor prepares the
 * database, starts the process and waits for its first output line to learn the port; the
 * destructor stops it and removes a directory it made. A marker file in the directory names its
 * PostgreSQL database, so that a later server on the same directory, the SQL helpers and
 * removeData() find the same one.
 */
#include "KIVServerProcess.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

bool kivOnPostgres()
{
    const char* state = std::getenv("KIVD_TEST_POSTGRES");
    return state != nullptr && *state != '\0';
}

std::string kivPostgresUri(const std::string& database)
{
    const char* variable = std::getenv("KIVD_TEST_POSTGRES");
    const std::string state = variable == nullptr ? std::string() : variable;
    // The variable names a file that holds the cluster's folder and port. With "/tmp/pg 5433" in
    // it the port is 5433; the folder is read just to get past it.
    std::ifstream file(state);
    std::string folder;
    int port = 0;
    // Fails plainly when the cluster is not running, so that no test passes without it.
    if (!(file >> folder >> port))
        throw std::runtime_error("the PostgreSQL test cluster is not running (no " + state +
                                 "): start it with tests/server/postgres_cluster.sh start " + state);
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/" + database;
}

void kivPostgresAdmin(const std::string& sql)
{
    // Connects to the maintenance database, since a database cannot be dropped over a connection
    // to itself.
    PGconn* connection = PQconnectdb(kivPostgresUri("postgres").c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        // Copied first, because PQfinish frees the connection's message; the call is needed even
        // when connecting failed.
        std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot reach the PostgreSQL test cluster: " + message);
    }
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    if (!ok)
        throw std::runtime_error("PostgreSQL: " + message);
}

std::filesystem::path kivMakeTempDirectory()
{
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kivd-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

namespace {

// A directory's database: its name with "_" for anything but letters and digits; the letters
// keep their case, so the name is always quoted.
std::string databaseFor(const std::filesystem::path& directory)
{
    // For example, kivd-test-Ab3xYz becomes kivd_test_Ab3xYz.
    std::string name = directory.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// The PostgreSQL database made for a directory, empty when it has none.
std::string postgresDatabaseOf(const std::filesystem::path& directory)
{
    std::ifstream marker(directory / "postgres-database");
    std::string name;
    marker >> name;
    return name;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

KIVServerProcess::KIVServerProcess(std::vector<std::string> extraFlags, std::filesystem::path directory, int port)
    : m_directory(std::move(directory))
{
    if (m_directory.empty()) {
        m_directory = kivMakeTempDirectory();
        m_ownsDirectory = true;
    }
    // A directory may be used again, and a first line left by an earlier server would be read
    // below as the new port.
    std::filesystem::remove(outputPath());
    m_database = (m_directory / "kivd.sqlite").string();
    const auto dbFlag = std::find(extraFlags.begin(), extraFlags.end(), "--db");
    if (dbFlag != extraFlags.end() && dbFlag + 1 != extraFlags.end()) {
        m_database = *(dbFlag + 1); // another server's: it keeps its own
    } else if (kivOnPostgres()) {
        const std::string name = databaseFor(m_directory);
        m_database = kivPostgresUri(name);
        // A directory's database is made when the directory is first used.
        if (postgresDatabaseOf(m_directory).empty()) {
            // The marker is written after the database exists, so a failed creation leaves none
            // and the next start tries again.
            kivPostgresAdmin("CREATE DATABASE \"" + name + "\"");
            std::ofstream(m_directory / "postgres-database") << name << "\n";
        }
    }
    std::vector<std::string> arguments = {KIVD_BINARY,
                                          "--listen",
                                          "127.0.0.1:" + std::to_string(port),
                                          "--db",
                                          m_database,
                                          "--cert",
                                          KIV_TEST_SERVER_CERT,
                                          "--key",
                                          KIV_TEST_SERVER_KEY,
                                          "--outbox",
                                          outboxPath().string(),
                                          "--hash-cost",
                                          "minimal"};
    // Every test client is 127.0.0.1, and suites register and act for many users from it: the
    // limits per client and per account are raised, and the tests of those limits set them again.
    for (const char* limit : {"--otp-limit-per-client", "--signin-limit-per-address", "--hashes-per-client",
                              "--group-limit", "--comment-limit"})
        arguments.insert(arguments.end(), {limit, "100000"});
    arguments.insert(arguments.end(), extraFlags.begin(), extraFlags.end());
    m_process.start(arguments, outputPath(), errorPath());

    // The first line of standard output names the address that kivd bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream out(outputPath());
        std::string line;
        // getline hits the end of the file when the newline is not there yet. Such a line may be
        // cut short, as ":418" of ":41873", so it is read again on the next round.
        if (std::getline(out, line) && !out.eof()) {
            // With port 0 the kernel chooses, so the real number is taken from after the last
            // colon.
            m_port = std::stoi(line.substr(line.rfind(':') + 1));
            return;
        }
        if (m_process.exited())
            throw std::runtime_error("kivd exited at start: " + readFile(errorPath()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_process.stop();
    throw std::runtime_error("kivd did not start in time: " + readFile(errorPath()));
}

KIVServerProcess::~KIVServerProcess()
{
    // The server is stopped before its files go. A directory given by the caller stays, with its
    // database, for a next server.
    m_process.stop();
    if (m_ownsDirectory)
        removeData(m_directory);
}

const char* KIVServerProcess::binary()
{
    return KIVD_BINARY;
}

bool KIVServerProcess::available()
{
    return ::access(KIVD_BINARY, X_OK) == 0;
}

void KIVServerProcess::removeData(const std::filesystem::path& directory)
{
    // The name is read first because the marker goes with the directory.
    const std::string database = postgresDatabaseOf(directory);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    if (database.empty())
        return;
    try {
        // FORCE ends connections still open to the database, which would otherwise make the drop
        // fail.
        kivPostgresAdmin("DROP DATABASE IF EXISTS \"" + database + "\" WITH (FORCE)");
    } catch (const std::exception&) {
        // The cluster is thrown away at the end of the run anyway.
    }
}

// Runs one statement on the server's database; the first column of its first row, if any.
static std::optional<long long> runStatement(const std::filesystem::path& directory, const std::string& database,
                                             const std::string& sql, const std::vector<std::string>& values)
{
    if (kivOnPostgres()) {
        // Statements are written with SQLite's numbered placeholders: "id = ?1" becomes "id = $1".
        // Each question mark is replaced, so none may stand in a literal.
        std::string text = sql;
        for (char& c : text)
            if (c == '?')
                c = '$';
        std::vector<const char*> pointers;
        for (const auto& value : values)
            pointers.push_back(value.c_str());
        PGconn* connection = PQconnectdb(kivPostgresUri(database).c_str());
        // Values go as text with no types named, so the server infers the types from the
        // statement.
        PGresult* result = PQexecParams(connection, text.c_str(), static_cast<int>(pointers.size()), nullptr,
                                        pointers.data(), nullptr, nullptr, 0);
        const auto status = PQresultStatus(result);
        const std::string message = PQresultErrorMessage(result);
        std::optional<long long> first;
        // atoll gives 0 for NULL, which libpq returns as an empty string, and for text that is not
        // a number.
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
            first = std::atoll(PQgetvalue(result, 0, 0));
        PQclear(result);
        PQfinish(connection);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error("PostgreSQL: " + message);
        return first;
    }
    sqlite3* db = nullptr;
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closing(nullptr, sqlite3_close);
    if (sqlite3_open((directory / "kivd.sqlite").c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the server's database");
    closing.reset(db);
    // kivd may hold a lock on the same file; this waits up to 5 seconds for it instead of failing
    // at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
    // SQLite counts parameters from 1, so values[0] fills ?1.
    for (std::size_t i = 0; i < values.size(); ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
    // One step runs a plain write to its end and gives a query's first row; further rows are not
    // read.
    const int stepped = sqlite3_step(statement);
    std::optional<long long> first;
    if (stepped == SQLITE_ROW)
        first = sqlite3_column_int64(statement, 0);
    // Finalized before the check, so that a failed step does not leave the statement open; the
    // connection still holds the message.
    sqlite3_finalize(statement);
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE)
        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
    return first;
}

void KIVServerProcess::execute(const std::string& sql, const std::vector<std::string>& values) const
{
    runStatement(m_directory, postgresDatabaseOf(m_directory), sql, values);
}

long long KIVServerProcess::queryNumber(const std::string& sql, const std::vector<std::string>& values) const
{
    // No row and a stored 0 look alike to the caller.
    return runStatement(m_directory, postgresDatabaseOf(m_directory), sql, values).value_or(0);
}

static long statusField(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon keeps a name from matching a longer one that begins the same. stol skips the
    // blanks and stops at the unit: "VmRSS:   20480 kB" gives 20480.
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    throw std::runtime_error("no " + name + " for process " + std::to_string(pid));
}

long KIVServerProcess::residentBytes() const
{
    // The kernel reports kB of 1024 bytes: 20480 becomes 20971520.
    return statusField(pid(), "VmRSS") * 1024;
}

int KIVServerProcess::threadCount() const
{
    return static_cast<int>(statusField(pid(), "Threads"));
}

std::vector<nlohmann::json> KIVServerProcess::outbox() const
{
    std::vector<nlohmann::json> messages;
    // Holds one JSON message per line. A line that does not parse throws, unlike in lastCode(), so
    // read this when kivd is not in the middle of writing.
    std::ifstream file(outboxPath());
    std::string line;
    while (std::getline(file, line))
        if (!line.empty())
            messages.push_back(nlohmann::json::parse(line));
    return messages;
}

std::string KIVServerProcess::lastCode(const std::string& email) const
{
    // Read while kivd may be writing: a line not yet whole is skipped.
    std::string code;
    std::ifstream file(outboxPath());
    // The last matching message wins. With exceptions off, broken JSON gives a discarded value,
    // which is_object() rejects; without a match the code stays empty.
    for (std::string line; std::getline(file, line);) {
        const auto message = nlohmann::json::parse(line, nullptr, false);
        if (message.is_object() && message.value("to", std::string()) == email)
            code = message.value("code", std::string());
    }
    return code;
}
