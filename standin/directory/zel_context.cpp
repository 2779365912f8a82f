// Directory contexts: opening one for a process, duplicating it, releasing it.
#include "directory/zel_common.h"

using namespace kovodir;

// Opens a context on the default naming context; returns 0, -632 or -641.
int32_t vem_zel_create_context(int64_t processId, VemContext* context) {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, "vem_zel_create_context", &code)) return code;
  std::string line = "vem_zel_create_context pid=" + std::to_string(processId);
  if (context == nullptr) return refuse(s, line, KOVODIR_ERR_BAD_ARGUMENT);
  if (!s.loadError.empty() && s.directory.entries.empty()) {
    return refuse(s, line, KOVODIR_ERR_UNAVAILABLE);
  }
  const VemContext id = s.nextContext++;
  s.contexts[id] = Context{s.directory.defaultNamingContext, false};
  *context = id;
  recordCall(s, line + " -> 0 ctx=" + std::to_string(id));
  return 0;
}

// Opens a second context at the position of context; returns 0, -606 or -641.
int32_t vem_zel_duplicate_context(VemContext context, VemContext* duplicate) {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, "vem_zel_duplicate_context", &code)) return code;
  std::string line = "vem_zel_duplicate_context ctx=" + std::to_string(context);
  if (duplicate == nullptr) return refuse(s, line, KOVODIR_ERR_BAD_ARGUMENT);
  const Context* ctx = findContext(s, context);
  if (ctx == nullptr) return refuse(s, line, KOVODIR_ERR_BAD_CONTEXT);
  const VemContext id = s.nextContext++;
  s.contexts[id] = Context{ctx->entry, false};
  *duplicate = id;
  recordCall(s, line + " -> 0 ctx=" + std::to_string(id));
  return 0;
}

// Releases *context (VEM_NO_CONTEXT accepted) and clears it; returns 0 or -606.
int32_t vem_zel_free_context(VemContext* context) {
  DirLock lock;
  State& s = state();
  if (context == nullptr) return refuse(s, "vem_zel_free_context", KOVODIR_ERR_BAD_ARGUMENT);
  std::string line = "vem_zel_free_context ctx=" + std::to_string(*context);
  if (*context == VEM_NO_CONTEXT) return refuse(s, line, 0);
  const int32_t rc = s.contexts.erase(*context) == 1 ? 0 : KOVODIR_ERR_BAD_CONTEXT;
  *context = VEM_NO_CONTEXT;
  return refuse(s, line, rc);
}
