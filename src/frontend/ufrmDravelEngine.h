#pragma once

#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "burn/BurnSession.h"
#include "chart/TChart.h"
#include "frontend/LiveRun.h"
#include "frontend/LiveSensors.h"
#include "frontend/ufrmDravel.h"

namespace vornex {

// The session starts on a thread of its own: its workers' reference passes take as long as an
// iteration, and the window answers meanwhile.
struct TfrmVornex::TEngineState {
    TEngineState(std::unique_ptr<TBurnSession> session, TChart& chart, TCpuTableModel& table)
        : Session(std::move(session)),
          View(chart, table, Session->Settings().Cpus, Session->Settings().Iterations.value_or(0)),
          ErrorsShown(Session->CpuCount(), 0)
    {
        if (Session->Sampled())
            Sensors.emplace(*Session, chart.ShowSensors());
        Starter = std::thread([this] { Session->Start(); });
    }
    // The session's own destructor then waits for its workers, unless the run's outcome took it.
    ~TEngineState()
    {
        if (Session)
            Session->RequestStop();
        Starter.join();
    }

    std::unique_ptr<TBurnSession> Session;
    TLiveRun View;
    // Nothing where no sensor can be read.
    std::optional<TLiveSensors> Sensors;
    std::vector<int64_t> ErrorsShown;
    // The list's line of each wrong result, by CPU and iteration, which its retest joins.
    std::map<std::pair<int, int64_t>, int> ErrorRows;
    std::thread Starter;
};

} // namespace vornex
