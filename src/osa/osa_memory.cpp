// Memory and output functions of the layer: byte search, comparison, an overlap-safe copy that
// moves 16-byte blocks where it can, fill, copy and a line to standard output.
#include <cstdio>
#include <cstring>

#include "osa/osa_sync.h"

namespace {

constexpr size_t kBlockSize = 16;

}  // namespace

const void* OSA_MemFindByte(const void* data, int32_t byte, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto wanted = static_cast<uint8_t>(byte);
  for (size_t i = 0; i < count; i++) {
    if (bytes[i] == wanted) return bytes + i;
  }
  return nullptr;
}

int32_t OSA_MemCompare(const void* a, const void* b, size_t count) {
  if (a == b || count == 0) return 0;
  const auto* left = static_cast<const uint8_t*>(a);
  const auto* right = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; i++) {
    if (left[i] != right[i]) return static_cast<int32_t>(left[i]) - static_cast<int32_t>(right[i]);
  }
  return 0;
}

void* OSA_MemMove(void* destination, const void* source, size_t count) {
  if (count == 0) return destination;
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  const auto toAddress = reinterpret_cast<uintptr_t>(to);
  const auto fromAddress = reinterpret_cast<uintptr_t>(from);
  if (toAddress > fromAddress) {
    for (size_t i = count; i > 0; i--) to[i - 1] = from[i - 1];
    return destination;
  }
  size_t done = 0;
  if (count >= kBlockSize && toAddress % kBlockSize == 0 &&
      fromAddress - toAddress > kBlockSize) {
    // A block read lies wholly above every byte already written, so blocks never overlap.
    for (; count - done >= kBlockSize; done += kBlockSize) {
      __builtin_memcpy(__builtin_assume_aligned(to + done, kBlockSize), from + done, kBlockSize);
    }
  }
  for (; done < count; done++) to[done] = from[done];
  return destination;
}

void* OSA_MemSet(void* buffer, int32_t fill, size_t count) { return memset(buffer, fill, count); }

void* OSA_MemCopy(void* destination, const void* source, size_t count) {
  return memcpy(destination, source, count);
}

int32_t OSA_Print(void* unused1, void* unused2, void* unused3, const char* text) {
  (void)unused1;
  (void)unused2;
  (void)unused3;
  if (text != nullptr) puts(text);
  return 0;
}
