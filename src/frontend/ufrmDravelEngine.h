#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "burn/Engine.h"
#include "chart/TChart.h"
#include "frontend/LiveRun.h"
#include "frontend/LiveSensors.h"
#include "frontend/ufrmDravel.h"

namespace vornex {

// The engine starts on a thread of its own: its workers' reference passes take as long as an
// iteration, and the window answers meanwhile. The sensors are sampled from before the first
// iteration on.
struct TfrmVornex::TEngineState {
    TEngineState(std::unique_ptr<TBurnEngine> engine, TChart& chart, TCpuTableModel& table)
        : Engine(std::move(engine)),
          View(chart, table, Engine->Settings().Cpus, Engine->Settings().Iterations.value_or(0)),
          Sensors(Engine->Settings().SysfsRoot, Engine->Settings().Cpus),
          SensorPlot(Sensors.Readable() ? &chart.ShowSensors() : nullptr),
          ErrorsShown(Engine->WorkerCount(), 0)
    {
        Starter = std::thread([this] {
            Engine->Start();
            Started.store(true, std::memory_order_release);
        });
    }
    // The engine's own destructor then waits for its workers.
    ~TEngineState()
    {
        Engine->RequestStop();
        Starter.join();
    }

    bool Over() const { return Started.load(std::memory_order_acquire) && Engine->Finished(); }

    std::unique_ptr<TBurnEngine> Engine;
    TLiveRun View;
    TLiveSensors Sensors;
    // Nothing where no sensor can be read.
    TSensorPlot* SensorPlot;
    std::vector<int64_t> ErrorsShown;
    std::atomic<bool> Started{false};
    std::thread Starter;
};

} // namespace vornex
