// The platform layer's trace: time-stamped entries appended to a trace file whose switch
// ("Trace") and path ("TraceFile", default "/tmp/pexa.log") come from the configuration file.
// One trace per module; entries of one module are whole with respect to each other.
#pragma once

#include <cstdint>

// Registers one more trace user with the given prefix and switches tracing off; the first user
// loads the settings and creates the trace mutex. -1 when an option is non-zero (nothing
// changes), else 0 or the mutex initialisation's result.
int32_t OSA_TraceInit(const char* prefix, int32_t option1, int32_t option2);

// Appends one entry (time line, prefix, formatted message) to the trace file when tracing is
// on; initialises the trace with "OSA/PEXA:" when it has no user. The file is never created,
// followed through a link or waited for: a path that names no regular file drops the entry.
// 0, an initialisation or lock error, or the unlock's result. The level is not used.
int32_t OSA_Trace(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the time of day given in seconds as asctime writes it for UTC, without its newline
// ("Thu Dec 17 12:23:02 2026"), into text (room bytes, cut to fit); the text's length, 0 when
// the time cannot be converted.
uint32_t OSA_TraceTimeText(int64_t seconds, char* text, uint32_t room);

// Drops one trace user and switches tracing off; -1 without a user, the mutex destruction's
// result when the last user leaves, else 0.
int32_t OSA_TraceShutdown();
