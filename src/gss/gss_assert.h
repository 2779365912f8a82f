// Internal invariants of the GSSAPI mechanism: a broken one stops the process with a line that
// names gsslsm_ctx, the source file, the line, the routine and the condition as written.
// Active in every build type.
#pragma once

#include "lsm/lsm_assert.h"

#define GSS_ASSERT(condition)                                                            \
  ((condition) ? static_cast<void>(0)                                                    \
               : vem_lsm__assert_failed("gsslsm_ctx", #condition, __FILE__, __LINE__,   \
                                        __func__))
