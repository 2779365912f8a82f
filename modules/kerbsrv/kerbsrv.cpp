// The kerbsrv deliverable: its exports and load hooks.
#include "platform/export.h"
