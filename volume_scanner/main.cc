#include "volume_scanner/volume_scanner.h"

int main() {
  start_program(volume_scanner_body, kVolumeScannerModule);
  return 0;  // not reached: the frame ends the process
}
