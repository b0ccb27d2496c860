// SPDX-License-Identifier: MIT
// The build of headprobe a suite program runs probe_test.cpp's cases on. Each
// suite program defines these in under_test.cpp, compiled for it alone, so
// that the cases themselves are compiled once for every build.
#pragma once

namespace under_test {

extern const char *const program;  // its path
extern const char *const released; // the program as a release builds it
extern const bool freestanding;    // the freestanding build, or one on the C library

} // namespace under_test
