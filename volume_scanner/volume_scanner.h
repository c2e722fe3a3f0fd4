/*
 * Reduces the listing in N.TXT to a volume limit in NMAX.TXT and a counter restarted at 1.
 */
#pragma once

#include "runtime/frame.h"

extern const ProgramModule kVolumeScannerModule;
void volume_scanner_body();
