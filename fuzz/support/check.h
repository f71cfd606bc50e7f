#pragma once
// A broken expectation in a fuzz target is a finding: say which, then abort
// so libFuzzer keeps the input. (Not assert: fuzz builds are optimised.)

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
