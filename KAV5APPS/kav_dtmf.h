// KAV_DTMF's steps, for its program and its tests: a generator of up to 14
// sines, a DC offset and noise, and DTMF bursts, all computed on the host
// and written into GEN_BLOCK after every key.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace kav_dtmf {

struct OSC_ROW {
    float enable, cos_w, sin_w, y1, y2, amplitude, frequency;
};

extern int TA, TB, RA, RB, control, selected_line, burst_pending;
extern float Vfs, dtmf_low, dtmf_high, mute, Voff, Vrand, Fadc, Fdac;
extern int32_t TIM0;
extern std::array<OSC_ROW, 16> osc;

void reset_kav_dtmf();

void Compute_Tones();
common::MSGS Write_Tones();
// One pass of key handling: 1 asks for a restart; Q may end the program.
int DTMF_Keys();
void Draw_Screen();

int kav_dtmf_main(int argc, char** argv);

} // namespace kav_dtmf
