#include "burn/Verification.h"

#include "common/Digest.h"

namespace vornex {

namespace {

size_t FirstDifference(const std::string& a, const std::string& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return at;
}

} // namespace

TMismatch WhetstoneMismatch(const TWhetstoneDigests& expected, const TWhetstoneDigests& actual)
{
    TMismatch mismatch{HexDigest(DigestOf(expected)), HexDigest(DigestOf(actual)), {}};
    for (size_t module = 0; module < expected.size(); ++module)
        if (expected[module] != actual[module]) {
            mismatch.Where = "module " + std::to_string(module);
            break;
        }
    return mismatch;
}

TExpectedAnswer TExpectedAnswer::Computed(TWorkload workload, int32_t n)
{
    TExpectedAnswer answer(workload, n);
    switch (workload) {
    case TWorkload::Fibonacci: answer.FFibonacci = FibonacciReference(n); break;
    case TWorkload::Pi: answer.FPi = PiReference(n); break;
    case TWorkload::Whetstone: break;
    }
    return answer;
}

TExpectedAnswer TExpectedAnswer::OfWhetstone(int32_t n, const TWhetstoneDigests& digests)
{
    TExpectedAnswer answer(TWorkload::Whetstone, n);
    answer.FWhetstone = digests;
    return answer;
}

std::vector<std::pair<std::string, std::string>> TExpectedAnswer::Digests() const
{
    switch (FWorkload) {
    case TWorkload::Fibonacci: return {{"value", std::to_string(FFibonacci)}};
    case TWorkload::Pi:
        if (FPi.LoweredText.empty())
            return {{"text", HexDigest(DigestOf(FPi.Text))}};
        return {{"text", HexDigest(DigestOf(FPi.Text))}, {"lowered_text", HexDigest(DigestOf(FPi.LoweredText))}};
    case TWorkload::Whetstone: {
        std::vector<std::pair<std::string, std::string>> digests;
        for (const int module : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11})
            digests.emplace_back("module_" + std::to_string(module),
                                 HexDigest(FWhetstone[static_cast<size_t>(module)]));
        digests.emplace_back("all", HexDigest(DigestOf(FWhetstone)));
        return digests;
    }
    }
    return {};
}

bool TExpectedAnswer::Matches(const TBurnRun& run) const
{
    switch (FWorkload) {
    case TWorkload::Fibonacci: return run.FibonacciResult() == FFibonacci;
    case TWorkload::Pi: return FPi.Accepts(run.PiDigits());
    case TWorkload::Whetstone: return run.BurnTest().ModuleDigests == FWhetstone;
    }
    return false;
}

TMismatch TExpectedAnswer::Describe(const TBurnRun& run) const
{
    switch (FWorkload) {
    case TWorkload::Fibonacci: return {std::to_string(FFibonacci), std::to_string(run.FibonacciResult()), {}};
    case TWorkload::Pi:
        return {HexDigest(DigestOf(FPi.Text)), HexDigest(DigestOf(run.PiDigits())),
                "digit " + std::to_string(FirstDifference(FPi.Text, run.PiDigits()))};
    case TWorkload::Whetstone: return WhetstoneMismatch(FWhetstone, run.BurnTest().ModuleDigests);
    }
    return {};
}

} // namespace vornex
