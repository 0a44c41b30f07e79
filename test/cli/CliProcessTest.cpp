#include <filesystem>
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Json.h"
#include "TestFiles.h"

using namespace vornex;

// The built program as a user runs it: signals and terminals.
namespace {

namespace fs = std::filesystem;

class CliProcessTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) { return temp.File(name); }

    TTempDir temp{"vornex-cli-process"};
    const fs::path dir = temp.Path();
};

TEST_F(CliProcessTest, CtrlCStopsAfterTheIterationAndStillGivesTheSummaryAndFiles)
{
    TChild child({"--workload", "fibonacci", "--n", "20", "--iterations", "2147483647", "--data", File("Vornex.txt"),
                  "--json", File("r.json")});
    const std::string first = child.ReadLine();
    ASSERT_TRUE(first.starts_with("1 ")) << first;
    child.Signal(SIGINT);
    const std::vector<std::string> lines = Lines(first + "\n" + child.ReadOut());
    const std::string err = child.ReadErr();
    EXPECT_EQ(child.Wait(), 130);
    EXPECT_EQ(err, "") << "no progress bar without a terminal";

    // The request came after the check that follows iteration 1, so iteration 2 still ran.
    ASSERT_GE(lines.size(), 5u);
    const size_t done = lines.size() - 3;
    for (size_t i = 0; i < done; ++i)
        ASSERT_TRUE(lines[i].starts_with(std::to_string(i + 1) + " ")) << lines[i];
    EXPECT_TRUE(lines[done].starts_with("Total time ")) << lines[done];
    EXPECT_TRUE(lines[done + 1].starts_with("Avg time: ")) << lines[done + 1];
    EXPECT_TRUE(lines[done + 2].starts_with("Max = ")) << lines[done + 2];

    const TJson json = ParseJson(ReadFile(dir / "r.json"));
    EXPECT_EQ(json["summary"]["interrupted"], true);
    EXPECT_EQ(json["summary"]["count"], done);
    EXPECT_EQ(json["times"].size(), done);
    EXPECT_EQ(json["settings"]["iterations"], 2147483647);
    EXPECT_EQ(Lines(ReadFile(dir / "Vornex.txt")).size(), done);
}

TEST_F(CliProcessTest, ASecondCtrlCEndsAtOnce)
{
    // An iteration long enough for both signals to arrive within it.
    TChild child({"--workload", "fibonacci", "--n", "38", "--iterations", "5", "--json", File("r.json")});
    ASSERT_TRUE(child.ReadLine().starts_with("1 "));
    child.Signal(SIGINT);
    child.AwaitDelivery(SIGINT);
    child.Signal(SIGINT);
    const std::string rest = child.ReadOut();
    EXPECT_EQ(child.Wait(), 130);
    EXPECT_EQ(rest.find("Total time"), std::string::npos) << rest;
    EXPECT_FALSE(fs::exists(dir / "r.json"));
}

TEST_F(CliProcessTest, ShowsAProgressBarOnATerminalOnly)
{
    TChild child({"--workload", "fibonacci", "--n", "10", "--iterations", "50"}, true);
    const std::string out = child.ReadOut();
    const std::string bar = child.ReadErr();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Lines(out).size(), 53u);
    EXPECT_TRUE(bar.starts_with("\r\033[K[--------------------]    0/50   0%  elapsed 0:00  left --:--")) << bar;
    EXPECT_NE(bar.find("    1/50   2%"), std::string::npos) << bar;
    EXPECT_TRUE(bar.ends_with("\r\033[K")) << bar;
}

} // namespace
