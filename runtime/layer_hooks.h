#pragma once

// What the frame calls in the other modules of the layer at start-up, when a
// RunError abandons a statement, and at the end. Only the frame includes it.

#include <cstddef>

#include "runtime/text_building.h"

// Start-up actions.
void start_string_space(size_t capacity = kStringSpaceCapacity);  // empty, all slots free
void start_file_layer();                                          // an empty FileTable

// Abandon actions (end_statement, in text_files_steps.h, is the other).
void release_abandoned_texts();  // every temporary of the interrupted expression

// The end-of-program action: every open file is flushed and closed.
void close_all_files();

// Device-error clean-up: a file being created, closed or dropped is let go.
void release_pending_file();
