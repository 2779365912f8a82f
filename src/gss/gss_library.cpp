// The GSSAPI library opened by name, and the rule by which functions are taken from it.
#include "gss/gss_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#ifndef KOVO_GSSAPI_LIBRARY_PATH
#error "KOVO_GSSAPI_LIBRARY_PATH names the GSSAPI library the server modules open"
#endif

void* gssLibraryHandle = nullptr;
const char gssLibraryPath[] = KOVO_GSSAPI_LIBRARY_PATH;

namespace {

// Writes the loader's error text to standard error (no line end added) and ends the process
// with exit status 1.
[[noreturn]] void gssLoaderFailure(const char* text) {
  if (text != nullptr) std::fputs(text, stderr);
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

// Opens the configured library; returns 0 or ends the process.
int32_t GSS_loadLibrary() { return gssLoadLibraryFrom(gssLibraryPath); }

int32_t gssLoadLibraryFrom(const char* path) {
  void* handle = dlopen(path, RTLD_LAZY);
  if (handle == nullptr) gssLoaderFailure(dlerror());
  gssLibraryHandle = handle;
  return 0;
}

bool gssLibraryLoaded() { return gssLibraryHandle != nullptr; }

void* gssLibraryFunction(const char* name) {
  if (gssLibraryHandle == nullptr) return nullptr;
  dlerror();
  void* function = dlsym(gssLibraryHandle, name);
  if (const char* error = dlerror(); error != nullptr || function == nullptr) {
    gssLoaderFailure(error);
  }
  return function;
}

OM_uint32 gssAcceptSecContextDl(OM_uint32* minor, gss_ctx_id_t* context,
                                gss_cred_id_t acceptorCred, gss_buffer_t inputToken,
                                gss_channel_bindings_t bindings, gss_name_t* sourceName,
                                gss_OID* mechType, gss_buffer_t outputToken,
                                OM_uint32* retFlags, OM_uint32* timeRec,
                                gss_cred_id_t* delegatedCred) {
  auto* accept = reinterpret_cast<decltype(&gss_accept_sec_context)>(
      gssLibraryFunction("gss_accept_sec_context"));
  if (accept == nullptr) {
    *minor = 0;
    return GSS_S_FAILURE;
  }
  return accept(minor, context, acceptorCred, inputToken, bindings, sourceName, mechType,
                outputToken, retFlags, timeRec, delegatedCred);
}

OM_uint32 gssDisplayNameDl(OM_uint32* minor, gss_name_t name, gss_buffer_t text,
                           gss_OID* nameType) {
  auto* display =
      reinterpret_cast<decltype(&gss_display_name)>(gssLibraryFunction("gss_display_name"));
  if (display == nullptr) {
    *minor = 0;
    return GSS_S_FAILURE;
  }
  return display(minor, name, text, nameType);
}

OM_uint32 gssReleaseNameDl(OM_uint32* minor, gss_name_t* name) {
  auto* release =
      reinterpret_cast<decltype(&gss_release_name)>(gssLibraryFunction("gss_release_name"));
  if (release == nullptr) {
    *minor = 0;
    return GSS_S_FAILURE;
  }
  return release(minor, name);
}
