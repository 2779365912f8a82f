// The AlgorithmIdentifier type of SHA-1: checks and writes the DER AlgorithmIdentifier
// {id-sha1, NULL}, with the codec of its NULL parameters.
#include "toolkit/ber_template.h"
#include "toolkit/der_encoder.h"
#include "toolkit/pkcs1.h"
#include "toolkit/rsa.h"

namespace {

// Content octets of id-sha1 (1.3.14.3.2.26).
constexpr uint8_t kSha1Oid[5] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};

// The codec record behind a type.
const AlgIdCodecRecord* AsCodec(const AlgorithmType* type) {
  return reinterpret_cast<const AlgIdCodecRecord*>(type);
}

}  // namespace

const AlgorithmTypeOps AlgIdCodecOps = {AlgIdCodec_Decode, AlgIdCodec_CreateInstance,
                                        AlgIdCodec_Encode};
const ParamsCodec NullParamsCodec = {NullParams_Decode, NullParams_Encode};
const AlgIdCodecRecord Sha1AlgIdCodec = {
    {&AlgIdCodecOps, ALGTYPE_ID_SHA1_ALGID}, kSha1Oid, sizeof(kSha1Oid), &NullParamsCodec,
    &Sha1Type};

// Type slot 0: decodes the AlgorithmIdentifier element (an Item), checks its OID and lets the
// parameter codec record the parent type; 0, 541 for another OID, or the decoder's or
// parameter codec's code.
int AlgIdCodec_Decode(const AlgorithmType* codec, AlgorithmObject* object,
                      const void* element) {
  const AlgIdCodecRecord* c = AsCodec(codec);
  const Item* e = static_cast<const Item*>(element);
  Item oid{nullptr, 0}, parameters{nullptr, 0};
  void* const values[3] = {nullptr, &oid, &parameters};
  int rc = Ber_DecodeBuffer(nullptr, AlgIdTemplate, values, e->data, e->length);
  if (rc != TK_OK) return rc;
  const Item expected{c->oid, c->oidLength};
  if (!Item_Equal(&oid, &expected)) return TK_ERR_WRONG_ALGORITHM;
  return c->params->decode(c, object, &parameters);
}

// Type slot 1: the parent type's instance (for SHA-1 a digest instance), or NULL.
AlgorithmInstance* AlgIdCodec_CreateInstance(const AlgorithmType* codec,
                                             AlgorithmObject* object) {
  const AlgorithmType* parent = AsCodec(codec)->parent;
  return parent->ops->createInstance(parent, object);
}

// Type slot 2: the DER AlgorithmIdentifier as an Item owned by the object (*out); 0, 518, or
// the parameter codec's or encoder's code.
int AlgIdCodec_Encode(const AlgorithmType* codec, const void** out, AlgorithmObject* object) {
  const AlgIdCodecRecord* c = AsCodec(codec);
  Item parameters{nullptr, 0};
  int rc = c->params->encode(c, &parameters, object);
  if (rc != TK_OK) return rc;
  void* record = nullptr;
  rc = MemList_Alloc(&object->base.memory, &record, sizeof(Item));
  if (rc == TK_OK) {
    Item* encoded = static_cast<Item*>(record);
    const Item oid{c->oid, c->oidLength};
    const void* values[3] = {nullptr, &oid, &parameters};
    rc = Ber_EncodeAlloc(encoded, AlgIdTemplate, values);
    if (rc == TK_OK) {
      void* block = const_cast<uint8_t*>(encoded->data);
      rc = MemList_Register(&object->base.memory, &block, encoded->length);
      if (rc != TK_OK) *encoded = Item{nullptr, 0};
    }
    if (rc == TK_OK) *out = encoded;
  }
  Mem_Free(const_cast<uint8_t*>(parameters.data));
  return rc;
}

// Parameter codec slot 0: the parameters must be exactly 05 00 (else 524); then the parent
// type's slot 0 records {parent, NULL} in the object, whose result is returned.
int NullParams_Decode(const AlgIdCodecRecord* codec, AlgorithmObject* object,
                      const Item* parameters) {
  if (!Item_Equal(parameters, &NullParamsItem)) return TK_ERR_BAD_DATA;
  return codec->parent->ops->attach(codec->parent, object, nullptr);
}

// Parameter codec slot 1: for an object that holds the parent type's data, a new copy of
// 05 00 in *out (the caller frees it); 0, 515, 541 or 518.
int NullParams_Encode(const AlgIdCodecRecord* codec, Item* out, AlgorithmObject* object) {
  const void* data = nullptr;
  int rc = AlgObj_GetTypeData(object, &data, codec->parent);
  if (rc != TK_OK) return rc;
  auto* copy = static_cast<uint8_t*>(Mem_Alloc(NullParamsItem.length));
  if (copy == nullptr) return TK_ERR_NO_MEMORY;
  Mem_Copy(copy, NullParamsItem.data, NullParamsItem.length);
  *out = Item{copy, NullParamsItem.length};
  return TK_OK;
}
