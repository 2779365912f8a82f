// Two small provider-client checks that no module calls.
#include "provider/ksr_stub_table.h"

int32_t KSR_CheckNoFlags(int32_t flags) { return flags != 0 ? KSR_ERR_BAD_ARGUMENTS : 0; }

int32_t KSR_Fail() { return KSR_ERR_FAILURE; }
