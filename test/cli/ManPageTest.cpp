#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

#include "TestFiles.h"
#include "burn/Workloads.h"
#include "cli/CliOptions.h"
#include "common/Version.h"

using namespace vornex;

// The manual page says what --help and the output contract say: the same options, the same
// exit codes, the same version. The pages name the workloads, their defaults and their ranges of n
// as the table holds them.
namespace {

const std::string Docs = std::string(VORNEX_TEST_DATA) + "/../../docs/";

std::set<std::string> Matches(const std::string& text, const std::regex& pattern)
{
    std::set<std::string> found;
    for (std::sregex_iterator match(text.begin(), text.end(), pattern), end; match != end; ++match)
        found.insert((*match)[1]);
    return found;
}

// The part of a manual page from ".SH NAME" to the next section.
std::string Section(const std::string& page, const std::string& name)
{
    const size_t start = page.find("\n.SH " + name + "\n");
    EXPECT_NE(start, std::string::npos) << name;
    if (start == std::string::npos)
        return "";
    return page.substr(start + 1, page.find("\n.SH ", start + 1) - start);
}

TEST(ManPage, ListsEveryOptionOfTheHelpAndNoOther)
{
    const std::string options = Section(ReadFile(Docs + "vornex-cli.1"), "OPTIONS");
    const std::set<std::string> inHelp = Matches(HelpText(), std::regex(R"(\n  (--[a-z-]+))"));
    std::set<std::string> inPage;
    for (const std::string& name : Matches(options, std::regex(R"(\n\.TP\n\.BI? \\-\\-([a-z\\-]+))")))
        inPage.insert("--" + std::regex_replace(name, std::regex(R"(\\-)"), "-"));
    EXPECT_TRUE(inHelp.contains("--workload") && inHelp.contains("--version"));
    EXPECT_EQ(inPage, inHelp);
}

TEST(ManPage, ListsTheExitCodesOfTheContract)
{
    const std::string status = Section(ReadFile(Docs + "vornex-cli.1"), "EXIT STATUS");
    const std::set<std::string> inContract
        = Matches(ReadFile(Docs + "cli-contract.md"), std::regex(R"(\n\| ([0-9]+) \|)"));
    EXPECT_EQ(Matches(status, std::regex(R"(\n\.TP\n\.B ([0-9]+)\n)")), inContract);
    EXPECT_TRUE(inContract.contains("0") && inContract.contains("130"));
}

// The text as read: without roff's fonts, quotes and escaped hyphens, Markdown's code marks and
// line breaks.
std::string PlainText(const std::string& page)
{
    std::string text = std::regex_replace(page, std::regex(R"((^|\n)\.(B|BR|BI|I|IR|RB) )"), "$1");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex("[\"`]"), "");
    return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// "whetstone 50000, fibonacci 40, …, all 1."
std::string DefaultsText()
{
    std::string text;
    for (const TWorkload* workload : Workloads())
        text += std::string(text.empty() ? "" : ", ") + workload->Name + " " + std::to_string(workload->DefaultN);
    return text + ".";
}

// "whetstone 1 or more, fibonacci 1 to 46, …, all only 1, the other kernels 1 or more": every
// workload but the seeded kernels of the widest range, which go together at the end.
std::string RangesText()
{
    const std::string widest = "1 or more";
    std::string text;
    bool others = false;
    for (const TWorkload* workload : Workloads()) {
        const std::string range
            = workload->MinN == workload->MaxN ? "only " + std::to_string(workload->MinN) : NRangeText(*workload);
        if (IsSeeded(*workload) && range == widest)
            others = true;
        else
            text += std::string(text.empty() ? "" : ", ") + workload->Name + " " + range;
    }
    return others ? text + ", the other kernels " + widest : text;
}

std::vector<std::string> WorkloadNames(bool seededOnly)
{
    std::vector<std::string> names;
    for (const TWorkload* workload : Workloads())
        if (!seededOnly || IsSeeded(*workload))
            names.emplace_back(workload->Name);
    return names;
}

std::vector<std::string> AllMatches(const std::string& text, const std::regex& pattern)
{
    std::vector<std::string> found;
    for (std::sregex_iterator match(text.begin(), text.end(), pattern), end; match != end; ++match)
        found.push_back((*match)[1]);
    return found;
}

// A kernel added or an n range changed shows in every page that lists them, or this fails.
TEST(WorkloadDocs, GiveTheDefaultsAndRangesOfTheTable)
{
    const std::vector<std::pair<const char*, bool>> pages{
        {"../README.md", true}, {"vornex-cli.1", true}, {"cli-contract.md", false}};
    for (const auto& [page, withDefaults] : pages) {
        const std::string text = PlainText(ReadFile(Docs + page));
        EXPECT_NE(text.find(RangesText()), std::string::npos) << page << " lacks: " << RangesText();
        EXPECT_TRUE(!withDefaults || text.find(DefaultsText()) != std::string::npos)
            << page << " lacks: " << DefaultsText();
    }
}

// --workload's entry names every workload in the table's order, the default first; README
// describes every seeded kernel.
TEST(WorkloadDocs, NameEveryWorkloadInTheTablesOrder)
{
    const std::string readme = ReadFile(Docs + "../README.md");
    std::smatch row;
    ASSERT_TRUE(std::regex_search(readme, row, std::regex(R"(\n\| `--workload NAME` \|([^\n]*))")));
    EXPECT_EQ(AllMatches(row[1].str(), std::regex("`([a-z]+)`")), WorkloadNames(false));
    EXPECT_NE(row[1].str().find(std::string("`") + DefaultWorkload().Name + "` (default)"), std::string::npos);

    const std::string options = Section(ReadFile(Docs + "vornex-cli.1"), "OPTIONS");
    const size_t entry = options.find("\n.BI \\-\\-workload ");
    ASSERT_NE(entry, std::string::npos);
    const std::string workload = options.substr(entry + 1, options.find("\n.TP\n", entry) - entry);
    std::vector<std::string> inPage;
    for (const std::string& line : AllMatches(workload, std::regex(R"(\n\.BR? ([^\n]*))")))
        for (const std::string& bold : AllMatches(" \"\" " + line, std::regex(R"("[^"]*" ([a-z]+))")))
            inPage.push_back(bold);
    EXPECT_EQ(inPage, WorkloadNames(false));
    EXPECT_NE(PlainText(workload).find(std::string(DefaultWorkload().Name) + " (default)"), std::string::npos);

    const size_t kernels = readme.find("\n### Seeded kernels\n");
    ASSERT_NE(kernels, std::string::npos);
    const std::string table = readme.substr(kernels, readme.find("\n```", kernels) - kernels);
    EXPECT_EQ(AllMatches(table, std::regex(R"(\n\| `([a-z]+)` \|)")), WorkloadNames(true));
}

TEST(ManPage, BothPagesCarryTheVersion)
{
    for (const char* page : {"vornex-cli.1", "vornex.1"})
        EXPECT_NE(ReadFile(Docs + page).find("\"Vornex " + std::string(VornexVersion) + "\""), std::string::npos)
            << page;
}

} // namespace
