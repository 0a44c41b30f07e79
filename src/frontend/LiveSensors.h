#pragma once

#include <cstdint>
#include <optional>

#include "burn/BurnSession.h"
#include "chart/TSensorPlot.h"

namespace vornex {

// The chart's clock and temperature lines beside a multi-CPU run: per iteration the mean clock
// of the CPUs and the hottest temperature, each row drawn once every CPU that will run that
// iteration has its sensors known.
class TLiveSensors {
public:
    TLiveSensors(const TBurnSession& session, TSensorPlot& plot) : FSession(session), FPlot(plot) {}

    void Show(const TSessionNews& news);

private:
    int64_t RowsReady(const TSessionNews& news) const;
    std::optional<double> RowValue(const TSessionNews& news, TSensorLine line, int64_t k) const;
    void ShowRows(const TSessionNews& news, TSensorLine line, int64_t ready);

    const TBurnSession& FSession;
    TSensorPlot& FPlot;
};

} // namespace vornex
