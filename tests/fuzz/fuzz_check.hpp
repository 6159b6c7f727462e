#pragma once
// A failed property ends the run with a message; libFuzzer then saves the
// input that caused it.

#include <cstdio>
#include <cstdlib>

#define QORN_FUZZ_CHECK(cond)                                                   \
  do {                                                                          \
    if (!(cond)) {                                                              \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                             \
    }                                                                           \
  } while (0)
