// SHA-1 as a digest method of the toolkit: its operations table and its method entry.
#include "toolkit/sha1.h"

const MethodOps Sha1MethodOps = {
    .contextSize = {.digest = Sha1Method_ContextSize},
    .init = {.digest = Sha1Method_Init},
    .update = {.digest = Sha1Method_Update},
    .finish = Sha1Method_Final,
    .own = {.digest = Sha1Method_DigestLength},
    .blockLength = nullptr,
    .installRelease = nullptr,
};

const MethodEntry Sha1MethodEntry = {&Sha1Type, METHOD_DIR_DECRYPT, nullptr, &Sha1MethodOps};

void Sha1_Init(Sha1Context* context) {
  context->h[0] = 0x67452301u;
  context->h[1] = 0xEFCDAB89u;
  context->h[2] = 0x98BADCFEu;
  context->h[3] = 0x10325476u;
  context->h[4] = 0xC3D2E1F0u;
  context->countHigh = 0;
  context->countLow = 0;
}

void Sha1_Update(Sha1Context* context, const uint8_t* data, uint32_t length) {
  Md_Update(context, data, length, Sha1_Compress);
}

void Sha1_Final(Sha1Context* context, uint8_t* out) { Md_Final(context, out, Sha1_Compress); }

void Sha1Method_InitContext(void* ctx) { Sha1_Init(static_cast<Sha1Context*>(ctx)); }

// Slot 0: the context is a Sha1Context; writes 92, returns 0.
int Sha1Method_ContextSize(uint32_t* size, const void* typeData) {
  *size = sizeof(Sha1Context);
  return 0;
}

// Slot 1: starts a new message; 0.
int Sha1Method_Init(void* ctx, const void* typeData, const CancelCheck* cancel) {
  Sha1Method_InitContext(ctx);
  return 0;
}

// Slot 2: feeds data; 0.
int Sha1Method_Update(void* ctx, const uint8_t* data, uint32_t length, const CancelCheck* cancel) {
  Sha1_Update(static_cast<Sha1Context*>(ctx), data, length);
  return 0;
}

// Slot 3: the digest into out; 10 (nothing written, context unchanged) when room is below 20.
int Sha1Method_Final(void* ctx, uint8_t* out, uint32_t* outLength, uint32_t room,
                     const CancelCheck* cancel) {
  if (room < SHA1_DIGEST_LENGTH) return static_cast<int>(MC_OUTPUT_TOO_SMALL);
  *outLength = SHA1_DIGEST_LENGTH;
  Sha1_Final(static_cast<Sha1Context*>(ctx), out);
  return 0;
}

// Slot 4: writes the digest length 20; 0.
int Sha1Method_DigestLength(void* ctx, uint32_t* length) {
  *length = SHA1_DIGEST_LENGTH;
  return 0;
}
