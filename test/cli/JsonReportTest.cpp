/*
 * Checks the JSON report from its smallest pieces up to a whole run, and the machine description
 * that goes into it. Strings and numbers are compared as exact text, while a whole report is read
 * back with Qt's parser and looked up by key, so spacing and key order are left open. Processor
 * names are tested on fixed samples of cpuinfo text; the running machine itself can only be
 * checked loosely.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "cli/JsonReport.h"
#include "cli/MachineInfo.h"

namespace {

using namespace std::string_literals;

struct TStringCase {
    const char* Name;
    // A std::string rather than a C string, so that a case can contain a zero byte.
    std::string Text;
    std::string Json;
};

class JsonStrings : public ::testing::TestWithParam<TStringCase> {};

TEST_P(JsonStrings, AreQuotedAndEscaped)
{
    EXPECT_EQ(JsonString(GetParam().Text), GetParam().Json);
}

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
    // These need full precision or lie at the limits: 0.1 + 0.2 is 0.30000000000000004, 5e-324 is
    // the smallest positive double and the last is the largest finite one. Each must read back as
    // the identical double.
    for (const double value : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308})
        EXPECT_EQ(std::strtod(JsonNumber(value).c_str(), nullptr), value) << JsonNumber(value);
    // JSON has no notation for NaN or infinity.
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

// Each sample holds lines that must not win: "model : 85" beside "model name", the lowercase
// "processor : 0" beside "Processor", and "system type" beside "cpu model". "Hardware" counts only
// when no model is named or its value is empty, and with none of them the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessorModels,
    ::testing::Values(
        TCpuCase{"X86", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n"
                        "model name\t: Intel(R) Xeon(R) Gold 6138 CPU @ 2.00GHz\n\nprocessor\t: 1\n",
                 "Intel(R) Xeon(R) Gold 6138 CPU @ 2.00GHz"},
        TCpuCase{"OldArm", "Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nHardware\t: BCM2709\n",
                 "ARMv7 Processor rev 4 (v7l)"},
        TCpuCase{"Mips", "system type\t\t: Atheros AR9344\nprocessor\t\t: 0\ncpu model\t\t: MIPS 24Kc V7.4\n",
                 "MIPS 24Kc V7.4"},
        TCpuCase{"ArmHardwareOnly", "processor\t: 0\nBogoMIPS\t: 48.00\nHardware\t: Qualcomm SDM845\n",
                 "Qualcomm SDM845"},
        TCpuCase{"EmptyModelSkipped", "model name\t:\nHardware\t: Board\n", "Board"},
        TCpuCase{"Nothing", "processor\t: 0\nBogoMIPS\t: 48.00\n", ""}),
    [](const auto& info) { return info.param.Name; });

QJsonObject Parse(const std::string& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a parse
    // error the returned object is empty, so the caller's lookups fail as well.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json;
    return document.object();
}

TEST(RunJson, HoldsTheLayoutSettingsMachineSummaryAndTimes)
{
    TCliOptions options;
    options.Workload = TWorkload::Fibonacci;
    options.N = 30;
    options.Iterations = 10;
    TRunRecord run;
    run.Requested = 10;
    // Fewer done than requested, so the report must tell them apart: iterations stays 10, count is
    // 3, and the average is 0.75 / 3 = 0.25 rather than 0.075.
    run.Done = 3;
    run.Interrupted = true;
    run.Total = 0.75L;
    run.Largest = 0.5;
    run.Smallest = 0.1;
    run.Times = {0.15, 0.5, 0.1};
    // The quotes in the processor name show that strings are escaped inside the report too.
    const QJsonObject json = Parse(RunJson(options, {"CPU \"X\"", 8, "Linux 6.1.0", "x86_64"}, run));

    EXPECT_EQ(json["format"].toString(), "vornex-cli-run");
    EXPECT_EQ(json["version"].toInt(), 1);
    const QJsonObject settings = json["settings"].toObject();
    EXPECT_EQ(settings["workload"].toString(), "fibonacci");
    EXPECT_EQ(settings["n"].toInt(), 30);
    EXPECT_EQ(settings["iterations"].toInt(), 10);
    const QJsonObject machine = json["machine"].toObject();
    EXPECT_EQ(machine["processor"].toString(), "CPU \"X\"");
    EXPECT_EQ(machine["logicalProcessors"].toInt(), 8);
    EXPECT_EQ(machine["kernel"].toString(), "Linux 6.1.0");
    EXPECT_EQ(machine["architecture"].toString(), "x86_64");
    const QJsonObject summary = json["summary"].toObject();
    EXPECT_EQ(summary["total"].toDouble(), 0.75);
    EXPECT_EQ(summary["average"].toDouble(), 0.25);
    EXPECT_EQ(summary["max"].toDouble(), 0.5);
    EXPECT_EQ(summary["min"].toDouble(), 0.1);
    EXPECT_EQ(summary["count"].toInt(), 3);
    EXPECT_TRUE(summary["interrupted"].toBool());
    // The times keep the order in which they ran. The parentheses stop the macro from splitting
    // the list at its commas.
    EXPECT_EQ(json["times"].toArray(), (QJsonArray{0.15, 0.5, 0.1}));
}

TEST(RunJson, ARunOfNoIterationsHasANullAverageAndNoTimes)
{
    const QJsonObject summary = Parse(RunJson(TCliOptions{}, {}, TRunRecord{}))["summary"].toObject();
    // With no iterations there is nothing to divide by, so the average is null and not 0, which
    // would read as a measured time.
    EXPECT_TRUE(summary["average"].isNull());
    EXPECT_EQ(summary["count"].toInt(), 0);
    EXPECT_FALSE(summary["interrupted"].toBool());
    EXPECT_EQ(Parse(RunJson(TCliOptions{}, {}, TRunRecord{}))["times"].toArray(), QJsonArray{});
}

TEST(CurrentMachine, NamesTheProcessorKernelAndCount)
{
    const TMachineInfo machine = CurrentMachine();
    // Must hold even where cpuinfo names no model, for which ProcessorModel gives an empty text.
    EXPECT_FALSE(machine.Processor.empty());
    EXPECT_GE(machine.LogicalProcessors, 1);
    // This ties the test to Linux.
    EXPECT_TRUE(machine.Kernel.starts_with("Linux ")) << machine.Kernel;
    EXPECT_FALSE(machine.Architecture.empty());
}

} // namespace
