// Driver API of the stand-in socket layer (libkovo_sal.so): connections of this process whose
// credentials SAL_SktGetOption reports, as they were when the connection was made.
#pragma once

#include <cstdint>

#include "platform/sal.h"

#define KOVO_SAL_TEST_API __attribute__((visibility("default")))

namespace kovo_sal {

// Registers a connected socket of this process and records this process's {pid, effective
// uid, effective gid} now; returns the connection's handle (never 0).
KOVO_SAL_TEST_API uint64_t register_connection(int fd);
// Connects a new AF_UNIX stream socket to path (a leading '@' names an abstract address) and
// registers it; returns the handle and the socket through *fd, or 0 with errno set.
KOVO_SAL_TEST_API uint64_t connect_unix(const char* path, int* fd);
// Returns the socket of a connection, or -1.
KOVO_SAL_TEST_API int socket_of(uint64_t handle);
// Forgets a connection (the socket is not closed); returns whether it was known.
KOVO_SAL_TEST_API bool forget_connection(uint64_t handle);
// Replaces the credentials recorded for a connection; returns whether it was known.
KOVO_SAL_TEST_API bool set_credentials(uint64_t handle, uint32_t pid, uint32_t uid, uint32_t gid);
// Makes the next SAL_SktGetOption call fail with code.
KOVO_SAL_TEST_API void fail_next(int32_t code);
// Returns how many SAL_SktGetOption calls were made.
KOVO_SAL_TEST_API uint64_t query_count();

// Codes of SAL_SktGetOption.
inline constexpr int32_t SAL_ERR_NO_CONNECTION = -2;  // no such connection
inline constexpr int32_t SAL_ERR_NO_OPTION = -3;      // level or option not served
inline constexpr int32_t SAL_ERR_BAD_BUFFER = -4;     // no buffer or room below 12 bytes

}  // namespace kovo_sal
