/*
 * Runs short burns through RunTool with German separators and checks that the printed lines, the
 * JSON file and the data file tell the same times. The JSON file serves as the reference: its
 * times and summary are put through the window's own text functions, and the results must equal
 * what the tool printed or wrote. The remaining tests cover the edges: a run of no iterations, a
 * file that cannot be created, and an n out of range, where the last two must stop before any
 * output.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "CliTestSupport.h"
#include "Json.h"
#include "report/BurnTexts.h"
#include "report/DataFile.h"

using namespace vornex;

namespace {

namespace fs = std::filesystem;

// The separators of the German locale, which the tool is given.
const TFormatSettings German{",", "."};

// Run hands the German separators to every call, so a number formatted with a plain point shows up
// as a mismatch.
class CliRunTest : public ::testing::Test {
protected:
    static TResult Run(const std::vector<std::string>& args) { return RunTool(args, German); }

    TJson Json(const std::string& name) { return ParseJson(ReadFile(dir / name)); }

    std::string File(const std::string& name) { return temp.File(name); }

    // Must stay declared before dir, which is initialised from it; members are built in the order
    // of their declaration.
    TTempDir temp{"vornex-cli-run"};
    const fs::path dir = temp.Path();
};

// The seconds of each iteration, in the order they were run.
std::vector<double> Times(const TJson& json)
{
    return json["times"].get<std::vector<double>>();
}

// N is text because it goes onto the command line as it is.
struct TWorkloadCase {
    const char* Workload;
    const char* N;
};

class ShortRun : public CliRunTest, public ::testing::WithParamInterface<TWorkloadCase> {};

// The lines agree with the times kept in the JSON file, and the summary is the window's
// three texts over them, with the locale's separators.
TEST_P(ShortRun, PrintsALinePerIterationAndTheWindowsSummary)
{
    const TResult result
        = Run({"--workload", GetParam().Workload, "--n", GetParam().N, "--iterations", "3", "--json", File("r.json")});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    const std::vector<std::string> lines = Lines(result.Out);
    // Three iterations and three summary lines. This is an ASSERT because the indexes below rely
    // on it.
    ASSERT_EQ(lines.size(), 6u) << result.Out;

    const TJson json = Json("r.json");
    const std::vector<double> times = Times(json);
    ASSERT_EQ(times.size(), 3u);
    // Iteration lines keep a decimal point even under the German separators; only the summary uses
    // the comma.
    const std::regex iteration(R"(([0-9]+) ([0-9]+\.[0-9]{9}))");
    for (size_t i = 0; i < 3; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, iteration)) << lines[i];
        EXPECT_EQ(match[1], std::to_string(i + 1));
        // Nine decimals round by at most 0.5e-9, and 0.6e-9 leaves room for the parsing:
        // 0.0000012344 prints as 0.000001234, which is 0.4e-9 off.
        EXPECT_NEAR(std::stod(match[2]), times[i], 0.6e-9);
    }

    const TJson& summary = json["summary"];
    // Exact equality is meant: the maximum is one of the listed times, so the file must return
    // both as the same double.
    EXPECT_EQ(summary["max"].get<double>(), *std::max_element(times.begin(), times.end()));
    EXPECT_EQ(summary["min"].get<double>(), *std::min_element(times.begin(), times.end()));
    EXPECT_EQ(lines[3], TotalTimeText(summary["total"].get<double>(), German));
    EXPECT_EQ(lines[4], AverageText(summary["average"].get<double>(), German));
    EXPECT_EQ(lines[5], MinMaxText(summary["max"].get<double>(), summary["min"].get<double>(), German));
    // Shows the German comma, and holds only while the three iterations together stay under one
    // second.
    EXPECT_TRUE(lines[3].starts_with("Total time 0,")) << lines[3];
    EXPECT_EQ(json["settings"]["workload"], GetParam().Workload);
}

INSTANTIATE_TEST_SUITE_P(Workloads, ShortRun,
                         ::testing::Values(TWorkloadCase{"whetstone", "100"}, TWorkloadCase{"fibonacci", "15"},
                                           TWorkloadCase{"pi", "50"}),
                         [](const auto& info) { return std::string(info.param.Workload); });

// Also passes options in the --name=value form, beside the two-word form.
TEST_F(CliRunTest, TheDataFileIsTheWindowsFormatOfTheSamePoints)
{
    const TResult result
        = Run({"--workload=pi", "--n=200", "--iterations=5", "--data", File("Vornex.txt"), "--json", File("r.json")});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const std::vector<double> times = Times(Json("r.json"));
    ASSERT_EQ(times.size(), 5u);
    std::vector<TChartPoint> points;
    // Points count from 0, while the printed lines count from 1: the first iteration is at x = 0.
    for (size_t i = 0; i < times.size(); ++i)
        points.push_back({static_cast<double>(i), times[i]});
    EXPECT_EQ(ReadFile(dir / "Vornex.txt"), DataFileText(points, German));
}

// With no times there is nothing to average: the text says NAN, and the JSON holds null, as JSON
// has no NaN.
TEST_F(CliRunTest, ARunOfNoIterationsIsTheWindowsEmptyRun)
{
    const TResult result = Run({"--iterations", "0", "--data", File("Vornex.txt"), "--json", File("r.json")});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out, "Total time 0,000000 s\nAvg time: NAN s\nMax = 0,00000 s, Min = 0,00000 s\n");
    EXPECT_EQ(ReadFile(dir / "Vornex.txt"), "");
    // The file must be created even though it has no points to hold.
    ASSERT_TRUE(fs::exists(dir / "Vornex.txt"));
    EXPECT_TRUE(Json("r.json")["summary"]["average"].is_null());
}

// A file that cannot be written is found before the run, which then never starts.
TEST_F(CliRunTest, AnUnwritableFileStopsTheRunBeforeItStarts)
{
    // The directory "missing" is not created, so opening a file in it fails.
    const fs::path missing = dir / "missing" / "Vornex.txt";
    const TResult result = Run({"--workload", "fibonacci", "--n", "5", "--iterations", "2", "--data", missing.string(),
                                "--json", File("r.json")});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, "vornex-cli: Cannot create file \"" + missing.string() + "\". No such file or directory\n");
    EXPECT_EQ(result.Out, "");
    // The JSON path could be written, yet no file may be left there by a run that never started.
    EXPECT_FALSE(fs::exists(dir / "r.json"));
}

// An n the workload cannot burn is refused before the run: no summary, no file, and an existing
// file stays as it was.
TEST_F(CliRunTest, AnNOutsideTheRangeRunsNothing)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool runs.
    std::ofstream(dir / "Vornex.txt") << "an earlier run";
    // The -1 must be read as the value of --n and not as another option.
    const TResult result = Run({"--workload", "pi", "--n", "-1", "--data", File("Vornex.txt")});
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err,
              "vornex-cli: --n -1 is out of range for pi: 1 to 32212254\n"
              "Try 'vornex-cli --help' for more information.\n");
    // Opening the file for writing would have emptied it, so the range has to be checked before
    // any file is opened.
    EXPECT_EQ(ReadFile(dir / "Vornex.txt"), "an earlier run");
}

} // namespace
