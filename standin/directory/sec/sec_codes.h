// Codes of the stand-in SDK's security helpers beyond the shared SDK codes.
#pragma once

#include <cstdint>

// A PAC or logon-information buffer that is not well formed (bounds, counts, headers).
inline constexpr int32_t VEM_SEC_ERR_MALFORMED = -641;
// A block the helpers needed could not be allocated.
inline constexpr int32_t VEM_SEC_ERR_NO_MEMORY = -150;
