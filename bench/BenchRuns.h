#pragma once
// A Google Benchmark reporter that prints nothing and keeps every run, so that a benchmark's
// main() can print its figures as the report's table and summary lines.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class KIVBenchRuns : public benchmark::BenchmarkReporter {
public:
    // Runs the benchmarks the command line selects (after benchmark::Initialize); false, with
    // each failure printed under `program`'s name, when any failed.
    bool runAll(const char* program)
    {
        benchmark::RunSpecifiedBenchmarks(this);
        benchmark::Shutdown();
        for (const std::string& failure : failures)
            std::fprintf(stderr, "%s: %s\n", program, failure.c_str());
        return failures.empty();
    }

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                failures.push_back(run.benchmark_name() + ": " + run.error_message);
            else
                m_runs[run.run_name.function_name + "/" + run.aggregate_name] = run;
        }
    }

    // The run of benchmark `name` with this aggregate ("median", "p99", …), or its single run when
    // it was not repeated.
    const Run& run(const std::string& name, const std::string& aggregate = "median")
    {
        const auto found = m_runs.find(name + "/" + aggregate);
        return found != m_runs.end() ? found->second : m_runs[name + "/"];
    }
    double time(const std::string& name, const std::string& aggregate = "median")
    {
        return run(name, aggregate).GetAdjustedRealTime();
    }
    // A counter of the run, 0 when it has none.
    double counter(const std::string& name, const std::string& counter)
    {
        const auto& counters = run(name).counters;
        const auto found = counters.find(counter);
        return found != counters.end() ? double(found->second) : 0.0;
    }

    std::vector<std::string> failures;

private:
    std::map<std::string, Run> m_runs;
};
