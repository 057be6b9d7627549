// The spectrum display that SIGNAL and SPEC_512 share: their settings and
// buffers, the peak analysis and trend, the frame averaging, the XOR bars
// with their peak-hold ticks and frequency marker, the keys both know, the
// frame exchange through SPECTRUM_BLOCK and the program's start, frame
// cycle and restart. What one program does differently is in its Variant.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>

namespace spectrum {

constexpr uint32_t SPECTRUM_BLOCK = 0x809E00;
constexpr int MAX_BINS = 512;
constexpr int HISTORY = 8;

// Where the two programs differ.
struct Variant {
    const char* program;          // the name the command line is scanned under
    const char* target_file;      // the transform program
    int bins;                     // bins per frame
    uint32_t frame_address;       // where the frame is read from
    double points;                // the transform's length: bin i is i x Fadc / points
    double smoothing;             // avg_freq moves 1 / smoothing of the way
    bool trend;                   // reports a moving peak
    bool timer0_control;          // writes T0_ctrl into timer 0's control word
    uint32_t control_copy;        // the block word that gets a copy of MEK_CTRL
    int32_t tim0_low;             // TIM0's lower bound
    int marker_right;             // the marker line is cleared up to this column
    int marker_flip;              // from this marker_x on, the text stands left of it
    const char* marker_format;    // the text right of the marker
    common::MSGS (*load)(const char* file); // loads the transform program
    void (*grid)();               // graphics start and grid
    void (*panel)();              // the settings panel
    bool (*own_key)(int scan);    // a key of this program only: false when unknown
};

struct State {
    uint32_t T0_ctrl = 0x2C1;     // pulse mode; 0x3C1 clock mode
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

// An array of bins, every entry the value.
template <typename T>
constexpr std::array<T, MAX_BINS> filled(T value)
{
    std::array<T, MAX_BINS> a{};
    a.fill(value);
    return a;
}

// SPEC_512 uses the first 256 entries of each.
struct Buffers {
    std::array<int8_t, MAX_BINS> spectrum{};
    std::array<std::array<int8_t, MAX_BINS>, HISTORY> history{};
    std::array<int8_t, MAX_BINS> hold_count = filled<int8_t>(8); // frames a tick has stayed
    std::array<int16_t, MAX_BINS> tick_y = filled<int16_t>(255); // the ticks' rows
    std::array<int16_t, MAX_BINS> bar_top = filled<int16_t>(255); // the bars' top rows
};

// The display's settings and buffers, fields of its one record.
extern State& state;
extern Buffers& buffers;

enum class Trend { None, Up, Down };

// The program's variant, its settings and buffers as at start-up.
void reset(const Variant& program);
const Variant& variant();
void clear_buffers();             // buffers to their initial values

float bin_weight(int value);
// Peak, centroid and smoothed frequency; the trend when the program reports it.
Trend Peak_Analysis();
Trend Check_Trend(float freq, float avg);
void Average_Frames();

// With graphics off the texts go to the text screen.
void Out_Text(int x, int y, const char* text);
void G_setwritemode(int mode);
void G_setviewport(int left, int top, int right, int bottom, int clip);
void G_clearviewport();
void G_setcolor(int color);
// Opens EGA high resolution; a failure ends the program with status 1.
void open_graphics();

// The bars and the frequency marker; a trend text stays after the marker.
void Draw_Spectrum(Trend trend = Trend::None);
void Peak_Hold();
// Reads a waiting key and applies it, then draws the panel; 1 for R.
int Spectrum_Keys();
void Rotate_History();
// The settings (when changed) and the frame read of one cycle.
common::MSGS Exchange_Frame(bool changed);

// Start, frame cycle and restart of the program; returns its exit status.
int run(const Variant& program, int argc, char** argv);

} // namespace spectrum
