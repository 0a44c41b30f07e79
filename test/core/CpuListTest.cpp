/*
 * Checks the two directions of CPU list handling: text to sorted CPU numbers, and CPU numbers back
 * to compact text. Parsing judges a list by its form, by the CPUs the machine has and by those the
 * process may use, and each kind of refusal has its own exact message. The allowed set and the CPU
 * count are passed in, so the results do not depend on the machine running the tests. A round trip
 * at the end ties both directions together.
 */
#include "burn/CpuList.h"
#include "common/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vornex;

namespace {

// A machine of 16 CPUs on which the process may run on 0-11 and 14.
const std::vector<int> Allowed{14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Valid numbers are 0 to 15. This count decides whether a CPU exists, and the set above whether it
// may be used.
constexpr int Configured = 16;

TEST(ParseCpuList, SelectsSortedDistinctCpus)
{
    // The word all takes the allowed set in ascending order, although 14 stands first in it.
    // Overlaps merge: 3,1,3,2-3,1-2 leaves 1, 2 and 3.
    const struct {
        std::string Text;
        std::vector<int> Cpus;
    } cases[] = {
        {"all", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14}},
        {" all\t", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14}},
        {"0-3,8,10-11", {0, 1, 2, 3, 8, 10, 11}},
        {"14", {14}},
        {"5-5", {5}},
        {" 9 , 2 ,\t4-5 ", {2, 4, 5, 9}},
        {"3,1,3,2-3,1-2", {1, 2, 3}},
        {"007", {7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCpuList(c.Text, Allowed, Configured), c.Cpus) << "'" << c.Text << "'";
}

// Returns the refusal's message, or "accepted" when nothing was raised, so that a list let through
// by mistake shows up as a plain text mismatch.
std::string MessageFor(const std::string& text, const std::vector<int>& allowed = Allowed, int configured = Configured)
{
    try {
        ParseCpuList(text, allowed, configured);
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return "accepted";
}

TEST(ParseCpuList, RefusesMalformedListsSayingWhy)
{
    const std::string forms = " (use all, or CPU numbers and ranges such as 0-3,8,10-11)";
    // An empty list and an empty item between commas get different reasons. Blanks may surround an
    // item but not split a range, and the word all must be in lower case.
    const struct {
        std::string Text;
        std::string Reason;
    } cases[] = {
        {"", "it names no CPU"},
        {"  ", "it names no CPU"},
        {"1,,2", "an item is empty"},
        {"1,", "an item is empty"},
        {",1", "an item is empty"},
        {"3-1", "the range '3-1' runs backwards"},
        {"a", "'a' is neither a CPU number nor a range such as 0-3"},
        {"-", "'-' is neither a CPU number nor a range such as 0-3"},
        {"-1", "'-1' is neither a CPU number nor a range such as 0-3"},
        {"1-", "'1-' is neither a CPU number nor a range such as 0-3"},
        {"0-3-5", "'0-3-5' is neither a CPU number nor a range such as 0-3"},
        {"1 - 3", "'1 - 3' is neither a CPU number nor a range such as 0-3"},
        {"+1", "'+1' is neither a CPU number nor a range such as 0-3"},
        {"All", "'All' is neither a CPU number nor a range such as 0-3"},
        {"0x1", "'0x1' is neither a CPU number nor a range such as 0-3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageFor(c.Text), "'" + c.Text + "' is not a valid CPU list: " + c.Reason + forms);
}

TEST(ParseCpuList, RefusesCpusTheMachineDoesNotHave)
{
    EXPECT_EQ(MessageFor("0-3,16"), "'0-3,16' names CPU 16, but this machine has 16 CPUs (0-15)");
    EXPECT_EQ(MessageFor("2-40"), "'2-40' names CPU 40, but this machine has 16 CPUs (0-15)");
    // This number does not fit 32 bits. It must be reported as written, neither wrapped into a
    // valid CPU nor expanded into a huge range.
    EXPECT_EQ(MessageFor("0-99999999999"),
              "'0-99999999999' names CPU 99999999999, but this machine has 16 CPUs (0-15)");
    EXPECT_EQ(MessageFor("1", {0}, 1), "'1' names CPU 1, but this machine has 1 CPU (0)");
}

TEST(ParseCpuList, RefusesCpusOutsideTheAllowedSet)
{
    EXPECT_EQ(MessageFor("12"), "'12' names CPU 12, outside those this process may run on (0-11,14)");
    // All six CPUs exist, so only permission is at stake: 10, 11 and 14 are allowed, and the
    // message lists just the others, joined into ranges.
    EXPECT_EQ(MessageFor("10-15"), "'10-15' names CPUs 12-13,15, outside those this process may run on (0-11,14)");
    // With nothing allowed, all raises instead of returning an empty selection.
    EXPECT_EQ(MessageFor("all", {}), "'all' selects no CPU: this process may run on none");
}

TEST(FormatCpuList, WritesRunsAsRanges)
{
    // Two neighbours already form a range. The input may be unsorted and hold duplicates, as the
    // second list with 3 twice shows.
    const struct {
        std::vector<int> Cpus;
        std::string Text;
    } cases[] = {
        {{}, ""},
        {{0}, "0"},
        {{0, 1}, "0-1"},
        {{0, 2}, "0,2"},
        {{0, 1, 2, 3, 8, 10, 11}, "0-3,8,10-11"},
        {{11, 3, 10, 2, 8, 1, 0, 3}, "0-3,8,10-11"},
        {{5, 6, 7, 100}, "5-7,100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCpuList(c.Cpus), c.Text) << c.Text;
}

TEST(FormatCpuList, ReadsBackAsTheSameCpus)
{
    const std::vector<int> every{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The step of 257 samples 255 of the 65535 non-empty sets. The second pattern is 258, bits 1
    // and 8, which is written as 1,8. Starting at 1 leaves out the empty set, whose text the
    // parser refuses.
    for (unsigned pattern = 1; pattern < (1u << 16); pattern += 257) {
        std::vector<int> cpus;
        for (int cpu = 0; cpu < 16; ++cpu)
            if (pattern & (1u << cpu))
                cpus.push_back(cpu);
        EXPECT_EQ(ParseCpuList(FormatCpuList(cpus), every, 16), cpus) << FormatCpuList(cpus);
    }
}

} // namespace
