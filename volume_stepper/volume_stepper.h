/*
 * Adds one to the counter in N.TXT, then deletes NMAX.TXT unless the counter is below its limit.
 */
#pragma once

#include "runtime/frame.h"

extern const ProgramModule kVolumeStepperModule;
void volume_stepper_body();
