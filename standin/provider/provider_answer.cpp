// The stand-in provider's answer to a client's challenge, made with OpenSSL: a chain of four
// certificates issued from the test CA, the signed record with the session, and the record
// signature made with the last certificate's 256-bit key. The chain's keys are made once per
// process (key generation is slow) and reused by every answer.
#include "provider/provider_answer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// What the client expects in front of the record's digest once it has applied the last key.
constexpr uint8_t RecordSignaturePrefix[12] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t HeaderLength = 20;
constexpr size_t RecordLength = 48;
constexpr size_t SignatureLength = 32;
constexpr size_t ChainLength = 4;

// The small RSA key of the last certificate, kept as numbers for the raw private operation.
struct TinyKey {
  BIGNUM* n = nullptr;
  BIGNUM* d = nullptr;
  EVP_PKEY* publicKey = nullptr;  // n and e only, for the certificate
};

// The keys every answer uses.
struct ChainKeys {
  bool ready = false;
  EVP_PKEY* ca = nullptr;       // the test CA's key (fixture)
  X509_NAME* caName = nullptr;  // the test CA's subject
  EVP_PKEY* chain[3] = {};      // RSA 1024 keys of certificates 0 to 2
  EVP_PKEY* foreign = nullptr;  // RSA 1024 key that no one trusts
  TinyKey last;
};

ChainKeys keys;
std::once_flag keysOnce;
EVP_PKEY* largeKey = nullptr;  // RSA 2048, made only when a test asks for it
std::once_flag largeKeyOnce;

// Reads the whole fixture file; empty when it cannot be read.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::vector<uint8_t> bytes;
  const std::string path = std::string(KOVO_PROVIDER_FIXTURES) + "/" + name;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

// Makes a 256-bit RSA key from two 128-bit primes; false when OpenSSL fails.
bool MakeTinyKey(TinyKey* key) {
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* p = BN_new();
  BIGNUM* q = BN_new();
  BIGNUM* phi = BN_new();
  BIGNUM* pm1 = BN_new();
  BIGNUM* qm1 = BN_new();
  BIGNUM* e = BN_new();
  key->n = BN_new();
  bool ok = ctx && p && q && phi && pm1 && qm1 && e && key->n && BN_set_word(e, RSA_F4);
  while (ok) {
    ok = BN_generate_prime_ex(p, 128, 0, nullptr, nullptr, nullptr) &&
         BN_generate_prime_ex(q, 128, 0, nullptr, nullptr, nullptr) && BN_mul(key->n, p, q, ctx) &&
         BN_sub(pm1, p, BN_value_one()) && BN_sub(qm1, q, BN_value_one()) &&
         BN_mul(phi, pm1, qm1, ctx);
    if (!ok || BN_cmp(p, q) == 0 || BN_num_bits(key->n) != 256) continue;
    key->d = BN_mod_inverse(nullptr, e, phi, ctx);
    if (key->d != nullptr) break;  // else e shares a factor with phi: new primes
  }
  OSSL_PARAM_BLD* build = ok ? OSSL_PARAM_BLD_new() : nullptr;
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* pctx = nullptr;
  ok = build && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, key->n) &&
       OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) &&
       (params = OSSL_PARAM_BLD_to_param(build)) != nullptr &&
       (pctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) != nullptr &&
       EVP_PKEY_fromdata_init(pctx) > 0 &&
       EVP_PKEY_fromdata(pctx, &key->publicKey, EVP_PKEY_PUBLIC_KEY, params) > 0;
  EVP_PKEY_CTX_free(pctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(e);
  BN_free(qm1);
  BN_free(pm1);
  BN_free(phi);
  BN_free(q);
  BN_free(p);
  BN_CTX_free(ctx);
  return ok;
}

// Reads the test CA and makes the chain's keys.
void MakeKeys() {
  const std::vector<uint8_t> caKey = ReadFixture("ca.key");
  const std::vector<uint8_t> caCert = ReadFixture("ca.der");
  if (caKey.empty() || caCert.empty()) return;
  BIO* bio = BIO_new_mem_buf(caKey.data(), static_cast<int>(caKey.size()));
  keys.ca = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  const uint8_t* p = caCert.data();
  X509* ca = d2i_X509(nullptr, &p, static_cast<long>(caCert.size()));
  if (ca != nullptr) keys.caName = X509_NAME_dup(X509_get_subject_name(ca));
  X509_free(ca);
  bool ok = keys.ca != nullptr && keys.caName != nullptr;
  for (EVP_PKEY*& key : keys.chain) ok = ok && (key = EVP_RSA_gen(1024)) != nullptr;
  ok = ok && (keys.foreign = EVP_RSA_gen(1024)) != nullptr;
  keys.ready = ok && MakeTinyKey(&keys.last);
}

// A name {O=Brantel Pexa Test, CN=cn}; the caller frees it.
X509_NAME* MakeName(const char* cn) {
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Brantel Pexa Test"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  return name;
}

// A v3 certificate of subjectKey named cn, issued under issuerName by issuerKey with md, as
// DER; empty on failure.
std::vector<uint8_t> MakeCert(EVP_PKEY* subjectKey, const char* cn, const X509_NAME* issuerName,
                              EVP_PKEY* issuerKey, const EVP_MD* md, long serial) {
  std::vector<uint8_t> der;
  X509* cert = X509_new();
  X509_NAME* subject = MakeName(cn);
  bool ok = cert && subject && X509_set_version(cert, X509_VERSION_3) &&
            ASN1_INTEGER_set(X509_get_serialNumber(cert), serial) &&
            X509_gmtime_adj(X509_getm_notBefore(cert), -86400L) &&
            X509_gmtime_adj(X509_getm_notAfter(cert), 3650L * 86400L) &&
            X509_set_subject_name(cert, subject) && X509_set_issuer_name(cert, issuerName) &&
            X509_set_pubkey(cert, subjectKey) && X509_sign(cert, issuerKey, md) > 0;
  unsigned char* out = nullptr;
  const int length = ok ? i2d_X509(cert, &out) : -1;
  if (length > 0) der.assign(out, out + length);
  OPENSSL_free(out);
  X509_NAME_free(subject);
  X509_free(cert);
  return der;
}

// The subject name inside a DER certificate; the caller frees it.
X509_NAME* SubjectOf(const std::vector<uint8_t>& der) {
  const uint8_t* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  X509_NAME* name = cert ? X509_NAME_dup(X509_get_subject_name(cert)) : nullptr;
  X509_free(cert);
  return name;
}

// The whole length of the DER element at der[at] (definite lengths up to 4 octets); 0 if bad.
size_t ElementLength(const std::vector<uint8_t>& der, size_t at) {
  if (at + 2 > der.size()) return 0;
  size_t length = der[at + 1], header = 2;
  if (length & 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || at + 2 + octets > der.size()) return 0;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = length << 8 | der[at + 2 + i];
    header += octets;
  }
  return at + header + length <= der.size() ? header + length : 0;
}

// Appends a DER length in minimal form.
void PutLength(std::vector<uint8_t>* out, size_t length) {
  if (length < 0x80) {
    out->push_back(static_cast<uint8_t>(length));
    return;
  }
  uint8_t octets[4];
  size_t count = 0;
  for (size_t v = length; v != 0; v >>= 8) octets[count++] = static_cast<uint8_t>(v);
  out->push_back(static_cast<uint8_t>(0x80 | count));
  while (count > 0) out->push_back(octets[--count]);
}

// The certificate with its signatureAlgorithm's NULL parameters left out (same signature).
std::vector<uint8_t> WithoutNullParameters(const std::vector<uint8_t>& der) {
  const size_t outer = ElementLength(der, 0);
  const size_t at = outer ? 1 + (der[1] & 0x80 ? 1 + (der[1] & 0x7F) : 1) : 0;
  const size_t tbs = at ? ElementLength(der, at) : 0;
  const size_t alg = tbs ? ElementLength(der, at + tbs) : 0;
  if (alg != 15) return der;
  std::vector<uint8_t> inner(der.begin() + static_cast<long>(at),
                             der.begin() + static_cast<long>(at + tbs));
  inner.push_back(0x30);
  inner.push_back(0x0B);  // the OID alone
  inner.insert(inner.end(), der.begin() + static_cast<long>(at + tbs + 2),
               der.begin() + static_cast<long>(at + tbs + 13));
  inner.insert(inner.end(), der.begin() + static_cast<long>(at + tbs + alg), der.end());
  std::vector<uint8_t> out{0x30};
  PutLength(&out, inner.size());
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

// The 2048-bit key of the LargeLastKey fault.
void MakeLargeKey() { largeKey = EVP_RSA_gen(2048); }

// The index of the certificate that the fault has signed by the foreign key; ChainLength for
// none.
size_t ForeignIssued(AnswerFault fault) {
  switch (fault) {
    case AnswerFault::ForeignFirstCert: return 0;
    case AnswerFault::ForeignSecondCert: return 1;
    case AnswerFault::ForeignThirdCert: return 2;
    case AnswerFault::ForeignLastCert: return 3;
    default: return ChainLength;
  }
}

// The four certificates of the chain, with the fault's change; empty on failure.
std::vector<std::vector<uint8_t>> MakeChain(AnswerFault fault) {
  std::vector<std::vector<uint8_t>> chain;
  EVP_PKEY* subjects[ChainLength] = {keys.chain[0], keys.chain[1], keys.chain[2],
                                     keys.last.publicKey};
  if (fault == AnswerFault::LargeLastKey) {
    std::call_once(largeKeyOnce, MakeLargeKey);
    if (largeKey == nullptr) return {};
    subjects[3] = largeKey;
  }
  static const char* const names[ChainLength] = {"Pexa Provider Issuer 1", "Pexa Provider Issuer 2",
                                                 "Pexa Provider Issuer 3", "Pexa Provider Session"};
  X509_NAME* issuerName = X509_NAME_dup(keys.caName);
  EVP_PKEY* issuerKey = keys.ca;
  for (size_t i = 0; i < ChainLength; ++i) {
    const EVP_MD* md = i == 1 && fault == AnswerFault::Sha256Cert ? EVP_sha256() : EVP_sha1();
    EVP_PKEY* signer = i == ForeignIssued(fault) ? keys.foreign : issuerKey;
    chain.push_back(
        MakeCert(subjects[i], names[i], issuerName, signer, md, static_cast<long>(0x100 + i)));
    X509_NAME_free(issuerName);
    issuerName = chain.back().empty() ? nullptr : SubjectOf(chain.back());
    issuerKey = subjects[i];
    if (issuerName == nullptr) return {};
  }
  X509_NAME_free(issuerName);
  if (fault == AnswerFault::SigAlgWithoutNull) chain[1] = WithoutNullParameters(chain[1]);
  if (fault == AnswerFault::GarbledTbs) {
    const size_t at = 1 + (chain[1][1] & 0x80 ? 1 + (chain[1][1] & 0x7F) : 1);
    chain[1][at] = 0x31;
  }
  return chain;
}

// The record signature: the last key's raw private operation on prefix || SHA-1(record), the
// prefix with the fault's octet changed (the block stays below any 256-bit modulus).
bool SignRecord(const uint8_t* record, AnswerFault fault, uint8_t* signature) {
  uint8_t block[SignatureLength];
  std::memcpy(block, RecordSignaturePrefix, sizeof(RecordSignaturePrefix));
  if (fault == AnswerFault::PrefixFirstOctet) block[0] ^= 0x01;
  if (fault == AnswerFault::PrefixLastOctet) block[sizeof(RecordSignaturePrefix) - 1] ^= 0x01;
  unsigned int digestLength = 0;
  if (!EVP_Digest(record, RecordLength, block + sizeof(RecordSignaturePrefix), &digestLength,
                  EVP_sha1(), nullptr))
    return false;
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* m = BN_bin2bn(block, sizeof(block), nullptr);
  BIGNUM* s = BN_new();
  const bool ok = ctx && m && s && BN_mod_exp(s, m, keys.last.d, keys.last.n, ctx) &&
                  BN_bn2binpad(s, signature, SignatureLength) == SignatureLength;
  BN_free(s);
  BN_free(m);
  BN_CTX_free(ctx);
  return ok;
}

// Stores a little-endian u32 at offset.
void PutU32(std::vector<uint8_t>* out, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) (*out)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Builds the answer to the challenge with the fault asked for; false when keys are missing.
bool provider_answer_build(const uint8_t* challenge, uint32_t counterStart, AnswerFault fault,
                           ProviderAnswer* out) {
  std::call_once(keysOnce, MakeKeys);
  if (!keys.ready) return false;
  std::vector<std::vector<uint8_t>> chain = MakeChain(fault);
  if (chain.size() != ChainLength) return false;
  if (fault == AnswerFault::SwappedChain) std::swap(chain[1], chain[2]);

  uint8_t record[RecordLength];
  std::memcpy(record, challenge, 16);
  if (RAND_bytes(record + 16, RecordLength - 16) != 1) return false;
  for (size_t i = 0; i < 4; ++i) record[20 + i] = static_cast<uint8_t>(counterStart >> (8 * i));
  std::memcpy(out->session, record + 16, sizeof(out->session));
  if (fault == AnswerFault::WrongEcho) record[15] ^= 0x01;  // signed as it stands
  uint8_t signature[SignatureLength] = {};
  if (fault != AnswerFault::LargeLastKey && !SignRecord(record, fault, signature)) return false;
  if (fault == AnswerFault::WrongSignature) signature[SignatureLength - 1] ^= 0x01;

  const size_t table = HeaderLength + 8 * ChainLength;
  size_t certsAt = table + RecordLength + SignatureLength;
  std::vector<uint8_t>& bytes = out->bytes;
  bytes.assign(certsAt, 0);
  size_t recordAt = table, signatureAt = table + RecordLength;
  const bool recordLast = fault == AnswerFault::RecordAtEnd || fault == AnswerFault::RecordPastEnd;
  if (recordLast) {
    signatureAt = table;
    certsAt = table + SignatureLength;
    bytes.resize(certsAt);
  }
  uint32_t offsets[ChainLength] = {};
  for (size_t i = 0; i < ChainLength; ++i) {
    offsets[i] = static_cast<uint32_t>(bytes.size());
    PutU32(&bytes, HeaderLength + 8 * i, offsets[i]);
    PutU32(&bytes, HeaderLength + 8 * i + 4, static_cast<uint32_t>(chain[i].size()));
    bytes.insert(bytes.end(), chain[i].begin(), chain[i].end());
  }
  if (recordLast) {
    recordAt = bytes.size();
    bytes.resize(bytes.size() + RecordLength);
  }
  std::memcpy(bytes.data() + recordAt, record, RecordLength);
  std::memcpy(bytes.data() + signatureAt, signature, SignatureLength);
  PutU32(&bytes, 0, static_cast<uint32_t>(recordAt));
  PutU32(&bytes, 4, fault == AnswerFault::RecordLength47 ? 47 : RecordLength);
  PutU32(&bytes, 8, static_cast<uint32_t>(signatureAt));
  const uint16_t count = fault == AnswerFault::ThreeCerts ? 3 : ChainLength;
  bytes[18] = static_cast<uint8_t>(count);
  bytes[19] = static_cast<uint8_t>(count >> 8);

  const size_t cert2 = HeaderLength + 8 * 2;
  if (fault == AnswerFault::CertPastEnd)
    PutU32(&bytes, cert2 + 4, static_cast<uint32_t>(bytes.size() - offsets[2] + 1));
  if (fault == AnswerFault::CertLengthWraps) {
    PutU32(&bytes, cert2, 0xFFFFFF00u);
    PutU32(&bytes, cert2 + 4, 0x200u);
  }
  if (fault == AnswerFault::EmptyCert) PutU32(&bytes, cert2 + 4, 0);
  if (fault == AnswerFault::SignaturePastEnd)
    PutU32(&bytes, 8, static_cast<uint32_t>(bytes.size() - SignatureLength + 1));
  if (fault == AnswerFault::RecordPastEnd) bytes.pop_back();
  if (fault == AnswerFault::ShortAnswer) bytes.resize(28);
  return true;
}
