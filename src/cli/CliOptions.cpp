#include "cli/CliOptions.h"

#include <optional>
#include <string_view>

#include "burn/Workloads.h"
#include "cli/ChartOutput.h"
#include "common/Conversion.h"
#include "common/Version.h"
#include "report/ImageFormat.h"

namespace vornex {

namespace {

struct TArgument {
    std::string Name;
    std::optional<std::string> Value;
};

// "--name=value" carries its value; "--name value" takes the next argument.
TArgument Split(const std::string& arg)
{
    const size_t equals = arg.find('=');
    if (equals == std::string::npos)
        return {arg, std::nullopt};
    return {arg.substr(0, equals), arg.substr(equals + 1)};
}

// The window converts the trimmed text and shows that text in its message.
int32_t IntegerOf(const std::string& text)
{
    try {
        return StrToInt(Trim(text));
    } catch (const EConvertError& error) {
        throw EUsage(error.Message());
    }
}

// The window's gauge refuses a negative count as its maximum.
int32_t IterationsOf(const std::string& text)
{
    const int32_t count = IntegerOf(text);
    if (count < 0)
        throw EUsage("Value must be between 1 and 2147483647");
    return count;
}

TWorkload WorkloadOf(const std::string& text)
{
    if (const std::optional<TWorkload> workload = WorkloadNamed(text))
        return *workload;
    throw EUsage("unknown workload '" + text + "' (choose " + WorkloadNameList() + ")");
}

std::string ChartFileOf(const std::string& text)
{
    if (!ChartsSupported())
        throw EUsage("this vornex-cli was built without chart support");
    if (!ChartImageFormat(text))
        throw EUsage("chart file '" + text + "' must end in .bmp or .png");
    return text;
}

class TParser {
public:
    explicit TParser(const std::vector<std::string>& args) : FArgs(args) {}

    TCliOptions Parse()
    {
        std::optional<int32_t> n;
        while (FNext < FArgs.size()) {
            const TArgument arg = Split(FArgs[FNext++]);
            if (arg.Name == "--help" || arg.Name == "--version") {
                if (arg.Value)
                    throw EUsage("option '" + arg.Name + "' doesn't allow an argument");
                (arg.Name == "--help" ? FOptions.Help : FOptions.Version) = true;
            } else if (arg.Name == "--workload") {
                FOptions.Burn.Workload = WorkloadOf(ValueOf(arg));
            } else if (arg.Name == "--n") {
                n = IntegerOf(ValueOf(arg));
            } else if (arg.Name == "--iterations") {
                FOptions.Burn.Iterations = IterationsOf(ValueOf(arg));
            } else if (arg.Name == "--data") {
                FOptions.DataFile = FileOf(arg);
            } else if (arg.Name == "--json") {
                FOptions.JsonFile = FileOf(arg);
            } else if (arg.Name == "--chart") {
                FOptions.ChartFile = ChartFileOf(FileOf(arg));
            } else if (arg.Name.starts_with("-") && arg.Name != "-") {
                throw EUsage("unrecognized option '" + arg.Name + "'");
            } else {
                throw EUsage("unexpected argument '" + arg.Name + "'");
            }
        }
        FOptions.Burn.N = n.value_or(WorkloadInfo(FOptions.Burn.Workload).DefaultN);
        return FOptions;
    }

private:
    std::string ValueOf(const TArgument& arg)
    {
        if (arg.Value)
            return *arg.Value;
        if (FNext == FArgs.size())
            throw EUsage("option '" + arg.Name + "' requires an argument");
        return FArgs[FNext++];
    }

    std::string FileOf(const TArgument& arg)
    {
        std::string file = ValueOf(arg);
        if (file.empty())
            throw EUsage("option '" + arg.Name + "' requires a file name");
        return file;
    }

    const std::vector<std::string>& FArgs;
    size_t FNext = 0;
    TCliOptions FOptions;
};

} // namespace

TCliOptions ParseOptions(const std::vector<std::string>& args)
{
    return TParser(args).Parse();
}

std::string VersionText()
{
    return std::string("vornex-cli ") + VornexVersion;
}

namespace {

std::string WorkloadDefaults()
{
    std::string text;
    for (const TWorkloadInfo& info : Workloads())
        text += (text.empty() ? "" : ", ") + std::string(info.Name) + " " + std::to_string(info.DefaultN);
    return text;
}

} // namespace

std::string HelpText()
{
    const std::string workloads = WorkloadNameList();
    const std::string defaultWorkload = Workloads().front().Name;
    return "Usage: vornex-cli [OPTION]...\n"
           "Burns a processor in: runs a workload back to back, times every iteration and\n"
           "prints each time, the total, the average and the largest and smallest times.\n"
           "\n"
           "  --workload NAME       "
        + workloads + " (default " + defaultWorkload
        + ")\n"
          "  --n N                 workload size: Whetstone passes, the Fibonacci argument or\n"
          "                        the digits of Pi; without it, the workload's own default\n"
          "                        ("
        + WorkloadDefaults()
        + ")\n"
          "  --iterations COUNT    how many iterations to run (default "
        + std::to_string(DefaultIterations)
        + "; 0 runs none)\n"
          "  --data FILE           write the times as the window's data text file\n"
          "  --json FILE           write settings, machine, times and summary as JSON\n"
          "  --chart FILE          draw the window's chart as a .bmp or .png image\n"
          "  --help                show this help and exit\n"
          "  --version             show the version and exit\n"
          "\n"
          "Standard output gets one line per iteration, \"<iteration> <seconds>\" (seconds with\n"
          "nine decimals and a point), then the total, the average and the largest and\n"
          "smallest times in the window's wording and the locale's separators. While standard\n"
          "error is a terminal it shows a progress bar.\n"
          "\n"
          "Ctrl-C stops after the current iteration, still prints the summary and writes the\n"
          "files; a second Ctrl-C ends at once.\n"
          "\n"
          "Exit status: 0 done; 1 the workload or a file write failed; 2 bad command line;\n"
          "130 stopped by Ctrl-C.\n";
}

} // namespace vornex
