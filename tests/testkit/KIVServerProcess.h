#pragma once
// The one launcher of kivd in the tests: a real kivd process on a loopback port with its own
// directory, database and outbox, the build's test certificate, cheap password hashing, and the
// limits per client address and per account raised far beyond what a suite does.
// Plain C++ (no Qt), so that the GTest suites of kivd use it as well as the Qt tests
// (KIVEndToEndServer adapts it to them).
//
// The database is SQLite unless KIVD_TEST_POSTGRES names the state file of a running PostgreSQL
// test cluster (tests/server/postgres_cluster.sh); it is then one of that cluster's databases,
// named after the directory, so that a server started again on the same directory finds its data.

#include "KIVChildProcess.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

// Whether the tests run kivd on PostgreSQL (KIVD_TEST_POSTGRES is set).
bool kivOnPostgres();
// The test cluster's "postgresql://" address of `database`; throws when the cluster is not running.
std::string kivPostgresUri(const std::string& database);
// Runs one administrative statement on the test cluster's maintenance database.
void kivPostgresAdmin(const std::string& sql);
// A new directory under the system's temporary directory.
std::filesystem::path kivMakeTempDirectory();

class KIVServerProcess {
public:
    // Extra flags come after the defaults (cheap password hashing, the directory's database and
    // outbox); a "--db" among them names another server's database, which this one then shares.
    // Without a directory, a temporary one is made, and removed with its database at the end.
    // `port` 0 takes a free one. Throws std::runtime_error when kivd does not start.
    explicit KIVServerProcess(std::vector<std::string> extraFlags = {}, std::filesystem::path directory = {},
                              int port = 0);
    ~KIVServerProcess();
    KIVServerProcess(const KIVServerProcess&) = delete;
    KIVServerProcess& operator=(const KIVServerProcess&) = delete;

    static const char* binary(); // the build's kivd
    static bool available();     // it has been built
    // Removes a directory that servers ran on, and its PostgreSQL database if it had one.
    static void removeData(const std::filesystem::path& directory);

    // Sends SIGTERM and returns the exit status (-2 when it had to be killed).
    int stop() { return m_process.stop(); }
    // Sends SIGKILL: kivd ends as in a crash, in the middle of whatever it was doing.
    int kill() { return m_process.kill(); }

    int port() const { return m_port; }
    pid_t pid() const { return m_process.pid(); }
    // Read from /proc/PID/status: resident memory (VmRSS) in bytes, and the number of threads.
    long residentBytes() const;
    int threadCount() const;
    const std::filesystem::path& directory() const { return m_directory; }
    // What --db named: another server given the same shares this one's data.
    const std::string& database() const { return m_database; }
    // Where kivd's standard output and standard error go.
    std::filesystem::path outputPath() const { return m_directory / "kivd.out"; }
    std::filesystem::path errorPath() const { return m_directory / "kivd.err"; }
    std::filesystem::path outboxPath() const { return m_directory / "outbox.jsonl"; }

    // The messages kivd "emailed" (each line a JSON object), and the most recent code sent to
    // `email` (empty when none).
    std::vector<nlohmann::json> outbox() const;
    std::string lastCode(const std::string& email) const;

    // Runs one statement on the server's database behind its back, with `values` bound as text
    // to ?1, ?2, …; for tests that set up what the API cannot (an expiry in the past).
    void execute(const std::string& sql, const std::vector<std::string>& values) const;
    // The integer in the first column of the first row of a query (0 when there is no row).
    long long queryNumber(const std::string& sql, const std::vector<std::string>& values = {}) const;

private:
    std::filesystem::path m_directory;
    bool m_ownsDirectory = false;
    KIVChildProcess m_process;
    int m_port = 0;
    std::string m_database;
};
