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

// KAV_DTMF's settings, as at start-up; kept over a restart of the link.
struct KavDtmfState {
    int TA = 8, TB = 20;          // MEK transmit dividers, 3..31 and 12..63
    int RA = 10, RB = 14;         // MEK receive dividers, 3..31 and 12..63
    int control = 3;              // MEK_CTRL
    int selected_line = 0;        // the line being edited, 0..15
    int burst_pending = 0;        // 1 while a DTMF burst sounds
    float Vfs = 1.0f;             // output full scale, chosen before every write
    float dtmf_low = 1.0f;        // the tones of the digit pressed last
    float dtmf_high = 1.0f;
    float mute = 1.0f;            // 1.0 sound on, 0.0 muted
    float Voff = 0.0f;            // DC offset in volts
    float Vrand = 0.0f;           // random component in volts
    float Fadc = 1000.0f;         // receive and transmit sample rates
    float Fdac = 1000.0f;
    int32_t TIM0 = 2;             // timer period of the sample clock, 1..64
    std::array<OSC_ROW, 16> osc{}; // the oscillators
};

extern KavDtmfState state;

void reset_kav_dtmf();

void Compute_Tones();
common::MSGS Write_Tones();
// One pass of key handling: 1 asks for a restart; Q may end the program.
int DTMF_Keys();
void Draw_Screen();

int kav_dtmf_main(int argc, char** argv);

} // namespace kav_dtmf
