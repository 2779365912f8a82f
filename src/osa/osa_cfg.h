// The configuration store of the platform layer: the key-store files of the cryptographic
// provider, one per configuration class 0 to 13, in a machine directory ("ConfigDirectory")
// and a per-user directory ("UserDirectoryRoot" or the machine directory, then the real user
// id) that the configuration file names. The store builds their paths, opens them under locks
// through handles, reads and writes them, reports on them, deletes them, tells the kind of key
// store and runs the configured command that makes a user directory.
#pragma once

#include <cstdint>

#include "osa/osa_file.h"

// Results of the store.
constexpr int32_t OSA_CFG_NO_HANDLE = 2;       // no handle, an empty path, no command
constexpr int32_t OSA_CFG_BAD_SELF = 3;        // self pointer not the handle's address
constexpr int32_t OSA_CFG_BAD_MARKER = 4;      // marker not OSA_CFG_HANDLE_MARKER
constexpr int32_t OSA_CFG_NO_MEMORY = 5;
constexpr int32_t OSA_CFG_NO_DIRECTORY = -14;  // no usable "ConfigDirectory"

// Marker of a valid ConfigHandle.
constexpr uint32_t OSA_CFG_HANDLE_MARKER = 552;
// Number of configuration classes; classes from here on have an empty path.
constexpr uint32_t OSA_CFG_CLASS_COUNT = 14;
// Room of the command text of "MkUserDir".
constexpr uint32_t OSA_CFG_COMMAND_SIZE = 300;

// One open key-store file, made by OSA_cfg_Open and released by OSA_cfg_Close.
struct ConfigHandle {
  uint32_t marker;     // OSA_CFG_HANDLE_MARKER while valid
  ConfigHandle* self;  // the handle's own address
  LockedFile file;     // open and locked from open to close
  char* name;          // the class path, heap, owned by the handle
  uint32_t nameSize;   // the path's size with its NUL
};

// Slot 0 caches the machine directory path and slot 1 the per-user directory path (NULL until
// built once the directories are loaded); slots 2 to 13 name the classes' files.
extern const char* KeyStoreFileTable[OSA_CFG_CLASS_COUNT];

// Loads both directories from the configuration file once; 0, or OSA_CFG_NO_DIRECTORY (a later
// call tries again).
int32_t OSA_LoadDirectories();
// The machine directory buffer (nothing is loaded).
char* OSA_ConfigDirectory();
// The user directory buffer (nothing is loaded).
char* OSA_UserDirectory();
// Writes the real user id in decimal into the module's user name buffer (only when it changed, so
// that readers of the buffer never see it rewritten under them), traces it and returns the buffer.
char* _OSA_GetUserName();
// Builds the class's path; its size with the NUL (0 and an empty path for classes 14 and up).
// With out, copies the path with its NUL into the buffer *out (room for the returned size).
uint32_t OSA_BuildPath(uint32_t configClass, char** out);
// Builds the class's path into a path buffer of the caller; its size as OSA_BuildPath.
uint32_t osaBuildPathInto(uint32_t configClass, char (&path)[OSA_PATH_SIZE]);

// Traces and loads the directories; OSA_LoadDirectories's result.
int32_t OSA_cfg_Init();
// Traces; 0. Nothing ends.
int32_t OSA_cfg_Shutdown();
// Checks the handle's presence, self pointer and marker in that order; 0 for a valid handle, else
// the first failure's code: OSA_CFG_NO_HANDLE, OSA_CFG_BAD_SELF or OSA_CFG_BAD_MARKER.
int32_t OSA_cfg_CheckHandle(const ConfigHandle* handle);
// Opens the class's file (made first when missing) through a new handle stored in *out, or,
// without out, only makes sure it exists and opens; 0, OSA_CFG_NO_MEMORY or -1.
int32_t OSA_cfg_Open(void* context, uint32_t configClass, uint32_t flags, ConfigHandle** out);
// Closes the handle's file and releases the handle; 0 or the check's failure.
int32_t OSA_cfg_Close(ConfigHandle* handle);
// OSA_FileReadAt on the handle's file, or the check's failure.
int32_t OSA_cfg_Read(ConfigHandle* handle, uint32_t offset, uint32_t size, void* buffer,
                     int32_t* count);
// OSA_FileWriteAt on the handle's file, or the check's failure.
int32_t OSA_cfg_Write(ConfigHandle* handle, uint32_t offset, uint32_t length, const void* data,
                      int32_t* count);
// Reports whether the class's file exists, its size, its path (room bytes of it) and the
// path's size; each output may be NULL. 0, or OSA_CFG_NO_HANDLE for an empty path.
int32_t OSA_cfg_Status(void* context, uint32_t configClass, int32_t* exists, uint32_t* fileSize,
                       void* unused, uint32_t room, char* nameBuffer, int32_t* nameSize);
// Removes the class's file; 0 or -1.
int32_t OSA_cfg_Delete(uint32_t configClass);
// Tells the kind of key store (-1 a machine "hostseal", 1 only a user "domain.key", else 0) and
// copies the user name (room bytes of it) with its length; the second output is set to 0; 0.
int32_t OSA_cfg_Class(void* context, int32_t* kind, int32_t* second, uint32_t room,
                      char* nameBuffer, uint32_t* nameLength);
// Builds the per-user directory path, runs the "MkUserDir" command and traces the path; 0 whatever
// it did.
int32_t OSA_cfg_Create();
// Runs the "MkUserDir" command of the configuration file as configured; system()'s status,
// OSA_CFG_NO_HANDLE without a usable command (no string record that fits the command buffer), or
// errno when the file cannot be opened.
int32_t OSA_RunMkUserDir();

// For tests only: forgets the loaded directories and the cached slots 0 and 1, as at load.
// Hidden like the rest of the module; nothing outside the module reaches it.
void osaCfgResetForTest();
