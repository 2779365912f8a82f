// The kerbcli deliverable: its exports and load hooks.
#include "platform/export.h"
