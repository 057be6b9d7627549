// KAV_SG's steps, for its program and its tests: a waveform generator of up
// to 14 components, a DC offset and noise, whose waveform module can be
// exchanged while it runs.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace kav_sg {

struct SG_ROW {
    float frequency, increment, phase, amplitude;
};

// KAV_SG's settings, as at start-up; kept over a restart of the link.
struct KavSgState {
    int32_t TIM0 = 2;                  // timer period of the sample clock, 1..64
    float Fdac = 1000.0f;              // transmit sample rate
    float Vfs = 0.0f;                  // output full scale, chosen before every write
    int selected_line = 0;             // the row being edited, 0..15
    int TA = 8, TB = 20;               // MEK transmit dividers, 3..31 and 12..63
    int RA = 10, RB = 14;              // MEK receive dividers, 3..31 and 12..63
    int control = 3;                   // MEK_CTRL
    std::array<SG_ROW, 16> rows{};     // Voff, Vrand and the components
    const char* module_name = nullptr; // the waveform module loaded last
};

extern KavSgState state;

void reset_kav_sg();

common::MSGS Write_Waveform();
// One pass of key handling: 1 asks for a restart; Q ends the program.
int SG_Keys();

int kav_sg_main(int argc, char** argv);

} // namespace kav_sg
