// Internal invariants of the GSSAPI mechanism: a broken one stops the process with a line that
// names gsslsm_ctx, the source file, the line, the routine and the condition as written.
// Active in every build type.
#pragma once

#include "lsm/lsm_assert.h"

// Checks an invariant whose text in the stop line is given as written in the invariant's own
// notation (where the C form needs other parentheses).
#define GSS_ASSERT_TEXT(condition, text)                                                 \
  ((condition) ? static_cast<void>(0)                                                    \
               : vem_lsm__assert_failed("gsslsm_ctx", (text), __FILE__, __LINE__, __func__))

// Checks an invariant; the stop line shows the condition as written in the code.
#define GSS_ASSERT(condition) GSS_ASSERT_TEXT(condition, #condition)
