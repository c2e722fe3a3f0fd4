/*
 * Declares the program's module record and its body, the two arguments start_program takes.
 */
#pragma once

#include "runtime/frame.h"

extern const ProgramModule kArchiveBatchGeneratorModule;
void archive_batch_generator_body();
