// Test and driver API of the stand-in directory SDK (libvemsdk_orbk.so.2).
//
// The directory is an in-memory forest loaded from LDIF. By default it is the sample directory
// built into the library; the environment variable KOVO_DIRECTORY_LDIF names an LDIF file to
// load instead. KOVO_DIRECTORY_CONFIG holds configuration values as "key=value" items separated
// by newlines or ';' (for example "q7r.kovo.gssapi.keytab=FILE:/tmp/k.keytab"), and
// KOVO_DIRECTORY_DNS_HOST_NAME the server's DNS host name (by default the dNSHostName of the
// domain controller object).
//
// The stand-in records every call of the directory functions as one line of text
// ("<function> <arguments> -> <result> ..."), and every DDSTrace line, for tests to read (the
// latest 100000 of each).
#pragma once

#include <cstddef>
#include <cstdint>

#define KOVODIR_API extern "C" __attribute__((visibility("default")))

// Codes of the stand-in beyond -601, -603 and -649.
inline constexpr int32_t KOVODIR_ERR_NO_MEMORY = -150;       // an allocation failed
inline constexpr int32_t KOVODIR_ERR_BAD_CONTEXT = -606;     // no such open context
inline constexpr int32_t KOVODIR_ERR_UNAVAILABLE = -632;     // the directory could not be loaded
inline constexpr int32_t KOVODIR_ERR_BAD_ARGUMENT = -641;    // null pointer, unknown syntax...
inline constexpr int32_t KOVODIR_ERR_BAD_TEXT = -642;        // malformed UTF-8 or UTF-16
inline constexpr int32_t KOVODIR_ERR_BAD_SID = -644;         // malformed SID or SID encoding
inline constexpr int32_t KOVODIR_ERR_ITERATION_OPEN = -699;  // read before the iteration closed

// Replaces the directory with an LDIF file and closes every open context; returns 0, or -1
// with "path:line: message" in error (when given) and the directory unchanged.
KOVODIR_API int kovo_directory_load_file(const char* path, char* error, size_t errorSize);

// Replaces the directory with LDIF text; as kovo_directory_load_file, the source named "ldif".
KOVODIR_API int kovo_directory_load_text(const char* text, char* error, size_t errorSize);

// Back to the start: the default directory, configuration and host name (environment or
// built-in), no contexts, no recorded calls or traces, no failures asked for.
KOVODIR_API void kovo_directory_reset(void);

// Sets a configuration value (null value: the key has none).
KOVODIR_API void kovo_directory_set_config(const char* key, const char* value);

// Sets the server's DNS host name (null: the server has none) until the next reset.
KOVODIR_API void kovo_directory_set_dns_host_name(const char* name);

// Makes the next call of the named SDK function fail with code (functions that return a
// pointer return null instead) without doing anything else.
KOVODIR_API void kovo_directory_fail_next(const char* function, int32_t code);

// Makes the allocation after the next `after` ones of vem_alloc, vem_calloc and vem_realloc
// (and of the SDK's own copies) fail; a negative value stops failing allocations.
KOVODIR_API void kovo_directory_fail_allocation(int64_t after);

// Inspection of released blocks (see sdk_memory.cpp): while on (on non-zero), vem_alloc,
// vem_calloc and vem_realloc hand out zero-filled blocks, and each of them that vem_free or
// vem_realloc releases while the inspection is on must be all zero, else it counts as an
// uncleared release; vem_realloc then always moves such a block. Starting it forgets the count.
KOVODIR_API void kovo_directory_inspect_releases(int on);
// Returns the number of uncleared releases since the inspection was last started.
KOVODIR_API uint64_t kovo_directory_uncleared_releases(void);

// Returns the number of open contexts.
KOVODIR_API uint32_t kovo_directory_open_contexts(void);

// Returns the number of recorded calls, one of them (null past the end), and forgets them.
KOVODIR_API size_t kovo_directory_call_count(void);
KOVODIR_API const char* kovo_directory_call(size_t index);
KOVODIR_API void kovo_directory_clear_calls(void);

// Returns the number of recorded DDSTrace lines, one line or its area, and forgets them.
KOVODIR_API size_t kovo_directory_trace_count(void);
KOVODIR_API const char* kovo_directory_trace(size_t index);
KOVODIR_API uint32_t kovo_directory_trace_area(size_t index);
KOVODIR_API void kovo_directory_clear_traces(void);

// Returns why the default directory could not be loaded, or "" when it was.
KOVODIR_API const char* kovo_directory_load_error(void);
