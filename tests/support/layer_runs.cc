/*
 * Runs a test body as a whole program and fails the test, showing the run's output, when it ends
 * with an error code.
 */
#include "tests/support/layer_runs.h"

#include <gtest/gtest.h>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "tests/support/hex.h"
#include "tests/support/memory_dos.h"
#include "tests/support/test_module.h"

void in_run(DosServices& dos, const std::function<void()>& body) {
  RunResult run = run_program(dos, body, kTestModule);
  EXPECT_EQ(run.error_code, 0) << run.output;
}

void in_run(const std::function<void()>& body) {
  MemoryDos disk;
  in_run(disk, body);
}

std::string read_field(FileNumber number) {
  VarString field = read_text_field(number);
  // The bytes are copied out before the release gives up the temporary.
  std::string bytes = text_of(field.bytes());
  TextOperand(field).release();
  return bytes;
}
