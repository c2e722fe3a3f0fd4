// Not compiled: the include check must refuse this file.
#include <unistd.h>

#include <cstdint>

#include "posix/posix_dos.h"
#include "runtime/no_such_header.h"
