// Trace lines of the IPC External mechanism: one zeroed 8192-byte buffer per line.
#include "ipc/ipc_trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/host.h"

// Formats the text into a cleared per-call buffer and passes it to the host; returns nothing.
void ipcTrace(uint32_t kovoID, const char* format, ...) {
  char text[IPC_TRACE_BUFFER_SIZE] = {};
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  SASLMech_Trace(kovoID, text);
}
