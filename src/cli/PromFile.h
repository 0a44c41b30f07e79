#pragma once

#include <functional>
#include <span>
#include <string>

#include "report/Prometheus.h"

namespace vornex {

// Scrapes come every 15 s or more, and the collector is told the file's age: a rewrite this
// often keeps every scrape on fresh figures at the cost of one small file.
inline constexpr double PromWriteSeconds = 5.0;

// The file of --prom for the node exporter's textfile collector, replaced whole at the start
// of the run, every PromWriteSeconds while it runs and at its end, so a scrape never reads it
// half written.
class TPromFile {
public:
    // report: where a failed write is told, as a line of its own.
    TPromFile(std::string fileName, std::function<void(const std::string&)> report);

    // Before the run: raises when the file cannot be written, so a wrong path stops the run
    // before it begins.
    void Start(const TEngineResult& result);
    bool Due() const;
    void Update(const TEngineResult& result, std::span<const TPromCpuSensors> sensors = {});
    void Finish(const TEngineResult& result, const TRunSummary& summary, std::span<const TPromCpuSensors> sensors = {});
    // A write during the run failed: it was reported once and the file left as it was, since
    // the burn matters more than its metrics.
    bool Failed() const { return FFailed; }

private:
    void Write(const TEngineResult& result, const TRunSummary& summary, bool running,
               std::span<const TPromCpuSensors> sensors);
    template <class F>
    void Keep(F write);

    std::string FFileName;
    std::function<void(const std::string&)> FReport;
    double FLastWrite = 0.0;
    bool FFailed = false;
};

} // namespace vornex
