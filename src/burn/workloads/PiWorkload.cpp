#include "burn/Workloads.h"

#include "burn/ReferenceAnswers.h"
#include "common/Digest.h"
#include "timing/CalculatePi.h"

namespace vornex {

namespace {

// The spigot computes modulo 2^32; beyond this n its values wrap.
constexpr int32_t MaxN = 32'212'254;

size_t CommonPrefix(std::string_view a, std::string_view b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return at;
}

class TPiRun final : public TWorkloadRun {
public:
    using TValue = TPiReference;

    explicit TPiRun(const TRunContext&) {}

    // The spigot refuses an n outside its range itself, before it touches the text.
    void Prepare(int32_t n) override
    {
        if (n >= 0 && n <= MaxN)
            FDigits.reserve(static_cast<size_t>(n) + 1);
    }
    void Iterate(int32_t n) override { CalculatePi(n, FDigits); }

    // The held 0 first, then one part a digit.
    size_t Parts() const override { return FDigits.size(); }
    std::string PartName(size_t part) const override { return "digit " + std::to_string(part); }
    // Into a character that is no digit, so that the change cannot give the other text the
    // reference accepts.
    void Corrupt(size_t part) override { FDigits[part] ^= 0x40; }

    TValue Answer() const { return {FDigits, {}}; }
    bool Matches(const TValue& expected) const { return expected.Accepts(FDigits); }

    // Against the accepted text the digits follow further.
    TMismatch Describe(const TValue& expected) const
    {
        const std::string& text = CommonPrefix(expected.LoweredText, FDigits) > CommonPrefix(expected.Text, FDigits)
            ? expected.LoweredText
            : expected.Text;
        return {HexDigest(DigestOf(text)), HexDigest(DigestOf(FDigits)), PartName(CommonPrefix(text, FDigits))};
    }

    static TDigests Digests(const TValue& value)
    {
        TDigests digests{{"text", HexDigest(DigestOf(value.Text))}};
        if (!value.LoweredText.empty())
            digests.emplace_back("lowered_text", HexDigest(DigestOf(value.LoweredText)));
        return digests;
    }

private:
    std::string FDigits;
};

constexpr const char* NChoices[] = {"1000", "2000", "5000", "10000", "20000", "50000"};

double Digits(int32_t n, uint64_t /*bufferBytes*/)
{
    return n;
}

} // namespace

// Pi to n digits by the spigot, checked against the digits of Machin's formula.
constinit const TWorkload PiWorkload{
    .Name = "pi",
    // No digit is no work.
    .MinN = 1,
    .MaxN = MaxN,
    .DefaultN = 5000,
    .NMeaning = "digits",
    .NChoices = NChoices,
    .FixedTitle = "Calculate Pi to the 5,000 digits (in seconds) versus Iterations",
    .TitlePattern = "Calculate Pi to the %4.0n digits (in seconds) versus Iterations",
    .WorkUnit = "digits",
    .Work = Digits,
    .Rate = {"digits/s", 1.0},
    .AnswerSource = TAnswerSource::OtherAlgorithm,
    .ComputeAnswer = ComputedAnswer<TPiRun, PiReference>,
    .AnswerOf = AnswerOfRun<TPiRun>,
    .StartRun = StartRunOf<TPiRun>,
};

const TWorkloadRegistration Registration(PiWorkload, 20);

} // namespace vornex
