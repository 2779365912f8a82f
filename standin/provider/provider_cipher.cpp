// The stand-in provider's content ciphers (aes256-CBC and aes128-CBC without padding, and the
// provider's own AES-256-CBC with padding; OpenSSL underneath): their information records,
// their key generation, and one-shot encryption and decryption started with a mechanism and a
// key object of the context. The padding cipher adds its padding when it encrypts and removes
// it when it decrypts, so its plain text is shorter than its cipher text.
//
// Mechanism parameters: the first entry must be the IV (0x80000004) of one block; a second
// entry, when there is one, must be the extra parameter (0x80000007), whose bytes diversify
// the key (the cipher key becomes HMAC-SHA256(key, extra)), so that a value encrypted with an
// extra parameter decrypts only with the same one.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/provider_identifiers.h"
#include "provider_cipher.h"
#include "provider_keys.h"

namespace provider_standin {

namespace {

// A content cipher the stand-in knows.
struct CipherAlgorithm {
  const uint8_t* algorithm;  // DER object identifier, short form
  uint32_t keyBits;
  uint32_t blockLength;
  bool pads;  // adds padding (PKCS#7) when encrypting, removes it when decrypting
  const EVP_CIPHER* (*evp)();
};

// aes128-CBC (2.16.840.1.101.3.4.1.2); aes256-CBC is the sealed values' own.
constexpr uint8_t kAes128Cbc[11] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                    0x65, 0x03, 0x04, 0x01, 0x02};

const CipherAlgorithm kCiphers[] = {
    {VEM_LSM_OID_AES256_CBC, 256, 16, false, &EVP_aes_256_cbc},
    {kAes128Cbc, 128, 16, false, &EVP_aes_128_cbc},
    {PEXA_OID_BRT_AES256CBCPad, 256, 16, true, &EVP_aes_256_cbc},
};

// The most key bytes and block bytes of a known cipher.
constexpr uint32_t kMaxKeyBytes = 32;
constexpr uint32_t kMaxBlock = 16;

// Returns the known cipher whose identifier is at algorithm, or null.
const CipherAlgorithm* findCipher(const uint8_t* algorithm) {
  for (const CipherAlgorithm& cipher : kCiphers) {
    if (sameAlgorithm(algorithm, cipher.algorithm)) return &cipher;
  }
  return nullptr;
}

// A started encryption or decryption: the cipher, the (diversified) key and the IV. Cleared
// when it goes.
struct CipherOperation {
  bool encrypt = false;
  const CipherAlgorithm* cipher = nullptr;
  uint8_t key[kMaxKeyBytes] = {};
  uint8_t iv[kMaxBlock] = {};

  CipherOperation() = default;
  CipherOperation(const CipherOperation&) = default;
  CipherOperation& operator=(const CipherOperation&) = default;
  // Clears the key and the IV.
  ~CipherOperation() { OPENSSL_cleanse(this, sizeof *this); }
};

// The started operations by (client, context), under one lock.
struct Operations {
  std::mutex lock;
  std::map<std::pair<uint64_t, uint64_t>, CipherOperation> started;
};

// Extra output length the next encryption or decryption reports (a test's faulty provider).
std::atomic<uint32_t> overstatedOutput{0};

// Information records a test set in place of a cipher's own, by cipher.
struct InfoOverrides {
  std::mutex lock;
  std::map<const CipherAlgorithm*, std::pair<uint32_t, uint32_t>> records;  // block, key bits
};

// Returns the information overrides, never destroyed.
InfoOverrides& infoOverrides() {
  static InfoOverrides* overrides = new InfoOverrides;
  return *overrides;
}

// Returns the started operations.
Operations& operations() {
  // Never destroyed, like the call state: unload hooks may release objects after exit.
  static Operations* table = new Operations;
  return *table;
}

// Reads the mechanism's parameter block (56 bytes: a count and room for three entries) into
// the IV and the key diversification; returns 0 or KSR_ERR_BAD_ARGUMENTS for a block that is
// not {IV of one block} or {IV, extra}.
int32_t readParameters(const KsrMechanism* mechanism, CipherOperation* operation) {
  const uint32_t block = operation->cipher->blockLength;
  if (mechanism->parameters == nullptr || mechanism->parameterLength != CIPHER_PARAMETER_LENGTH) {
    return KSR_ERR_BAD_ARGUMENTS;
  }
  uint64_t count = 0;
  std::memcpy(&count, mechanism->parameters, sizeof count);
  if (count < 1 || count > 2) return KSR_ERR_BAD_ARGUMENTS;
  KsrParameter entries[2] = {};
  std::memcpy(entries, static_cast<const uint8_t*>(mechanism->parameters) + sizeof(uint64_t),
              count * sizeof(KsrParameter));
  if (entries[0].type != PARAM_IV || entries[0].length != block ||
      entries[0].value == nullptr) {
    return KSR_ERR_BAD_ARGUMENTS;
  }
  std::memcpy(operation->iv, entries[0].value, block);
  if (count == 1) return 0;
  if (entries[1].type != PARAM_EXTRA ||
      (entries[1].value == nullptr && entries[1].length != 0)) {
    return KSR_ERR_BAD_ARGUMENTS;
  }
  uint8_t derived[EVP_MAX_MD_SIZE];
  unsigned int derivedLength = 0;
  const uint32_t keyBytes = operation->cipher->keyBits / 8;
  static const uint8_t kNothing = 0;
  const auto* extra = entries[1].length != 0 ? static_cast<const uint8_t*>(entries[1].value)
                                             : &kNothing;
  if (HMAC(EVP_sha256(), operation->key, static_cast<int>(keyBytes), extra, entries[1].length,
           derived, &derivedLength) == nullptr) {
    return KSR_ERR_FAILURE;
  }
  std::memcpy(operation->key, derived, keyBytes);
  OPENSSL_cleanse(derived, sizeof derived);
  return 0;
}

// Starts an encryption or a decryption of the context with the mechanism and key object;
// returns 0, PROVIDER_ERR_BAD_HANDLE, PROVIDER_ERR_BAD_MECHANISM for an unknown cipher or a key
// of another algorithm, or KSR_ERR_BAD_ARGUMENTS for a bad parameter block.
int32_t startOperation(uint64_t client, uint64_t context, const KsrMechanism* mechanism,
                       uint64_t key, bool encrypt) {
  if (!contextOf(client, context)) return PROVIDER_ERR_BAD_HANDLE;
  if (mechanism == nullptr) return KSR_ERR_BAD_ARGUMENTS;
  CipherOperation operation;
  operation.encrypt = encrypt;
  operation.cipher = findCipher(mechanism->algorithm);
  if (operation.cipher == nullptr) return PROVIDER_ERR_BAD_MECHANISM;
  KeyMaterial material;
  if (!keyOf(client, context, key, &material)) return PROVIDER_ERR_BAD_HANDLE;
  const uint32_t keyBytes = operation.cipher->keyBits / 8;
  if (material.kind != KeyKind::Secret ||
      !sameAlgorithm(material.algorithm, operation.cipher->algorithm) ||
      material.length != keyBytes) {
    return PROVIDER_ERR_BAD_MECHANISM;
  }
  std::memcpy(operation.key, material.bytes, keyBytes);
  const int32_t rc = readParameters(mechanism, &operation);
  if (rc != 0) return rc;
  Operations& table = operations();
  std::lock_guard guard(table.lock);
  table.started[{client, context}] = operation;
  return 0;
}

// Runs the started operation of the context (which ends it) over data into output (whole
// blocks, but for a padding cipher's plain text); returns 0 with the output's length in
// *outputLength, PROVIDER_ERR_NOT_STARTED, KSR_ERR_BAD_ARGUMENTS for missing buffers, a ragged
// length or too little room, or KSR_ERR_FAILURE (also for a padding that does not check).
int32_t runOperation(uint64_t client, uint64_t context, bool encrypt, const uint8_t* data,
                     uint32_t dataLength, uint8_t* output, uint32_t* outputLength) {
  CipherOperation operation;
  {
    Operations& table = operations();
    std::lock_guard guard(table.lock);
    auto found = table.started.find({client, context});
    if (found == table.started.end() || found->second.encrypt != encrypt) {
      return PROVIDER_ERR_NOT_STARTED;
    }
    operation = found->second;
    table.started.erase(found);
  }
  const uint32_t block = operation.cipher->blockLength;
  const bool padded = operation.cipher->pads && encrypt;
  const uint64_t room = padded ? (uint64_t{dataLength} / block + 1) * block : dataLength;
  if (outputLength == nullptr || (dataLength != 0 && (data == nullptr || output == nullptr)) ||
      (!padded && dataLength % block != 0) || *outputLength < room ||
      dataLength > static_cast<uint32_t>(INT_MAX) - block) {
    return KSR_ERR_BAD_ARGUMENTS;
  }
  EVP_CIPHER_CTX* evp = EVP_CIPHER_CTX_new();
  if (evp == nullptr) return KSR_ERR_FAILURE;
  int written = 0;
  int finished = 0;
  const bool done =
      EVP_CipherInit_ex(evp, operation.cipher->evp(), nullptr, operation.key, operation.iv,
                        encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(evp, operation.cipher->pads ? 1 : 0) == 1 &&
      (dataLength == 0 ||
       EVP_CipherUpdate(evp, output, &written, data, static_cast<int>(dataLength)) == 1) &&
      EVP_CipherFinal_ex(evp, output + written, &finished) == 1;
  EVP_CIPHER_CTX_free(evp);
  if (!done) return KSR_ERR_FAILURE;
  *outputLength = static_cast<uint32_t>(written + finished) + overstatedOutput.exchange(0);
  return 0;
}

}  // namespace

// Fills the information record of a known cipher (block length, identifier length, key bits);
// returns 0, KSR_ERR_BAD_ARGUMENTS without a record or identifier, or
// PROVIDER_ERR_BAD_MECHANISM for an algorithm the stand-in does not know.
int32_t Implementation<&KSRX_GetAlgorithmInfo>::run(uint64_t /*client*/, const uint8_t* algorithm,
                                                    KsrAlgorithmInfo* info) {
  if (algorithm == nullptr || info == nullptr) return KSR_ERR_BAD_ARGUMENTS;
  const CipherAlgorithm* cipher = findCipher(algorithm);
  if (cipher == nullptr) return PROVIDER_ERR_BAD_MECHANISM;
  info->blockLength = cipher->blockLength;
  info->identifierLength = shortElementLength(cipher->algorithm);
  info->keyBits = cipher->keyBits;
  InfoOverrides& overrides = infoOverrides();
  std::lock_guard guard(overrides.lock);
  if (auto found = overrides.records.find(cipher); found != overrides.records.end()) {
    info->blockLength = found->second.first;
    info->keyBits = found->second.second;
  }
  return 0;
}

// Starts an encryption; returns what startOperation returns.
int32_t Implementation<&KSRX_DataEncryptInit>::run(uint64_t client, uint64_t context,
                                                   const KsrMechanism* mechanism, uint64_t key) {
  return startOperation(client, context, mechanism, key, true);
}

// Encrypts with the started encryption; returns what runOperation returns.
int32_t Implementation<&KSRX_Encrypt>::run(uint64_t client, uint64_t context, const uint8_t* data,
                                           uint32_t dataLength, uint8_t* output,
                                           uint32_t* outputLength) {
  return runOperation(client, context, true, data, dataLength, output, outputLength);
}

// Starts a decryption; returns what startOperation returns.
int32_t Implementation<&KSRX_DataDecryptInit>::run(uint64_t client, uint64_t context,
                                                   const KsrMechanism* mechanism, uint64_t key) {
  return startOperation(client, context, mechanism, key, false);
}

// Decrypts with the started decryption; returns what runOperation returns.
int32_t Implementation<&KSRX_Decrypt>::run(uint64_t client, uint64_t context, const uint8_t* data,
                                           uint32_t dataLength, uint8_t* output,
                                           uint32_t* outputLength) {
  return runOperation(client, context, false, data, dataLength, output, outputLength);
}

// Generates a key of a known cipher: the algorithm's key size of random bytes, with exactly the
// content key's templates {20: the key size}, {21: 8}, {22: 0x110000}; returns 0 with *key,
// PROVIDER_ERR_BAD_MECHANISM for an unknown cipher, KSR_ERR_BAD_ARGUMENTS for other templates
// or a missing out pointer,
// PROVIDER_ERR_BAD_HANDLE for a context not the client's, or KSR_ERR_FAILURE.
int32_t generateCipherKey(uint64_t client, uint64_t context, const KsrMechanism* mechanism,
                          KsrAttribute* templates, uint32_t count, uint64_t* key) {
  const CipherAlgorithm* cipher = findCipher(mechanism->algorithm);
  if (cipher == nullptr) return PROVIDER_ERR_BAD_MECHANISM;
  const NumericTemplate contentKey[3] = {{ATTR_KEY_BITS, cipher->keyBits},
                                         {ATTR_KEY_KIND, CONTENT_KEY_KIND},
                                         {ATTR_KEY_USAGE, CONTENT_KEY_USAGE}};
  if (key == nullptr || !templatesAre(templates, count, contentKey)) return KSR_ERR_BAD_ARGUMENTS;
  KeyMaterial material;
  material.kind = KeyKind::Secret;
  material.algorithmLength = shortElementLength(cipher->algorithm);
  std::memcpy(material.algorithm, cipher->algorithm, material.algorithmLength);
  material.length = cipher->keyBits / 8;
  if (RAND_bytes(material.bytes, static_cast<int>(material.length)) != 1) return KSR_ERR_FAILURE;
  const uint64_t object = newKeyObject(client, context, material);
  if (object == 0) return PROVIDER_ERR_BAD_HANDLE;
  *key = object;
  return 0;
}

}  // namespace provider_standin

// Makes the next encryption or decryption report extra bytes more output than it wrote.
void provider_standin_overstate_next_cipher_output(uint32_t extra) {
  provider_standin::overstatedOutput.store(extra);
}

// Makes a known cipher's information report the block length and key size.
void provider_standin_set_algorithm_info(const uint8_t* algorithm, uint32_t blockLength,
                                         uint32_t keyBits) {
  const provider_standin::CipherAlgorithm* cipher = provider_standin::findCipher(algorithm);
  if (cipher == nullptr) return;
  provider_standin::InfoOverrides& overrides = provider_standin::infoOverrides();
  std::lock_guard guard(overrides.lock);
  overrides.records[cipher] = {blockLength, keyBits};
}

// Returns every cipher's information to its own.
void provider_standin_reset_algorithm_info() {
  provider_standin::InfoOverrides& overrides = provider_standin::infoOverrides();
  std::lock_guard guard(overrides.lock);
  overrides.records.clear();
}
