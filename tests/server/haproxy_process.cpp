/*
 * Runs HAProxy as a child process for the length of one object. The constructor picks a port,
 * spawns the front script with it and the instances' addresses, and returns once the port accepts
 * a connection. The child's output goes to a log in a temporary directory, which is also how a
 * failed bind is told from other failures. The destructor ends the child before it deletes that
 * directory.
 */
#include "haproxy_process.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kivd_test {

namespace {

// A loopback port that nothing listens on now; one taken before HAProxy binds it fails the
// start, and another is tried.
int free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 here, so bind lets the kernel choose a free one and getsockname reads back
  // which it was.
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (probe >= 0) ::close(probe);
    throw std::runtime_error("no free loopback port");
  }
  ::close(probe);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return connected;
}

}  // namespace

HaproxyProcess::HaproxyProcess(const std::vector<int>& instance_ports,
                               const std::map<std::string, std::string>& environment)
    : directory_(make_temp_directory()) {
  std::vector<std::string> variables;
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    std::vector<std::string> args = {KIVD_TEST_HAPROXY_FRONT, std::to_string(port_)};
    for (int instance : instance_ports) args.push_back("127.0.0.1:" + std::to_string(instance));
    if (start(args, variables)) return;
    // Another process took the port in the meantime: try another one.
    if (output().find("cannot bind") == std::string::npos) break;
  }
  // Read before the directory goes, as the log is in it. The destructor does not run when a
  // constructor throws, so the removal has to happen here.
  const std::string said = output();
  std::filesystem::remove_all(directory_);
  throw std::runtime_error("HAProxy did not start: " + said);
}

// Returns true once the port accepts. Both false returns leave the child reaped and pid_ at -1, so
// the constructor can call it again; a failed spawn throws.
bool HaproxyProcess::start(const std::vector<std::string>& args, const std::vector<std::string>& variables) {
  std::vector<std::string> environment(variables);
  for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
  // These pointers lead into the strings of `environment`, which must not change or go away before
  // the spawn.
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> words(args);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const auto log = directory_ / "haproxy.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_TRUNC empties the log for each attempt, so a "cannot bind" from an earlier port is not taken
  // for this one's.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts(port_)) return true;
    int status = 0;
    // The child has ended and is reaped here; clearing pid_ keeps stop() from signalling a number
    // the system may reuse.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop();
  return false;
}

HaproxyProcess::~HaproxyProcess() {
  stop();
  std::filesystem::remove_all(directory_);
}

void HaproxyProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // 0 means still running; the child's pid or an error ends the loop.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

// Reads the whole log anew on each call; a log that cannot be opened gives an empty string.
std::string HaproxyProcess::output() const {
  std::ifstream log(directory_ / "haproxy.log");
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

// Searches everything logged so far, so text printed before the call counts. A timeout of 120 ms
// checks at about 0, 50 and 100 ms and gives up at about 150.
bool HaproxyProcess::wait_output(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace kivd_test
