// The handshake version that the client speaks and the answer buffer's size for a version.
#include "provider/handshake.h"

// Returns the handshake version passed to the provider.
uint32_t Handshake_Version() { return HandshakeVersion2; }

// Returns 8192 for version 0x20000 and 14336 for any other.
uint32_t Handshake_ResponseSize(uint32_t version) {
  return version == HandshakeVersion2 ? HandshakeResponseSizeV2 : HandshakeResponseSizeOther;
}
