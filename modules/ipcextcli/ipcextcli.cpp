// The ipcextcli deliverable: its exports and load hooks.
#include "platform/export.h"
