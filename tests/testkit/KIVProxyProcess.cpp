/*
 * Runs one HAProxy child with a temporary directory for as long as the object lives. The
 * constructor picks a port, starts the child and polls the port until it accepts a connection,
 * retrying when another process won the port. The log file in that directory feeds output() and
 * waitOutput(), and also tells a lost port from other failures.
 */
#include "KIVProxyProcess.h"
#include "KIVServerProcess.h"

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A loopback port that nothing listens on now; one taken before HAProxy binds it fails the
// start, and another is tried.
int freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // sin_port is still 0 here, so the kernel picks a free port, which getsockname then reads
    // back.
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (probe >= 0)
            ::close(probe);
        throw std::runtime_error("no free loopback port");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

bool accepts(int port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(client);
    return connected;
}

} // namespace

KIVProxyProcess::KIVProxyProcess(const std::vector<int>& instancePorts,
                                 const std::map<std::string, std::string>& environment, int port)
    : m_directory(kivMakeTempDirectory())
{
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port fixed by the caller gets a single attempt; a free one gets up to five.
        m_port = port != 0 ? port : freePort();
        std::vector<std::string> arguments = {KIVD_TEST_HAPROXY_FRONT, std::to_string(m_port)};
        for (int instance : instancePorts)
            arguments.push_back("127.0.0.1:" + std::to_string(instance));
        if (start(arguments, variables))
            return;
        // Another process took a free port in the meantime: try another one.
        if (port != 0 || output().find("cannot bind") == std::string::npos)
            break;
    }
    // The log is read before its directory goes, and the directory is removed here because a
    // constructor that throws gets no destructor call.
    const std::string said = output();
    std::filesystem::remove_all(m_directory);
    throw std::runtime_error("HAProxy did not start: " + said);
}

// True once the port accepts a connection. An exit of the child or 10 seconds without a connection
// gives false; in the latter case the child is stopped first.
bool KIVProxyProcess::start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    m_process.start(arguments, m_directory / "haproxy.log", {}, environment);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(m_port))
            return true;
        if (m_process.exited())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_process.stop();
    return false;
}

KIVProxyProcess::~KIVProxyProcess()
{
    // HAProxy is stopped before the directory with its log is removed.
    m_process.stop(std::chrono::seconds(10));
    std::filesystem::remove_all(m_directory);
}

std::string KIVProxyProcess::output() const
{
    std::ifstream log(m_directory / "haproxy.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

bool KIVProxyProcess::waitOutput(const std::string& text, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The log is searched at least once, even with a timeout of 0. It is read whole each time, so
    // text printed before the call counts too.
    do {
        if (output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}
