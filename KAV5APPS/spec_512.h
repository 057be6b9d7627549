// SPEC_512's steps, for its program and its tests: the peak analysis, the
// frame averaging, the bar spectrum with its peak-hold ticks, the settings
// panel with its legend of the MEK control bits and the frame exchange.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>
#include <string>

namespace spec_512 {

constexpr uint32_t SPECTRUM_BLOCK = 0x809E00;
constexpr uint32_t FRAME_ADDRESS = 0x809A00;
constexpr int BINS = 256;
constexpr int HISTORY = 8;

struct SpecState {
    uint32_t TIM0 = 1;
    uint32_t timer_count = 0;
    int16_t TA = 10, TB = 14, RA = 10, RB = 14;
    int16_t control = 0x03;
    float Fdac = 1000.0f, Fadc = 1000.0f, hz_div = 0.0f;
    int16_t peak_value = 0;
    int16_t marker_x = 0;
    std::array<float, 5> weight{};
    float freq = 0.0f;
    float avg_freq = 0.0f;
    int16_t avg_mode = 0;
    uint16_t last_key = 0;
    int16_t step = 1;
};

struct SpecBuffers {
    std::array<int8_t, BINS> spectrum{};
    std::array<std::array<int8_t, BINS>, HISTORY> history{};
    std::array<int8_t, BINS> hold_count{};
    std::array<int16_t, BINS> tick_y{};
    std::array<int16_t, BINS> bar_top{};
};

extern SpecState state;
extern SpecBuffers buffers;

void reset_spec_512();            // settings and buffers as at start-up
void clear_buffers();             // buffers to their initial values

float bin_weight(int value);
void Peak_Analysis();             // peak, centroid, smoothed frequency
void Average_Frames();
void Spec_Grid();
void Draw_Spectrum();
void Peak_Hold();
void Draw_Panel();
int Spec_Keys();
void Rotate_History();
// The settings (when changed) and the frame read of one cycle.
common::MSGS Exchange_Frame(bool changed);

int spec_512_main(int argc, char** argv);

} // namespace spec_512
