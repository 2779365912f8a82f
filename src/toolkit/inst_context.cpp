// Method contexts: the method's private block, sized, cleared and freed by the instance.
#include "toolkit/inst.h"

namespace {

// Runs and removes an installed release callback, so that it never runs twice on one context.
void RunRelease(MethodContext* context) {
  if (context->release == nullptr) return;
  void (*release)(void*) = context->release;
  context->release = nullptr;
  release(context->ctx);
}

}  // namespace

// Empty context: no block, size 0, no release callback.
void MethodContext_Init(MethodContext* context) {
  context->ctx = nullptr;
  context->size = 0;
  context->release = nullptr;
}

// Sizes the context for a new bind: the release callback first, then an unchanged block kept
// or the old block cleared and reallocated; 0, or 518 with an empty context.
int MethodContext_Resize(MethodContext* context, uint32_t size) {
  RunRelease(context);
  if (size == context->size) return TK_OK;
  Mem_Clear(context->ctx, context->size);
  context->ctx = Mem_Realloc(context->ctx, size);
  if (context->ctx == nullptr) {
    context->size = 0;
    return TK_ERR_NO_MEMORY;
  }
  context->size = size;
  return TK_OK;
}

// Releases the context: the release callback, then the block cleared over its size and freed.
void MethodContext_Release(MethodContext* context) {
  RunRelease(context);
  if (context->ctx != nullptr) Mem_Clear(context->ctx, context->size);
  Mem_Free(context->ctx);
  context->ctx = nullptr;
  context->size = 0;
}
