#pragma once

#include "burn/Workload.h"

namespace vornex {

// Pi to n digits by the spigot, checked against the digits of Machin's formula.
extern const TWorkload PiWorkload;

} // namespace vornex
