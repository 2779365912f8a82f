// DDSTrace of the directory SDK: each line is kept for tests to read, and also written to
// standard error when KOVO_DIRECTORY_TRACE is set.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "directory/dir_store.h"

// Formats one trace line and records it under its area.
void DDSTrace(uint32_t area, const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line;
  if (needed > 0) {
    line.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(line.data(), line.size(), format, again);
    line.resize(static_cast<size_t>(needed));
  }
  va_end(again);
  if (std::getenv("KOVO_DIRECTORY_TRACE") != nullptr) {
    std::fprintf(stderr, "DDSTrace[%u] %s\n", area, line.c_str());
  }
  kovodir::DirLock lock;
  kovodir::State& s = kovodir::state();
  if (s.traces.size() >= kovodir::kMaxRecorded) {
    s.traces.pop_front();
    s.traceAreas.pop_front();
  }
  s.traces.push_back(std::move(line));
  s.traceAreas.push_back(area);
}
