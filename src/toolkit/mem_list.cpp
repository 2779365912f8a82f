// Memory lists: the blocks that one object owns, released together with the object.
#include "toolkit/toolkit_internal.h"

namespace {

// Entries added to the entries array each time it grows.
constexpr uint32_t kEntriesStep = 10;

}  // namespace

void MemList_Init(MemoryList* list) {
  list->count = 0;
  list->capacity = 0;
  list->entries = nullptr;
}

int MemList_Append(MemoryList* list, void* block, uint32_t length, MemReleaseFn release) {
  // The array grows when the next entry would not fit: with count 10 and capacity 10, a new array
  // of 20 is made. The old array is freed only after the copy, so a failed allocation leaves the
  // list as it was.
  if (list->count + 1 > list->capacity) {
    uint32_t capacity = list->count + kEntriesStep;
    auto* grown = static_cast<MemoryEntry*>(Mem_Alloc(capacity * sizeof(MemoryEntry)));
    if (grown == nullptr) return TK_ERR_NO_MEMORY;
    Mem_Copy(grown, list->entries, list->count * sizeof(MemoryEntry));
    Mem_Free(list->entries);
    list->entries = grown;
    list->capacity = capacity;
  }
  list->entries[list->count] = MemoryEntry{block, length, release};
  list->count++;
  return TK_OK;
}

// Hands the block to the list whatever the outcome: on failure the block is cleared and freed and
// the caller's pointer set to null, so the caller must not free it again.
int MemList_Register(MemoryList* list, void** block, uint32_t length) {
  int rc = MemList_Append(list, *block, length, nullptr);
  if (rc != TK_OK) {
    if (*block != nullptr) Mem_Clear(*block, length);
    Mem_Free(*block);
    *block = nullptr;
  }
  return rc;
}

MemoryEntry* MemList_FindBlock(MemoryList* list, const void* block) {
  if (block == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->count; i++) {
    if (list->entries[i].block == block) return &list->entries[i];
  }
  return nullptr;
}

// The block is looked up by address; null or an address not in the list counts as a first growth,
// with nothing copied. The new block is allocated before the old one is touched, so on failure the
// caller's pointer and the list entry still hold the old data.
int MemList_Resize(MemoryList* list, void** block, uint32_t newLength) {
  MemoryEntry* entry = MemList_FindBlock(list, *block);
  void* grown = Mem_Alloc(newLength);
  if (grown == nullptr) return TK_ERR_NO_MEMORY;
  if (entry == nullptr) {
    // First growth: nothing owned to carry over.
    void* fresh = grown;
    int rc = MemList_Register(list, &fresh, newLength);
    // Registration has already freed the new block here, and the caller's pointer has not been
    // changed.
    if (rc != TK_OK) return rc;
    *block = fresh;
    return TK_OK;
  }
  // Growing from 16 to 32 bytes keeps 16, and shrinking from 32 to 16 also keeps 16. Bytes past
  // the kept part are not set.
  uint32_t keep = entry->length < newLength ? entry->length : newLength;
  Mem_Copy(grown, entry->block, keep);
  Mem_Clear(entry->block, entry->length);
  Mem_Free(entry->block);
  entry->block = grown;
  entry->length = newLength;
  *block = grown;
  return TK_OK;
}

int MemList_Alloc(MemoryList* list, void** out, uint32_t size) {
  *out = Mem_Alloc(size);
  if (*out == nullptr) return TK_ERR_NO_MEMORY;
  Mem_Set(*out, 0, size);
  return MemList_Register(list, out, size);
}

int MemList_CopyBytes(MemoryList* list, void** out, const void* source, uint32_t length) {
  int rc = MemList_Alloc(list, out, length);
  if (rc != TK_OK) return rc;
  Mem_Copy(*out, source, length);
  return TK_OK;
}

// Entries are released in the order they were appended. A block with its own callback is left
// entirely to that callback; the others are cleared over their recorded length and freed. The
// entries array and its capacity stay, so ObjBase_Release has to free the array itself.
void MemList_Release(MemoryList* list) {
  for (uint32_t i = 0; i < list->count; i++) {
    MemoryEntry* entry = &list->entries[i];
    if (entry->block == nullptr) continue;
    if (entry->release != nullptr) {
      entry->release(entry->block);
    } else {
      Mem_Clear(entry->block, entry->length);
      Mem_Free(entry->block);
    }
    entry->block = nullptr;
  }
  list->count = 0;
}
