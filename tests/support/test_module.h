#pragma once

#include "runtime/frame.h"

// The module of runs that tests make on their own services.
inline constexpr ProgramModule kTestModule{"TESTPROG", 0x0F00, [] {}};
