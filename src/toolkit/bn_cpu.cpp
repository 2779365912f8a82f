// Big numbers: which form of the word kernels this processor runs.
#include "toolkit/bn_words.h"
#include "toolkit/toolkit_test_hooks.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// True when CPUID leaf 7 reports BMI2 (EBX bit 8) and ADX (EBX bit 19).
bool DetectAdx() {
#if defined(__x86_64__)
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & (1u << 8)) != 0 && (b & (1u << 19)) != 0;
#else
  return false;
#endif
}

// True when the faster kernels may run: the processor has them and no test asks for the
// portable ones.
bool UseAdx() {
  if (ToolkitTest_PortableWords != nullptr && ToolkitTest_PortableWords()) return false;
  return DetectAdx();
}

}  // namespace

// Set once when the toolkit is loaded; before that the portable kernels run.
const bool BnWords_HaveAdx = UseAdx();
