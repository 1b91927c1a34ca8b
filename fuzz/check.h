// The fuzz targets' own assertion: a failed check names its line, so that a
// crash input's report says which promise broke. It stays on in every build.
#pragma once

#include <cstdio>
#include <cstdlib>

#define Check(Condition)                                                               \
  do {                                                                                 \
    if (!(Condition)) {                                                                \
      fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #Condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)
