#include "volume_stepper/volume_stepper.h"

int main() { start_program(volume_stepper_body, kVolumeStepperModule); }
