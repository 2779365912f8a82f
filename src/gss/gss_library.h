// The GSSAPI library that a server module opens itself, and the three functions that are taken
// from it by name each time a bind uses them. Every other GSSAPI and Kerberos function is bound
// directly from the process that loaded the module.
#pragma once

#include <gssapi/gssapi.h>

#include <cstdint>

// Handle of the opened GSSAPI library; null until the load-time set-up opens it.
extern void* gssLibraryHandle;

// Path the library is opened from (a build setting; the system's fixed path by default).
extern const char gssLibraryPath[];

// Opens the library with lazy binding and keeps its handle; returns 0. A library that cannot
// be opened ends the process (the loader's message on standard error, exit status 1).
int32_t GSS_loadLibrary();

// Opens the library at path as GSS_loadLibrary does with the configured one; returns 0 or
// ends the process.
int32_t gssLoadLibraryFrom(const char* path);

// Tells whether the library has been opened.
bool gssLibraryLoaded();

// Looks a function up by name in the opened library; returns it, or null when the library has
// not been opened. A failed lookup ends the process as a failed open does.
void* gssLibraryFunction(const char* name);

// gss_accept_sec_context taken from the library (RFC 2744 arguments); returns its major status,
// or GSS_S_FAILURE with minor 0 when the library has not been opened.
OM_uint32 gssAcceptSecContextDl(OM_uint32* minor, gss_ctx_id_t* context,
                                gss_cred_id_t acceptorCred, gss_buffer_t inputToken,
                                gss_channel_bindings_t bindings, gss_name_t* sourceName,
                                gss_OID* mechType, gss_buffer_t outputToken,
                                OM_uint32* retFlags, OM_uint32* timeRec,
                                gss_cred_id_t* delegatedCred);

// gss_display_name taken from the library; returns its major status, or GSS_S_FAILURE with
// minor 0 when the library has not been opened.
OM_uint32 gssDisplayNameDl(OM_uint32* minor, gss_name_t name, gss_buffer_t text,
                           gss_OID* nameType);

// gss_release_name taken from the library; returns its major status, or GSS_S_FAILURE with
// minor 0 when the library has not been opened.
OM_uint32 gssReleaseNameDl(OM_uint32* minor, gss_name_t* name);
