// Kovo host services as the login modules call them: the login channel (MAF_), the login
// sessions and callback registrations (KOVO_), the SASL layer (SASLMech_, SecLayer_), the
// callbacks the host calls back, and the records and numbers shared with the host.
// The functions live in the host process and are resolved when a module is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

// Marks a host service: visible from the library that provides it, undefined in a module.
#define KOVO_HOST_API __attribute__((visibility("default")))

extern "C" {

// ---- Handles -----------------------------------------------------------------------------

// One run of the host login protocol (the argument of LSM/LCM login methods); opaque.
typedef struct KovoMethodHandle* MethodHandle;

// One session's security layer, as the host hands it to the wrap and unwrap callbacks; opaque.
typedef struct KovoSecLayerHandle* SecLayerHandle;

// ---- Method ids ----------------------------------------------------------------------------

inline constexpr uint32_t METHOD_IPC_EXTERNAL = 0x2B1;
inline constexpr uint32_t METHOD_SPNEGO = 0x2B2;
inline constexpr uint32_t METHOD_NTLM = 0x2B3;
inline constexpr uint32_t METHOD_KERBEROS = 0x2B4;

// ---- Login session attributes (by number) -------------------------------------------------

inline constexpr uint32_t KOVO_ATTR_USER_DN = 1;               // UTF-16 DN, length counts the terminator
inline constexpr uint32_t KOVO_ATTR_USER_CREDENTIAL = 6;       // the peer credential of an IPC bind
inline constexpr uint32_t KOVO_ATTR_USER_IDENTITY_NUMBER = 7;  // u32 login state
inline constexpr uint32_t KOVO_ATTR_LOGIN_SEQUENCE = 11;       // the 160-byte login sequence

// Values of the login state (attribute 7).
inline constexpr uint32_t KOVO_LOGIN_STATE_AUTHENTICATED = 4;
inline constexpr uint32_t KOVO_LOGIN_STATE_COMPLETE = 5;

// Size of one login sequence as KOVO_FindLoginSequences returns it.
inline constexpr uint32_t KOVO_LOGIN_SEQUENCE_SIZE = 160;

// ---- SASL step status word ----------------------------------------------------------------

inline constexpr uint32_t KOVO_TRANS_STATUS_CONT = 0;
inline constexpr uint32_t KOVO_TRANS_STATUS_SUCCESS = 0x01;
inline constexpr uint32_t KOVO_TRANS_STATUS_FAILED = 0x02;
inline constexpr uint32_t KOVO_TRANS_STATUS_FINAL = 0x04;
inline constexpr uint32_t KOVO_TRANS_STATUS_AUTHENTICATED = 0x10;
inline constexpr uint32_t KOVO_TRANS_STATUS_INTEGRITY = 0x20;
inline constexpr uint32_t KOVO_TRANS_STATUS_PRIVACY = 0x40;
inline constexpr uint32_t KOVO_TRANS_STATUS_NO_ENTRY = 0x80;
// The security-layer flags of the wrap and unwrap callbacks and of their registration are the
// layer bits of this word: KOVO_TRANS_STATUS_INTEGRITY and KOVO_TRANS_STATUS_PRIVACY.

// ---- Host codes (one meaning across the methods) -------------------------------------------

inline constexpr int32_t KOVO_ERR_NO_MEMORY = -1635;          // allocation failure
inline constexpr int32_t KOVO_ERR_BAD_LENGTH = -1637;         // malformed or short length
inline constexpr int32_t KOVO_ERR_BAD_ARGUMENT = -1643;       // bad argument, state or attribute name
inline constexpr int32_t KOVO_ERR_FAILURE = -1647;            // general failure
inline constexpr int32_t KOVO_ERR_NOT_AUTHENTICATED = -1654;  // session not authenticated
inline constexpr int32_t KOVO_ERR_NO_CONTEXT = -1655;         // no context record
inline constexpr int32_t KOVO_ERR_AUTHZ_REFUSED = -1659;      // authorization refused
inline constexpr int32_t KOVO_ERR_NO_ATTRIBUTE = -1665;       // attribute absent
inline constexpr int32_t KOVO_ERR_NOT_SUPPORTED = -1693;      // mechanism not supported

// ---- Login method list ----------------------------------------------------------------------

// One method of a login sequence request: {4, method id, 0, 0, 0}.
struct LoginMethodEntry {
  uint32_t type;         // 4
  uint32_t methodId;     // the method the user authenticated with
  uint32_t reserved[3];  // 0
};

// Output of an authenticating SASL step and input of KOVO_FindLoginSequences (from MAF_Malloc).
struct LoginMethodList {
  uint32_t count;  // 1
  LoginMethodEntry entries[1];
};

inline constexpr uint32_t KOVO_LOGIN_ENTRY_TYPE = 4;

static_assert(sizeof(LoginMethodEntry) == 20);
static_assert(offsetof(LoginMethodEntry, type) == 0);
static_assert(offsetof(LoginMethodEntry, methodId) == 4);
static_assert(offsetof(LoginMethodEntry, reserved) == 8);
static_assert(sizeof(LoginMethodList) == 24);
static_assert(offsetof(LoginMethodList, count) == 0);
static_assert(offsetof(LoginMethodList, entries) == 4);

// ---- Callbacks the host calls back ----------------------------------------------------------

// Frees a method attribute the host discards: (UTF-16 name, stored length, address of the
// stored value, which the callback may clear) -> 0 or a host code.
typedef int32_t (*MethodAttrFreeCB)(const char16_t* name, uint64_t length, void* value);

// Wraps or unwraps one message of a session's security layer: (layer handle, layer flags,
// input length, input, output flags out, output length out, output out; the output block comes
// from MAF_Malloc and belongs to the host) -> 0 or a host code.
typedef int32_t (*SecLayerCB)(SecLayerHandle handle, uint32_t flags, uint32_t inLength,
                              const void* in, uint32_t* outFlags, uint32_t* outLength,
                              void** out);

// ---- Entry points the host calls in a module ------------------------------------------------

// A SASL mechanism step: (login session id, authorization id or null, input length, input,
// output length out, output out, status word out) -> 0, a host code or a verdict.
typedef int32_t (*SaslMechanismFn)(uint32_t kovoID, const char* authzid, uint32_t inLength,
                                   const void* in, uint32_t* outLength, void** out,
                                   uint32_t* status);

// A login method of the host login protocol (LSM/LCM): (method handle) -> result.
typedef int32_t (*LoginMethodFn)(MethodHandle handle);

// ---- Login channel (per method handle) ------------------------------------------------------

// Opens the channel of a login run; returns 0 before the first message.
KOVO_HOST_API int32_t MAF_Begin(MethodHandle handle);
// Receives one message into buffer (room in *length on entry, received length on return).
KOVO_HOST_API int32_t MAF_Read(MethodHandle handle, uint64_t* length, void* buffer);
// Sends one message of length bytes; returns 0.
KOVO_HOST_API int32_t MAF_Write(MethodHandle handle, uint64_t length, const void* bytes);
// Sends one message, then receives one (room in *receiveLength, received length on return).
KOVO_HOST_API int32_t MAF_WriteRead(MethodHandle handle, uint64_t sendLength,
                                    const void* sendBytes, uint64_t* receiveLength,
                                    void* receiveBuffer);
// Ends the login run with this side's verdict; reserved is null, reservedLength 0.
KOVO_HOST_API int32_t MAF_End(MethodHandle handle, uint32_t verdict, void* reserved,
                              uint64_t reservedLength);
// Reads a session attribute of the run's session (room in *length, length on return).
KOVO_HOST_API int32_t MAF_GetAttribute(MethodHandle handle, uint32_t attribute,
                                       uint32_t reserved, uint64_t* length, void* buffer);
// Allocates a host block (memory that crosses to the host); null when memory is exhausted.
KOVO_HOST_API void* MAF_Malloc(uint64_t size);
// Releases a MAF_Malloc block; null is ignored.
KOVO_HOST_API void MAF_Free(void* block);

// ---- Login sessions (per login session id) --------------------------------------------------

// Reads a session attribute (room in *length, length on return); returns 0.
KOVO_HOST_API int32_t KOVO_GetAttribute(uint32_t kovoID, uint32_t attribute, uint32_t reserved,
                                        uint32_t* length, void* buffer);
// Stores a copy of a session attribute's value; returns 0.
KOVO_HOST_API int32_t KOVO_PutAttribute(uint32_t kovoID, uint32_t attribute, uint32_t reserved,
                                        uint32_t length, const void* value);
// Finds the login sequence for the given methods into buffer (room 160); *index is -1.
KOVO_HOST_API int32_t KOVO_FindLoginSequences(uint32_t kovoID, int32_t* index,
                                              uint32_t entryCount,
                                              const LoginMethodEntry* entries, uint32_t room,
                                              void* buffer);
// Registers the method-attribute free callback of a method id; returns 0.
KOVO_HOST_API int32_t KOVO_RegisterMethodAttrFreeCB(uint32_t methodId, MethodAttrFreeCB freeCB);
// Removes the method-attribute free callback of a method id; returns 0.
KOVO_HOST_API int32_t KOVO_UnregisterMethodAttrFreeCB(uint32_t methodId);
// Registers the security-layer callbacks of a method id for the given layer flags; returns 0.
KOVO_HOST_API int32_t KOVO_RegisterSecLayerCB(uint32_t methodId, uint32_t flags, SecLayerCB wrap,
                                              SecLayerCB unwrap);
// Removes the security-layer callbacks of a method id; returns 0.
KOVO_HOST_API int32_t KOVO_UnregisterSecLayerCB(uint32_t methodId);

// ---- SASL layer ----------------------------------------------------------------------------

// Stores a copy of a method attribute of (session, method id, UTF-16 name); returns 0.
KOVO_HOST_API int32_t SASLMech_PutMethodAttribute(uint32_t kovoID, uint32_t methodId,
                                                  const char16_t* name, uint64_t length,
                                                  const void* value);
// Reads a method attribute (room in *length, length on return); -1665 when absent.
KOVO_HOST_API int32_t SASLMech_GetMethodAttribute(uint32_t kovoID, uint32_t methodId,
                                                  const char16_t* name, uint64_t* length,
                                                  void* buffer);
// Switches the session's security layer to the callbacks of this method id; returns 0.
KOVO_HOST_API int32_t SASLMech_SetSecurityLayerMethod(uint32_t kovoID, uint32_t methodId);
// Writes one trace line of a session; the result need not be examined.
KOVO_HOST_API int32_t SASLMech_Trace(uint32_t kovoID, const char* text);
// Reads a method attribute of the layer's session and method (as SASLMech_GetMethodAttribute).
KOVO_HOST_API int32_t SecLayer_GetMethodAttribute(SecLayerHandle handle, const char16_t* name,
                                                  uint64_t* length, void* buffer);
// Writes one trace line of a security layer; the result need not be examined.
KOVO_HOST_API int32_t SecLayer_Trace(SecLayerHandle handle, const char* text);

}  // extern "C"
