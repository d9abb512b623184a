// The POSIX I/O helpers (posix/posix_io.h), by the name that the file back end includes.
#pragma once

#include "platform/posix/posix_io.h"
