// KAV_PWM, which drives the board's two-colour LED from its timers.
// The program's modules are a library that the tests link too; this file
// alone makes the executable.
#include "KAV5APPS/kav_pwm.h"
#include "platform/program_end.h"
#include "vboard/port_backend.h"

int main(int argc, char** argv)
{
    vboard::install_port_backend();
    return platform::run_program([&] { return kav_pwm::kav_pwm_main(argc, argv); });
}
