#include "volume_stepper/volume_stepper.h"

int main() {
  start_program(volume_stepper_body, kVolumeStepperModule);
  return 0;  // not reached: the frame ends the process
}
