// The IPC External client's login method with its check of the connection's credentials.
#pragma once

#include <cstdint>

#include "platform/host.h"

// Codes of the client's check.
inline constexpr int32_t IPC_ERR_NO_SOCKET_CREDENTIALS = -1681;  // the socket layer refused

// Checks the connection named in the session's peer credential (attribute 6) against the
// socket layer's credentials and this process; returns 0 when they belong to this process's
// own user and group and equal the recorded ones, the host's code when the attribute cannot
// be read, -1637 for an attribute of another length than 32, -1681 when the socket layer
// fails, or -1647 for credentials that do not match.
int32_t ipcCheckServerPeer(MethodHandle handle);

// The IPC External client's login method (LCM000002B1): requires login state 4 and a matching
// connection, then runs the client proof exchange for 0x2B1; returns its verdict, -1654 for a
// session that is not authenticated, or ipcCheckServerPeer's code.
int32_t ipcClientLogin(MethodHandle handle);
