// Fuzz target of the stand-in directory's PAC helpers: the input as a PAC (its buffer table,
// and the logon information it names) and as a logon-information buffer on its own.
#include <cstdint>
#include <cstdlib>

#include "platform/vemsdk.h"

// Decodes one logon-information buffer and releases what it made.
static void decode(const uint8_t* data, size_t size) {
  KERB_VALIDATION_INFO* info = nullptr;
  if (vem_sec__decode_validation_info(static_cast<uint32_t>(size), data, &info) == 0) {
    free_KERB_VALIDATION_INFO(info);
    std::free(info);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const uint8_t* buffer = nullptr;
  uint32_t length = 0;
  if (data != nullptr &&
      vem_sec_locate_pac_info_buffer(data, static_cast<uint32_t>(size), 1, &buffer, &length) == 0) {
    decode(buffer, length);
  }
  decode(data, size);
  return 0;
}
