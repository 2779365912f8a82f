// Trace lines of the IPC External mechanism, handed to the host's SASL layer.
#pragma once

#include <cstdint>

// Room of the buffer every trace text is formatted into, terminator included.
inline constexpr uint32_t IPC_TRACE_BUFFER_SIZE = 8192;

// Formats one trace text (printf-style, cut to the trace buffer) and hands it to
// SASLMech_Trace for the session; returns nothing, the host's answer is not examined.
void ipcTrace(uint32_t kovoID, const char* format, ...) __attribute__((format(printf, 2, 3)));
