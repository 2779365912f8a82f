// The IPC External SASL mechanism: state dispatch on attribute 7 and its two steps.
#include "ipc/ipc_sasl_external.h"

#include <array>
#include <cstring>

#include "ipc/ipc_trace.h"
#include "lsm/lsm_authz.h"
#include "platform/host.h"

namespace {

// The outputs of one step, as the host passed them.
struct StepOutput {
  uint32_t* length;
  void** token;
  uint32_t* status;
};

// One step of the mechanism: (session, authorization id, input length, input, outputs) ->
// result of the call.
using StepFn = int32_t (*)(uint32_t kovoID, const char* authzid, uint32_t inLength,
                           const uint8_t* in, const StepOutput& out);

// Stores a session attribute; on failure traces the text with the host's code. Returns the
// host's code.
int32_t putAttribute(uint32_t kovoID, uint32_t number, uint32_t length, const void* value,
                     const char* failureText) {
  const int32_t rc = KOVO_PutAttribute(kovoID, number, 0, length, value);
  if (rc != 0) ipcTrace(kovoID, "%s: [%d]", failureText, rc);
  return rc;
}

// First step: checks the peer credential, finds the user and records attributes 1, 6, 11 and
// then 7 = 4; hands out the LoginMethodList. Returns 0 or a code (status left at 2).
int32_t firstStep(uint32_t kovoID, const char* authzid, uint32_t inLength, const uint8_t* in,
                  const StepOutput& out) {
  if (inLength != IPC_PEER_CREDENTIAL_SIZE) {
    ipcTrace(kovoID, "Incorrect buffer size received");
    return IPC_ERR_BAD_CREDENTIAL;
  }
  IpcPeerCredential credential;
  std::memcpy(&credential, in, sizeof credential);
  if (credential.magic != IPC_PEER_CREDENTIAL_MAGIC) {
    ipcTrace(kovoID, "Incorrect login information received");
    return IPC_ERR_BAD_CREDENTIAL;
  }

  char16_t dn[LSM_DN_ROOM / sizeof(char16_t)] = {};
  uint32_t dnLength = LSM_DN_ROOM;
  int32_t rc = ipcGetUserDn(kovoID, authzid, &credential, dn, &dnLength);
  if (rc != 0) {
    ipcTrace(kovoID, "Could not get user information: [%d]", rc);
    return rc;
  }
  rc = putAttribute(kovoID, KOVO_ATTR_USER_DN, dnLength + sizeof(char16_t), dn,
                    "Failed to update user DN information");
  if (rc != 0) return rc;
  rc = putAttribute(kovoID, KOVO_ATTR_USER_CREDENTIAL, IPC_PEER_CREDENTIAL_SIZE, in,
                    "Failed to update user credential");
  if (rc != 0) return rc;

  auto* list = static_cast<LoginMethodList*>(MAF_Malloc(sizeof(LoginMethodList)));
  if (list == nullptr) {
    ipcTrace(kovoID, "Insufficient memory");
    return KOVO_ERR_NO_MEMORY;
  }
  *list = LoginMethodList{1, {{KOVO_LOGIN_ENTRY_TYPE, METHOD_IPC_EXTERNAL, {0, 0, 0}}}};

  uint8_t sequence[KOVO_LOGIN_SEQUENCE_SIZE] = {};
  int32_t index = -1;
  rc = KOVO_FindLoginSequences(kovoID, &index, 1, list->entries, sizeof sequence, sequence);
  if (rc != 0) {
    MAF_Free(list);
    ipcTrace(kovoID, "Could not find login sequence: [%d]", rc);
    return rc;
  }
  rc = putAttribute(kovoID, KOVO_ATTR_LOGIN_SEQUENCE, sizeof sequence, sequence,
                    "Failed to update login sequence");
  // The login state goes last: only a first step that stored everything leaves the session
  // looking authenticated.
  const uint32_t state = KOVO_LOGIN_STATE_AUTHENTICATED;
  if (rc == 0)
    rc = putAttribute(kovoID, KOVO_ATTR_USER_IDENTITY_NUMBER, sizeof state, &state,
                      "Failed to update user identity number");
  if (rc != 0) {
    MAF_Free(list);
    return rc;
  }

  *out.status = KOVO_TRANS_STATUS_AUTHENTICATED;
  *out.length = sizeof(LoginMethodList);
  *out.token = list;
  return 0;
}

// Second step: sets login state 5 and reports the host's 4-byte verdict: final and success
// when all of it is 0, else final and failure. Returns 0, the verdict's first byte (signed)
// for a failing verdict, -1647 for a failing verdict whose first byte is 0, or -1643.
int32_t secondStep(uint32_t kovoID, const char*, uint32_t inLength, const uint8_t* in,
                   const StepOutput& out) {
  const uint32_t state = KOVO_LOGIN_STATE_COMPLETE;
  KOVO_PutAttribute(kovoID, KOVO_ATTR_USER_IDENTITY_NUMBER, 0, sizeof state, &state);
  if (inLength != IPC_VERDICT_SIZE) {
    ipcTrace(kovoID, "Invalid parameter received");
    return KOVO_ERR_BAD_ARGUMENT;
  }
  uint32_t verdict;
  std::memcpy(&verdict, in, sizeof verdict);
  if (verdict == 0) {
    *out.status = KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_SUCCESS;
    return 0;
  }
  *out.status = KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_FAILED;
  const auto first = static_cast<int8_t>(in[0]);
  return first != 0 ? first : KOVO_ERR_FAILURE;
}

// One row of the dispatch: the login state a step runs in.
struct StepRow {
  uint32_t state;
  StepFn step;
};

// Steps by login state: absent or 0 is the first step, 4 the second.
constexpr std::array<StepRow, 2> kSteps = {{
    {0, firstStep},
    {KOVO_LOGIN_STATE_AUTHENTICATED, secondStep},
}};

// Reads the session's login state (attribute 7) into a value preset to 0; returns the value,
// or 0 when the attribute is absent, unreadable or empty.
uint32_t readLoginState(uint32_t kovoID) {
  uint32_t length = sizeof(uint32_t);
  uint32_t state = 0;
  if (KOVO_GetAttribute(kovoID, KOVO_ATTR_USER_IDENTITY_NUMBER, 0, &length, &state) != 0 ||
      length == 0)
    return 0;
  return state;
}

}  // namespace

// Clears the outputs, sets status 2 and runs the step of the session's login state; returns
// the step's result, or -1652 when the state is neither 0 nor 4.
int32_t ipcSaslExternal(uint32_t kovoID, const char* authzid, uint32_t inLength, const void* in,
                        uint32_t* outLength, void** out, uint32_t* status) {
  if (outLength == nullptr || out == nullptr || status == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  *outLength = 0;
  *out = nullptr;
  *status = KOVO_TRANS_STATUS_FAILED;
  if (in == nullptr) inLength = 0;

  const uint32_t state = readLoginState(kovoID);
  for (const StepRow& row : kSteps) {
    if (row.state == state)
      return row.step(kovoID, authzid, inLength, static_cast<const uint8_t*>(in),
                      StepOutput{outLength, out, status});
  }
  ipcTrace(kovoID, "Invalid SASL state of the request");
  return IPC_ERR_BAD_STATE;
}
