#pragma once
// A property a fuzz target checks on every input. A broken one prints what
// broke and aborts, so libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

inline void require(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}
