#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "report/LogFields.h"

namespace vornex {

// What finding a line's run takes from it: whether it is JSON at all, and its "event" and "run".
struct TLineHead {
    bool Json = false;
    bool Object = false;
    // Each when a string.
    std::optional<std::string> Event;
    bool RunGiven = false;
    std::optional<std::string> Run;
};

// What finding a line's run takes from it, read without building its values: for the pass that
// only finds where each run's lines end.
TLineHead HeadOf(const std::string& line);
// The line as JSON (a run's start glued after a line a crash cut off is taken on its own).
TLogJson ParseLine(const std::string& line);
TLineHead HeadOf(const TLogJson& json);

// Walks a log's lines: finds the run each belongs to, and refuses what no run can have
// written in its place among the others.
class TLogWalker {
public:
    explicit TLogWalker(const std::string& fileName) : FFileName(fileName) {}

    // headOf(text) gives a line's head; visit(line, run, event) follows for every event, its
    // run counted from 0 in the order of their starts.
    template <class H, class F>
    void Walk(TLineSource& lines, H headOf, F visit)
    {
        // The first of the lines since the last event that are no event, 0 for none.
        int64_t firstCut = 0;
        bool lastEnded = false;
        for (std::string text; lines.Next(text);) {
            lastEnded = lines.Ended();
            if (text.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            const TLineHead head = headOf(text);
            if (!head.Json) {
                firstCut = firstCut != 0 ? firstCut : lines.Number();
                continue;
            }
            const bool isEvent = head.Object && head.Event;
            const bool isStart = isEvent && *head.Event == "start";
            // Only what a crash or a full disk cut off before a run's start can be no event.
            if (firstCut != 0 && !isStart)
                Refuse(firstCut);
            if (!isEvent || (FRuns == 0 && !isStart))
                Refuse(lines.Number());
            firstCut = 0;
            const TLineRef line{FFileName, lines.Number()};
            visit(line, RunOf(head, isStart, line), *head.Event);
        }
        if (firstCut != 0 && lastEnded)
            Refuse(firstCut);
        if (FRuns == 0)
            throw Exception("\"" + FFileName + "\" holds no run of vornex-cli");
    }

private:
    [[noreturn]] void Refuse(int64_t line) const
    {
        TLineRef{FFileName, line}.Fail(FRuns == 0 ? "not a log of vornex-cli" : "not an event of a log of vornex-cli");
    }

    size_t RunOf(const TLineHead& head, bool start, const TLineRef& line)
    {
        if (head.RunGiven && !head.Run)
            line.Fail("\"run\" must be a string");
        const std::string id = head.Run.value_or("");
        if (start) {
            if (id.empty())
                FLatestWithoutId = FRuns;
            else
                FRunsById[id] = FRuns;
            return FRuns++;
        }
        if (id.empty()) {
            if (!FLatestWithoutId)
                line.Fail("an event without a run id in a log whose runs carry one");
            return *FLatestWithoutId;
        }
        const auto found = FRunsById.find(id);
        if (found == FRunsById.end())
            line.Fail("run \"" + id + "\" has no start before this line");
        return found->second;
    }

    const std::string& FFileName;
    std::map<std::string, size_t> FRunsById;
    std::optional<size_t> FLatestWithoutId;
    size_t FRuns = 0;
};

} // namespace vornex
