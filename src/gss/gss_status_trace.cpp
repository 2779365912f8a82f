// Trace lines of failed GSS calls, through the host's SASL layer or a security layer.
#include <cstdio>

#include "gss/gss_status.h"

void gssTraceStatus(void* sinkArg, const char* label, uint32_t value, int statusType,
                    GssTraceSink sink) {
  OM_uint32 messageContext = 0;
  OM_uint32 major;
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
    major = gss_display_status(&minor, value, statusType, GSS_C_NO_OID, &messageContext, &text);
    if (major == GSS_S_COMPLETE) {
      sink(sinkArg, label, static_cast<const char*>(text.value), text.length);
      gss_release_buffer(&minor, &text);
    }
  } while (major == GSS_S_COMPLETE && messageContext != 0);
}

namespace {

// Formats "label: text" into the line buffer, cut at its room; returns the buffer.
const char* gssFormatTraceLine(char (&line)[GSS_TRACE_BUFFER_SIZE], const char* label,
                               const char* text, size_t length) {
  const int shown = length > GSS_TRACE_BUFFER_SIZE ? static_cast<int>(GSS_TRACE_BUFFER_SIZE)
                                                   : static_cast<int>(length);
  std::snprintf(line, sizeof line, "%s: %.*s", label, shown, text != nullptr ? text : "");
  return line;
}

}  // namespace

void gssTraceToSasl(void* sinkArg, const char* label, const char* text, size_t length) {
  char line[GSS_TRACE_BUFFER_SIZE];
  SASLMech_Trace(*static_cast<const uint32_t*>(sinkArg),
                 gssFormatTraceLine(line, label, text, length));
}

void gssTraceToSecLayer(void* sinkArg, const char* label, const char* text, size_t length) {
  char line[GSS_TRACE_BUFFER_SIZE];
  SecLayer_Trace(static_cast<SecLayerHandle>(sinkArg),
                 gssFormatTraceLine(line, label, text, length));
}

// Traces the major value as a GSS code, then the minor as a mechanism code, for a session.
void gssTraceSaslStatus(uint32_t kovoID, const char* label, uint32_t major, uint32_t minor) {
  gssTraceStatus(&kovoID, label, major, GSS_C_GSS_CODE, gssTraceToSasl);
  gssTraceStatus(&kovoID, label, minor, GSS_C_MECH_CODE, gssTraceToSasl);
}

// Traces the major value as a GSS code, then the minor as a mechanism code, for a layer.
void gssTraceSecLayerStatus(SecLayerHandle handle, const char* label, uint32_t major,
                            uint32_t minor) {
  gssTraceStatus(handle, label, major, GSS_C_GSS_CODE, gssTraceToSecLayer);
  gssTraceStatus(handle, label, minor, GSS_C_MECH_CODE, gssTraceToSecLayer);
}

void gssTraceSaslText(uint32_t kovoID, const char* label, const char* text) {
  gssTraceToSasl(&kovoID, label, text, __builtin_strlen(text));
}
