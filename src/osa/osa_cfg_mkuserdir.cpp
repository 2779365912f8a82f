// The command that makes a user directory: the "MkUserDir" record of the configuration file,
// run exactly as the administrator configured it (it receives nothing from the caller).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "osa/osa_cfg.h"
#include "osa/osa_config.h"
#include "osa/osa_record.h"
#include "osa/osa_trace.h"

int32_t OSA_RunMkUserDir() {
  int fd = open(osaConfigFilePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char command[OSA_CFG_COMMAND_SIZE];
  char type = '\0';
  int32_t n = OSA_FindRecord(fd, "MkUserDir", &type, command, sizeof command);
  close(fd);
  // Only a string record found whole is a command: a byte record holds no terminated text.
  if (type != 's' || n < 1 || n > static_cast<int32_t>(sizeof command)) return OSA_CFG_NO_HANDLE;
  return system(command);
}

int32_t OSA_cfg_Create() {
  char path[OSA_PATH_SIZE];
  osaBuildPathInto(1, path);
  OSA_RunMkUserDir();
  OSA_Trace(0, "OSA_cfg_Create: %s\n", path);
  return 0;
}
