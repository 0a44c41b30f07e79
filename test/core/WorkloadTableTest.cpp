#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "burn/BurnRun.h"
#include "burn/Verification.h"
#include "burn/Workloads.h"

using namespace vornex;

namespace {

// Every part of a small result; of a large one (a kernel's output of thousands of words, each
// corruption costing an iteration) the first, the last and parts spread evenly between them.
std::vector<size_t> SpreadParts(size_t parts)
{
    constexpr size_t MostChecked = 64;
    std::vector<size_t> checked;
    const size_t step = std::max<size_t>(1, parts / MostChecked);
    for (size_t part = 0; part < parts; part += step)
        checked.push_back(part);
    if (checked.back() != parts - 1)
        checked.push_back(parts - 1);
    return checked;
}

class EveryWorkload : public ::testing::TestWithParam<const TWorkload*> {
protected:
    const TWorkload& Workload() const { return *GetParam(); }

    TExpectedAnswer Expected(const TBurnRun& burn, int32_t n) const
    {
        return AnswerComputed(Workload()) ? TExpectedAnswer::Computed(Workload(), n)
                                          : TExpectedAnswer::OfLastIteration(burn);
    }

    TStopWatch Watch;
    TBurnRun Burn{Watch};
};

// Whatever part of a result a faulty processor changes, the check fails, the description
// names that part with both answers, and a reference pass that computed it would not vote
// with the sound ones. Each size from the smallest on has its own parts; a seeded workload's
// come from a slice's input.
TEST_P(EveryWorkload, CatchesAndNamesAChangeInAnyPartOfAResult)
{
    Burn.Begin();
    if (IsSeeded(Workload())) {
        Burn.Use(Workload());
        Burn.SetInput({1, 0});
    }
    for (int32_t n = Workload().MinN; n < Workload().MinN + 10; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        Burn.RunIteration(Workload(), n);
        const TExpectedAnswer expected = Expected(Burn, n);
        const TExpectedAnswer sound = TExpectedAnswer::OfLastIteration(Burn);
        ASSERT_TRUE(expected.Matches(Burn));
        const size_t parts = Burn.LastRun().Parts();
        ASSERT_GT(parts, 0u);
        std::set<std::string> names;
        const std::vector<size_t> checked = SpreadParts(parts);
        for (const size_t part : checked) {
            Burn.RunIteration(Workload(), n);
            Burn.CorruptLastResult(part);
            EXPECT_FALSE(expected.Matches(Burn)) << "part " << part;
            const TMismatch mismatch = expected.Describe(Burn);
            EXPECT_EQ(mismatch.Where, Burn.LastRun().PartName(part));
            EXPECT_NE(mismatch.Expected, mismatch.Actual) << mismatch.Where;
            EXPECT_FALSE(TExpectedAnswer::OfLastIteration(Burn).SameAs(sound)) << mismatch.Where;
            names.insert(mismatch.Where);
        }
        if (parts > 1) {
            EXPECT_EQ(names.size(), checked.size()) << "two parts share a name";
        }
    }
}

// The command line's default n must pass its own range check; the name finds the row, and
// the row tells the work an iteration does.
TEST_P(EveryWorkload, IsFoundByNameAndItsDefaultLiesInItsRange)
{
    EXPECT_EQ(WorkloadNamed(Workload().Name), &Workload());
    EXPECT_LE(Workload().MinN, Workload().DefaultN);
    EXPECT_LE(Workload().DefaultN, Workload().MaxN);
    EXPECT_STRNE(Workload().WorkUnit, "");
    EXPECT_GT(Workload().Work(Workload().DefaultN, 0), 0.0);
}

// The answer's source alone says whether ComputeAnswer gives the answer; only a seeded workload
// has inputs whose answers are known at build.
TEST_P(EveryWorkload, ComputesItsAnswerExactlyWhereItsSourceSaysSo)
{
    EXPECT_EQ(Workload().ComputeAnswer != nullptr, AnswerComputed(Workload()));
    EXPECT_TRUE(IsSeeded(Workload()) || Workload().KnownAnswers.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, EveryWorkload, ::testing::ValuesIn(Workloads()),
                         [](const auto& info) { return std::string(info.param->Name); });

TEST(Workloads, AnUnknownNameFindsNone)
{
    EXPECT_EQ(WorkloadNamed("linpack"), nullptr);
    EXPECT_EQ(WorkloadNamed(""), nullptr);
    EXPECT_THROW(RegisteredWorkload("linpack"), std::logic_error);
}

// The order the window, --help and the refusal of an unknown name show: the default first, the
// workloads of one answer before the seeded kernels, and "all" of them last.
TEST(Workloads, ListInTheOrderOfTheirPlaces)
{
    EXPECT_EQ(&DefaultWorkload(), &RegisteredWorkload("whetstone"));
    EXPECT_TRUE(WorkloadNameList().starts_with("whetstone, fibonacci, pi, int, ")) << WorkloadNameList();
    EXPECT_TRUE(WorkloadNameList().ends_with(", memory or all")) << WorkloadNameList();
}

// Each file registers its own workloads: two under one name would leave one unreachable by it.
TEST(Workloads, EachIsRegisteredOnceUnderANameOfItsOwn)
{
    std::set<std::string> names;
    for (const TWorkload* workload : Workloads())
        EXPECT_TRUE(names.insert(workload->Name).second) << workload->Name;
    EXPECT_GE(names.size(), 2u);
}

} // namespace
