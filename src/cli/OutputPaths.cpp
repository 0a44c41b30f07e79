/*
 * Gathers the output files that were asked for, each resolved once to a file target, and tests
 * those targets for clashes and then for writing. Clashes come first, so two options naming one
 * file are told as a usage error before CheckWritable looks at either.
 */
#include "cli/OutputPaths.h"

#include <vector>

#include "platform/Files.h"

namespace vornex {

namespace {

// Name refers to the string inside the options, so a TOutput must not outlive the TCliOptions it
// was made from.
struct TOutput {
    const char* Option;
    const std::string& Name;
    TWriteWay Way;
    TFileTarget Target;
};

std::vector<TOutput> OutputsOf(const TCliOptions& options)
{
    std::vector<TOutput> outputs;
    const auto add = [&](const char* option, const std::string& name, TWriteWay way) {
        // An empty name means the option was not given.
        if (!name.empty())
            outputs.push_back({option, name, way, FileTargetOf(name)});
    };
    add("--data", options.DataFile, TWriteWay::Replace);
    add("--json", options.JsonFile, TWriteWay::Replace);
    add("--chart", options.ChartFile, TWriteWay::Replace);
    // The log is the one output that is added to; the others are replaced whole.
    add("--log", options.Engine.LogFile, TWriteWay::Append);
    add("--prom", options.Engine.PromFile, TWriteWay::Replace);
    return outputs;
}

std::string Named(const TOutput& output)
{
    return std::string(output.Option) + " \"" + output.Name + "\"";
}

void CheckClashes(const std::vector<TOutput>& outputs)
{
    // Starting j after i compares each pair once and never an output with itself.
    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (SameFile(outputs[i].Target, outputs[j].Target))
                throw EUsage(Named(outputs[i]) + " and " + Named(outputs[j])
                             + " are one file: give each output a file of its own");
}

// A log that cannot be found is for 'report' itself to tell.
void CheckReportInput(const std::string& log, const std::vector<TOutput>& outputs)
{
    const TFileTarget input = FileTargetOf(log);
    if (input.Error != 0)
        return;
    for (const TOutput& output : outputs)
        if (SameFile(input, output.Target))
            throw EUsage(Named(output) + " is the log that 'report' reads: give it a file of its own");
}

} // namespace

void CheckOutputPaths(const TCliOptions& options)
{
    const std::vector<TOutput> outputs = OutputsOf(options);
    // The log that is read is not an output, so CheckClashes would not notice an output that
    // overwrites it.
    if (!options.ReportFile.empty())
        CheckReportInput(options.ReportFile, outputs);
    CheckClashes(outputs);
    for (const TOutput& output : outputs)
        CheckWritable(output.Target, output.Way);
}

} // namespace vornex
