// Not compiled: the include check must refuse the frame and the modules'
// shared steps in the run machinery, not the run machinery's own header.
#include "runtime/frame.h"
#include "runtime/run_state.h"
#include "runtime/text_files_steps.h"
