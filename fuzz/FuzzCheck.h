#pragma once

// A property every input must keep. A broken one is printed and ends the process, which libFuzzer
// reports as a finding and keeps the input of.

#include <cstdio>
#include <cstdlib>

inline void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}
