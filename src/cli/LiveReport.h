#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "burn/BurnSession.h"
#include "cli/LogSeconds.h"
#include "cli/ProgressBar.h"
#include "cli/StatusLines.h"
#include "cli/ToolOutput.h"
#include "report/EventLog.h"

namespace vornex {

// What standard output gets while a multi-CPU run goes on, before its summary.
enum class TLiveLines { EachIteration, Status, None };

// The tool's view of a run as its news arrive: iteration or status lines, each CPU's first error,
// the log and the progress bar. The log gets each CPU's seconds, and its iterations too when
// `logIterations`.
class TLiveReport {
public:
    TLiveReport(const TBurnSession& session, TLiveLines lines, TOutputStream& out, std::FILE* err, TEventLog* log,
                bool logIterations = false);

    void Show(const TSessionNews& news);
    // Once the last news are shown: the seconds still open go to the log, before its end.
    void CloseSeconds();

    bool LogFailed() const { return FLogFailed; }
    // Whether a wrong result or a retest arrived since the last call: the metrics say so at once.
    bool TakeFindings() { return std::exchange(FFindings, false); }

    // A line of its own on standard error, never glued to the progress bar, which the next news
    // redraw.
    void Message(const std::string& text);

    // A log that fails is reported once and left; the burn and its summary go on without it.
    template <class F>
    void Log(F write)
    {
        if (!FLog)
            return;
        try {
            write(*FLog);
        } catch (const std::exception& error) {
            Message(ErrorText(error));
            FLog = nullptr;
            FLogFailed = true;
        }
    }

private:
    void AddLines(size_t index, TArrived arrived);
    void LogIterations(size_t index, TArrived arrived);
    TLogSeconds::TWrite LogSecond();
    void TakeErrors(size_t index, TArrived arrived);
    void TakeRefereeError(const TResultError& error);
    void TakeRetest(const TRetestReport& report);
    static TResultError FirstErrorAt(const TWorker& worker, int64_t iteration);
    std::string ProgressLine(int64_t done) const;

    const TBurnSession& FSession;
    TLiveLines FLiveLines;
    TStatusLines FStatus;
    TOutputStream& FOut;
    std::FILE* FErr;
    TEventLog* FLog;
    bool FLogIterations;
    TLogSeconds FSeconds;
    TProgressBar FBar;
    std::string FLines;
    double FStart;
    double FLastSync = 0.0;
    bool FLogFailed = false;
    bool FFindings = false;
    std::vector<TResultError> FRefereeErrors;
};

} // namespace vornex
