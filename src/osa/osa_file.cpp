// Locked files: open under a whole-file flock lock, close, read and write at an offset, and the
// one-call file services (exists, size, make a directory, delete, copy a path).
//
// A flock lock belongs to an open file description, so a thread that already holds a file
// through one LockedFile and opens it again through another would wait for its own lock for
// ever. The module therefore keeps a small table of the locks it holds (device, inode, holder
// thread, kind): a lock that is not granted at once and conflicts with a lock of the calling
// thread is refused; any other lock is waited for.
#include "osa/osa_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One lock the module holds through an open LockedFile.
struct HeldLock {
  int32_t descriptor;
  dev_t device;
  ino_t inode;
  pthread_t holder;
  bool exclusive;
};

// The held locks, guarded by heldLocksMutex.
pthread_mutex_t heldLocksMutex = PTHREAD_MUTEX_INITIALIZER;
HeldLock* heldLocks = nullptr;
uint32_t heldLockCount = 0;
uint32_t heldLockRoom = 0;

// Returns true when the calling thread holds a lock on the inode that a lock of the asked kind
// conflicts with (an exclusive lock conflicts with any lock, a shared one with an exclusive).
bool heldByCallerInConflict(dev_t device, ino_t inode, bool exclusive) {
  OsaMutexGuard guard(&heldLocksMutex);
  pthread_t self = pthread_self();
  for (uint32_t i = 0; i < heldLockCount; ++i) {
    const HeldLock& held = heldLocks[i];
    if (held.device == device && held.inode == inode && pthread_equal(held.holder, self) &&
        (exclusive || held.exclusive))
      return true;
  }
  return false;
}

// Records a granted lock; false when there is no memory for the record.
bool recordHeldLock(const HeldLock& lock) {
  OsaMutexGuard guard(&heldLocksMutex);
  if (heldLockCount == heldLockRoom) {
    uint32_t room = heldLockRoom == 0 ? 16 : heldLockRoom * 2;
    void* grown = realloc(heldLocks, room * sizeof(HeldLock));
    if (grown == nullptr) return false;
    heldLocks = static_cast<HeldLock*>(grown);
    heldLockRoom = room;
  }
  heldLocks[heldLockCount++] = lock;
  return true;
}

// Drops the record of the lock held through the descriptor, if there is one.
void forgetHeldLock(int32_t descriptor) {
  OsaMutexGuard guard(&heldLocksMutex);
  for (uint32_t i = 0; i < heldLockCount; ++i) {
    if (heldLocks[i].descriptor == descriptor) {
      heldLocks[i] = heldLocks[--heldLockCount];
      return;
    }
  }
}

// Locks the whole open file (its identity in status), shared or exclusive, waiting unless the
// wait would be for a lock of the calling thread; true once the lock is granted and recorded.
bool lockWholeFile(int32_t descriptor, const struct stat& status, bool exclusive) {
  int operation = exclusive ? LOCK_EX : LOCK_SH;
  if (flock(descriptor, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return false;
    if (heldByCallerInConflict(status.st_dev, status.st_ino, exclusive)) return false;
    while (flock(descriptor, operation) != 0) {
      if (errno != EINTR) return false;
    }
  }
  HeldLock lock{descriptor, status.st_dev, status.st_ino, pthread_self(), exclusive};
  if (recordHeldLock(lock)) return true;
  flock(descriptor, LOCK_UN);
  return false;
}

// Flags of every open of a path: a symbolic link at the last component is never followed, and
// a FIFO never makes the open wait for its other end (on a regular file O_NONBLOCK changes
// nothing).
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Makes the file at path with the access mode, only when nothing at all is there (so never
// through a link), with exactly 0644 whatever the process's file-creation mask. The
// descriptor, or -1 (errno EEXIST when something is there).
int32_t createExclusive(const char* path, int access) {
  int32_t fd = open(path, access | kOpenFlags | O_CREAT | O_EXCL, 0644);
  if (fd >= 0 && fchmod(fd, 0644) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Opens path with the access mode and, for a create open, makes the file when nothing is there;
// *created tells whether this open made the file. The descriptor, or -1.
int32_t openMaybeCreating(const char* path, int access, bool create, bool* created) {
  *created = false;
  if (create) {
    int32_t fd = createExclusive(path, access);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return open(path, access | kOpenFlags);
}

// Empties a file that is open and locked, through the locked descriptor itself: the path may
// name another file by now. A read-only descriptor cannot be truncated, so its file is reached
// through the descriptor's own entry in /proc/self/fd, which names the open file whatever the
// path names. True on success.
bool truncateLockedFile(const LockedFile* file, bool readOnly) {
  if (!readOnly) return ftruncate(file->descriptor, 0) == 0;
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", file->descriptor);
  int32_t writer = open(self, O_WRONLY | O_CLOEXEC);
  if (writer < 0) return false;
  bool emptied = ftruncate(writer, 0) == 0;
  close(writer);
  return emptied;
}

}  // namespace

int32_t OSA_FileOpen(const char* path, uint32_t flags, LockedFile* file) {
  file->descriptor = -1;
  file->path[0] = '\0';
  // A longer path is refused rather than cut, which would name another file.
  size_t length = path == nullptr ? OSA_PATH_SIZE : strnlen(path, OSA_PATH_SIZE);
  if (length >= OSA_PATH_SIZE) return -1;
  memcpy(file->path, path, length + 1);

  bool readOnly = (flags & OSA_FILE_READ_ONLY) != 0;
  bool create = (flags & OSA_FILE_CREATE) != 0;
  bool created = false;
  int32_t fd = openMaybeCreating(file->path, readOnly ? O_RDONLY : O_RDWR, create, &created);
  if (fd < 0) return -1;
  // Only a regular file is opened: a FIFO, a device or a directory at the path is refused.
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  file->descriptor = fd;
  // The truncation of a create open waits for the lock, so that no holder of the file sees it
  // emptied under its lock.
  if (!lockWholeFile(fd, status, !readOnly)) {
    close(fd);
    file->descriptor = -1;
    return -1;
  }
  if (create && !created && !truncateLockedFile(file, readOnly)) {
    OSA_FileClose(file);
    return -1;
  }
  return 0;
}

int32_t osaFileCreateNew(const char* path) {
  int32_t fd = createExclusive(path, O_WRONLY);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

int32_t OSA_FileCreate(const char* path, uint32_t flags, LockedFile* file) {
  return OSA_FileOpen(path, flags | OSA_FILE_CREATE, file);
}

int32_t OSA_FileClose(LockedFile* file) {
  int32_t fd = file->descriptor;
  if (fd >= 0) {
    forgetHeldLock(fd);
    flock(fd, LOCK_UN);
  }
  file->descriptor = -1;
  return close(fd);
}

// Seeks and reads at a 64-bit offset; the read's result.
int64_t osaFileReadAt64(LockedFile* file, uint64_t offset, void* buffer, uint32_t size) {
  lseek(file->descriptor, static_cast<off_t>(offset), SEEK_SET);
  return read(file->descriptor, buffer, size);
}

// Seeks and writes at a 64-bit offset; the write's result.
int64_t osaFileWriteAt64(LockedFile* file, uint64_t offset, const void* data, uint32_t length) {
  lseek(file->descriptor, static_cast<off_t>(offset), SEEK_SET);
  return write(file->descriptor, data, length);
}

int64_t osaFileLength(const LockedFile* file) {
  struct stat status;
  if (fstat(file->descriptor, &status) != 0) return -1;
  if (S_ISREG(status.st_mode)) return status.st_size;
  off_t end = lseek(file->descriptor, 0, SEEK_END);
  return end < 0 ? -1 : end;
}

int32_t OSA_FileReadAt(LockedFile* file, uint32_t offset, void* buffer, uint32_t size,
                       int32_t* count) {
  int64_t n = osaFileReadAt64(file, offset, buffer, size);
  if (n < 0) return static_cast<int32_t>(n);
  if (count != nullptr) *count = static_cast<int32_t>(n);
  return 0;
}

int32_t OSA_FileWriteAt(LockedFile* file, uint32_t offset, const void* data, uint32_t length,
                        int32_t* count) {
  int64_t n = osaFileWriteAt64(file, offset, data, length);
  if (count != nullptr) *count = static_cast<int32_t>(n);
  return n == static_cast<int64_t>(length) ? 0 : -1;
}

int32_t OSA_FileExists(const char* path) {
  LockedFile file;
  int32_t result = OSA_FileOpen(path, OSA_FILE_READ_ONLY, &file);
  if (result == 0) OSA_FileClose(&file);
  return result;
}

int32_t OSA_FileSize(const char* path, uint32_t* size) {
  *size = 0;
  LockedFile file;
  int32_t result = OSA_FileOpen(path, OSA_FILE_READ_ONLY, &file);
  if (result != 0) return result;
  int64_t length = osaFileLength(&file);
  if (length > 0) *size = static_cast<uint32_t>(length);
  OSA_FileClose(&file);
  return result;
}

int32_t OSA_DirCreate(const char* path) { return mkdir(path, 0700) == 0 ? 0 : -1; }

int32_t OSA_FileDelete(const char* path) { return unlink(path) == 0 ? 0 : -1; }

int32_t OSA_CopyPath(const char* source, char* destination, int32_t length) {
  if (length > 0) strncpy(destination, source, static_cast<size_t>(length));
  return 0;
}
