// Configuration values: items of the configuration file read by key, integers folded from
// "b" records, and the values behind the numeric value ids.
#include "osa/osa_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "osa/osa_record.h"

const char* osaConfigFilePath = "/etc/opt/brantel/pexa64.cfg";

namespace {

// The kind of value behind a value id.
enum class ConfigKind : uint8_t { kNone, kString, kInteger };

// One value id and its key.
struct ConfigValueId {
  uint32_t id;
  const char* key;
  ConfigKind kind;
};

constexpr ConfigValueId kConfigValueIds[] = {
    {OSA_CFG_DAC, "DAC", ConfigKind::kString},
    {OSA_CFG_UNUSED, nullptr, ConfigKind::kNone},
    {OSA_CFG_SYNC_PERIOD, "PEXAZONE Sync Period", ConfigKind::kInteger},
    {OSA_CFG_SHARED_LIBRARY, "SharedLibrary", ConfigKind::kString},
    {OSA_CFG_DAC2, "DAC2", ConfigKind::kString},
    {OSA_CFG_MK_USER_DIR, "MkUserDir", ConfigKind::kString},
    {OSA_CFG_TRACE, "Trace", ConfigKind::kInteger},
    {OSA_CFG_TRACE_FILE, "TraceFile", ConfigKind::kString},
    {OSA_CFG_RESTRICTION_LEVEL, "RestrictionLevel", ConfigKind::kInteger},
};

// Widest integer value, in bytes.
constexpr uint32_t kIntegerRoom = 4;

// The entry of a value id, or nullptr for an id outside the table.
const ConfigValueId* findValueId(uint32_t id) {
  for (const ConfigValueId& entry : kConfigValueIds)
    if (entry.id == id) return &entry;
  return nullptr;
}

// Closes a descriptor when it goes out of scope.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

int32_t OSA_ReadConfigItem(const char* path, const char* key, void*, void* destination,
                           uint32_t room) {
  const FdGuard file{open(path, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return -1;
  char type = 0;
  return OSA_FindRecord(file.fd, key, &type, destination, room);
}

int32_t OSA_GetConfigInt(const char* key, void* value, uint32_t* room) {
  if (*room > kIntegerRoom) return OSA_ERR_INTEGER_TOO_WIDE;
  std::memset(value, 0, *room);
  uint8_t bytes[kIntegerRoom] = {};
  const int32_t n = OSA_ReadConfigItem(osaConfigFilePath, key, nullptr, bytes, *room);
  if (n == 0) return OSA_ERR_KEY_NOT_FOUND;
  uint32_t number = 0;
  if (n > 0) {
    if (static_cast<uint32_t>(n) > *room) return OSA_ERR_INTEGER_TOO_WIDE;
    for (int32_t i = 0; i < n; ++i) number = (number << 8) | bytes[i];
  }
  std::memcpy(value, &number, sizeof number);
  return 0;
}

int32_t OSA_GetConfigValue(uint32_t id, void* buffer, uint32_t* length) {
  const ConfigValueId* entry = findValueId(id);
  if (entry == nullptr || entry->kind == ConfigKind::kNone) {
    *length = 0;
    return OSA_ERR_NO_VALUE;
  }
  if (entry->kind == ConfigKind::kInteger) {
    // An integer value is always stored as 4 bytes: a smaller buffer gets nothing.
    const int32_t rc = *length < kIntegerRoom ? OSA_ERR_INTEGER_TOO_WIDE
                                              : OSA_GetConfigInt(entry->key, buffer, length);
    *length = 0;
    return rc;
  }
  const int32_t n = OSA_ReadConfigItem(osaConfigFilePath, entry->key, nullptr, buffer, *length);
  if (n == 0) {
    *length = 0;
    return OSA_ERR_KEY_NOT_FOUND;
  }
  *length = static_cast<uint32_t>(n);
  return 0;
}
