// Not compiled: the include check must refuse the second include, not the first.
#include "runtime/text_files.h"
#include "runtime/text_files_internal.h"
