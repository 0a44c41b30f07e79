/*
 * Builds the help and version texts of vornex-cli. The help is two fixed blocks with the option
 * list between them; that list is made from OptionTable() on each call, one entry per TOptionSpec,
 * so it follows the table. Help texts may hold upper-case placeholders such as WORKLOADS, which
 * are filled in from the workload list and the program's constants before the text is laid out in
 * two columns. The functions keep no state, and they return their text rather than write it.
 */
#include "cli/CliOptions.h"

#include <string_view>

#include "cli/OptionTable.h"
#include "common/Version.h"

namespace vornex {

namespace {

// What the tool does and how to call it, before the options.
constexpr const char* Usage = "Usage: vornex-cli [OPTION]...\n"
                              "       vornex-cli report FILE [--json FILE] [--min-stability PCT] [--strict]\n"
                              "       vornex-cli replay LOG [--cpu CPU] [--retest COUNT]\n"
                              "       vornex-cli replay --workload NAME [--n N] [--isa LEVEL] [--seed SEED]\n"
                              "                         [--slice SLICE] [--size SIZE] --cpu CPU [--retest COUNT]\n"
                              "Burns a processor in: runs a workload back to back, times every iteration and\n"
                              "prints each time, the total, the average and the largest and smallest times.\n"
                              "With --cpus (or any option of the multi-CPU burn: --duration, --cycle, --idle,\n"
                              "--keep-going, --retest, --min-stability, --slow, --strict, --log, --prom)\n"
                              "every chosen CPU burns with a pinned worker, every result is checked against an\n"
                              "answer computed before the run, and the run ends with statistics per CPU and a\n"
                              "verdict: PASS, UNSTABLE, FAIL or INCOMPLETE. 'report' reads a --log file back,\n"
                              "also one cut short by a crash: a line per run when it holds several, then the\n"
                              "last run's summary and verdict. 'replay' runs the input of a wrong result again\n"
                              "on one CPU, as a FAIL line's command or a log's first wrong result tells it, and\n"
                              "says whether the mismatch comes back (exit 3) or not (exit 0).\n"
                              "\n"
                              "Without any option (or with --each-iteration alone) every CPU burns the 'all'\n"
                              "workload for a minute, as --cpus all --workload all --duration 60s. Any other\n"
                              "option keeps its run: --workload whetstone is the single-thread burn of the\n"
                              "window's defaults, and --workload, --n, --iterations, --data, --json and --chart\n"
                              "without an option of the multi-CPU burn burn one thread.\n"
                              "\n";

// What it writes and how it exits, after the options.
constexpr const char* Outputs = "\n"
                                "Standard output gets one line per iteration, \"<iteration> <seconds>\" (with\n"
                                "--cpus, only given --each-iteration: \"<cpu> <iteration> <seconds>\"; seconds\n"
                                "with nine decimals and a point). A multi-CPU run without --each-iteration\n"
                                "prints instead, unless standard output and standard error are both a terminal,\n"
                                "a line per CPU every 5 s: \"status elapsed=65s cpu=3 iterations=12345\n"
                                "mean=0.000123456 errors=0\", the mean of its iterations of the last second.\n"
                                "Then the total, the average and the largest and smallest times in the window's\n"
                                "wording and the locale's separators, and with --cpus a line per CPU and the\n"
                                "verdict. A CPU's first wrong result goes at once to standard error as one line:\n"
                                "\"vornex-cli: FAIL cpu=7 core=3 package=0 workload=whetstone n=50000\n"
                                "iteration=1234 expected=<hex> got=<hex> module=7\". While standard error is a\n"
                                "terminal it shows a progress bar.\n"
                                "\n"
                                "Ctrl-C, SIGTERM and SIGHUP stop after the current iteration (of each CPU), still\n"
                                "print the summary and write the files; a second signal ends at once.\n"
                                "\n"
                                "Every output file is checked before any work: its folder must exist and be\n"
                                "writable, and no two outputs (nor an output and the log 'report' reads) may be\n"
                                "one file, also through a link. A regular file, also one a link leads to, is\n"
                                "replaced only once complete; a device or a FIFO is written where it is.\n"
                                "\n"
                                "Exit status: 0 done (PASS, or UNSTABLE without --strict); 1 the workload, a file\n"
                                "or standard output failed, or a CPU could not burn; 2 bad command line, or two\n"
                                "outputs that are one file; 3 FAIL: a wrong result; 4 UNSTABLE with --strict;\n"
                                "128 + the signal's number when one stopped the run (130 Ctrl-C, 143 SIGTERM,\n"
                                "129 SIGHUP). 'report' exits as the last run would have, and with 1 for a log\n"
                                "whose last run never ended or a file that is no log of vornex-cli.\n";

// A line per workload: "  fibonacci 40: the argument, 1 to 46".
std::string WorkloadNs()
{
    // Line breaks go between the entries, none after the last: the text replaces a placeholder
    // inside an option's help, and OptionHelp adds the final break.
    std::string text;
    // An empty text marks the first workload, so only the later ones start with a line break. With
    // the 24 spaces OptionHelp puts after a break, the later entries stand at column 26.
    for (const TWorkload* workload : Workloads())
        text += (text.empty() ? "  " : "\n  ") + std::string(workload->Name) + " " + std::to_string(workload->DefaultN)
            + ": " + workload->NMeaning + ", " + NRangeText(*workload);
    return text;
}

// Replaces each occurrence of name in place, from left to right. name must not be empty: an empty
// one matches wherever the search resumes, so the text would grow without end.
void ReplaceAll(std::string& text, std::string_view name, const std::string& value)
{
    // The search goes on behind the inserted value, never inside it. OptionHelp relies on this
    // when it replaces a line break with a break and 24 spaces: a search from the same place would
    // find the new break again and never end. After a break at 10, the next search starts at 10 +
    // 25 = 35.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
}

// Lays out one option: name and value on the left, the help from column 24 on, with its further
// lines indented to the same column.
std::string OptionHelp(const TOptionSpec& option)
{
    std::string head = std::string("  ") + option.Name;
    // An option that takes no value has a null Value, and its head is the name alone.
    if (option.Value)
        head.append(" ").append(option.Value);
    std::string help = option.Help;
    // None of the four placeholder names contains another, so one replacement cannot break up the
    // next. A new name that contained an older one would have to be replaced before it.
    ReplaceAll(help, "DEFAULT_WORKLOAD", DefaultWorkload().Name);
    ReplaceAll(help, "WORKLOAD_NS", WorkloadNs());
    ReplaceAll(help, "WORKLOADS", WorkloadNameList());
    ReplaceAll(help, "DEFAULT_ITERATIONS", std::to_string(DefaultIterations));
    constexpr size_t Column = 24;
    // A head of up to 23 characters is padded to 24, which leaves at least one space before the
    // help: 17 characters get 7 spaces. From 24 characters on, the help starts on the next line
    // instead.
    head += head.size() < Column ? std::string(Column - head.size(), ' ') : "\n" + std::string(Column, ' ');
    // This has to follow the placeholders: WORKLOAD_NS brings one line per workload into the text,
    // and those lines need the indent too.
    ReplaceAll(help, "\n", "\n" + std::string(Column, ' '));
    return head + help + "\n";
}

} // namespace

// No line break is added at the end; that is left to the caller.
std::string VersionText()
{
    return std::string("vornex-cli ") + VornexVersion;
}

std::string HelpText()
{
    std::string options;
    for (const TOptionSpec& option : OptionTable())
        options += OptionHelp(option);
    // Usage ends with a blank line and each option with a line break, so nothing is needed between
    // the blocks; Outputs begins with the break that leaves a blank line after the last option.
    return Usage + options + Outputs;
}

} // namespace vornex
