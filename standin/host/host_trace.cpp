// Traces the modules write through the host (SASLMech_Trace, SecLayer_Trace), collected in
// order and printable.
#include "host/host_state.h"

using namespace kovo_host;
using namespace kovo_host::detail;

// Records one trace line of a session; returns 0, or -1643 for a null text.
extern "C" int32_t SASLMech_Trace(uint32_t kovoID, const char* text) {
  if (int32_t rc = enter(Op::SaslTrace); rc != 0) return rc;
  if (text == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.traces.push_back(TraceLine{TraceLine::Sasl, kovoID, text});
  return 0;
}

// Records one trace line of a security layer under the handle's session (0 when the host
// does not hold the handle); returns 0, or -1643 for a null text.
extern "C" int32_t SecLayer_Trace(SecLayerHandle handle, const char* text) {
  if (int32_t rc = enter(Op::SecLayerTrace); rc != 0) return rc;
  if (text == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  State& s = state();
  std::lock_guard lock(s.mutex);
  KovoSecLayerHandle* h = find_handle(s, handle);
  s.traces.push_back(TraceLine{TraceLine::SecLayer, h == nullptr ? 0 : h->kovoID, text});
  return 0;
}

namespace kovo_host {

// Returns every trace line so far.
std::vector<TraceLine> traces() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.traces;
}

// Returns the texts traced for one session.
std::vector<std::string> traces(uint32_t kovoID) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> out;
  for (const TraceLine& t : s.traces) {
    if (t.kovoID == kovoID) out.push_back(t.text);
  }
  return out;
}

void clear_traces() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.traces.clear();
}

// Prints a session's traces (all for 0), one per line with its source.
void print_traces(FILE* out, uint32_t kovoID, const char* indent) {
  std::vector<TraceLine> lines = traces();
  bool any = false;
  for (const TraceLine& t : lines) {
    if (kovoID != 0 && t.kovoID != kovoID) continue;
    std::fprintf(out, "%s[%s] %s\n", indent, t.source == TraceLine::Sasl ? "sasl" : "layer",
                 t.text.c_str());
    any = true;
  }
  if (!any) std::fprintf(out, "%s(no traces)\n", indent);
}

}  // namespace kovo_host
