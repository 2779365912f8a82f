// The login proof exchange: the server and client login methods of the Kerberos and IPC
// External modules prove to each other, over the host's login channel, that their providers
// hold the same partition key. The key routines below also serve the sealed values; the
// identifiers and records they pass belong to the provider (platform/provider_identifiers.h and
// platform/provider.h).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/host.h"

// ---- Values the key routines pass to the provider --------------------------------------

// The MAC key's values of the provider's key attributes (size in bits, kind, usage flags).
inline constexpr uint32_t VEM_LSM_MAC_KEY_BITS = 128;
inline constexpr uint32_t VEM_LSM_MAC_KEY_KIND = 8;
inline constexpr uint32_t VEM_LSM_MAC_KEY_USAGE = 0x14;
// Length of the wrapping mechanism's parameter block (one entry, the IV).
inline constexpr uint32_t VEM_LSM_WRAP_PARAMETER_LENGTH = 32;
// Length of the wrapping IV.
inline constexpr uint32_t VEM_LSM_WRAP_IV_LENGTH = 16;
// Size of the buffer given to KSR_GetPartitionKey (its content is not used).
inline constexpr uint32_t VEM_LSM_PARTITION_BUFFER_LENGTH = 32;
// Size of the buffer that receives the partition key's algorithm identifier.
inline constexpr uint32_t VEM_LSM_ALGORITHM_BUFFER_LENGTH = 512;
// A partition key of an algorithm the wrapping does not know.
inline constexpr int32_t VEM_LSM_E_SYSTEM_RESOURCES = -1634;
// The DDSTrace level of the key routines.
inline constexpr uint32_t VEM_LSM_KEY_TRACE_LEVEL = 235;

// ---- Key routines -------------------------------------------------------------------------

// Generates a fresh HMAC-SHA1 key object in the context into *key; 0 or the provider's code.
int32_t vem_lsm__generate_mac_key(uint64_t context, uint64_t* key);
// Wraps key under the partition key, with the wrapping algorithm that goes with the partition key's
// algorithm, into output (capacity in *outputLength, wrapped length out; the whole capacity is
// zeroed first); 0, a provider code or VEM_LSM_E_SYSTEM_RESOURCES for a partition key of an unknown
// algorithm.
int32_t vem_lsm__wrap_key_common(uint64_t context, uint64_t key, uint8_t* output,
                                 int32_t* outputLength);
// Unwraps length wrapped bytes under the partition key into a new key object *key; 0 or the
// provider's code.
int32_t vem_lsm__unwrap_key_common(uint64_t context, const uint8_t* wrapped, uint32_t length,
                                   uint64_t* key);
// The proof exchange's wrapping: vem_lsm__wrap_key_common unchanged.
int32_t vem_lsm__wrap_key(uint64_t context, uint64_t key, uint8_t* output, int32_t* outputLength);
// The proof exchange's unwrapping: vem_lsm__unwrap_key_common unchanged.
int32_t vem_lsm__unwrap_key(uint64_t context, const uint8_t* wrapped, uint32_t length,
                            uint64_t* key);
// HMAC-SHA1 of data under key into a 20-byte MAF_Malloc buffer (*mac, the caller's) of *macLength
// bytes, the length the provider reported; 0, or a failure code with *mac null and *macLength 0
// (-1635 when the buffer is not there).
int32_t vem_lsm__mac_sign(uint64_t context, uint64_t key, uint32_t dataLength, const uint8_t* data,
                          uint32_t* macLength, uint8_t** mac);
// Verifies a MAC of data under key; 0 exactly when it matches, else the first failing provider
// code.
int32_t vem_lsm__mac_verify(uint64_t context, uint64_t key, uint32_t dataLength,
                            const uint8_t* data, uint32_t macLength, const uint8_t* mac);

// ---- The exchange ---------------------------------------------------------------------------

// Server side of one host login for the method id; returns a failed MAF_Begin's code at once, else
// the channel outcome (0, a failed channel call's code, or -1637 for a short message), whether or
// not the proof succeeded (the verdict went to MAF_End).
int32_t vem_lsm__server_proof_exchange(MethodHandle handle, uint32_t methodId);
// Client side of one host login for the method id; returns a failed MAF_Begin's code at once, else
// the verdict given to MAF_End.
int32_t vem_lsm__client_proof_exchange(MethodHandle handle, uint32_t methodId);

// ---- Messages and per-exchange state (internal to the exchange) ---------------------------

static_assert(std::endian::native == std::endian::little,
              "the exchange's records carry their u32 fields in host order");

inline constexpr uint32_t PROOF_NONCE_LENGTH = 16;
inline constexpr uint32_t PROOF_TAG_LENGTH = 16;
inline constexpr uint32_t PROOF_MAC_INPUT_LENGTH = 48;
inline constexpr uint32_t PROOF_WRAPPED_KEY_ROOM = 1024;
inline constexpr uint32_t PROOF_STATUS_LENGTH = 4;
// The longest MAC a peer may announce; a longer announcement is a malformed message.
inline constexpr uint32_t PROOF_MAC_ROOM = 1024;
// The shortest MAC a peer may announce: an HMAC output is never cut below half the hash
// length or 80 bits, so a shorter announcement is a malformed message.
inline constexpr uint32_t PROOF_MAC_MIN_LENGTH = 10;
// A provider handle that stands for none.
inline constexpr uint64_t PROOF_NO_HANDLE = UINT64_MAX;

// Server to client: a fresh nonce and the MAC key wrapped under the partition key.
struct ProofChallenge {
  uint32_t status;  // 0
  uint8_t serverNonce[PROOF_NONCE_LENGTH];
  uint32_t wrappedKeyLength;  // at most PROOF_WRAPPED_KEY_ROOM
  uint8_t wrappedKey[PROOF_WRAPPED_KEY_ROOM];  // zero behind the wrapped key
};
static_assert(sizeof(ProofChallenge) == 1048);
static_assert(offsetof(ProofChallenge, serverNonce) == 4);
static_assert(offsetof(ProofChallenge, wrappedKeyLength) == 20);
static_assert(offsetof(ProofChallenge, wrappedKey) == 24);

// Client to server: the client's nonce and the length of the client MAC that follows.
struct ProofResponse {
  uint32_t status;  // 0
  uint8_t reserved[16];  // zero, not read
  uint8_t clientNonce[PROOF_NONCE_LENGTH];
  uint8_t reserved2[4];  // zero, not read
  uint32_t macLength;
};
static_assert(sizeof(ProofResponse) == 44);
static_assert(offsetof(ProofResponse, reserved) == 4);
static_assert(offsetof(ProofResponse, clientNonce) == 20);
static_assert(offsetof(ProofResponse, reserved2) == 36);
static_assert(offsetof(ProofResponse, macLength) == 40);

// Server to client: the length of the server MAC that follows.
struct ProofReply {
  uint32_t status;  // 0
  uint32_t macLength;
};
static_assert(sizeof(ProofReply) == 8);
static_assert(offsetof(ProofReply, macLength) == 4);

// What one side keeps for one exchange (on the stack of its call).
struct ProofExchange {
  MethodHandle handle;
  int32_t ioCode;      // a failed or short channel call
  int32_t resultCode;  // a provider or key-routine code, -1635, or the peer's status
  bool sendStatus;     // a status message still replaces the side's next message
  uint64_t context;    // PROOF_NO_HANDLE for none
  uint64_t key;        // the MAC key object, PROOF_NO_HANDLE for none
  uint8_t* ownMac;     // MAF_Malloc blocks, null for none
  uint32_t ownMacLength;
  uint8_t* peerMac;
  uint32_t peerMacLength;
};

// Returns the state of a new exchange on handle: codes 0, status flag set, no provider objects or
// MACs.
ProofExchange vem_lsm__proof_start(MethodHandle handle);
// Applies the receiving rules in order (channel code, fewer than 4 bytes, a status, a short regular
// message) to a message of size bytes that a channel call answered with channelCode and received
// bytes; returns whether a whole regular message arrived (else the I/O or result code is set and
// the status flag cleared).
bool vem_lsm__proof_received(ProofExchange* exchange, int32_t channelCode, uint64_t received,
                             uint64_t size, const void* message);
// Reads the peer's MAC of the announced length into a new block; returns whether it arrived
// whole (else -1635 as the result, or the channel's code or -1637 as the I/O code; an
// announcement below PROOF_MAC_MIN_LENGTH or above PROOF_MAC_ROOM is -1637 without an
// allocation).
bool vem_lsm__proof_receive_mac(ProofExchange* exchange, uint32_t announced);
// Ends the exchange: the verdict (the I/O code, else the result code, else 0), a status message
// while the flag is set, MAF_End, and the release of the MACs and provider objects; returns the
// verdict.
int32_t vem_lsm__proof_end(ProofExchange* exchange);
// The steps of one side after MAF_Begin; they leave their outcome in the exchange's codes.
using ProofSteps = void (*)(ProofExchange* exchange, uint32_t methodId);
// Runs one side on handle: MAF_Begin, the side's steps and the end. A failed MAF_Begin is
// returned at once (and left as the I/O code), with nothing else done; else returns the verdict.
int32_t vem_lsm__proof_run(MethodHandle handle, uint32_t methodId, ProofSteps steps,
                           ProofExchange* exchange);

// Writes the 16-byte methodTag of a method id into tag: the method id (little-endian), then the
// fixed constant.
void vem_lsm__proof_method_tag(uint32_t methodId, uint8_t* tag);
// Writes the client's MAC input, methodTag || server nonce || client nonce, into input (48 bytes).
void vem_lsm__proof_client_input(uint32_t methodId, const uint8_t* serverNonce,
                                 const uint8_t* clientNonce, uint8_t* input);
// Writes the server's MAC input, client nonce || server nonce || methodTag, into input (48 bytes).
void vem_lsm__proof_server_input(uint32_t methodId, const uint8_t* serverNonce,
                                 const uint8_t* clientNonce, uint8_t* input);
