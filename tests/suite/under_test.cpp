// SPDX-License-Identifier: MIT
#include "under_test.hpp"

namespace under_test {

const char *const program = HEADPROBE_PROGRAM;
// Where this build does not optimise, a copy of the program as a release
// builds it, for the faults an unoptimised build hides.
#ifdef HEADPROBE_AS_RELEASED
const char *const released = HEADPROBE_AS_RELEASED;
#else
const char *const released = HEADPROBE_PROGRAM;
#endif
#ifdef HEADPROBE_TESTS_FREESTANDING
const bool freestanding = true;
#else
const bool freestanding = false;
#endif

} // namespace under_test
