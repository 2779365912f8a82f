// The report of a failed internal assertion.
#include "lsm/lsm_assert.h"

#include <cstdio>
#include <cstdlib>

void vem_lsm__assert_failed(const char* component, const char* expression, const char* file,
                            int line, const char* function) {
  std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", component, file, line,
               function, expression);
  std::fflush(stderr);
  std::abort();
}
