// The toolkit's code layering: method codes to API codes, and the caller's cancel poll.
#include "toolkit/toolkit_internal.h"

// Codes without a case, such as 2, 8 or 14, become TK_ERR_INVALID. So does 0, which is why
// MapMethodResult filters out success before calling this.
int MapMethodError(uint32_t methodCode) {
  switch (methodCode) {
    case 1: return TK_ERR_CANCELLED;
    case 3: return TK_ERR_METHOD_3;
    case 4: return TK_ERR_METHOD_4;
    case 5: return TK_ERR_BAD_DATA;
    case 6: return TK_ERR_BAD_LENGTH;
    case 7: return TK_ERR_MODULUS_TOO_LONG;
    case 9: return TK_ERR_UNSUPPORTED;
    case 10: return TK_ERR_ROOM;
    case 11: return TK_ERR_METHOD_11;
    case 12: return TK_ERR_METHOD_12;
    case 13: return TK_ERR_METHOD_13;
    case 15: return TK_ERR_METHOD_15;
    case 128: return TK_ERR_NO_MEMORY;
    default: return TK_ERR_INVALID;
  }
}

int MapMethodResult(int methodCode) {
  // A negative method code wraps to a large unsigned value and so ends as TK_ERR_INVALID.
  return methodCode == 0 ? TK_OK : MapMethodError(static_cast<uint32_t>(methodCode));
}

int CancelCheck_Poll(const CancelCheck* cancel) {
  // A missing cancel record or poll function counts as not cancelled.
  if (cancel == nullptr || cancel->poll == nullptr) return 0;
  return cancel->poll(cancel->handle) != 0 ? 1 : 0;
}
