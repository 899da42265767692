#pragma once

#include <cstdio>
#include <cstdlib>

// A failed invariant is a finding like a crash: report it and abort, so the fuzzer saves the
// input and the replay test fails.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
