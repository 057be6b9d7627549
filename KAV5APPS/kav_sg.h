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

extern int32_t TIM0;
extern float Fdac, Vfs;
extern int selected_line, TA, TB, RA, RB, control;
extern std::array<SG_ROW, 16> rows;
extern const char* module_name; // the waveform module loaded last

void reset_kav_sg();

common::MSGS Write_Waveform();
// One pass of key handling: 1 asks for a restart; Q ends the program.
int SG_Keys();

int kav_sg_main(int argc, char** argv);

} // namespace kav_sg
