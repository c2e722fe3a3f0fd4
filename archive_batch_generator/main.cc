#include "archive_batch_generator/archive_batch_generator.h"

int main() {
  start_program(archive_batch_generator_body, kArchiveBatchGeneratorModule);
  return 0;  // not reached: the frame ends the process
}
