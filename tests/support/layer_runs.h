#pragma once

#include <functional>
#include <string>

#include "runtime/dos_services.h"
#include "runtime/text_files.h"

// Runs the body as the main body of a run that must end normally.
void in_run(DosServices& dos, const std::function<void()>& body);
// The same on a fresh in-memory DOS.
void in_run(const std::function<void()>& body);

// The field's bytes; the temporary that held them is released, as a program's
// next operation would.
std::string read_field(FileNumber number);
