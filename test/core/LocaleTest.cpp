/*
 * Reads the numeric separators once per table row with LC_ALL set to that row's locale. The
 * fixture sets the variable before the body calls SystemFormatSettings and puts it back
 * afterwards, so no row leaves its locale to the next.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "platform/Locale.h"

using namespace vornex;

namespace {

struct TLocaleCase {
    const char* Name;
    const char* LcAll;
    const char* Decimal;
    const char* Thousands;
};

class Locales : public ::testing::TestWithParam<TLocaleCase> {
protected:
    void SetUp() override
    {
        // The value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("LC_ALL"))
            saved = old;
        ::setenv("LC_ALL", GetParam().LcAll, 1);
    }
    void TearDown() override
    {
        if (saved.empty())
            ::unsetenv("LC_ALL");
        else
            ::setenv("LC_ALL", saved.c_str(), 1);
    }
    std::string saved;
};

// scripts/setup-debian.sh generates de_DE.UTF-8 for this test.
TEST_P(Locales, GiveTheSeparatorsOfTheNumericLocale)
{
    const TFormatSettings settings = SystemFormatSettings();
    EXPECT_EQ(settings.DecimalSeparator, GetParam().Decimal);
    EXPECT_EQ(settings.ThousandSeparator, GetParam().Thousands);
}

// A locale that is not installed is expected to give the same point and comma as C.
INSTANTIATE_TEST_SUITE_P(Table, Locales,
                         ::testing::Values(TLocaleCase{"German", "de_DE.UTF-8", ",", "."},
                                           TLocaleCase{"C", "C", ".", ","}, TLocaleCase{"CUtf8", "C.UTF-8", ".", ","},
                                           TLocaleCase{"Posix", "POSIX", ".", ","},
                                           TLocaleCase{"NotInstalled", "xx_YY.UTF-8", ".", ","}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
