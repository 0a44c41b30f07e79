#include "report/EventLog.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "common/Exceptions.h"
#include "report/EngineReport.h"
#include "report/SensorTexts.h"

namespace vornex {

namespace {

using TJson = nlohmann::ordered_json;

std::string UtcNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Iteration lines are the bulk of a log: written by hand, without building an object each.
template <class T>
void Append(std::string& line, T value)
{
    char text[32];
    line.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void AppendSensor(std::string& line, const char* name, const std::optional<double>& value)
{
    if (!value)
        return;
    line += name;
    Append(line, *value);
}

template <class T>
std::optional<T> Optional(const nlohmann::json& event, const char* name)
{
    if (!event.contains(name) || event[name].is_null())
        return std::nullopt;
    return event[name].get<T>();
}

TJson SpreadJson(const TSpread& spread)
{
    TJson json = TJson::object();
    for (const auto& [name, value] : {std::pair{"min", spread.Min}, {"median", spread.Median}, {"max", spread.Max}})
        json[name] = value ? TJson(*value) : TJson(nullptr);
    return json;
}

TSpread SpreadFromJson(const nlohmann::json& json)
{
    return {Optional<double>(json, "min"), Optional<double>(json, "median"), Optional<double>(json, "max")};
}

struct TCpuLog {
    std::vector<TIterationRecord> Records;
    TCpuResult Result;
    bool SensorsSeen = false;
};

void Apply(const nlohmann::json& event, TEngineResult& result, std::map<int, TCpuLog>& cpus)
{
    const std::string kind = event.at("event").get<std::string>();
    if (kind == "start") {
        result = {};
        cpus.clear();
        result.Settings = SettingsFromJson(event.at("settings"));
        result.TimerCostSeconds = event.value("timer_cost_s", 0.0);
        result.SensorLine = event.value("sensors", "");
        const nlohmann::json expected = event.value("expected", nlohmann::json::object());
        for (const auto& [name, digest] : expected.items())
            result.Expected.emplace_back(name, digest.get<std::string>());
        for (const nlohmann::json& cpu : event.at("cpus")) {
            const int id = cpu.at("cpu").get<int>();
            result.Settings.Cpus.push_back(id);
            cpus[id].Result = {id, cpu.value("core", -1), cpu.value("package", -1), {}, {}, 0, {}};
        }
        result.Ended = false;
    } else if (kind == "iteration") {
        TCpuLog& cpu = cpus.at(event.at("cpu").get<int>());
        cpu.Records.push_back({event.at("start_ns").get<int64_t>(), event.at("wall_s").get<double>(),
                               event.at("cpu_s").get<double>(), !event.at("ok").get<bool>()});
        const TIterationSensors sensors{Optional<double>(event, "clock_mhz"), Optional<double>(event, "temp_c"),
                                        Optional<double>(event, "power_w"), Optional<bool>(event, "throttle_rose")};
        cpu.SensorsSeen = cpu.SensorsSeen || sensors.ClockMHz || sensors.TemperatureC || sensors.PackageWatts
            || sensors.ThrottleCountersRose;
        cpu.Result.Sensors.push_back(sensors);
    } else if (kind == "error") {
        TCpuLog& cpu = cpus.at(event.at("cpu").get<int>());
        cpu.Result.Errors.push_back(ErrorFromJson(event));
        ++cpu.Result.ErrorCount;
    } else if (kind == "failure") {
        cpus.at(event.at("cpu").get<int>()).Result.Failure = event.value("message", "");
    } else if (kind == "end") {
        result.Ended = true;
        result.StoppedEarly = event.value("stopped_early", false);
        const nlohmann::json counts = event.value("error_counts", nlohmann::json::array());
        for (const nlohmann::json& count : counts)
            cpus.at(count.at("cpu").get<int>()).Result.ErrorCount = count.at("errors").get<int64_t>();
        const nlohmann::json spreads = event.value("sensors", nlohmann::json::array());
        for (const nlohmann::json& spread : spreads)
            cpus.at(spread.at("cpu").get<int>()).Result.SensorSpread = TCpuSensorSummary{
                SpreadFromJson(spread.at("clock_mhz")), SpreadFromJson(spread.at("temperature_c")), std::nullopt};
    }
}

} // namespace

TEventLog::TEventLog(const std::string& fileName) : FFile(fileName) {}

void TEventLog::Start(const TEngineResult& result, const TMachineInfo& machine)
{
    TJson cpus = TJson::array();
    for (const TCpuResult& cpu : result.Cpus)
        cpus.push_back({{"cpu", cpu.Cpu}, {"core", cpu.Core}, {"package", cpu.Package}});
    TJson expected = TJson::object();
    for (const auto& [name, digest] : result.Expected)
        expected[name] = digest;
    const TJson event = {{"event", "start"},
                         {"format", "vornex-cli-log"},
                         {"schema_version", 2},
                         {"time", UtcNow()},
                         {"settings", SettingsJson(result.Settings)},
                         {"machine", MachineJson(machine)},
                         {"cpus", cpus},
                         {"expected", expected},
                         {"timer_cost_s", result.TimerCostSeconds},
                         {"sensors", SensorLineOf(result)}};
    FPending += event.dump() + "\n";
    Flush();
}

void TEventLog::Iteration(int cpu, int64_t index, const TIterationRecord& record, const TIterationSensors& sensors)
{
    FPending += R"({"event":"iteration","cpu":)";
    Append(FPending, cpu);
    FPending += R"(,"iteration":)";
    Append(FPending, index + 1);
    FPending += R"(,"start_ns":)";
    Append(FPending, record.StartNs());
    FPending += R"(,"wall_s":)";
    Append(FPending, record.WallSeconds);
    FPending += R"(,"cpu_s":)";
    Append(FPending, record.CpuSeconds);
    AppendSensor(FPending, R"(,"clock_mhz":)", sensors.ClockMHz);
    AppendSensor(FPending, R"(,"temp_c":)", sensors.TemperatureC);
    AppendSensor(FPending, R"(,"power_w":)", sensors.PackageWatts);
    if (sensors.ThrottleCountersRose)
        FPending += *sensors.ThrottleCountersRose ? R"(,"throttle_rose":true)" : R"(,"throttle_rose":false)";
    FPending += record.Wrong() ? R"(,"ok":false})"
                                 "\n"
                               : R"(,"ok":true})"
                                 "\n";
}

void TEventLog::Error(const TResultError& error)
{
    TJson event = ErrorJson(error);
    event["event"] = "error";
    FPending += event.dump() + "\n";
    Flush();
}

void TEventLog::Failure(int cpu, const std::string& message)
{
    FPending += TJson({{"event", "failure"}, {"cpu", cpu}, {"message", message}}).dump() + "\n";
    Flush();
}

void TEventLog::End(const TEngineResult& result, const TRunSummary& summary)
{
    TJson counts = TJson::array();
    TJson spreads = TJson::array();
    for (const TCpuResult& cpu : result.Cpus) {
        counts.push_back({{"cpu", cpu.Cpu}, {"errors", cpu.ErrorCount}});
        if (cpu.SensorSpread)
            spreads.push_back({{"cpu", cpu.Cpu},
                               {"clock_mhz", SpreadJson(cpu.SensorSpread->ClockMHz)},
                               {"temperature_c", SpreadJson(cpu.SensorSpread->TemperatureC)}});
    }
    const TJson event = {{"event", "end"},
                         {"time", UtcNow()},
                         {"stopped_early", result.StoppedEarly},
                         {"error_counts", counts},
                         {"sensors", spreads},
                         {"stability_pct", summary.StabilityPct},
                         {"verdict", VerdictName(summary.Verdict)}};
    FPending += event.dump() + "\n";
    Flush();
}

void TEventLog::Flush()
{
    FFile.Write(FPending);
    FPending.clear();
    FFile.Sync();
}

TEngineResult ReadEventLog(const std::string& fileName)
{
    std::ifstream in(fileName);
    if (!in)
        throw Exception("cannot read the log \"" + fileName + "\"");
    TEngineResult result;
    std::map<int, TCpuLog> cpus;
    bool started = false;
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        // A line cut off by a crash, or garbage after it: the events before it stand.
        if (event.is_discarded() || !event.is_object() || !event.contains("event"))
            continue;
        try {
            Apply(event, result, cpus);
            started = started || event["event"] == "start";
        } catch (const std::exception&) {
            continue;
        }
    }
    if (!started)
        throw Exception("\"" + fileName + "\" holds no run of vornex-cli");
    for (const int cpu : result.Settings.Cpus) {
        TCpuLog& log = cpus.at(cpu);
        if (!log.SensorsSeen)
            log.Result.Sensors.clear();
        result.OwnedRecords.push_back(std::move(log.Records));
        log.Result.Records = result.OwnedRecords.back();
        result.Cpus.push_back(std::move(log.Result));
    }
    return result;
}

} // namespace vornex
