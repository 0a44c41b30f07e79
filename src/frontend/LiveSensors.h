#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "burn/EngineResult.h"
#include "burn/RecordStore.h"
#include "burn/SensorSampler.h"
#include "burn/SensorStats.h"
#include "chart/TSensorPlot.h"

namespace vornex {

// The machine's sensors beside a multi-CPU run in the window: sampled on a thread of their own
// (never by the workers) while the run goes on, and read per iteration once a later sample
// covers the iteration's end. Nothing is sampled on a machine where nothing can be read.
class TLiveSensors {
public:
    TLiveSensors(const std::string& sysfsRoot, const std::vector<int>& cpus);
    ~TLiveSensors();
    TLiveSensors(const TLiveSensors&) = delete;
    TLiveSensors& operator=(const TLiveSensors&) = delete;

    bool Readable() const { return FSampler != nullptr; }
    // What can be read, or "no sensors readable on this machine".
    const std::string& Summary() const { return FSummary; }

    // Reads the sensors of CPU `index`'s iterations that the samples cover by now, or of every
    // one after Stop, and shows them on `plot`: the mean clock of the CPUs and the hottest
    // temperature per iteration.
    void Take(size_t index, std::span<const TIterationRecord> records, TSensorPlot& plot);
    // The last sample is taken; every iteration is covered from now on.
    void Stop();

    // After Stop: what the sensors saw in each iteration and over the run, in the result the
    // verdict, the summary and the saved JSON are made from, as the tool's are.
    void Attach(TEngineResult& result) const;

private:
    // Per iteration in few bytes: NaN where unknown; -1, 0 or 1 for "did the counters rise".
    struct TCpuIterations {
        std::vector<float> ClockMHz;
        std::vector<float> TemperatureC;
        std::vector<int8_t> CountersRose;
    };

    TIterationSensors Iteration(size_t index, int64_t k) const;
    std::optional<double> RowValue(TSensorLine line, int64_t k) const;
    void ShowRows(int64_t from, int64_t to, TSensorPlot& plot) const;

    std::vector<int> FCpus;
    std::string FSummary;
    std::unique_ptr<TSensorSampler> FSampler;
    std::vector<TCpuIterations> FIterations;
    bool FStopped = false;
};

} // namespace vornex
