// The toolkit's marker bytes: constant zero bytes whose addresses serve as identities.
#include "toolkit/toolkit_internal.h"

// Never written; only the addresses of the elements are used.
const uint8_t MarkerBytes[7] = {0, 0, 0, 0, 0, 0, 0};
