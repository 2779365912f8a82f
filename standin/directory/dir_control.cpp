// The test and driver API of the stand-in directory (kovo_directory.h).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "directory/dir_store.h"

using namespace kovodir;

namespace {

// Copies a message into the caller's error buffer, when there is one.
void reportError(const std::string& message, char* error, size_t errorSize) {
  if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", message.c_str());
}

// Replaces the directory with parsed LDIF; returns 0 or -1 with the message.
int loadText(std::string_view text, std::string_view source, char* error, size_t errorSize) {
  Directory parsed;
  std::string message;
  if (!parseLdif(text, source, &parsed, &message)) {
    reportError(message, error, errorSize);
    return -1;
  }
  DirLock lock;
  State& s = state();
  s.directory = std::move(parsed);
  s.loadError.clear();
  s.contexts.clear();
  reportError("", error, errorSize);
  return 0;
}

}  // namespace

// Replaces the directory with an LDIF file; returns 0 or -1 with the message.
int kovo_directory_load_file(const char* path, char* error, size_t errorSize) {
  if (path == nullptr) {
    reportError("no file named", error, errorSize);
    return -1;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reportError(std::string(path) + ": cannot be read", error, errorSize);
    return -1;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return loadText(buffer.str(), path, error, errorSize);
}

// Replaces the directory with LDIF text; returns 0 or -1 with the message.
int kovo_directory_load_text(const char* text, char* error, size_t errorSize) {
  if (text == nullptr) {
    reportError("no text given", error, errorSize);
    return -1;
  }
  return loadText(text, "ldif", error, errorSize);
}

// Goes back to the defaults.
void kovo_directory_reset(void) {
  std::lock_guard<std::mutex> guard(state().lock);
  loadDefaults(state());
}

// Sets or removes a configuration value.
void kovo_directory_set_config(const char* key, const char* value) {
  if (key == nullptr) return;
  DirLock lock;
  if (value == nullptr) {
    state().config.erase(key);
  } else {
    state().config[key] = value;
  }
}

// Sets the server's DNS host name (null: none).
void kovo_directory_set_dns_host_name(const char* name) {
  DirLock lock;
  state().hostNameSet = true;
  if (name == nullptr) {
    state().hostName.reset();
  } else {
    state().hostName = name;
  }
}

// Makes the next call of a function fail with code.
void kovo_directory_fail_next(const char* function, int32_t code) {
  if (function == nullptr) return;
  DirLock lock;
  state().failures[function] = code;
}

// Makes the allocation after the next `after` ones fail.
void kovo_directory_fail_allocation(int64_t after) { setAllocationCountdown(after); }

uint32_t kovo_directory_open_contexts(void) {
  DirLock lock;
  return static_cast<uint32_t>(state().contexts.size());
}

// Returns the number of recorded calls.
size_t kovo_directory_call_count(void) {
  DirLock lock;
  return recordedCount(state().calls);
}

// Returns one recorded call, or null past the end.
const char* kovo_directory_call(size_t index) {
  DirLock lock;
  return recordedLine(state().calls, index);
}

// Forgets the recorded calls.
void kovo_directory_clear_calls(void) {
  DirLock lock;
  clearRecord(&state().calls);
}

// Returns the number of recorded trace lines.
size_t kovo_directory_trace_count(void) {
  DirLock lock;
  return state().traces.size();
}

// Returns one trace line, or null past the end.
const char* kovo_directory_trace(size_t index) {
  DirLock lock;
  return index < state().traces.size() ? state().traces[index].c_str() : nullptr;
}

// Returns the area of one trace line, or 0 past the end.
uint32_t kovo_directory_trace_area(size_t index) {
  DirLock lock;
  return index < state().traceAreas.size() ? state().traceAreas[index] : 0;
}

// Forgets the trace lines.
void kovo_directory_clear_traces(void) {
  DirLock lock;
  state().traces.clear();
  state().traceAreas.clear();
}

// Returns why the default directory could not be loaded, or "".
const char* kovo_directory_load_error(void) {
  DirLock lock;
  return state().loadError.c_str();
}
