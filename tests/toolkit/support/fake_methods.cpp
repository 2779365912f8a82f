// Test support: scriptable methods and key formats.
#include "support/fake_methods.h"

#include <cstring>

namespace toolkit_test {

FakeMethodState g_fake[2];
int g_deriveCalls = 0;

namespace {

// Slot 0, cipher kind: the scripted size and code; notes the key data.
template <int N>
int CipherSize(uint32_t* size, const void* keyData, const void* typeData) {
  g_fake[N].sizeCalls++;
  g_fake[N].lastKeyData = keyData;
  *size = g_fake[N].size;
  return g_fake[N].sizeCode;
}

// Slot 0, digest kind: the scripted size and code.
template <int N>
int DigestSize(uint32_t* size, const void* typeData) {
  g_fake[N].sizeCalls++;
  *size = g_fake[N].size;
  return g_fake[N].sizeCode;
}

// Slot 1, cipher kind: fills the context, honours a cancel; the scripted code.
template <int N>
int CipherInit(void* ctx, const void* keyData, const void* typeData, uint32_t arg,
               const CancelCheck* cancel) {
  g_fake[N].initCalls++;
  g_fake[N].lastKeyData = keyData;
  g_fake[N].lastCtx = ctx;
  if (CancelCheck_Poll(cancel)) return 1;
  if (ctx != nullptr) std::memset(ctx, 0xA0 + N, g_fake[N].size);
  return g_fake[N].initCode;
}

// Slot 1, digest kind: fills the context; the scripted code.
template <int N>
int DigestInit(void* ctx, const void* typeData, const CancelCheck* cancel) {
  g_fake[N].initCalls++;
  g_fake[N].lastCtx = ctx;
  if (ctx != nullptr) std::memset(ctx, 0xA0 + N, g_fake[N].size);
  return g_fake[N].initCode;
}

// Slot 2, cipher kind: passes the input through unchanged; 10 when it does not fit.
template <int N>
int CipherUpdate(void* ctx, uint8_t* out, uint32_t* outLength, uint32_t room, const uint8_t* in,
                 uint32_t inLength, const CancelCheck* cancel) {
  g_fake[N].updateCalls++;
  if (inLength > room) return 10;
  std::memmove(out, in, inLength);  // the PKCS#1 layer transforms in place
  *outLength = inLength;
  return 0;
}

// Slot 2, digest kind: counts the call; 0.
template <int N>
int DigestUpdate(void* ctx, const uint8_t* data, uint32_t length, const CancelCheck* cancel) {
  g_fake[N].updateCalls++;
  return 0;
}

// Slot 3: writes nothing; the scripted code.
template <int N>
int Final(void* ctx, uint8_t* out, uint32_t* outLength, uint32_t room, const CancelCheck* cancel) {
  if (outLength != nullptr) *outLength = 0;
  return g_fake[N].finalCode;
}

// Slot 5: the scripted block length; 0.
template <int N>
int BlockLength(void* ctx, uint32_t* blockLength) {
  *blockLength = g_fake[N].blockLength;
  return 0;
}

// The release callback: counts its runs.
template <int N>
void Release(void* ctx) {
  g_fake[N].releaseCalls++;
}

// Slot 6: installs the release callback when scripted to; 0.
template <int N>
int InstallRelease(MethodContext* context) {
  if (g_fake[N].installRelease) context->release = Release<N>;
  return 0;
}

// StoredFormat slot 0: stores the caller's pointer as the key data.
int StoredSet(KeyObject* key, const void* data) {
  return TypeDataList_Append(&key->base, &StoredFormat, data);
}

// DerivedFormat slot 1: a fixed value, for a key that holds StoredFormat data.
int DerivedDerive(const void** out, KeyObject* key) {
  static const int value = 42;
  const void* stored = nullptr;
  int rc = KeyObj_GetKeyData(key, &stored, &StoredFormat);
  if (rc != 0) return rc;
  g_deriveCalls++;
  *out = &value;
  return 0;
}

}  // namespace

const MethodOps FakeCipherOps[2] = {
    {{.cipher = CipherSize<0>}, {.cipher = CipherInit<0>}, {.cipher = CipherUpdate<0>}, Final<0>,
     {.cipher = nullptr}, BlockLength<0>, InstallRelease<0>},
    {{.cipher = CipherSize<1>}, {.cipher = CipherInit<1>}, {.cipher = CipherUpdate<1>}, Final<1>,
     {.cipher = nullptr}, BlockLength<1>, InstallRelease<1>},
};

const MethodOps FakeDigestOps[2] = {
    {{.digest = DigestSize<0>}, {.digest = DigestInit<0>}, {.digest = DigestUpdate<0>}, Final<0>,
     {.digest = nullptr}, nullptr, nullptr},
    {{.digest = DigestSize<1>}, {.digest = DigestInit<1>}, {.digest = DigestUpdate<1>}, Final<1>,
     {.digest = nullptr}, nullptr, nullptr},
};

const KeyFormat StoredFormat = {StoredSet, KeyFormat_DeriveUnsupported, 901};
const KeyFormat DerivedFormat = {KeyFormat_SetUnsupported, DerivedDerive, 902};

// Resets both scripted methods and the derive count to their defaults.
void ResetFakes() {
  g_fake[0] = FakeMethodState{};
  g_fake[1] = FakeMethodState{};
  g_deriveCalls = 0;
}

// Key-format getter of StoredFormat; 1.
int GetStoredFormat(const KeyFormat** out) {
  *out = &StoredFormat;
  return 1;
}

// A key-format getter that fails; 0.
int GetNoFormat(const KeyFormat** out) { return 0; }

// A type getter that fails; 1.
int GetNoType(const AlgorithmType** out) { return 1; }

}  // namespace toolkit_test
