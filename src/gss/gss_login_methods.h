// The client login methods of the GSSAPI modules: the Kerberos client's check that the SASL
// mechanism has authenticated the session before it runs the proof exchange.
#pragma once

#include <cstdint>

#include "platform/host.h"

// Reads the session's login state (attribute 7) through the method handle; returns 0 with the
// state, the host's code when the read fails, or -1665 when the value is not 4 bytes long.
int32_t lcmGetLoginState(MethodHandle handle, uint32_t* state);

// Requires login state 4 (authenticated); returns 0, the read's code as lcmGetLoginState
// gives it, or -1654 for any other state.
int32_t lcmRequireAuthenticated(MethodHandle handle);

// The Kerberos client's login method (LCM000002B4): the proof exchange for 0x2B4 once the
// session is authenticated; returns the exchange's verdict or the check's code.
int32_t gssKerberosClientLogin(MethodHandle handle);
