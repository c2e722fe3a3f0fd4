#pragma once

// What the frame calls in the other modules of the layer at start-up, when a
// RunError abandons a statement (through the hook it hands the run
// machinery), and at the end. Included by frame.cc, which calls these, by the
// modules that define them (strings.cc, text_files.cc, text_files_io.cc), and
// by text_files_open.cc, which lets a half-opened file go itself; and by the
// tests that start a module alone.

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
