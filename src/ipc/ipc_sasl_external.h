// The IPC External SASL mechanism (method 0x2B1): a local client's bind over the peer
// credential of its IPC connection. The first step maps the peer to a directory user and
// records the login attributes; the second records the host's verdict on the login sequence.
#pragma once

#include <cstdint>

#include "ipc/ipc_peer_credential.h"

// Codes of the mechanism beside the host's shared ones.
inline constexpr int32_t IPC_ERR_BAD_STATE = -1652;       // attribute 7 holds neither 0 nor 4
inline constexpr int32_t IPC_ERR_BAD_CREDENTIAL = -1695;  // input is no IpcPeerCredential

// Size of the host's verdict, the second step's input.
inline constexpr uint32_t IPC_VERDICT_SIZE = 4;

// Runs one step of an IPC External bind, chosen by the session's login state (attribute 7):
// (login session id, authorization id or null, input length, input, output length out,
// output out, status word out). Returns 0, a negative code, or in the second step the
// verdict's first byte. The module exports it as SASL_IPCExternal.
int32_t ipcSaslExternal(uint32_t kovoID, const char* authzid, uint32_t inLength, const void* in,
                        uint32_t* outLength, void** out, uint32_t* status);

// Finds the DN of the directory user for a peer: a trusted peer is the user its "u:"
// authorization id names (Guest when there is none such) or, without one, the domain
// controller object; any other peer is found by its uid and gid. The DN length holds the
// buffer's room in bytes on entry and the DN's length without terminator on return.
// Returns 0 or the failing call's code.
int32_t ipcGetUserDn(uint32_t kovoID, const char* authzid, const IpcPeerCredential* credential,
                     char16_t* dn, uint32_t* dnLength);
