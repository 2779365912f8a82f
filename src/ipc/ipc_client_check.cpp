// The IPC External client's login method: the session must be authenticated, and the peer
// credential the server recorded must describe this process's own connection, before the
// client side of the proof exchange runs.
#include "ipc/ipc_client_check.h"
#include "ipc/ipc_peer_credential.h"
#include "lsm/lsm_proof.h"
#include "platform/sal.h"

int32_t ipcCheckServerPeer(MethodHandle handle) {
  IpcPeerCredential recorded{};
  uint64_t length = IPC_PEER_CREDENTIAL_SIZE;
  const int32_t rc = MAF_GetAttribute(handle, KOVO_ATTR_USER_CREDENTIAL, 0, &length, &recorded);
  if (rc != 0) return rc;
  if (length != IPC_PEER_CREDENTIAL_SIZE) return KOVO_ERR_BAD_LENGTH;

  IpcPeerIds connection{};
  uint64_t answerLength = SAL_PEER_CREDENTIALS_SIZE;
  if (SAL_SktGetOption(recorded.socket, SAL_LEVEL_SOCKET, SAL_OPT_PEER_CREDENTIALS, &connection,
                       &answerLength) != 0) {
    return IPC_ERR_NO_SOCKET_CREDENTIALS;
  }
  if (ipcPeerIsTrusted(&connection) == 0) return KOVO_ERR_FAILURE;
  if (connection.pid != recorded.ids.pid || connection.uid != recorded.ids.uid ||
      connection.gid != recorded.ids.gid) {
    return KOVO_ERR_FAILURE;
  }
  return 0;
}

int32_t ipcClientLogin(MethodHandle handle) {
  uint32_t state = 0;
  uint64_t length = sizeof state;
  // Whatever the read answers, only a 4-byte state of 4 lets the login go on.
  MAF_GetAttribute(handle, KOVO_ATTR_USER_IDENTITY_NUMBER, 0, &length, &state);
  if (length != sizeof state || state != KOVO_LOGIN_STATE_AUTHENTICATED) {
    return KOVO_ERR_NOT_AUTHENTICATED;
  }
  const int32_t rc = ipcCheckServerPeer(handle);
  if (rc != 0) return rc;
  return vem_lsm__client_proof_exchange(handle, METHOD_IPC_EXTERNAL);
}
