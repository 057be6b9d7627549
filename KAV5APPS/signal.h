// SIGNAL's steps, for its program and its tests: the peak analysis, the
// frame averaging, the bar spectrum with its peak-hold ticks, the settings
// panel, the HEX cache of the transform program and the frame exchange.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>
#include <string>

namespace kav_signal {

constexpr uint32_t SPECTRUM_BLOCK = 0x809E00;
constexpr uint32_t FRAME_ADDRESS = 0x809800;
constexpr int BINS = 512;
constexpr int HISTORY = 8;

struct SignalState {
    uint32_t T0_ctrl = 0x2C1;
    uint32_t TIM0 = 1;
    uint32_t timer_count = 0;
    int16_t TA = 10, TB = 14, RA = 10, RB = 14;
    int16_t control = 0x03;
    float Fdac = 1000.0f, Fadc = 1000.0f, hz_div = 0.0f;
    int16_t graphics_on = 1;
    int16_t peak_value = 0;
    int16_t marker_x = 0;
    std::array<float, 5> weight{};
    float freq = 0.0f;
    float avg_freq = 0.0f;
    int16_t avg_mode = 0;
    uint16_t last_key = 0;
    int16_t step = 1;
};

struct SignalBuffers {
    std::array<int8_t, BINS> spectrum{};
    std::array<std::array<int8_t, BINS>, HISTORY> history{};
    std::array<int8_t, BINS> hold_count{};
    std::array<int16_t, BINS> tick_y{};
    std::array<int16_t, BINS> bar_top{};
};

extern SignalState state;
extern SignalBuffers buffers;

enum class Trend { None, Up, Down };

void reset_signal();              // settings and buffers as at start-up
void clear_buffers();             // buffers to their initial values

// The DOS packed date and time of a file's modification (local time, date
// in the high half, two-second units), or nothing when it cannot be found.
bool dos_stamp(const std::string& name, int32_t* stamp);
// Rebuilds the HEX image when the list file is not older, then loads it.
common::MSGS Load_Cached(const char* list_file);

float bin_weight(int value);
Trend Peak_Analysis();            // peak, centroid, trend, smoothed frequency
Trend Check_Trend(float freq, float avg);
void Average_Frames();
void Out_Text(int x, int y, const char* text);
void Spec_Grid();
void Draw_Spectrum(Trend trend = Trend::None);
void Peak_Hold();
void Draw_Panel();
int Signal_Keys();
void Rotate_History();
// The settings (when changed) and the frame read of one cycle.
common::MSGS Exchange_Frame(bool changed);

int signal_main(int argc, char** argv);

} // namespace kav_signal
