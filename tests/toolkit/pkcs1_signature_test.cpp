// The SHA-1-with-RSA signature instance and the AlgorithmIdentifier type of SHA-1, with a
// pass-through stand-in for the raw RSA methods, so that the blocks written and read are
// plain to see.
#include <gtest/gtest.h>

#include <vector>

#include "support/failing_alloc.h"
#include "support/fake_methods.h"
#include "support/pkcs1_blocks.h"
#include "toolkit/pkcs1.h"
#include "toolkit/sha1.h"

namespace {

using namespace toolkit_test;

// Verification runs through this entry, so tests shape it through g_fake[0]; signing runs through
// the entry below and g_fake[1].
const MethodEntry kPublicDecrypt = {&RsaPublicRawType, METHOD_DIR_DECRYPT, nullptr,
                                    &FakeCipherOps[0]};
const MethodEntry kPrivateEncrypt = {&RsaPrivateRawType, METHOD_DIR_ENCRYPT, nullptr,
                                     &FakeCipherOps[1]};
const MethodList kList[] = {&kPublicDecrypt, &kPrivateEncrypt, &Sha1MethodEntry, nullptr};

const Bytes kSha1AlgId = Sha1AlgorithmIdentifier();

// 00 01 FF... 00 DigestInfo of the message, k bytes.
Bytes SignedBlock(const Bytes& message, size_t k) {
  // The DigestInfo takes 35 bytes: a 2-byte header, 11 of AlgorithmIdentifier and 22 of OCTET
  // STRING. With k = 64 that leaves 64 - 3 - 35 = 26 bytes of FF.
  return PaddedBlock(Sha1DigestInfo(Sha1Of(message)), k);
}

// A SHA-1-with-RSA object; initialised for verification or for signing with the stand-ins.
struct SignatureObject {
  AlgorithmObject* object = nullptr;
  SignatureObject() {
    // The fakes are global state shared by all objects, so the reset comes before the block
    // lengths are set. A test that needs another length must set it after constructing this
    // struct.
    ResetFakes();
    g_fake[0].blockLength = 64;
    g_fake[1].blockLength = 64;
    EXPECT_EQ(AlgObj_Create(&object), 0);
    EXPECT_EQ(AlgObj_SetType(object, AlgType_Sha1WithRsa, nullptr), 0);
  }
  ~SignatureObject() { AlgObj_Destroy(&object); }
  // The signature instance.
  AlgorithmInstance* Instance() { return object->instance; }
  // Verify init, update over message and final over signature; the first failing code or 0.
  int Verify(const Bytes& message, const Bytes& signature) {
    // Each call binds afresh, so one object can verify repeatedly. A failing step skips the later
    // ones, and its code is what the caller sees.
    int rc = Verify_Init(object, nullptr, kList, nullptr);
    if (rc == 0) rc = Verify_Update(object, message.data(), uint32_t(message.size()), nullptr);
    if (rc == 0)
      rc = Verify_Final(object, signature.data(), uint32_t(signature.size()), nullptr, nullptr);
    return rc;
  }
};

TEST(Sha1WithRsa, SignWritesTheTypeOneBlockAndVerifyAcceptsIt) {
  SignatureObject sig;
  const Bytes message = {'s', 'i', 'g', 'n', 'e', 'd'};
  ASSERT_EQ(SignatureInstance_SignInit(sig.Instance(), nullptr, kList, nullptr), 0);
  ASSERT_EQ(SignatureInstance_Update(sig.Instance(), message.data(), 6, nullptr), 0);
  Bytes out(64);
  uint32_t len = 0;
  ASSERT_EQ(SignatureInstance_SignFinal(sig.Instance(), out.data(), &len, 64, nullptr, nullptr), 0);
  ASSERT_EQ(len, 64u);
  EXPECT_EQ(out, SignedBlock(message, 64));
  EXPECT_EQ(sig.Verify(message, out), 0);
  // The object can verify again: the digest and the block start afresh.
  EXPECT_EQ(sig.Verify(message, out), 0);
}

TEST(Sha1WithRsa, VerifyTable) {
  const Bytes message = {'m', 's', 'g'};
  const Bytes digest = Sha1Of(message);
  const Bytes good = SignedBlock(message, 64);
  Bytes changed = message;
  changed[0] ^= 1;
  Bytes otherOid = kSha1AlgId;
  // Index 8 is the last OID byte, after 30 09 06 05 2B 0E 03 02. Turning 1A into 1B keeps every
  // length valid, so the element stays well-formed but names another algorithm.
  otherOid[8] = 0x1B;
  struct Case {
    const char* what;
    Bytes data;
    Bytes signature;
    int expected;
  };
  // Three kinds of refusal are kept apart: 540 for a block that does not match the expected
  // DigestInfo, 524 for parameters that are not a NULL, 525 for 65 signature bytes against a
  // 64-byte block. The long-form row holds the same 33 content bytes (0x21) behind a non-minimal
  // length, and still must not verify.
  const Case cases[] = {
      {"good", message, good, 0},
      {"changed message", changed, good, 540},
      {"other digest OID", message, PaddedBlock(Tlv(0x30, Cat({otherOid, Tlv(0x04, digest)})), 64), 540},
      {"parameters other than NULL", message,
       PaddedBlock(Tlv(0x30, Cat({Tlv(0x30, Cat({Tlv(0x06, {0x2B, 0x0E, 0x03, 0x02, 0x1A}), {0x05, 0x01, 0x00}})),
                                  Tlv(0x04, digest)})), 64), 524},
      {"junk after the DigestInfo", message, PaddedBlock(Cat({Sha1DigestInfo(digest), {0x00}}), 64), 540},
      {"long-form length", message,
       PaddedBlock(Cat({{0x30, 0x81, 0x21}, kSha1AlgId, Tlv(0x04, digest)}), 64), 540},
      {"signature one byte too long", message, Cat({good, {0x00}}), 525},
  };
  for (const Case& c : cases) {
    // A new object for each row also resets the fakes, so a refusal in one row cannot influence
    // the next.
    SignatureObject sig;
    EXPECT_EQ(sig.Verify(c.data, c.signature), c.expected) << c.what;
  }
}

TEST(Sha1WithRsa, DecryptedDataLongerThan64Gives524) {
  // A 128-byte block with 80 bytes of data: longer than the 64-byte result buffer.
  SignatureObject sig;
  // Overrides the 64 set by the constructor; it has to happen before Verify, which binds the
  // method.
  g_fake[0].blockLength = 128;
  Bytes block = {0x00, 0x01};
  // The 3 covers the leading 00 01 and the 00 separator, giving 45 bytes of FF: 2 + 45 + 1 + 80 =
  // 128.
  block.insert(block.end(), 128 - 3 - 80, 0xFF);
  block.push_back(0x00);
  block.insert(block.end(), 80, 0x30);
  EXPECT_EQ(sig.Verify({}, block), TK_ERR_BAD_DATA);
}

TEST(Sha1WithRsa, FailedReinitialisationLeavesTheObjectUninitialised) {
  SignatureObject sig;
  // Starts from a working binding, so the checks below show that a failed second init also takes
  // away the first one.
  ASSERT_EQ(Verify_Init(sig.object, nullptr, kList, nullptr), 0);
  // A block too short for PKCS#1: the digest and the raw method bind, the block is refused.
  g_fake[0].blockLength = 11;
  // PKCS#1 type 1 padding needs 11 bytes by itself, 3 of framing and at least 8 of FF, so an
  // 11-byte block has no room for data.
  EXPECT_EQ(Verify_Init(sig.object, nullptr, kList, nullptr), TK_ERR_UNSUPPORTED);
  uint8_t byte = 0;
  EXPECT_EQ(Verify_Update(sig.object, &byte, 1, nullptr), TK_ERR_NOT_INITIALISED);
  EXPECT_EQ(Verify_Final(sig.object, &byte, 1, nullptr, nullptr), TK_ERR_NOT_INITIALISED);
}

TEST(Sha1WithRsa, VerifyMethodListHasNoSigningMethod) {
  SignatureObject sig;
  EXPECT_EQ(SignatureInstance_SignInit(sig.Instance(), nullptr, VerifyMethodList, nullptr),
            TK_ERR_NO_METHOD);
  // Digest_Update does not fit a signature object.
  uint8_t byte = 0;
  // The object is uninitialised as well, yet the class mismatch is what gets reported; the
  // matching Verify_Update below reaches the initialisation check.
  EXPECT_EQ(Digest_Update(sig.object, &byte, 1, nullptr), TK_ERR_WRONG_CLASS);
  EXPECT_EQ(Verify_Update(sig.object, &byte, 1, nullptr), TK_ERR_NOT_INITIALISED);
}

TEST(AlgIdCodec, DecodeTable) {
  struct Case {
    const char* what;
    Bytes element;
    int expected;
  };
  // 541 means a well-formed identifier with another OID, 524 a wrong structure or wrong
  // parameters. The longer OID begins with all of id-sha1, so a comparison that ignored the length
  // would accept it. Absent parameters are refused here, although the RSA SubjectPublicKeyInfo
  // decoder accepts them.
  const Case cases[] = {
      {"id-sha1 with NULL", kSha1AlgId, 0},
      {"other OID", {0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1B, 0x05, 0x00}, 541},
      {"longer OID", {0x30, 0x0A, 0x06, 0x06, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x01, 0x05, 0x00}, 541},
      {"no parameters", {0x30, 0x07, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A}, 524},
      {"NULL with content", {0x30, 0x0A, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x01, 0x00}, 524},
      {"parameters not NULL", {0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x04, 0x00}, 524},
      {"not a SEQUENCE", {0x31, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00}, 524},
  };
  for (const Case& c : cases) {
    AlgorithmObject scratch{};
    // The object lives on the stack, so it is paired with AlgObjBase_Release instead of
    // AlgObj_Create and AlgObj_Destroy.
    AlgObjBase_Init(&scratch);
    const Item element{c.element.data(), uint32_t(c.element.size())};
    EXPECT_EQ(AlgIdCodec_Decode(&Sha1AlgIdCodec.base, &scratch, &element), c.expected) << c.what;
    const void* data = nullptr;
    // A successful decode records the SHA-1 type on the object; a refused one must leave no such
    // entry, and the lookup then gives 535.
    EXPECT_EQ(TypeDataList_Find(&scratch.base, &data, &Sha1Type), c.expected == 0 ? 0 : 535)
        << c.what;
    AlgObjBase_Release(&scratch);
  }
}

TEST(AlgIdCodec, EncodeWritesTheDerIdentifierOwnedByTheObject) {
  AlgorithmObject scratch{};
  AlgObjBase_Init(&scratch);
  const void* out = nullptr;
  Item params{};
  // The order of these steps matters: with no type on the object the encoder reports a missing
  // instance, with just a foreign type a wrong algorithm, and once SHA-1 is set it succeeds.
  EXPECT_EQ(NullParams_Encode(&Sha1AlgIdCodec, &params, &scratch), TK_ERR_NO_INSTANCE);
  ASSERT_EQ(TypeDataList_Append(&scratch.base, &RsaPublicRawType, nullptr), 0);
  EXPECT_EQ(NullParams_Encode(&Sha1AlgIdCodec, &params, &scratch), TK_ERR_WRONG_ALGORITHM);
  ASSERT_EQ(AlgType_SetNoParams(&Sha1Type, &scratch, nullptr), 0);
  ASSERT_EQ(AlgIdCodec_Encode(&Sha1AlgIdCodec.base, &out, &scratch), 0);
  // The encoded Item belongs to scratch, so it is read before the release and not freed here.
  const Item* encoded = static_cast<const Item*>(out);
  EXPECT_EQ(Bytes(encoded->data, encoded->data + encoded->length), kSha1AlgId);
  // Through the type data: derived once, then found.
  const void* again = nullptr;
  ASSERT_EQ(AlgObj_GetTypeData(&scratch, &again, &Sha1AlgIdCodec.base), 0);
  const void* third = nullptr;
  ASSERT_EQ(AlgObj_GetTypeData(&scratch, &third, &Sha1AlgIdCodec.base), 0);
  // Addresses are compared, not contents: a second derivation would give equal bytes in a
  // different Item.
  EXPECT_EQ(again, third);
  AlgObjBase_Release(&scratch);
}

TEST(AlgIdCodec, AnObjectTypedByTheIdentifierDigestsSha1) {
  AlgorithmObject* object = nullptr;
  ASSERT_EQ(AlgObj_Create(&object), 0);
  const Item element{kSha1AlgId.data(), uint32_t(kSha1AlgId.size())};
  // The type comes from the encoded identifier alone, with no AlgObj_SetType call; Digest_Init
  // must then find the SHA-1 method from it.
  ASSERT_EQ(AlgObj_AttachType(object, &Sha1AlgIdCodec.base, &element), 0);
  const MethodList list[] = {&Sha1MethodEntry, nullptr};
  ASSERT_EQ(Digest_Init(object, nullptr, list, nullptr), 0);
  const Bytes abc = {'a', 'b', 'c'};
  ASSERT_EQ(Digest_Update(object, abc.data(), 3, nullptr), 0);
  Bytes out(20);
  uint32_t len = 0;
  ASSERT_EQ(Digest_Final(object, out.data(), &len, 20, nullptr), 0);
  EXPECT_EQ(out, Sha1Of(abc));
  AlgObj_Destroy(&object);
}

TEST(AllocationSweep, SignatureVerification) {
  const Bytes message = {'m'};
  const Bytes good = SignedBlock(message, 64);
  ResetFakes();
  g_fake[0].blockLength = 64;
  SweepAllocationFailures(
      [&] {
        // Must start as null, because AlgObj_Destroy below runs even when the creation failed.
        AlgorithmObject* object = nullptr;
        int rc = AlgObj_Create(&object);
        if (rc == 0) rc = AlgObj_SetType(object, AlgType_Sha1WithRsa, nullptr);
        if (rc == 0) rc = Verify_Init(object, nullptr, kList, nullptr);
        if (rc == 0) rc = Verify_Update(object, message.data(), 1, nullptr);
        if (rc == 0) rc = Verify_Final(object, good.data(), uint32_t(good.size()), nullptr, nullptr);
        // Reached on every path, so an object abandoned at any step is still destroyed and leaves
        // nothing allocated for the next run.
        AlgObj_Destroy(&object);
        return rc;
      },
      [](int k, int rc, bool hit) { EXPECT_EQ(rc, hit ? TK_ERR_NO_MEMORY : 0) << k; });
}

}  // namespace
