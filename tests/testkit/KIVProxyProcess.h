#pragma once
// HAProxy in the foreground in front of kivd instances, from the packaged configuration
// (tests/server/haproxy_front.sh starts it), on a loopback port. What it prints, the health
// checks' verdicts among it, goes to a file of its own. A missing HAProxy fails the start.
// Plain C++, like KIVServerProcess.

#include "KIVChildProcess.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class KIVProxyProcess {
public:
    // `environment` adds to or overrides the variables that the configuration reads; `port` 0
    // takes a free one. Throws std::runtime_error when HAProxy does not start.
    explicit KIVProxyProcess(const std::vector<int>& instancePorts,
                             const std::map<std::string, std::string>& environment = {}, int port = 0);
    ~KIVProxyProcess();
    KIVProxyProcess(const KIVProxyProcess&) = delete;
    KIVProxyProcess& operator=(const KIVProxyProcess&) = delete;

    int port() const { return m_port; }
    std::string output() const;
    // Waits until HAProxy has printed `text`.
    bool waitOutput(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

    std::filesystem::path m_directory;
    KIVChildProcess m_process;
    int m_port = 0;
};
