// Directories and paths of the configuration store: the machine and user directories loaded
// from the configuration file, the user name, the class file table and the path of each class.
//
// The directory state is module-wide. Its first-use set-up (loading, building the per-user
// directory, caching slots 0 and 1) runs under directoriesMutex, and every path is assembled
// under it, so that threads using the store at the same time set it up once and never read a
// buffer while another thread fills it.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "osa/osa_cfg.h"
#include "osa/osa_config.h"
#include "osa/osa_trace.h"

const char* KeyStoreFileTable[OSA_CFG_CLASS_COUNT] = {
    nullptr,      nullptr,      "hostseal",  "vault.map",  "vault.u02",
    "backup.000", "backup.001", "vault.m00", "vault.m01",  "seedinfo.dat",
    "vault.nfo",  "vault.wrk",  "domain.key", "vault.u03",
};

namespace {

// Longest directory value taken from the configuration file, with its NUL.
constexpr int32_t kDirectoryValueLimit = 200;

pthread_mutex_t directoriesMutex = PTHREAD_MUTEX_INITIALIZER;
char machineDirectory[OSA_PATH_SIZE];
char userDirectory[OSA_PATH_SIZE];
int32_t directoriesLoaded = 0;

pthread_mutex_t userNameMutex = PTHREAD_MUTEX_INITIALIZER;
char userName[24];

// Reads the directory value of key into value; true when a terminated value of at least
// minimum and below kDirectoryValueLimit bytes with its NUL was found and copied.
bool readDirectoryValue(const char* key, int32_t minimum, char (&value)[OSA_PATH_SIZE]) {
  memset(value, 0, sizeof value);
  int32_t n = OSA_ReadConfigItem(osaConfigFilePath, key, nullptr, value, sizeof value);
  if (n < minimum || n > kDirectoryValueLimit) return false;
  return strnlen(value, static_cast<size_t>(n)) == static_cast<size_t>(n - 1);
}

// Loads both directories unless they are loaded; 0 or OSA_CFG_NO_DIRECTORY. The caller holds
// directoriesMutex. A failed load leaves the machine directory empty and the flag clear.
int32_t loadDirectoriesLocked() {
  if (directoriesLoaded) return 0;
  char value[OSA_PATH_SIZE];
  if (!readDirectoryValue("ConfigDirectory", 1, value)) {
    machineDirectory[0] = '\0';
    return OSA_CFG_NO_DIRECTORY;
  }
  memcpy(machineDirectory, value, sizeof machineDirectory);
  if (readDirectoryValue("UserDirectoryRoot", 2, value))
    memcpy(userDirectory, value, sizeof userDirectory);
  else
    memcpy(userDirectory, machineDirectory, sizeof userDirectory);
  directoriesLoaded = 1;
  return 0;
}

// The machine directory path: slot 0, set once the directories are loaded, else the buffer as
// it stands. The caller holds directoriesMutex.
const char* machinePathLocked() {
  if (KeyStoreFileTable[0] == nullptr) {
    loadDirectoriesLocked();
    if (directoriesLoaded) KeyStoreFileTable[0] = machineDirectory;
  }
  return KeyStoreFileTable[0] != nullptr ? KeyStoreFileTable[0] : machineDirectory;
}

// The per-user directory path (user directory, "/", user name, "/"): slot 1, built into the
// user directory buffer once the directories are loaded; before that it is assembled in
// scratch and nothing is kept. The caller holds directoriesMutex.
const char* userPathLocked(char (&scratch)[OSA_PATH_SIZE]) {
  if (KeyStoreFileTable[1] != nullptr) return KeyStoreFileTable[1];
  loadDirectoriesLocked();
  const char* name = _OSA_GetUserName();
  int n = snprintf(scratch, sizeof scratch, "%s/%s/", userDirectory, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof scratch) scratch[0] = '\0';
  if (!directoriesLoaded || scratch[0] == '\0') return scratch;
  memcpy(userDirectory, scratch, sizeof userDirectory);
  KeyStoreFileTable[1] = userDirectory;
  return userDirectory;
}

}  // namespace

int32_t OSA_LoadDirectories() {
  OsaMutexGuard guard(&directoriesMutex);
  return loadDirectoriesLocked();
}

char* OSA_ConfigDirectory() { return machineDirectory; }

char* OSA_UserDirectory() { return userDirectory; }

char* _OSA_GetUserName() {
  char name[sizeof userName];
  snprintf(name, sizeof name, "%ld", static_cast<long>(getuid()));
  {
    OsaMutexGuard guard(&userNameMutex);
    if (strcmp(userName, name) != 0) memcpy(userName, name, sizeof userName);
  }
  OSA_Trace(0, "_OSA_GetUserName:%s\n", name);
  return userName;
}

uint32_t osaBuildPathInto(uint32_t configClass, char (&path)[OSA_PATH_SIZE]) {
  path[0] = '\0';
  if (configClass >= OSA_CFG_CLASS_COUNT) return 0;
  OsaMutexGuard guard(&directoriesMutex);
  char scratch[OSA_PATH_SIZE];
  const char* directory = nullptr;
  const char* separator = "";
  const char* fileName = configClass < 2 ? "" : KeyStoreFileTable[configClass];
  switch (configClass) {
    case 1: case 4: case 6: case 12: case 13:
      directory = userPathLocked(scratch);
      break;
    case 0:
      directory = machinePathLocked();
      break;
    default:
      directory = machinePathLocked();
      separator = "/";
      break;
  }
  int n = snprintf(path, sizeof path, "%s%s%s", directory, separator, fileName);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    path[0] = '\0';
    return 0;
  }
  return static_cast<uint32_t>(n) + 1;
}

uint32_t OSA_BuildPath(uint32_t configClass, char** out) {
  char path[OSA_PATH_SIZE];
  uint32_t size = osaBuildPathInto(configClass, path);
  if (out != nullptr && *out != nullptr) memcpy(*out, path, size == 0 ? 1 : size);
  return size;
}

void osaCfgResetForTest() {
  OsaMutexGuard guard(&directoriesMutex);
  directoriesLoaded = 0;
  machineDirectory[0] = '\0';
  userDirectory[0] = '\0';
  KeyStoreFileTable[0] = nullptr;
  KeyStoreFileTable[1] = nullptr;
}
