#pragma once
// CPU time spent so far, read from /proc: where a load's cores go while it is measured.
#include <string>
#include <vector>

namespace kivd_bench {

// User and system time of a process (all its threads), in seconds.
double process_cpu_seconds(int pid);

// The same for the processes and every live child of each, plus what their exited children
// spent: PostgreSQL's postmaster counts its backends, a wrapper script the program it runs.
double process_tree_cpu_seconds(const std::vector<int>& pids);

// This process's own.
double own_cpu_seconds();

// Busy time of all the machine's cores together (everything but idle and I/O wait), whoever
// spent it.
double machine_busy_seconds();

// A named group of processes whose CPU time a measurement reports ("postgres=1234").
struct WatchedProcesses {
  std::string name;
  std::vector<int> pids;
};

// "NAME=PID[,PID...]"; throws on anything else.
WatchedProcesses parse_watched(const std::string& text);

}  // namespace kivd_bench
