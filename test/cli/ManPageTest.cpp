#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

#include "TestFiles.h"
#include "cli/CliOptions.h"
#include "common/Version.h"

using namespace vornex;

// The manual page says what --help and the output contract say: the same options, the same
// exit codes, the same version.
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

TEST(ManPage, BothPagesCarryTheVersion)
{
    for (const char* page : {"vornex-cli.1", "vornex.1"})
        EXPECT_NE(ReadFile(Docs + page).find("\"Vornex " + std::string(VornexVersion) + "\""), std::string::npos)
            << page;
}

} // namespace
