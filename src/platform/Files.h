#pragma once

#include <string>

#include "platform/SupportedOs.h"

namespace vornex {

// Writes contents under fileName, replacing an existing file only once everything has
// reached the disk, so a failed write never costs the old file. Raises EFCreateError
// "Cannot create file "<full path>". <system message>" or EWriteError "Stream write error".
void WriteFileReplacing(const std::string& fileName, const std::string& contents);

} // namespace vornex
