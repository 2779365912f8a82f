// Handles and operations of the configuration store: init and shutdown, open, close, read and
// write through a ConfigHandle, status, delete and the kind of key store.
#include <cstdlib>
#include <cstring>

#include "osa/osa_cfg.h"
#include "osa/osa_trace.h"

namespace {

// Releases a handle's name and the handle itself; the marker is cleared first.
void releaseHandle(ConfigHandle* handle) {
  free(handle->name);
  handle->marker = 0;
  handle->self = nullptr;
  free(handle);
}

// Copies text (size bytes with its NUL) into buffer: all of it when room holds it, else the
// first room bytes without a terminator.
void copyBounded(const char* text, uint32_t size, uint32_t room, char* buffer) {
  memcpy(buffer, text, size <= room ? size : room);
}

}  // namespace

int32_t OSA_cfg_Init() {
  OSA_Trace(0, "OSA_cfg_Init\n");
  return OSA_LoadDirectories();
}

int32_t OSA_cfg_Shutdown() {
  OSA_Trace(0, "OSA_cfg_Shutdown\n");
  return 0;
}

int32_t OSA_cfg_CheckHandle(const ConfigHandle* handle) {
  if (handle == nullptr) return OSA_CFG_NO_HANDLE;
  if (handle->self != handle) return OSA_CFG_BAD_SELF;
  if (handle->marker != OSA_CFG_HANDLE_MARKER) return OSA_CFG_BAD_MARKER;
  return 0;
}

int32_t OSA_cfg_Open(void* context, uint32_t configClass, uint32_t flags, ConfigHandle** out) {
  OSA_Trace(0, "OSA_cfg_Open\n");
  ConfigHandle* handle = static_cast<ConfigHandle*>(calloc(1, sizeof(ConfigHandle)));
  if (handle == nullptr) return OSA_CFG_NO_MEMORY;
  handle->marker = OSA_CFG_HANDLE_MARKER;
  handle->self = handle;
  handle->file.descriptor = -1;

  char path[OSA_PATH_SIZE];
  uint32_t size = osaBuildPathInto(configClass, path);
  uint32_t blockSize = size == 0 ? 1 : size;
  handle->name = static_cast<char*>(malloc(blockSize));
  if (handle->name == nullptr) {
    releaseHandle(handle);
    return OSA_CFG_NO_MEMORY;
  }
  memcpy(handle->name, path, blockSize);
  handle->nameSize = size;
  OSA_Trace(0, "OSA_cfg_Open:handle->Name=%s\n", handle->name);

  // A missing file is made in the same step that finds it missing, so that a file another
  // process made and filled in the meantime is never emptied here.
  osaFileCreateNew(handle->name);
  int32_t result = OSA_FileOpen(handle->name, flags, &handle->file);
  if (result != 0) {
    releaseHandle(handle);
    if (out != nullptr) *out = nullptr;
    return result;
  }
  if (out != nullptr)
    *out = handle;
  else
    OSA_cfg_Close(handle);
  return result;
}

int32_t OSA_cfg_Close(ConfigHandle* handle) {
  OSA_Trace(0, "OSA_cfg_Cloe\n");
  int32_t check = OSA_cfg_CheckHandle(handle);
  if (check != 0) return check;
  OSA_FileClose(&handle->file);
  releaseHandle(handle);
  return 0;
}

int32_t OSA_cfg_Read(ConfigHandle* handle, uint32_t offset, uint32_t size, void* buffer,
                     int32_t* count) {
  OSA_Trace(0, "OSA_cfg_Read\n");
  int32_t check = OSA_cfg_CheckHandle(handle);
  if (check != 0) return check;
  return OSA_FileReadAt(&handle->file, offset, buffer, size, count);
}

int32_t OSA_cfg_Write(ConfigHandle* handle, uint32_t offset, uint32_t length, const void* data,
                      int32_t* count) {
  OSA_Trace(0, "OSA_cfg_Write\n");
  int32_t check = OSA_cfg_CheckHandle(handle);
  if (check != 0) return check;
  return OSA_FileWriteAt(&handle->file, offset, data, length, count);
}

int32_t OSA_cfg_Status(void* context, uint32_t configClass, int32_t* exists, uint32_t* fileSize,
                       void* unused, uint32_t room, char* nameBuffer, int32_t* nameSize) {
  OSA_Trace(0, "OSA_cfg_Status\n");
  char path[OSA_PATH_SIZE];
  uint32_t size = osaBuildPathInto(configClass, path);
  if (size == 0) return OSA_CFG_NO_HANDLE;
  if (exists != nullptr) *exists = OSA_FileExists(path) == 0 ? 1 : 0;
  if (fileSize != nullptr) OSA_FileSize(path, fileSize);
  if (nameBuffer != nullptr) copyBounded(path, size, room, nameBuffer);
  if (nameSize != nullptr) *nameSize = static_cast<int32_t>(size);
  return 0;
}

int32_t OSA_cfg_Delete(uint32_t configClass) {
  OSA_Trace(0, "OSA_cfg_Delete\n");
  char path[OSA_PATH_SIZE];
  osaBuildPathInto(configClass, path);
  return OSA_FileDelete(path);
}

int32_t OSA_cfg_Class(void* context, int32_t* kind, int32_t* second, uint32_t room,
                      char* nameBuffer, uint32_t* nameLength) {
  OSA_Trace(0, "OSA_cfg_Class\n");
  char path[OSA_PATH_SIZE];
  *kind = 0;
  osaBuildPathInto(2, path);
  if (OSA_FileExists(path) == 0) {
    *kind = -1;
  } else {
    osaBuildPathInto(12, path);
    if (OSA_FileExists(path) == 0) *kind = 1;
  }
  const char* name = _OSA_GetUserName();
  uint32_t length = static_cast<uint32_t>(strlen(name));
  *nameLength = length;
  if (room != 0) copyBounded(name, length + 1, room, nameBuffer);
  *second = 0;
  return 0;
}
