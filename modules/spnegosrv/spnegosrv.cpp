// The spnegosrv deliverable: its exports and load hooks.
#include "platform/export.h"
