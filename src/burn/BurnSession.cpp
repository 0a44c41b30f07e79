#include "burn/BurnSession.h"

#include <algorithm>
#include <limits>

#include "common/Duration.h"

namespace vornex {

TBurnSession::TBurnSession(TEngineSettings settings, std::optional<TInjectedFault> fault, TPlatformClocks& clocks)
    : FEngine(std::move(settings), std::move(fault), clocks), FWatch(Settings().ProcRoot, Settings().SysfsRoot)
{
    TSensorMap map = TSensorMap::Discover(Settings().SysfsRoot);
    TSensorSnapshot snapshot = map.NewSnapshot();
    map.Read(snapshot);
    FSensorsFound = map.Availability(snapshot);
    if (FSensorsFound.WorthSampling())
        FSampler = std::make_unique<TSensorSampler>(std::move(map), Settings().SampleRate);
    FNews.Cpus.resize(CpuCount());
}

// The engine's destructor waits for its workers; the sampler's for its thread.
TBurnSession::~TBurnSession() = default;

// Sampling starts with the burn, so that idle readings do not weigh in the run's figures; the
// error counters are watched from before the preparation, which loads the CPUs too.
void TBurnSession::Start()
{
    FWatch.Start();
    FEngine.Start();
    if (FSampler)
        FSampler->Start();
    FStarted.store(true, std::memory_order_release);
}

bool TBurnSession::Over() const
{
    return FStarted.load(std::memory_order_acquire) && FEngine.Finished();
}

bool TBurnSession::WaitOver(double seconds)
{
    return FEngine.WaitFinished(seconds) && Over();
}

const TSessionNews& TBurnSession::Take()
{
    FNews.Over = Over();
    for (size_t i = 0; i < CpuCount(); ++i)
        TakeCpu(i, FNews.Cpus[i]);
    FNews.Signals = FWatch.EventsFrom(FSignalsTaken);
    FSignalsTaken += FNews.Signals.size();
    FNews.RefereeErrors = FEngine.RefereeErrors(FRefereeErrorsTaken);
    FRefereeErrorsTaken += FNews.RefereeErrors.size();
    FNews.Retests = FEngine.Retests(FRetestsTaken);
    FRetestsTaken += FNews.Retests.size();
    return FNews;
}

void TBurnSession::TakeCpu(size_t index, TCpuNews& news)
{
    const TRecordStore& records = Worker(index).Records();
    news.Records = {news.Records.To, records.Published()};
    for (int64_t k = news.Records.From; k < news.Records.To; ++k)
        FNews.Overall.Add(records[k].WallSeconds);
    FNews.Done += news.Records.To - news.Records.From;
    news.Sensors = {news.Sensors.To, std::max(news.Sensors.To, SensorsKnown(index, news.Records.To))};
    const TWorker& worker = Worker(index);
    news.ErrorCount = worker.ErrorCount();
    news.Errors = {news.Errors.To, worker.KeptErrors()};
}

// An iteration's sensors are known once a sample taken after its end is there, or the last
// sample has been taken. Only the first `count` records count: the worker may have published more
// since the reader took them.
int64_t TBurnSession::SensorsKnown(size_t index, int64_t count) const
{
    const TRecordStore& records = Worker(index).Records();
    if (!FSampler || FSamplerStopped)
        return count;
    const TSensorSamples& samples = FSampler->Samples();
    const int64_t published = samples.Published();
    if (published == 0)
        return 0;
    const int64_t coveredNs = samples.TimeNs(published - 1);
    // Records end in order, so the covered ones are a prefix: found by halving.
    int64_t low = 0;
    int64_t high = count;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (records[middle].EndNs() <= coveredNs)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

TIterationSensors TBurnSession::SensorsOf(size_t index, int64_t k) const
{
    if (!FSampler)
        return {};
    const TIterationRecord& record = Worker(index).Records()[k];
    return SensorsDuring(FSampler->Samples(), Worker(index).Cpu(), record.StartNs(), record.WallSeconds);
}

TIterationSensors TBurnSession::SensorsOver(size_t index, int64_t startNs, int64_t endNs) const
{
    if (!FSampler)
        return {};
    return SensorsDuring(FSampler->Samples(), Worker(index).Cpu(), startNs, static_cast<double>(endNs - startNs) / 1e9);
}

std::vector<std::optional<TCpuSensorSample>> TBurnSession::LatestSensors() const
{
    std::vector<std::optional<TCpuSensorSample>> latest(CpuCount());
    if (!FSampler || FSampler->Samples().Published() == 0)
        return latest;
    const TSensorSamples& samples = FSampler->Samples();
    for (size_t i = 0; i < CpuCount(); ++i)
        if (const std::optional<size_t> slot = samples.Map().SlotOf(Worker(i).Cpu()))
            latest[i] = samples.CpuSample(samples.Published() - 1, *slot);
    return latest;
}

TEngineResult TBurnSession::Snapshot() const
{
    TEngineResult result = ResultOf(FEngine);
    result.SensorsFound = FSensorsFound;
    result.MachineSignals = FWatch.Signals();
    return result;
}

namespace {

// Another CPU's turn parts two turns of one CPU; within a turn only the checks of its results do.
int64_t TurnGapNs(const TEngineSettings& settings)
{
    return settings.CycleSeconds ? SaturatedNanoseconds(*settings.CycleSeconds / 2.0)
                                 : std::numeric_limits<int64_t>::max();
}

} // namespace

TRunOutcome TBurnSession::Finish()
{
    if (FSampler && !FSamplerStopped) {
        FSampler->Stop();
        FSamplerStopped = true;
    }
    FWatch.Stop();
    TRunOutcome outcome{Snapshot(), {}};
    if (FSampler)
        for (size_t i = 0; i < CpuCount(); ++i) {
            TCpuResult& cpu = outcome.Result.Cpus[i];
            cpu.Sensors.reserve(cpu.Records.size());
            for (int64_t k = 0; k < static_cast<int64_t>(cpu.Records.size()); ++k)
                cpu.Sensors.push_back(SensorsOf(i, k));
            cpu.SensorSpread = SummarizeCpu(FSampler->Samples(), cpu.Cpu, {});
            if (Settings().OneAtATime)
                cpu.SensorSpread->ReachedClockMHz
                    = HighestClockInTurns(FSampler->Samples(), cpu.Cpu, cpu.Records, TurnGapNs(Settings()));
        }
    outcome.Summary = Summarise(outcome.Result);
    return outcome;
}

} // namespace vornex
