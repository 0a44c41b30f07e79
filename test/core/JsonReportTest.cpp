/*
 * Checks the text a run's JSON report is built from: string quoting, number printing, the
 * processor's name found in cpuinfo text, and the finished document. Strings and processor names
 * run as tables of input and expected output. The report is parsed back and compared key by key,
 * so spacing does not matter but names and values do. The last test asks the real machine and
 * expects Linux.
 */
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "Json.h"
#include "burn/Workloads.h"
#include "platform/MachineInfo.h"
#include "report/JsonReport.h"

using namespace vornex;

namespace {

using namespace std::string_literals;

struct TStringCase {
    const char* Name;
    // A std::string, because one case holds a zero byte, at which a C string would end.
    std::string Text;
    std::string Json;
};

class JsonStrings : public ::testing::TestWithParam<TStringCase> {};

TEST_P(JsonStrings, AreQuotedAndEscaped)
{
    EXPECT_EQ(JsonString(GetParam().Text), GetParam().Json);
}

// Each Name ends up in a test's name, so it must be unique and hold no spaces. In OtherControls
// the s suffix makes + append a character; on a bare literal it would be pointer arithmetic. In
// BrokenUtf8Replaced, 0xFF is valid nowhere and 0xC3 opens a two-byte sequence the text ends
// inside, so each becomes one U+FFFD, the bytes EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonStrings,
    ::testing::Values(TStringCase{"Plain", "AMD EPYC", "\"AMD EPYC\""},
                      TStringCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      TStringCase{"CommonControls", "tab\tcr\rlf\n", "\"tab\\tcr\\rlf\\n\""},
                      TStringCase{"OtherControls", "\x01\x1f"s + '\0', "\"\\u0001\\u001f\\u0000\""},
                      TStringCase{"Utf8KeptAsIs", "caf\xc3\xa9 \xe2\x84\xa2", "\"caf\xc3\xa9 \xe2\x84\xa2\""},
                      TStringCase{"BrokenUtf8Replaced", "x\xff\xc3", "\"x\xef\xbf\xbd\xef\xbf\xbd\""}),
    [](const auto& info) { return info.param.Name; });

TEST(JsonNumber, ReadsBackExactlyAndNonFiniteIsNull)
{
    EXPECT_EQ(JsonNumber(0.1), "0.1");
    EXPECT_EQ(JsonNumber(0.0), "0");
    EXPECT_EQ(JsonNumber(2.5e-7), "2.5e-07");
    // The sum needs 17 significant digits, 0.30000000000000004, and the last two are the smallest
    // subnormal and the largest finite double. All are compared exactly, since a rounded number
    // would read back as a neighbour.
    for (const double value : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308})
        EXPECT_EQ(std::strtod(JsonNumber(value).c_str(), nullptr), value) << JsonNumber(value);
    // JSON has no notation for NaN or the infinities.
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

struct TCpuCase {
    const char* Name;
    const char* CpuInfo;
    const char* Model;
};

class ProcessorModels : public ::testing::TestWithParam<TCpuCase> {};

TEST_P(ProcessorModels, ComeFromCpuInfo)
{
    EXPECT_EQ(ProcessorModel(GetParam().CpuInfo), GetParam().Model);
}

// The key must match whole and in its case: X86 has a "model" line of 85 before "model name", and
// OldArm has both "Processor" and "processor". A key with no value is passed over for a later one,
// and text without any known key gives an empty name.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessorModels,
    ::testing::Values(TCpuCase{"X86",
                               "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n"
                               "model name\t: Intel(R) Xeon(R) Gold 6138 CPU @ 2.00GHz\n\nprocessor\t: 1\n",
                               "Intel(R) Xeon(R) Gold 6138 CPU @ 2.00GHz"},
                      TCpuCase{"OldArm",
                               "Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nHardware\t: BCM2709\n",
                               "ARMv7 Processor rev 4 (v7l)"},
                      TCpuCase{"Mips",
                               "system type\t\t: Atheros AR9344\nprocessor\t\t: 0\ncpu model\t\t: MIPS 24Kc V7.4\n",
                               "MIPS 24Kc V7.4"},
                      TCpuCase{"ArmHardwareOnly", "processor\t: 0\nBogoMIPS\t: 48.00\nHardware\t: Qualcomm SDM845\n",
                               "Qualcomm SDM845"},
                      TCpuCase{"EmptyModelSkipped", "model name\t:\nHardware\t: Board\n", "Board"},
                      TCpuCase{"Nothing", "processor\t: 0\nBogoMIPS\t: 48.00\n", ""}),
    [](const auto& info) { return info.param.Name; });

TEST(RunJson, HoldsTheLayoutSettingsMachineSummaryAndTimes)
{
    const TBurnSettings settings{&RegisteredWorkload("fibonacci"), 30, 10};
    TRunRecord run;
    // Ten iterations were asked for and three finished, so the count below is 3 and not 10.
    run.Requested = 10;
    run.Interrupted = true;
    run.Times = {0.15, 0.5, 0.1};
    // Times and Statistics are separate fields, so both have to be filled from the same values.
    for (const double time : run.Times)
        run.Statistics.Add(time);
    TMachineInfo machine;
    // The quotes show that escaping also holds inside the whole document.
    machine.Processor = "CPU \"X\"";
    machine.LogicalProcessors = 8;
    machine.Kernel = "Linux 6.1.0";
    machine.Architecture = "x86_64";
    const TJson json = ParseJson(RunJson(settings, machine, run));

    EXPECT_EQ(json["format"], "vornex-cli-run");
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["settings"], TJson({{"workload", "fibonacci"}, {"n", 30}, {"iterations", 10}}));
    EXPECT_EQ(json["machine"],
              TJson({{"processor", "CPU \"X\""},
                     {"logicalProcessors", 8},
                     {"kernel", "Linux 6.1.0"},
                     {"architecture", "x86_64"}}));
    const TJson& summary = json["summary"];
    // The sum is taken in long double and rounded to double once. Adding in double rounds at each
    // step and may differ in the last bit, which this exact comparison would reject.
    EXPECT_EQ(summary["total"].get<double>(), static_cast<double>(0.15L + 0.5L + 0.1L));
    EXPECT_EQ(summary["average"].get<double>(), static_cast<double>((0.15L + 0.5L + 0.1L) / 3));
    EXPECT_EQ(summary["max"], 0.5);
    EXPECT_EQ(summary["min"], 0.1);
    EXPECT_EQ(summary["count"], 3);
    EXPECT_EQ(summary["interrupted"], true);
    EXPECT_EQ(json["times"], TJson({0.15, 0.5, 0.1}));
}

TEST(RunJson, ARunOfNoIterationsHasANullAverageAndNoTimes)
{
    // No time was added, so an average would divide by zero; the report gives null instead, while
    // times stays an empty array.
    const TJson json = ParseJson(RunJson(TBurnSettings{}, {}, TRunRecord{}));
    EXPECT_TRUE(json["summary"]["average"].is_null());
    EXPECT_EQ(json["summary"]["count"], 0);
    EXPECT_EQ(json["summary"]["interrupted"], false);
    EXPECT_EQ(json["times"], TJson::array());
}

TEST(CurrentMachine, NamesTheProcessorKernelAndCount)
{
    const TMachineInfo machine = CurrentMachine();
    EXPECT_FALSE(machine.Processor.empty());
    EXPECT_GE(machine.LogicalProcessors, 1);
    EXPECT_TRUE(machine.Kernel.starts_with("Linux ")) << machine.Kernel;
    EXPECT_FALSE(machine.Architecture.empty());
}

} // namespace
