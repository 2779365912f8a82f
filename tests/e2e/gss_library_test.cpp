// The GSSAPI library the server modules open by path is the very library this process links:
// the function looked up by name there is the function the process calls.
#include <dlfcn.h>
#include <gssapi/gssapi.h>
#include <gtest/gtest.h>

namespace {

TEST(GssapiLibraryPath, NamesTheLibraryTheProcessLinks) {
  void* library = dlopen(KOVO_GSSAPI_LIBRARY_PATH, RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) library = dlopen(KOVO_GSSAPI_LIBRARY_PATH, RTLD_LAZY);
  ASSERT_NE(library, nullptr) << KOVO_GSSAPI_LIBRARY_PATH << ": " << dlerror()
                              << " (tools/install-deps links it)";
  for (const auto& [name, linked] :
       {std::pair<const char*, void*>{"gss_accept_sec_context",
                                      reinterpret_cast<void*>(&gss_accept_sec_context)},
        {"gss_display_name", reinterpret_cast<void*>(&gss_display_name)},
        {"gss_release_name", reinterpret_cast<void*>(&gss_release_name)}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dlsym(library, name), linked);
  }
  dlclose(library);
}

}  // namespace
