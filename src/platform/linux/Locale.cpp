#include "platform/Locale.h"

#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string_view>

namespace vornex {

namespace {

// The locale name that governs numbers, by the usual order of precedence.
std::string_view NumericLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "C";
}

bool IsCLocale(std::string_view name)
{
    return name == "C" || name == "POSIX" || name.starts_with("C.");
}

} // namespace

TFormatSettings SystemFormatSettings()
{
    if (IsCLocale(NumericLocaleName()))
        return {};
    // A locale object of its own leaves the process's global locale, which printf and the
    // stream library read, as it is.
    const locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr))
        return {};
    TFormatSettings settings{::nl_langinfo_l(RADIXCHAR, user), ::nl_langinfo_l(THOUSEP, user)};
    ::freelocale(user);
    return settings;
}

} // namespace vornex
