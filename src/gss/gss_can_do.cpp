// The authorising step of a GSSAPI bind: the negotiated mechanism, the directory user, the
// authorization id's check, and the attributes and login method list of the host's login.
#include "gss/gss_assert.h"
#include "gss/gss_login.h"
#include "lsm/lsm_authz.h"
#include "module/module_state.h"

namespace {

// A directory context that is closed when the guard goes.
struct DirectoryContextGuard {
  VemContext context = VEM_NO_CONTEXT;
  ~DirectoryContextGuard() { vem_zel_free_context(&context); }
};

// Finds the user's DN through the PAC (Kerberos) and else the principal name; returns 0 with
// the DN (length 0 and *noEntry when the client has no object) or a code.
int32_t gssFindUserDn(GssLsmContext* context, VemContext directory, char16_t* dn,
                      uint32_t* dnLength, bool* noEntry) {
  *dnLength = 0;
  if (context->method == static_cast<int32_t>(METHOD_KERBEROS)) {
    uint64_t pacLength = 0;
    void* pac = nullptr;
    uint32_t size = LSM_DN_ROOM;
    int32_t rc = gssPacToUserDn(directory, context->gssContext, &pacLength, &pac, dn, &size);
    if (rc == 0) {
      rc = SASLMech_PutMethodAttribute(context->kovoID, static_cast<uint32_t>(context->method),
                                       GSS_ATTR_PAC, pacLength, &pac);
      if (rc != 0) {
        gssFreePac(pacLength, &pac);
        return rc;
      }
      *dnLength = size;
    } else if (rc != KOVO_ERR_NO_ATTRIBUTE) {
      return rc;
    }
  }
  if (*dnLength == 0) {
    uint32_t size = LSM_DN_ROOM;
    const int32_t rc = gssDisplayNameToDn(context, directory, dn, &size);
    if (rc == VEM_ERR_NO_SUCH_ENTRY) {
      *noEntry = true;
      dn[0] = 0;
      return 0;
    }
    if (rc != 0) return rc;
    *dnLength = size;
  }
  return 0;
}

// Checks that the record's authorization id names the user found; returns 0, -1659 or the
// lookup's code.
int32_t gssCheckAuthzid(const GssLsmContext* context, VemContext directory, const char16_t* dn) {
  char16_t authzDn[LSM_DN_ROOM / sizeof(char16_t)] = {};
  uint32_t size = LSM_DN_ROOM;
  const int32_t rc =
      vem_lsm__resolve_authzid(context->kovoID, directory, context->authzid, authzDn, &size);
  if (rc != 0) return rc;
  return DSunicmp(authzDn, dn) == 0 ? 0 : KOVO_ERR_AUTHZ_REFUSED;
}

// Stores the login sequence of the list's method and the login state; returns 0 or the host's
// code.
int32_t gssStoreLogin(GssLsmContext* context, LoginMethodList* list) {
  uint8_t sequence[GSS_LOGIN_SEQUENCE_ROOM] = {};
  int32_t index = -1;
  int32_t rc = KOVO_FindLoginSequences(context->kovoID, &index, 1, list->entries,
                                       GSS_LOGIN_SEQUENCE_ROOM, sequence);
  if (rc != 0) return rc;
  rc = KOVO_PutAttribute(context->kovoID, KOVO_ATTR_LOGIN_SEQUENCE, 0, GSS_LOGIN_SEQUENCE_ROOM,
                         sequence);
  if (rc != 0) return rc;
  const uint32_t loginState = static_cast<uint32_t>(context->state);
  return KOVO_PutAttribute(context->kovoID, KOVO_ATTR_USER_IDENTITY_NUMBER, 0,
                           sizeof loginState, &loginState);
}

}  // namespace

// Runs the directory part under one directory context, then the host part; returns 0 with the
// LoginMethodList or the first failure's code.
int32_t gssCanDo(GssLsmContext* context, uint32_t* outLength, void** pOutBuffer,
                 uint32_t* status) {
  GSS_ASSERT(*pOutBuffer == NULL);
  char16_t dn[LSM_DN_ROOM / sizeof(char16_t)] = {};
  uint32_t dnLength = 0;
  bool noEntry = false;
  {
    DirectoryContextGuard directory;
    int32_t rc = vem_zel_create_context(moduleProcessId, &directory.context);
    if (rc != 0) return rc;
    const int32_t method = gssMechToMethod(context->mechType);
    if (method == -1) return KOVO_ERR_NOT_SUPPORTED;
    context->method = method;
    rc = gssFindUserDn(context, directory.context, dn, &dnLength, &noEntry);
    if (rc != 0) return rc;
    if (context->authzid != nullptr) {
      rc = gssCheckAuthzid(context, directory.context, dn);
      if (rc != 0) return rc;
    }
  }
  if (dnLength != 0) {
    const int32_t rc = KOVO_PutAttribute(context->kovoID, KOVO_ATTR_USER_DN, 0,
                                         dnLength + sizeof(char16_t), dn);
    if (rc != 0) return rc;
  }

  auto* list = static_cast<LoginMethodList*>(MAF_Malloc(sizeof(LoginMethodList)));
  if (list == nullptr) return KOVO_ERR_NO_MEMORY;
  if (context->method == static_cast<int32_t>(METHOD_NTLM)) {
    context->method = static_cast<int32_t>(METHOD_KERBEROS);
  }
  list->count = 1;
  list->entries[0] = {KOVO_LOGIN_ENTRY_TYPE, static_cast<uint32_t>(context->method), {0, 0, 0}};
  if (const int32_t rc = gssStoreLogin(context, list); rc != 0) {
    MAF_Free(list);
    return rc;
  }
  *pOutBuffer = list;
  *outLength = sizeof(LoginMethodList);
  if (noEntry) *status |= KOVO_TRANS_STATUS_NO_ENTRY;
  return 0;
}
