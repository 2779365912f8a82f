// GSS status values as the host sees them: the mapping of a GSS major and minor status to a
// host code, and the trace lines of a failed GSS call.
#pragma once

#include <gssapi/gssapi.h>

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

// Minor values the mechanism's own handlers set beside GSS_S_FAILURE and other majors.
inline constexpr OM_uint32 GSS_MINOR_NO_MEMORY = 12;     // an allocation failed
inline constexpr OM_uint32 GSS_MINOR_BAD_INPUT = 22;     // unexpected input or state
inline constexpr OM_uint32 GSS_MINOR_SHORT_LAYER = 34;   // a short security-layer message
inline constexpr OM_uint32 GSS_MINOR_NO_CREDENTIAL = 0xFFFFFFFF;  // no acceptor credential

// Labels of the GSS calls whose failures are traced.
inline constexpr const char GSS_LABEL_ACCEPT[] = "GSS_Accept_sec_context";
inline constexpr const char GSS_LABEL_WRAP[] = "GSS_Wrap";
inline constexpr const char GSS_LABEL_UNWRAP[] = "GSS_Unwrap";
inline constexpr const char GSS_LABEL_WRAP_SIZE_LIMIT[] = "GSS_Wrap_size_limit";
inline constexpr const char GSS_LABEL_DISPLAY_NAME[] = "GSS_Display_name";

// Room of the buffer a trace line is formatted into, terminator included.
inline constexpr uint32_t GSS_TRACE_BUFFER_SIZE = 8192;

// Maps a GSS major status (compared as a whole value) and its minor status to a host code;
// returns 0 for GSS_S_COMPLETE and GSS_S_CONTINUE_NEEDED.
int32_t gssStatusToError(uint32_t major, uint32_t minor);

// Tells whether a per-message result is to be refused: a routine or calling error, or any
// supplementary status (duplicate, old, unsequenced or gap token), so that a replayed or
// reordered frame is never delivered.
bool gssMessageRefused(uint32_t major);

// Receives one trace text of a status value: (sink argument, label, text, text length).
typedef void (*GssTraceSink)(void* sinkArg, const char* label, const char* text, size_t length);

// Traces every display message of one status value (statusType GSS_C_GSS_CODE or
// GSS_C_MECH_CODE) through the sink, one line per message, in order.
void gssTraceStatus(void* sinkArg, const char* label, uint32_t value, int statusType,
                    GssTraceSink sink);

// Sink of a login session: formats "label: text" and hands it to SASLMech_Trace; sinkArg is
// the address of the u32 login session id.
void gssTraceToSasl(void* sinkArg, const char* label, const char* text, size_t length);

// Sink of a security layer: formats "label: text" and hands it to SecLayer_Trace; sinkArg is
// the layer handle.
void gssTraceToSecLayer(void* sinkArg, const char* label, const char* text, size_t length);

// Traces a failed GSS call of a login session: the major status's messages, then the minor's.
void gssTraceSaslStatus(uint32_t kovoID, const char* label, uint32_t major, uint32_t minor);

// Traces a failed GSS call of a security layer: the major status's messages, then the minor's.
void gssTraceSecLayerStatus(SecLayerHandle handle, const char* label, uint32_t major,
                            uint32_t minor);

// Traces one line "label: text" of a login session that no GSS status explains.
void gssTraceSaslText(uint32_t kovoID, const char* label, const char* text);
