// What both conversion fuzzers share: the rounding modes a caller may have in force, and the
// exact-message check for a refused text.
#pragma once

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/// Every rounding mode a caller can have in force when it calls a conversion.
constexpr int EntryModes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

/// Stops the run with a finding: libFuzzer saves the input that led here.
[[noreturn]] inline void Finding(const char* What, const std::string& Detail)
{
    std::fprintf(stderr, "FINDING: %s: %s\n", What, Detail.c_str());
    std::abort();
}

/// The message the window shows is a C string, so it is compared as one: a NUL inside the typed
/// text ends both the same way.
inline bool SameMessage(const char* Got, const std::string& Expected)
{
    return std::strcmp(Got, Expected.c_str()) == 0;
}
