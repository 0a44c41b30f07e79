/*
 * Stands in for chart drawing in a build without it: ChartsSupported answers no, and
 * ChartFileBytes always throws.
 */
#include "cli/ChartOutput.h"

#include "common/Exceptions.h"

namespace vornex {

bool ChartsSupported()
{
    return false;
}

std::string ChartFileBytes(const std::string&, const TRunRecord&, const TFormatSettings&, TImageFormat)
{
    throw Exception("this vornex-cli was built without chart support");
}

} // namespace vornex
