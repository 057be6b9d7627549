// KAV_PWM's steps, for its program and its tests: the LED's two timer
// periods and compare counts, their display and the block the LED program
// reads.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace kav_pwm {

constexpr uint32_t PWM_BLOCK = 0x809C00;

// The LED's numbers, as at start-up.
struct KavPwmState {
    int32_t t0_period = 8192;
    int32_t t1_period = 8200;
    int32_t t0_count = 0;   // 0..t0_period
    int32_t t1_count = 0;   // 0..t1_period
    int rg_ratio = 50;      // red to green in per cent, 0..100
};

extern KavPwmState state;

void reset_kav_pwm(); // the numbers as at start-up

int32_t Scale_Up(int32_t value);
int32_t Scale_Down(int32_t value);
void Set_RG_Ratio();

// Handles a waiting key (none: only the redraw); 1 asks for a restart.
// Q ends the program.
int PWM_Keys();
common::MSGS Write_PWM();

int kav_pwm_main(int argc, char** argv);

} // namespace kav_pwm
