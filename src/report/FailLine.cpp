/*
 * Turns a wrong result into single lines of name=value fields: a FAIL line that ends with the
 * command to replay the error, and a RETEST line with the counts of its probes. Small helpers each
 * return their fields with a leading blank, or nothing where they do not apply, so the lines are
 * made by plain joining. The replay command can also be had on its own.
 */
#include "report/EngineReport.h"

#include "burn/CpuList.h"

namespace vornex {

namespace {

// An Own probe that reproduced the error in 2 of 3 runs gives " retest=2/3". Other roles give
// their name, the CPU and the counts, as in "=5:0/3" after the name. A probe that failed itself
// has "-" for its counts.
std::string RetestField(const TRetestProbe& probe)
{
    const std::string counts = probe.Failure.empty()
        ? std::to_string(probe.Reproduced) + "/" + std::to_string(probe.Runs)
        : std::string("-");
    if (probe.Role == TProbeRole::Own)
        return " retest=" + counts;
    return std::string(" ") + ProbeRoleName(probe.Role) + "=" + std::to_string(probe.Place.Cpu) + ":" + counts;
}

// " variant=avx2 slice=3 xor=0x…", each only where it applies.
std::string LocationFields(const TMismatch& mismatch)
{
    std::string fields;
    if (!mismatch.Variant.empty())
        fields += " variant=" + mismatch.Variant;
    // Tests whether a slice is given, not its value: slice 0 is printed.
    if (mismatch.Slice)
        fields += " slice=" + std::to_string(*mismatch.Slice);
    if (!mismatch.Xor.empty())
        fields += " xor=" + mismatch.Xor;
    return fields;
}

std::string RetestFields(const TResultError& error)
{
    std::string fields;
    for (const TRetestProbe& probe : error.Retest)
        fields += RetestField(probe);
    // The scope follows the probes and is left out when RetestScope finds none.
    if (const std::optional<TFailureScope> scope = RetestScope({error.Cpu, error.Core, error.Package}, error.Retest))
        fields += std::string(" scope=") + ScopeName(scope->Scope);
    return fields;
}

// " disagrees_with=1 settled_by=cpu:2" (or known_answer, or none) for a reference pass.
std::string DisagreementFields(const TResultError& error)
{
    if (!error.Disagreement)
        return {};
    const TDisagreement& disagreement = *error.Disagreement;
    // The list's first CPU is left out: {3, 1} gives disagrees_with=1. An empty list must not be
    // stepped into.
    std::vector<int> others(disagreement.Cpus.begin() + (disagreement.Cpus.empty() ? 0 : 1), disagreement.Cpus.end());
    std::string settled = disagreement.SettledBy.empty() ? "none" : disagreement.SettledBy;
    // A blank would split the field, so "CPU 2" becomes "cpu:2"; other texts pass unchanged.
    if (settled.starts_with("CPU "))
        settled = "cpu:" + settled.substr(4);
    else if (settled == "the known answer")
        settled = "known_answer";
    return (others.empty() ? "" : " disagrees_with=" + FormatCpuList(others)) + " settled_by=" + settled;
}

} // namespace

std::string FailLine(const TEngineSettings& settings, const TResultError& error)
{
    std::string where = error.Mismatch.Where;
    // The first blank becomes "=" unless the text already has one, the others "_": "element 12 of
    // 40" gives "element=12_of_40".
    for (size_t blank = where.find(' '); blank != std::string::npos; blank = where.find(' ', blank + 1))
        where[blank] = where.find('=') == std::string::npos ? '=' : '_';
    // The command contains blanks itself, so it stands last and runs to the end of the line.
    return "FAIL cpu=" + std::to_string(error.Cpu) + " core=" + std::to_string(error.Core)
        + " package=" + std::to_string(error.Package) + " workload=" + settings.Workload->Name
        + " n=" + std::to_string(settings.N) + " iteration=" + std::to_string(error.Iteration)
        + " expected=" + error.Mismatch.Expected + " got=" + error.Mismatch.Actual + (where.empty() ? "" : " " + where)
        + LocationFields(error.Mismatch) + DisagreementFields(error) + " replay: " + ReplayCommand(settings, error);
}

std::string RetestReportLine(const TResultError& error)
{
    return "RETEST cpu=" + std::to_string(error.Cpu) + " iteration=" + std::to_string(error.Iteration)
        + RetestFields(error);
}

// The variant set for the run wins. Otherwise the last word of the mismatch's variant counts, if
// the workload lists it: "sse2 avx2" gives avx2. Without a match the result is empty and the
// command names no variant.
std::string ReplayVariant(const TEngineSettings& settings, const TMismatch& mismatch)
{
    if (!settings.Variant.empty())
        return settings.Variant;
    const std::string_view named = mismatch.Variant;
    const std::string_view last = named.substr(named.rfind(' ') == std::string_view::npos ? 0 : named.rfind(' ') + 1);
    for (const char* variant : settings.Workload->Variants)
        if (last == variant)
            return variant;
    return {};
}

std::string ReplayCommand(const TEngineSettings& settings, const TResultError& error)
{
    std::string command
        = std::string("vornex-cli replay --workload ") + settings.Workload->Name + " --n " + std::to_string(settings.N);
    if (IsSeeded(*settings.Workload)) {
        if (const std::string variant = ReplayVariant(settings, error.Mismatch); !variant.empty())
            command += " --isa " + variant;
        // A mismatch without a seed or slice of its own is replayed with the run's seed and slice
        // 0.
        command += " --seed " + std::to_string(error.Mismatch.Seed.value_or(settings.Seed)) + " --slice "
            + std::to_string(error.Mismatch.Slice.value_or(0));
    }
    if (settings.BufferBytes > 0)
        command += " --size " + std::to_string(settings.BufferBytes);
    return command + " --cpu " + std::to_string(error.Cpu);
}

} // namespace vornex
