// RSA: the raw public-key method. Each k-byte block m becomes m^e mod n, written as k bytes;
// whole blocks are transformed straight from the caller's input, and only the bytes of an
// unfinished block wait in the context.
#include "toolkit/mont.h"
#include "toolkit/rsa.h"

const MethodOps RsaPublicMethodOps = {
    {.cipher = RsaMethod_ContextSize}, {.cipher = RsaMethod_Init},
    {.cipher = RsaMethod_Update},      RsaMethod_Final,
    {.cipher = RsaMethod_OutputLength}, RsaMethod_BlockLength,
    RsaMethod_InstallRelease,
};

const MethodEntry RsaPublicMethodEntry = {&RsaPublicRawType, METHOD_DIR_DECRYPT,
                                          &RsaPublicFormat, &RsaPublicMethodOps};

int RsaMethod_ContextSize(uint32_t* size, const void* keyData, const void* typeData) {
  const auto* parts = static_cast<const RsaPublicKeyParts*>(keyData);
  if (BitLengthOfBytes(parts->modulus.data, parts->modulus.length) >
      (uint32_t)RSA_MAX_MODULUS_BITS) {
    return (int)MC_MODULUS_TOO_LONG;
  }
  *size = sizeof(RsaMethodContext);
  return (int)MC_OK;
}

int RsaMethod_Init(void* context, const void* keyData, const void* typeData,
                   uint32_t methodArgument, const CancelCheck* cancel) {
  auto* c = static_cast<RsaMethodContext*>(context);
  const auto* parts = static_cast<const RsaPublicKeyParts*>(keyData);
  Bn_Init(&c->modulus);
  Bn_Init(&c->exponent);
  c->block = nullptr;
  c->buffered = 0;
  c->k = 0;
  int rc = Bn_FromBytes(parts->modulus.data, parts->modulus.length, &c->modulus);
  if (rc == BN_OK) {
    rc = Bn_FromBytes(parts->publicExponent.data, parts->publicExponent.length, &c->exponent);
  }
  if (rc != BN_OK) return (int)MapBignumError((uint32_t)rc);
  c->k = ((uint32_t)Bn_BitLength(&c->modulus) + 7u) / 8u;
  c->block = static_cast<uint8_t*>(Mem_Alloc(c->k));
  if (c->block == nullptr) return (int)MC_NO_MEMORY;
  c->buffered = 0;
  return (int)MC_OK;
}

int RsaMethod_TransformBlock(RsaMethodContext* context, uint8_t* out, uint32_t* outLength,
                             uint32_t room, const uint8_t* in, const CancelCheck* cancel) {
  uint32_t k = context->k;
  *outLength = k;
  if (room < k) return (int)MC_OUTPUT_TOO_SMALL;
  BigNum x, y;
  Bn_Init(&x);
  Bn_Init(&y);
  int rc = Bn_FromBytes(in, k, &x);
  if (rc == BN_OK) rc = Bn_ModExp(&x, &context->exponent, &context->modulus, &y, cancel);
  if (rc == BN_OK) {
    uint32_t n = ((uint32_t)Bn_BitLength(&context->modulus) + 7u) / 8u;
    rc = Bn_ToBytesFixed(&y, n, room, outLength, out);
  }
  Bn_Free(&x);
  Bn_Free(&y);
  return rc == BN_OK ? (int)MC_OK : (int)MapBignumError((uint32_t)rc);
}

int RsaMethod_Update(void* context, uint8_t* out, uint32_t* outLength, uint32_t room,
                     const uint8_t* in, uint32_t inLength, const CancelCheck* cancel) {
  auto* c = static_cast<RsaMethodContext*>(context);
  uint32_t k = c->k;
  *outLength = 0;
  // Compared as inLength < k - buffered, which cannot wrap (buffered < k).
  if (inLength < k - c->buffered) {
    Mem_Copy(c->block + c->buffered, in, inLength);
    c->buffered += inLength;
    return (int)MC_OK;
  }
  uint32_t written = 0;
  if (c->buffered > 0) {
    uint32_t take = k - c->buffered;
    Mem_Copy(c->block + c->buffered, in, take);
    int rc = RsaMethod_TransformBlock(c, out, &written, room, c->block, cancel);
    if (rc != (int)MC_OK) {
      // The completed block is not kept: the count of waiting bytes is as it was.
      return rc;
    }
    c->buffered = 0;  // written: a failure further on must not offer these bytes again
    out += k;
    room -= k;
    *outLength += k;
    in += take;
    inLength -= take;
  }
  while (inLength >= k) {
    int rc = RsaMethod_TransformBlock(c, out, &written, room, in, cancel);
    if (rc != (int)MC_OK) return rc;
    out += k;
    room -= k;
    *outLength += k;
    in += k;
    inLength -= k;
  }
  Mem_Copy(c->block, in, inLength);
  c->buffered = inLength;
  return (int)MC_OK;
}

int RsaMethod_CheckEmpty(RsaMethodContext* context) {
  return context->buffered != 0 ? (int)MC_PARTIAL_BLOCK : (int)MC_OK;
}

int RsaMethod_Final(void* context, uint8_t* out, uint32_t* outLength, uint32_t room,
                    const CancelCheck* cancel) {
  auto* c = static_cast<RsaMethodContext*>(context);
  *outLength = 0;
  int rc = RsaMethod_CheckEmpty(c);
  if (rc != (int)MC_OK) return rc;
  c->buffered = 0;
  return (int)MC_OK;
}

int RsaMethod_OutputLength(void* context, uint32_t* out, uint32_t inLength) {
  const auto* c = static_cast<const RsaMethodContext*>(context);
  uint32_t rest = c->k == 0 ? 0 : inLength % c->k;
  *out = rest == 0 ? inLength : inLength + (c->k - rest);
  return (int)MC_OK;
}

int RsaMethod_BlockLength(void* context, uint32_t* blockLength) {
  *blockLength = static_cast<const RsaMethodContext*>(context)->k;
  return (int)MC_OK;
}

int RsaMethod_InstallRelease(MethodContext* context) {
  context->release = RsaMethod_ReleaseContext;
  return (int)MC_OK;
}

void RsaMethod_ReleaseContext(void* context) {
  auto* c = static_cast<RsaMethodContext*>(context);
  Bn_Free(&c->modulus);
  Bn_Free(&c->exponent);
  if (c->block != nullptr) {
    Mem_Clear(c->block, c->k);
    Mem_Free(c->block);
    c->block = nullptr;
  }
  c->buffered = 0;
}
