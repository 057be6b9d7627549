// SIGNAL's own steps, for its program and its tests: the settings panel with
// the timer 0 set-up, the grid, the keys G, C and P, and the HEX cache of
// its transform program. The spectrum display is spectrum.h's.
#pragma once

#include "COMMON/msgs.h"
#include "KAV5APPS/spectrum.h"

#include <cstdint>
#include <string>

namespace kav_signal {

constexpr uint32_t FRAME_ADDRESS = 0x809800;
constexpr int BINS = 512;

extern const spectrum::Variant VARIANT;

void reset_signal();              // settings and buffers as at start-up

// The DOS packed date and time of a file's modification (local time, date
// in the high half, two-second units), or false when it cannot be found.
bool dos_stamp(const std::string& name, int32_t* stamp);
// Rebuilds the HEX image when the list file is not older, then loads it.
common::MSGS Load_Cached(const char* list_file);

void Spec_Grid();
void Draw_Panel();
int Signal_Keys();

int signal_main(int argc, char** argv);

} // namespace kav_signal
