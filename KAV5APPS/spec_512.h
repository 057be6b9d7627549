// SPEC_512's own steps, for its program and its tests: the smaller grid and
// the settings panel with its legend of the MEK control bits. The spectrum
// display is spectrum.h's.
#pragma once

#include "KAV5APPS/spectrum.h"

#include <cstdint>

namespace spec_512 {

constexpr uint32_t FRAME_ADDRESS = 0x809A00;
constexpr int BINS = 256;

extern const spectrum::Variant VARIANT;

void Spec_Grid();
void Draw_Panel();
int Spec_Keys();

int spec_512_main(int argc, char** argv);

} // namespace spec_512
