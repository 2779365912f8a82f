// Locked files of the platform layer: a file opened under an advisory whole-file flock lock
// (shared when read-only, exclusive otherwise), read and written at offsets, and the
// whole-file operations built on it (read all, write all, copy in 4096-byte chunks), with
// create, delete and make-directory. The locks work between processes and between threads.
#pragma once

#include <pthread.h>

#include <cstdint>

// Holds one of the module's pthread mutexes for one scope.
struct OsaMutexGuard {
  pthread_mutex_t* mutex;
  explicit OsaMutexGuard(pthread_mutex_t* m) : mutex(m) { pthread_mutex_lock(mutex); }
  ~OsaMutexGuard() { pthread_mutex_unlock(mutex); }
  OsaMutexGuard(const OsaMutexGuard&) = delete;
  OsaMutexGuard& operator=(const OsaMutexGuard&) = delete;
};

// Room of a path buffer: paths of up to 255 characters and their NUL.
constexpr uint32_t OSA_PATH_SIZE = 256;

// Open flags: read-only (clear: read-write) and create-and-truncate. No other bit counts.
constexpr uint32_t OSA_FILE_READ_ONLY = 0x1;
constexpr uint32_t OSA_FILE_CREATE = 0x40;

// Chunk size of the whole-file operations.
constexpr uint32_t OSA_FILE_CHUNK_SIZE = 4096;

// Result of OSA_FileCopy when no copy buffer can be had.
constexpr int32_t OSA_ERR_NO_COPY_BUFFER = -17;

// One open, locked file; the storage belongs to the caller.
struct LockedFile {
  char path[OSA_PATH_SIZE];  // the path as opened, always terminated
  int32_t descriptor;        // -1 when the open failed or the file is closed
};

// Opens path (flags as above, files it creates get permissions 0644) and locks the whole file,
// waiting for the lock; a thread asking for a lock that only a lock it holds itself through
// another LockedFile keeps from it is refused instead. 0, or -1 (descriptor -1) when the path
// has 256 characters or more, the open fails or the lock would wait for the calling thread.
// Only a regular file is opened: a symbolic link at the last component, a FIFO, a device or a
// directory is refused, and a create open makes a file only where nothing is. A create open
// empties the file through its own descriptor once the lock is held.
int32_t OSA_FileOpen(const char* path, uint32_t flags, LockedFile* file);
// OSA_FileOpen with the create bit added; its result.
int32_t OSA_FileCreate(const char* path, uint32_t flags, LockedFile* file);
// Makes an empty file (permissions 0644) at path when nothing is there, never through a link
// and never touching a file that exists; 0 when this call made it, else -1.
int32_t osaFileCreateNew(const char* path);
// Releases the lock and closes the descriptor (left -1); the close result.
int32_t OSA_FileClose(LockedFile* file);

// Seeks to offset and reads up to size bytes; a negative read result unchanged (count left
// alone), else 0 with the count stored (a short read is not a failure).
int32_t OSA_FileReadAt(LockedFile* file, uint32_t offset, void* buffer, uint32_t size,
                       int32_t* count);
// Seeks to offset and writes length bytes, storing what the write returned as the count; 0
// when all bytes were written, else -1.
int32_t OSA_FileWriteAt(LockedFile* file, uint32_t offset, const void* data, uint32_t length,
                        int32_t* count);

// Opens path read-only and closes it again; 0 when the file exists and can be opened, else -1.
int32_t OSA_FileExists(const char* path);
// Sets *size to 0, then to the file's size cut to 32 bits; the read-only open's result.
int32_t OSA_FileSize(const char* path, uint32_t* size);

// Reads the whole file into a new heap block (released by the caller with free); 0, or -1
// with *buffer NULL and *size 0 (open failure, no memory, short read, a file of 2 GiB or more).
int32_t OSA_FileReadAll(const char* path, void** buffer, int32_t* size);
// Removes the file and writes length bytes of data into it anew; 0, or -1 (a negative length
// or missing data is refused before anything is removed).
int32_t OSA_FileWriteAll(const char* path, const void* data, int32_t length);
// Copies the source file to the destination (created or truncated) in 4096-byte chunks; 0, -1,
// OSA_ERR_NO_COPY_BUFFER or the result of a failed open.
int32_t OSA_FileCopy(const char* destination, const char* source);

// Makes the directory with permissions 0700; 0 or -1.
int32_t OSA_DirCreate(const char* path);
// Removes the file; 0 or -1.
int32_t OSA_FileDelete(const char* path);
// Copies at most length bytes of source into destination as strncpy does (nothing for a
// length of 0 or less); 0.
int32_t OSA_CopyPath(const char* source, char* destination, int32_t length);

// The 64-bit forms of the whole-file operations: the same seek and transfer as OSA_FileReadAt
// and OSA_FileWriteAt at a 64-bit offset; the transfer's result (-1 on failure), else the
// number of bytes moved.
int64_t osaFileReadAt64(LockedFile* file, uint64_t offset, void* buffer, uint32_t size);
int64_t osaFileWriteAt64(LockedFile* file, uint64_t offset, const void* data, uint32_t length);
// The size of an open file in 64 bits; -1 when it cannot be taken.
int64_t osaFileLength(const LockedFile* file);
