// Masking of a provider call's designated argument with the session's call counter.
#include "provider/ksr_stub_table.h"

uint32_t Session_MaskArgument(ProviderSession* session, void* bytes, uint32_t width) {
  if (session == nullptr || bytes == nullptr || width == 0) return 0;
  const uint32_t counter = session->callCounter + 1u;
  session->callCounter = counter;
  const uint8_t mask[4] = {static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8),
                           static_cast<uint8_t>(counter >> 16),
                           static_cast<uint8_t>(counter >> 24)};
  uint8_t* argument = static_cast<uint8_t*>(bytes);
  for (uint32_t i = 0; i < width; ++i) argument[i] ^= mask[i % 4];
  return width;
}
