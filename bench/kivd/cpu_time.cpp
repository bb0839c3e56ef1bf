/*
 * Turns the kernel's tick counters under /proc into seconds of CPU time, for single processes, for
 * groups with their children and for the whole machine. The figures are running totals, so a
 * load's cost is the difference between two readings. Per-process figures go through one parser of
 * /proc/PID/stat, which yields zeros for a process that has gone; the calling process asks
 * getrusage instead. The group text from the command line is checked strictly and throws when
 * malformed.
 */
#include "cpu_time.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace kivd_bench {

namespace {

// Ticks per second: at 100, a count of 250 ticks becomes 2.5 s.
double clock_ticks() { return static_cast<double>(sysconf(_SC_CLK_TCK)); }

struct StatLine {
  bool read = false;
  int parent = 0;
  double own_ticks = 0;       // utime + stime
  double children_ticks = 0;  // cutime + cstime: children that have exited and been waited for
};

StatLine read_stat(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  StatLine stat;
  // The name is in parentheses and may hold anything: the fields start after the last ')'.
  const auto end_of_name = line.rfind(')');
  // A vanished process leaves the line empty, so no ')' is found and the zeroed result goes back
  // with read still false.
  if (end_of_name == std::string::npos || end_of_name + 2 > line.size()) return stat;
  std::istringstream fields(line.substr(end_of_name + 2));
  std::string field;
  // Counting starts at 3 because the pid and the name are fields 1 and 2. Only reaching field 17
  // sets read, so a truncated line does not pass for a complete one.
  for (int i = 3; i <= 17 && fields >> field; ++i) {
    if (i == 4) stat.parent = std::atoi(field.c_str());
    if (i == 14 || i == 15) stat.own_ticks += std::strtod(field.c_str(), nullptr);
    if (i == 16 || i == 17) stat.children_ticks += std::strtod(field.c_str(), nullptr);
    if (i == 17) stat.read = true;
  }
  return stat;
}

}  // namespace

double process_cpu_seconds(int pid) { return read_stat(pid).own_ticks / clock_ticks(); }

double process_tree_cpu_seconds(const std::vector<int>& pids) {
  double ticks = 0;
  for (const int pid : pids) {
    const StatLine stat = read_stat(pid);
    ticks += stat.own_ticks + stat.children_ticks;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return ticks / clock_ticks();
  while (const dirent* entry = readdir(proc.get())) {
    const int pid = std::atoi(entry->d_name);
    // Names that are not numbers give 0 and are skipped. Listed processes were added above, so one
    // that is also another's child is not counted twice.
    if (pid <= 0 || std::find(pids.begin(), pids.end(), pid) != pids.end()) continue;
    const StatLine stat = read_stat(pid);
    if (stat.read && std::find(pids.begin(), pids.end(), stat.parent) != pids.end())
      ticks += stat.own_ticks + stat.children_ticks;
  }
  return ticks / clock_ticks();
}

double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double machine_busy_seconds() {
  std::ifstream file("/proc/stat");
  std::string label;
  file >> label;  // "cpu": all cores together
  double ticks = 0;
  double value = 0;
  // user nice system idle iowait irq softirq steal
  for (int i = 0; i < 8 && file >> value; ++i)
    if (i != 3 && i != 4) ticks += value;
  return ticks / clock_ticks();
}

WatchedProcesses parse_watched(const std::string& text) {
  const auto equals = text.find('=');
  if (equals == 0 || equals == std::string::npos)
    throw std::invalid_argument("--cpu-of wants NAME=PID[,PID...], not " + text);
  WatchedProcesses watched{text.substr(0, equals), {}};
  std::istringstream list(text.substr(equals + 1));
  std::string pid;
  while (std::getline(list, pid, ',')) {
    const int value = std::atoi(pid.c_str());
    if (value <= 0) throw std::invalid_argument("--cpu-of: " + pid + " is not a process id");
    watched.pids.push_back(value);
  }
  // "postgres=" passes the check for '=' but yields no items, so it is caught here.
  if (watched.pids.empty()) throw std::invalid_argument("--cpu-of " + text + " names no process");
  return watched;
}

}  // namespace kivd_bench
