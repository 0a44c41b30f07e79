/*
 * Takes one option at a time off the argument list: splits it, finds its row in the option table,
 * settles its value and lets the row's Apply store it. FNext moves past each argument as it is
 * taken, so callers must test AtEnd before calling Next.
 */
#include "cli/OptionReader.h"

#include <optional>

#include "common/Conversion.h"

namespace vornex {

namespace {

struct TArgument {
    std::string Name;
    std::optional<std::string> Value;
};

// "--name=value" carries its value; "--name value" takes the next argument.
TArgument Split(const std::string& arg)
{
    // Only the first '=' splits: "--log=a=b" gives the value "a=b", and "--log=" gives an empty
    // value, which is not the same as none.
    const size_t equals = arg.find('=');
    if (equals == std::string::npos)
        return {arg, std::nullopt};
    return {arg.substr(0, equals), arg.substr(equals + 1)};
}

} // namespace

const TOptionSpec& TOptionReader::Next()
{
    const TArgument arg = Split(FArgs[FNext++]);
    const TOptionSpec* option = OptionNamed(arg.Name);
    if (!option) {
        if (arg.Name.starts_with("-") && arg.Name != "-")
            throw EUsage("unrecognized option '" + arg.Name + "'");
        throw EUsage("unexpected argument '" + arg.Name + "'");
    }
    if (!option->Value && arg.Value)
        throw EUsage("option '" + arg.Name + "' doesn't allow an argument");
    const std::string value = option->Value ? ValueOf(arg.Name, arg.Value) : std::string();
    if (const char* needed = NameNeeded(*option); needed && Trim(value).empty())
        throw EUsage("option '" + arg.Name + "' requires " + needed);
    option->Apply(FOptions, value);
    return *option;
}

std::string TOptionReader::ValueOf(const std::string& name, const std::optional<std::string>& given)
{
    if (given)
        return *given;
    if (AtEnd())
        throw EUsage("option '" + name + "' requires an argument");
    // The next argument is taken whatever it looks like, so "--log --json" logs to a file named
    // "--json".
    return FArgs[FNext++];
}

} // namespace vornex
