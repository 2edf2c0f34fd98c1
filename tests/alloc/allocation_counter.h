// Counting heap allocations on the library's side only, for test programs of their own (the
// global allocation functions are replaced in allocation_counter.cpp). The simulated PIN pad
// runs inside the serial and clock operations the library calls; while they run, counting is
// off.
#pragma once

#include <functional>

namespace tk_alloc {

// The allocations (operator new and, outside AddressSanitizer, the C allocation functions)
// that `call` makes on the library's side. The in-process line and clock in force are wrapped
// for the call.
long LibrarySideAllocations(const std::function<void()>& call);

// Counts every allocation of `call`, the simulator's too (a check of the counting itself).
long AllAllocations(const std::function<void()>& call);

}  // namespace tk_alloc
