#pragma once

#include "burn/Workload.h"

namespace vornex {

// The doubly recursive Fibonacci(n), checked against the value computed by iteration.
extern const TWorkload FibonacciWorkload;

} // namespace vornex
