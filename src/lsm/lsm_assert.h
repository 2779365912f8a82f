// Assertions on internal invariants: a failed one names the component, the source file, the
// line and the routine, and stops the process.
#pragma once

// Reports a failed assertion of a component on standard error ("<component>: <file>:<line>:
// <function>: Assertion `<expression>' failed.") and aborts; never returns.
[[noreturn]] void vem_lsm__assert_failed(const char* component, const char* expression,
                                         const char* file, int line, const char* function);

// Checks an invariant of the named component (for example "lsm_authz"); stops the process when
// it does not hold. Active in every build type.
#define LSM_ASSERT(component, expression)                                                  \
  ((expression) ? static_cast<void>(0)                                                     \
                : vem_lsm__assert_failed((component), #expression, __FILE__, __LINE__,     \
                                         __func__))
