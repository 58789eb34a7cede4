#pragma once
// The property checks of the fuzz targets: a violated one prints what was expected and aborts,
// which libFuzzer reports as a crash and keeps the input for. Independent of NDEBUG.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                                                     \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition);                  \
            std::fprintf(stderr, "  " __VA_ARGS__);                                                                    \
            std::fprintf(stderr, "\n");                                                                                \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
