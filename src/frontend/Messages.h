#pragma once

namespace vornex {

// Handles every pending window event of the calling (user-interface) thread.
void ProcessMessages();

} // namespace vornex
