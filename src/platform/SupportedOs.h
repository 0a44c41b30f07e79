#pragma once

// Each service of this layer has one implementation per operating system, under a folder
// of its own; Linux (src/platform/linux) is the only one so far.
#if !defined(__linux__)
#error "Vornex's platform layer has no implementation for this operating system: add one beside src/platform/linux."
#endif
