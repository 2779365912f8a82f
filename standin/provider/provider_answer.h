// The stand-in provider's side of the client's start: the answer to a challenge (a signed
// record and a chain of four certificates issued from the test CA in tests/fixtures/provider),
// the faults a test can ask for in it, and the test hooks of KSRX_Authenticate and
// KSRX_Goodbye.
//
// The answer's layout: a 20-octet header {record offset, record length 48, signature offset,
// 6 unused octets, u16 certificate count}, the certificate table {offset, length} per
// certificate, then the 48-octet record, the 32-octet record signature and the DER
// certificates. Certificate 0 is issued by the test CA's key, each next one by the previous;
// the first three carry RSA 1024 keys, the last a 256-bit RSA key, whose raw private operation
// on the record-signature prefix and the record's SHA-1 digest is the record signature.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <vector>

#include "provider/provider_standin.h"

// What a built answer gets wrong (None: a valid answer).
enum class AnswerFault : uint32_t {
  None,
  WrongEcho,           // the record's echo differs in its last octet (and is signed so)
  WrongSignature,      // the record signature's last octet is changed
  PrefixFirstOctet,    // the record is signed over a prefix whose first octet differs
  PrefixLastOctet,     // the record is signed over a prefix whose last octet differs
  SwappedChain,        // certificates 1 and 2 change places in the table
  ThreeCerts,          // the count says 3
  Sha256Cert,          // certificate 1 is signed with sha256WithRSAEncryption
  SigAlgWithoutNull,   // certificate 1's signatureAlgorithm has no NULL parameters
  ForeignFirstCert,    // certificate 0 is signed by a key other than the test CA's
  ForeignSecondCert,   // certificate 1 is signed by a key other than certificate 0's
  ForeignThirdCert,    // certificate 2 is signed by a key other than certificate 1's
  ForeignLastCert,     // certificate 3 is signed by a key other than certificate 2's
  LargeLastKey,        // the last certificate carries an RSA 2048 key
  CertPastEnd,         // certificate 2 ends one octet past the answer
  CertLengthWraps,     // certificate 2's offset plus length overflows 32 bits
  EmptyCert,           // certificate 2 has length 0
  GarbledTbs,          // certificate 1's tbsCertificate is not a SEQUENCE
  SignaturePastEnd,    // the signature offset leaves 31 octets
  RecordLength47,      // the record-length field says 47
  RecordAtEnd,         // valid, with the record ending exactly at the answer's end
  RecordPastEnd,       // as RecordAtEnd, the answer cut so that the record ends one octet past
  ShortAnswer,         // the answer is cut to 28 octets
  LengthBeyondBuffer,  // KSRX_Authenticate reports one octet more than the buffer holds
};

// A built answer and the session octets its record carries.
struct ProviderAnswer {
  std::vector<uint8_t> bytes;
  uint8_t session[16];
};

// Builds the answer to a 16-octet challenge with the call counter counterStart at session
// octets 4 to 7; false when the test CA's fixtures cannot be read or a key cannot be made.
KOVO_PROVIDER_TEST_API bool provider_answer_build(const uint8_t* challenge, uint32_t counterStart,
                                                  AnswerFault fault, ProviderAnswer* out);

// What the last KSRX_Authenticate or KSRX_Authenticate2 call received and answered.
struct AuthenticationRecord {
  uint64_t clientHandle;
  pthread_mutex_t* callMutex;
  uint32_t version;
  uint8_t challenge[16];
  uint64_t room;          // *answerLength as passed in
  uint64_t usable;        // what the answer buffer really holds (its heap block's usable size)
  uint64_t answerLength;  // *answerLength as returned
  int32_t second;         // 1 for KSRX_Authenticate2
  uint32_t extra;         // KSRX_Authenticate2's last argument
  uint32_t counterStart;  // the counter the answer's session carried
  uint8_t session[16];
  int32_t result;
};

// Makes the next authentication answer code (when not 0) without building an answer, or
// build its answer with fault.
KOVO_PROVIDER_TEST_API void provider_standin_next_authentication(int32_t code, AnswerFault fault);
// Returns the number of authentication calls since the last reset.
KOVO_PROVIDER_TEST_API uint32_t provider_standin_authentication_count();
// Returns the record of the last authentication call.
KOVO_PROVIDER_TEST_API AuthenticationRecord provider_standin_last_authentication();
// Returns the number of KSRX_Goodbye calls since the last reset.
KOVO_PROVIDER_TEST_API uint32_t provider_standin_goodbye_count();
// Forgets the authentication and goodbye records and the next authentication's answer.
KOVO_PROVIDER_TEST_API void provider_standin_reset_authentication();
