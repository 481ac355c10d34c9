/*
 * Shared by the benchmarks: a reporter that keeps each benchmark's real
 * time per iteration, so the ratios can be taken after the run.
 */
#ifndef BENCH_RATIO_H
#define BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

#endif
