// RSA key formats: a DER SubjectPublicKeyInfo (set and derived), the public parts n and e,
// the private parts (named and read, never set) and plain bytes. Every byte a format stores
// belongs to the key's memory list and is freed with the key.
#include <cstddef>

#include "toolkit/ber_template.h"
#include "toolkit/der_encoder.h"
#include "toolkit/rsa.h"

const KeyFormat RsaSpkiFormat = {RsaSpkiFormat_Set, RsaSpkiFormat_Derive,
                                 KEYFORMAT_ID_RSA_SPKI};
const KeyFormat RsaPublicFormat = {RsaPublicFormat_Set, RsaPublicFormat_DeriveFromPrivate,
                                   KEYFORMAT_ID_RSA_PUBLIC};
const KeyFormat RsaPrivateFormat = {KeyFormat_SetUnsupported, KeyFormat_DeriveUnsupported,
                                    KEYFORMAT_ID_RSA_PRIVATE};
const KeyFormat BytesFormat = {BytesFormat_Set, KeyFormat_DeriveUnsupported, KEYFORMAT_ID_BYTES};

namespace {

// The Item fields of RsaPublicKeyParts, modulus first.
const uint32_t kPublicPartFields[2] = {offsetof(RsaPublicKeyParts, modulus),
                                       offsetof(RsaPublicKeyParts, publicExponent)};

// The Item at a field offset of a record.
const Item* FieldAt(const void* record, uint32_t offset) {
  return reinterpret_cast<const Item*>(static_cast<const uint8_t*>(record) + offset);
}

}  // namespace

int KeyFormat_RsaPublicSpki(const KeyFormat** out) {
  *out = &RsaSpkiFormat;
  return 1;
}

int RsaSpkiFormat_Set(KeyObject* key, const void* spki) {
  const auto* input = static_cast<const Item*>(spki);
  if (input == nullptr) return TK_ERR_INVALID;
  Item algorithm{nullptr, 0};
  Item parameters{nullptr, 0};
  Item subjectPublicKey{nullptr, 0};
  int rc = Ber_DecodeSubjectPublicKeyInfo(&algorithm, &parameters, &subjectPublicKey, input);
  if (rc != TK_OK) return rc;
  if (!Item_Equal(&algorithm, &RsaEncryptionOidItem) && !Item_Equal(&algorithm, &X500RsaOidItem)) {
    return TK_ERR_WRONG_KEY_FORM;
  }
  RsaPublicKeyParts parts{{nullptr, 0}, {nullptr, 0}};
  void* values[3] = {nullptr, &parts.modulus, &parts.publicExponent};
  rc = Ber_DecodeBuffer(nullptr, RsaPublicKeyTemplate, values, subjectPublicKey.data,
                        subjectPublicKey.length);
  if (rc != TK_OK) return rc;
  return RsaPublicFormat_Set(key, &parts);
}

int RsaSpkiFormat_Derive(const void** out, KeyObject* key) {
  const void* data = nullptr;
  int rc = KeyObj_GetKeyData(key, &data, &RsaPublicFormat);
  if (rc != TK_OK) return rc;
  const auto* parts = static_cast<const RsaPublicKeyParts*>(data);
  Item* spki = nullptr;
  rc = MemList_Alloc(&key->base.memory, reinterpret_cast<void**>(&spki), sizeof(Item));
  if (rc != TK_OK) return rc;
  Item rsaPublicKey{nullptr, 0};
  const void* values[3] = {nullptr, &parts->modulus, &parts->publicExponent};
  rc = Ber_EncodeAlloc(&rsaPublicKey, RsaPublicKeyTemplate, values);
  if (rc != TK_OK) return rc;
  rc = Ber_EncodeSubjectPublicKeyInfo(spki, &RsaEncryptionOidItem, &NullParamsItem,
                                      &rsaPublicKey);
  if (rc == TK_OK) {
    void* block = const_cast<uint8_t*>(spki->data);
    rc = MemList_Register(&key->base.memory, &block, spki->length);
    if (rc != TK_OK) *spki = Item{nullptr, 0};
  }
  Mem_Clear(const_cast<uint8_t*>(rsaPublicKey.data), rsaPublicKey.length);
  Mem_Free(const_cast<uint8_t*>(rsaPublicKey.data));
  if (rc != TK_OK) return rc;
  *out = spki;
  return TK_OK;
}

int RsaPublicFormat_Set(KeyObject* key, const void* parts) {
  RsaPublicKeyParts* stored = nullptr;
  int rc = MemList_Alloc(&key->base.memory, reinterpret_cast<void**>(&stored),
                         sizeof(RsaPublicKeyParts));
  if (rc != TK_OK) return rc;
  rc = MemList_CopyItemsStripped(stored, parts, kPublicPartFields, 2, key);
  if (rc != TK_OK) return rc;
  return TypeDataList_Append(&key->base, &RsaPublicFormat, stored);
}

int RsaPublicFormat_DeriveFromPrivate(const void** out, KeyObject* key) {
  Item modulus{nullptr, 0};
  Item publicExponent{nullptr, 0};
  int rc = RsaPrivateFormat_Read(&modulus, &publicExponent, nullptr, nullptr, nullptr, nullptr,
                                 key);
  if (rc != TK_OK) return rc;
  RsaPublicKeyParts* parts = nullptr;
  rc = MemList_Alloc(&key->base.memory, reinterpret_cast<void**>(&parts),
                     sizeof(RsaPublicKeyParts));
  if (rc != TK_OK) return rc;
  parts->modulus = modulus;
  parts->publicExponent = publicExponent;
  *out = parts;
  return TK_OK;
}

int RsaPrivateFormat_Read(Item* modulus, Item* publicExponent, Item* privateExponent,
                          Item* primes, Item* primeExponents, Item* coefficient,
                          KeyObject* key) {
  const void* data = nullptr;
  int rc = KeyObj_GetKeyData(key, &data, &RsaPrivateFormat);
  if (rc != TK_OK) return rc;
  const auto* parts = static_cast<const RsaPrivateKeyParts*>(data);
  struct Component {
    Item* out;
    const Item* source;
    uint32_t count;
  };
  const Component components[6] = {
      {modulus, &parts->modulus, 1},       {publicExponent, &parts->publicExponent, 1},
      {privateExponent, &parts->privateExponent, 1}, {primes, parts->prime, 2},
      {primeExponents, parts->primeExponent, 2},     {coefficient, &parts->coefficient, 1},
  };
  for (const Component& c : components) {
    if (c.out == nullptr) continue;
    for (uint32_t i = 0; i < c.count; i++) {
      if (c.source[i].data == nullptr) return TK_ERR_WRONG_KEY_FORM;
    }
    for (uint32_t i = 0; i < c.count; i++) c.out[i] = c.source[i];
  }
  return TK_OK;
}

int MemList_CopyItemsStripped(void* destination, const void* source,
                              const uint32_t* fieldOffsets, uint32_t count, KeyObject* key) {
  for (uint32_t f = 0; f < count; f++) {
    const Item* from = FieldAt(source, fieldOffsets[f]);
    uint32_t skip = 0;
    while (skip < from->length && from->data[skip] == 0) skip++;
    uint32_t length = from->length - skip;
    void* copy = nullptr;
    int rc = MemList_CopyBytes(&key->base.memory, &copy,
                               length == 0 ? nullptr : from->data + skip, length);
    if (rc != TK_OK) return rc;
    Item* to = const_cast<Item*>(FieldAt(destination, fieldOffsets[f]));
    *to = Item{static_cast<const uint8_t*>(copy), length};
  }
  return TK_OK;
}

int BytesFormat_Set(KeyObject* key, const void* item) {
  const auto* input = static_cast<const Item*>(item);
  if (input == nullptr) return TK_ERR_INVALID;
  void* copy = nullptr;
  int rc = MemList_CopyBytes(&key->base.memory, &copy, input->data, input->length);
  if (rc != TK_OK) return rc;
  return BytesFormat_SetOwned(key, static_cast<const uint8_t*>(copy), input->length);
}

int BytesFormat_SetOwned(KeyObject* key, const uint8_t* bytes, uint32_t length) {
  Item* record = nullptr;
  int rc = MemList_Alloc(&key->base.memory, reinterpret_cast<void**>(&record), sizeof(Item));
  if (rc != TK_OK) return rc;
  *record = Item{bytes, length};
  return TypeDataList_Append(&key->base, &BytesFormat, record);
}
