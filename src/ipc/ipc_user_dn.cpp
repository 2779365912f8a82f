// Peer to directory user for the IPC External mechanism.
#include "ipc/ipc_sasl_external.h"
#include "ipc/ipc_trace.h"
#include "lsm/lsm_authz.h"
#include "module/module_state.h"
#include "platform/host.h"
#include "platform/vemsdk.h"

namespace {

// Resolves a trusted peer's user: the authorization id (Guest when it names nobody) or, when
// there is none, the domain controller object; returns 0 or the lookup's code.
int32_t trustedPeerDn(uint32_t kovoID, VemContext context, const char* authzid, char16_t* dn,
                      uint32_t* dnLength) {
  const uint32_t room = *dnLength;
  if (authzid == nullptr || authzid[0] == '\0') {
    const int32_t rc = vem_zel_get_domain_controller_dn(context, dn, dnLength, 0);
    return rc != 0 ? rc : vem_lsm__terminate_dn(dn, room, dnLength);
  }
  int32_t rc = vem_lsm__resolve_authzid(kovoID, context, authzid, dn, dnLength);
  if (rc == VEM_ERR_NO_SUCH_ENTRY) {
    *dnLength = room;
    rc = vem_lsm__resolve_guest(context, dn, dnLength);
    ipcTrace(kovoID, "No such user [%s], using Guest identity", authzid);
  }
  return rc;
}

// Resolves an untrusted peer by its uid and gid numbers; a peer whose uid is unknown is
// refused without a lookup. Returns 0, -1647 or the lookup's code.
int32_t untrustedPeerDn(uint32_t kovoID, VemContext context, const IpcPeerIds& ids,
                        char16_t* dn, uint32_t* dnLength) {
  if (ids.uid == IPC_PEER_UID_UNKNOWN) return KOVO_ERR_FAILURE;
  const int32_t rc = vem_lsm__resolve_uid_gid(kovoID, context, ids.uid, ids.gid, dn, dnLength);
  ipcTrace(kovoID, "Untrusted peer, authorizing as [uid : %d]-[gid: %d]",
           static_cast<int32_t>(ids.uid), static_cast<int32_t>(ids.gid));
  return rc;
}

}  // namespace

// Opens a directory context for the server process, resolves the peer's user into the DN
// buffer and releases the context; returns 0 or the failing call's code.
int32_t ipcGetUserDn(uint32_t kovoID, const char* authzid, const IpcPeerCredential* credential,
                     char16_t* dn, uint32_t* dnLength) {
  VemContext context = VEM_NO_CONTEXT;
  int32_t rc = vem_zel_create_context(moduleProcessId, &context);
  if (rc != 0) {
    ipcTrace(kovoID, "Failed to create context with ZEL, [%d]", rc);
    return rc;
  }
  if (ipcPeerIsTrusted(&credential->ids))
    rc = trustedPeerDn(kovoID, context, authzid, dn, dnLength);
  else
    rc = untrustedPeerDn(kovoID, context, credential->ids, dn, dnLength);
  vem_zel_free_context(&context);
  if (rc != 0) ipcTrace(kovoID, "Failed to get authorizing user information: [%d]", rc);
  return rc;
}
