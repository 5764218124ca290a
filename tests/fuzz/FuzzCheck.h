#pragma once

// What the fuzz targets share.

#include <cstdio>
#include <cstdlib>

// A property that does not hold: says which, then ends as a crash.
#define REQUIRE(condition)                                                                                             \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
