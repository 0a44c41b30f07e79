/*
 * Turns what a run saw of the machine's error counters into summary lines, a reason for the
 * verdict and JSON. The entry points that take a whole result first test its optional
 * MachineSignals and give back empty text or null when it is not set. WeightOf, asked with the
 * run's own CPUs, sorts rises into uncorrected, corrected and not judged for both texts, so the
 * two agree on an event. The summary lines drop some rises, whereas the JSON holds each event.
 */
#include "report/MachineSignalTexts.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "burn/CpuList.h"

namespace vornex {

namespace {

using TJson = nlohmann::ordered_json;

// Past this many, the rises are counted rather than told one by one: the JSON and the log keep each.
constexpr size_t MostRiseLines = 40;

std::string UnitText(const TSignalEvent& event)
{
    return (CountsPerController(event.Signal) ? "memory controller " : "CPU ") + std::to_string(event.Unit);
}

const char* WeightText(TSignalWeight weight)
{
    switch (weight) {
    case TSignalWeight::Uncorrected: return "uncorrected";
    case TSignalWeight::Corrected: return "corrected";
    case TSignalWeight::Reported: return "not judged";
    }
    return "";
}

std::string SourcesLine(const TMachineSignals& watched)
{
    // Keyed by status, so the groups come out in the order of the status values, while the signals
    // inside a group keep the order of Sources.
    std::map<TSourceStatus, std::string> names;
    std::string reasons;
    for (const TSignalSource& source : watched.Sources) {
        std::string& list = names[source.Status];
        list += (list.empty() ? "" : ", ") + std::string(SignalName(source.Signal));
        // Several sources often fail for one cause: a reason already present in the text is not
        // added again.
        if (!source.Reason.empty() && reasons.find(source.Reason) == std::string::npos)
            reasons += "; " + source.Reason;
    }
    std::string line = "Machine error counters:";
    // A space before the first group, "; " before the later ones: two groups read "Machine error
    // counters: <status> A, B; <status> C".
    const char* separator = " ";
    for (const auto& [status, list] : names) {
        line += separator + std::string(SourceStatusName(status)) + " " + list;
        separator = "; ";
    }
    return line + reasons + "\n";
}

// "MCE on CPU 3, 5" per signal, with the rises counted.
std::string WeighedList(const TEngineResult& result, TSignalWeight weight, int64_t& total)
{
    std::map<TMachineSignal, std::vector<int>> units;
    for (const TSignalEvent& event : result.MachineSignals->Events)
        if (WeightOf(event, result.Settings.Cpus) == weight) {
            std::vector<int>& list = units[event.Signal];
            // A unit is listed once however often it rose, yet each rise counts: rises of 2 and 1
            // on CPU 3 and 1 on CPU 5 list CPUs 3 and 5 and add 4 to the total.
            if (std::find(list.begin(), list.end(), event.Unit) == list.end())
                list.push_back(event.Unit);
            // Added to what the caller passed in, never reset here, so the caller must start from
            // 0.
            total += event.Rise;
        }
    std::string text;
    for (auto& [signal, list] : units) {
        // Units were gathered in the order of the events; sorting makes the list independent of
        // which rose first.
        std::sort(list.begin(), list.end());
        text += (text.empty() ? "" : ", ") + std::string(SignalName(signal))
            + (CountsPerController(signal) ? " on memory controller " : " on CPU ") + FormatCpuList(list);
    }
    return text;
}

std::string Counted(int64_t count, const char* what)
{
    return std::to_string(count) + " " + what + " hardware error" + (count == 1 ? "" : "s");
}

} // namespace

std::string MachineSignalLines(const TEngineResult& result, const TFormatSettings& settings)
{
    if (!result.MachineSignals)
        return {};
    const TMachineSignals& watched = *result.MachineSignals;
    std::string text = SourcesLine(watched);
    // The kernel polls the machine check banks every few minutes whatever happens: a rise of its
    // count tells nothing, and the JSON and the log keep it.
    std::vector<TSignalEvent> told;
    std::copy_if(watched.Events.begin(), watched.Events.end(), std::back_inserter(told),
                 [](const TSignalEvent& event) { return event.Signal != TMachineSignal::MachineCheckPoll; });
    // The cap counts only what is left after the polls are dropped, so polls cannot push real
    // rises out. With 43 rises left, 40 get a line and the closing line tells of 3 more.
    for (size_t i = 0; i < told.size() && i < MostRiseLines; ++i) {
        const TSignalEvent& event = told[i];
        // An event 2,500,000,000 ns after StartNs gives 2.5.
        const double seconds = static_cast<double>(event.TimeNs - watched.StartNs) / 1e9;
        text += "  +" + FormatFloatNumber(seconds, 10, 1, settings) + " s " + SignalName(event.Signal) + " +"
            + std::to_string(event.Rise) + " on " + UnitText(event) + " ("
            + WeightText(WeightOf(event, result.Settings.Cpus)) + ")\n";
    }
    if (told.size() > MostRiseLines)
        text += "  and " + std::to_string(told.size() - MostRiseLines) + " more rises, each in the JSON and the log\n";
    return text;
}

std::string HardwareErrorsText(const TRunSummary& summary, const TEngineResult& result)
{
    // Rises that are merely reported are in neither count, so a run with nothing else gives no
    // reason.
    if (!result.MachineSignals || summary.UncorrectedSignals + summary.CorrectedSignals == 0)
        return {};
    std::string text;
    int64_t count = 0;
    // The list is made in the condition because WeighedList also fills count, which Counted reads
    // in the next statement.
    if (const std::string list = WeighedList(result, TSignalWeight::Uncorrected, count); !list.empty())
        text = Counted(count, "uncorrected") + ": " + list;
    // WeighedList adds to count: without this the corrected total would include the uncorrected
    // rises.
    count = 0;
    if (const std::string list = WeighedList(result, TSignalWeight::Corrected, count); !list.empty())
        text += (text.empty() ? "" : "; ") + Counted(count, "corrected") + ": " + list
            + (result.Settings.Strict ? ", which a strict run fails" : "");
    return text;
}

TJson SourcesJson(const TMachineSignals& watched)
{
    // Made an array explicitly: a default value would be written as null, not [], when there are
    // no sources.
    TJson sources = TJson::array();
    for (const TSignalSource& source : watched.Sources) {
        TJson json = {{"signal", SignalName(source.Signal)}, {"status", SourceStatusName(source.Status)}};
        if (!source.Reason.empty())
            json["reason"] = source.Reason;
        sources.push_back(json);
    }
    return sources;
}

TJson SignalEventJson(const TSignalEvent& event)
{
    // A braced list of pairs that each start with a string becomes a JSON object, and the ordered
    // type keeps the keys in the order written.
    return {{"time_ns", event.TimeNs},
            {"signal", SignalName(event.Signal)},
            {CountsPerController(event.Signal) ? "controller" : "cpu", event.Unit},
            {"rise", event.Rise}};
}

TJson MachineSignalsJson(const TEngineResult& result, const TRunSummary& summary)
{
    if (!result.MachineSignals)
        return nullptr;
    TJson events = TJson::array();
    for (const TSignalEvent& event : result.MachineSignals->Events)
        events.push_back(SignalEventJson(event));
    // The two totals are taken from the summary, not added up from the events above.
    return {{"start_ns", result.MachineSignals->StartNs},
            {"sources", SourcesJson(*result.MachineSignals)},
            {"events", events},
            {"uncorrected", summary.UncorrectedSignals},
            {"corrected", summary.CorrectedSignals}};
}

} // namespace vornex
