// Whole-file operations over locked files: read a file into a heap block, write a file anew,
// copy a file, each in chunks of at most 4096 bytes at increasing 64-bit offsets.
#include <cstdint>
#include <cstdlib>

#include "osa/osa_file.h"

namespace {

// Closes a LockedFile that is open when the scope ends.
struct FileGuard {
  LockedFile file;
  FileGuard() { file.descriptor = -1; }
  ~FileGuard() {
    if (file.descriptor >= 0) OSA_FileClose(&file);
  }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
};

// The length of the next chunk when done of total bytes are moved.
uint32_t chunkLength(uint64_t done, uint64_t total) {
  uint64_t left = total - done;
  return left < OSA_FILE_CHUNK_SIZE ? static_cast<uint32_t>(left) : OSA_FILE_CHUNK_SIZE;
}

}  // namespace

int32_t OSA_FileReadAll(const char* path, void** buffer, int32_t* size) {
  *buffer = nullptr;
  *size = 0;
  FileGuard source;
  int32_t result = OSA_FileOpen(path, OSA_FILE_READ_ONLY, &source.file);
  if (result != 0) return result;
  // The size is taken under the lock, so that it is the size of what is read.
  int64_t length = osaFileLength(&source.file);
  if (length < 0 || length > INT32_MAX) return -1;
  uint64_t total = static_cast<uint64_t>(length);
  uint8_t* block = static_cast<uint8_t*>(malloc(total == 0 ? 1 : total));
  if (block == nullptr) return -1;
  for (uint64_t done = 0; done < total;) {
    uint32_t chunk = chunkLength(done, total);
    if (osaFileReadAt64(&source.file, done, block + done, chunk) != chunk) {
      free(block);
      return -1;
    }
    done += chunk;
  }
  *buffer = block;
  *size = static_cast<int32_t>(total);
  return 0;
}

int32_t OSA_FileWriteAll(const char* path, const void* data, int32_t length) {
  if (length < 0 || (data == nullptr && length > 0)) return -1;
  OSA_FileDelete(path);
  LockedFile target;
  int32_t result = OSA_FileCreate(path, 0, &target);
  if (result != 0) return result;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint64_t total = static_cast<uint64_t>(length);
  result = 0;
  for (uint64_t done = 0; done < total;) {
    uint32_t chunk = chunkLength(done, total);
    if (osaFileWriteAt64(&target, done, bytes + done, chunk) != chunk) {
      result = -1;
      break;
    }
    done += chunk;
  }
  OSA_FileClose(&target);
  return result;
}

int32_t OSA_FileCopy(const char* destination, const char* source) {
  uint8_t* chunk = static_cast<uint8_t*>(malloc(OSA_FILE_CHUNK_SIZE));
  if (chunk == nullptr) return OSA_ERR_NO_COPY_BUFFER;
  int32_t result = 0;
  {
    FileGuard from;
    FileGuard to;
    result = OSA_FileOpen(source, OSA_FILE_READ_ONLY, &from.file);
    int64_t length = result == 0 ? osaFileLength(&from.file) : 0;
    if (result == 0 && length < 0) result = -1;
    if (result == 0) result = OSA_FileCreate(destination, 0, &to.file);
    uint64_t total = result == 0 ? static_cast<uint64_t>(length) : 0;
    for (uint64_t done = 0; done < total;) {
      uint32_t n = chunkLength(done, total);
      if (osaFileReadAt64(&from.file, done, chunk, n) != n ||
          osaFileWriteAt64(&to.file, done, chunk, n) != n) {
        result = -1;
        break;
      }
      done += n;
    }
  }
  free(chunk);
  return result;
}
