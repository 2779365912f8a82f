// Socket layer of the host's client library, as the client modules call it: the credential
// query of a local connection. Resolved from the process that loads a module.
#pragma once

#include <cstdint>

// Marks a socket-layer service: visible from the library that provides it.
#define KOVO_SAL_API __attribute__((visibility("default")))

extern "C" {

// Level and option of the credential query: the answer is the connection's 12-byte
// {u32 pid, u32 uid, u32 gid} record.
inline constexpr int32_t SAL_LEVEL_SOCKET = 0xFFFF;
inline constexpr int32_t SAL_OPT_PEER_CREDENTIALS = 0x1009;
inline constexpr uint64_t SAL_PEER_CREDENTIALS_SIZE = 12;

// Reads an option of the connection named by socket into buffer (room in *length, length on
// return); returns 0 or a non-zero failure code.
KOVO_SAL_API int32_t SAL_SktGetOption(uint64_t socket, int32_t level, int32_t option,
                                      void* buffer, uint64_t* length);

}  // extern "C"
