// gsslsm_ctx: the per-session record of the GSSAPI SASL mechanism and its lifecycle. The record
// lives in the host's method-attribute store as the value of "GSS Context" of the session,
// stored under the module's method id; only the host's discard of that attribute frees it,
// through the free callback registered at load.
#pragma once

#include <gssapi/gssapi.h>
#include <krb5.h>
#include <pthread.h>

#include <cstdint>

#include "platform/host.h"
#include "platform/vemsdk.h"

// Step states of a session record.
enum GssSaslState : int32_t {
  SASL_STATE_NONE = 0,           // never found in a live record
  SASL_STATE_AUTHNEG = 1,        // accept the security context
  SASL_STATE_SSFCAP = 2,         // send the security-layer offer (Kerberos only)
  SASL_STATE_SSFREQ = 3,         // read the client's security-layer choice
  SASL_STATE_AUTHENTICATED = 4,  // final step: take the host's verdict
  SASL_STATE_LOGIN_COMPLETE = 5, // exchange finished
};

// Context flags that the security-layer choice rewrites.
inline constexpr uint32_t GSS_CONTEXT_FLAG_CONFIDENTIALITY = GSS_C_CONF_FLAG;  // 0x10
inline constexpr uint32_t GSS_CONTEXT_FLAG_INTEGRITY = GSS_C_INTEG_FLAG;        // 0x20

// Largest message of a Kerberos bind's security layer before the client chooses.
inline constexpr uint32_t GSS_KERBEROS_MAX_BUFFER = 0xFFFFFF;

// One login session's GSSAPI state, allocated zero-filled from the module's heap.
struct GssLsmContext {
  pthread_mutex_t mutex;     // held for a whole SASL step and for each wrap or unwrap
  int32_t state;             // GssSaslState; 1 at creation
  uint32_t kovoID;           // login session the record belongs to
  int32_t method;            // the module's method id, later the negotiated mechanism's
  gss_ctx_id_t gssContext;   // from the accept calls
  gss_name_t clientName;     // the initiator's name from the accept calls
  char* authzid;             // authorization id of the security-layer choice, NUL-terminated
  gss_OID mechType;          // mechanism the accept call reports (the library's)
  uint32_t retFlags;         // GSS context flags; 0x10 and 0x20 rewritten by the choice
  uint32_t maxBuffer;        // largest message the wrap callback accepts (0: no limit)
  uint64_t savedTokenLength; // length of savedToken
  void* savedToken;          // last GSS output token, held until the final step (MAF_Malloc)
};

// Method attributes of the mechanism (UTF-16 names).
inline constexpr char16_t GSS_ATTR_CONTEXT[] = u"GSS Context";
inline constexpr char16_t GSS_ATTR_PAC[] = u"KERB AUTH DATA PAC";
inline constexpr char16_t GSS_ATTR_BUFFER_SIZE[] = u"SASL Buffer Size";

// Acceptor service name: "ldap@" and the server's DNS host name (set at load).
inline constexpr uint32_t GSS_SERVICE_NAME_SIZE = 1040;
inline constexpr uint32_t GSS_SERVICE_HOST_MAX = 1030;
extern char gssServiceName[GSS_SERVICE_NAME_SIZE];

// Further principals the server accepts contexts under: null-terminated, or null (set at load).
extern krb5_principal* gssLdapServiceAliases;

// Makes the record of (kovoID, method id) in state 1 and stores it as "GSS Context"; returns
// 0 with the record in *out, -1635, -1689 or the host's code.
int32_t newGssContext(uint32_t kovoID, uint32_t methodId, GssLsmContext** out);

// Finds the record of (kovoID, method id); returns 0 with it in *out, the host's code (-1665:
// the session has none yet) or -1655 for a stored value that is not a record's address.
int32_t getGssContext(uint32_t kovoID, uint32_t methodId, GssLsmContext** out);

// Finds the record of a security layer's session; returns as getGssContext.
int32_t GSS_HandleToGssContext(SecLayerHandle handle, GssLsmContext** out);

// The method-attribute free callback: frees the value of one of the mechanism's attributes;
// returns 0, or -1643 for a name that is not one of them.
int32_t gssMethodAttrFree(const char16_t* name, uint64_t length, void* value);

// Frees the record whose address the stored value holds and clears the value; returns 0.
int32_t freeGssContext(uint64_t length, void* value);

// Frees the decoded PAC whose address the stored value holds and clears the value; returns 0.
int32_t gssFreePac(uint64_t length, void* value);

// Locks a record's mutex for the life of the guard.
struct GssContextLock {
  explicit GssContextLock(GssLsmContext* context) : context_(context) {
    pthread_mutex_lock(&context_->mutex);
  }
  ~GssContextLock() { pthread_mutex_unlock(&context_->mutex); }
  GssContextLock(const GssContextLock&) = delete;
  GssContextLock& operator=(const GssContextLock&) = delete;

 private:
  GssLsmContext* context_;
};
