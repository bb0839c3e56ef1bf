#pragma once
#include "kivd_process.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kivd_test {

// HAProxy in the foreground in front of kivd instances, from the packaged configuration
// (haproxy_front.sh starts it), on a free loopback port. What it prints, the health checks'
// verdicts among it, goes to a file of its own. A missing HAProxy fails the start.
class HaproxyProcess {
 public:
  // `environment` adds to or overrides the variables that the configuration reads.
  explicit HaproxyProcess(const std::vector<int>& instance_ports,
                          const std::map<std::string, std::string>& environment = {});
  ~HaproxyProcess();
  HaproxyProcess(const HaproxyProcess&) = delete;
  HaproxyProcess& operator=(const HaproxyProcess&) = delete;

  int port() const { return port_; }
  Api api() const { return Api(port_); }
  std::string output() const;
  // Waits until HAProxy has printed `text`.
  bool wait_output(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& environment);
  void stop();

  std::filesystem::path directory_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kivd_test
