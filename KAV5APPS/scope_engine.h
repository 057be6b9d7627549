// The oscilloscope screen shared by KAV_TEST, KAV_OSC and SPEC_256: the
// settings record, trigger level, Q13 scaling of samples to pixels,
// graticule, status texts, key panel, the XOR-drawn frame with its markers
// and trigger lamp, and the key handler. scope_engine.cpp is compiled into
// each program with SCOPE_PROGRAM set to 1 (KAV_TEST), 2 (KAV_OSC) or 3
// (SPEC_256), which picks that program's row of the variant table.
#pragma once

#include <cstdint>

namespace scope {

enum class Program { KavTest = 1, KavOsc = 2, Spec256 = 3 };

// What differs between the three programs.
struct Variant {
    Program program;
    const char* exe_name;      // the name the common switches are scanned under
    const char* target_file;   // the target program, read from the current folder
    uint32_t block;            // SCOPE_BLOCK
    uint32_t frame;            // frame address on the board
    uint32_t frame_words;      // 32-bit words a frame holds
    int16_t control;           // initial MEK_CTRL
    int vdiv;                  // initial VOLTS_DIV entry
    float vshift;              // initial vertical shift
    int16_t hpos_max;
    bool full_trig_word;       // trig_word keeps all 32 bits
    const char* shift_format;  // the vertical shift's status text
    bool releases_time_slice;  // the frame loop gives up its time slice after the flag's reads
    bool resets_board;         // reset test and LED prompt at every start
};

const Variant& variant();      // the row this program was compiled with

enum class Mode : int16_t { DC, AUTO, NORM };

constexpr int kVoltsDivCount = 12;
extern const float VOLTS_DIV[kVoltsDivCount]; // 0 and 0 are sentinels

// The settings; initial_state() gives them as the program starts, with
// the variant's control word, V/div and vertical shift.
struct SCOPE_STATE {
    int16_t TA = 10, TB = 14, RA = 10, RB = 14;
    int16_t control = 0;       // the variant's
    int32_t edge = 0;
    uint32_t timer_count = 0;
    uint32_t Tprd = 1;
    int16_t hpos = 0;
    float vshift = 0.0f;       // the variant's
    int32_t offset = 0;
    int vdiv = 0;              // index into VOLTS_DIV: the variant's
    float gain = 1.0f;
    float half_volts = 0.0f;
    int16_t scale = 0;
    float Fsx = 1000.0f, Fsr = 1000.0f;
    float us_div = 100.0f, us_delay = 0.0f;
    Mode mode = Mode::AUTO;
    int32_t level = 50;
    int32_t min = 0, max = 0;
    int32_t trig_word = 0;
    uint16_t last_key = 0;
    int16_t step = 1;
    char lamp = 3;

    bool operator==(const SCOPE_STATE&) const = default;
};

extern SCOPE_STATE state;

// The settings this program starts with.
SCOPE_STATE initial_state();

// Frame samples: a buffer of 1024 signed 16-bit samples.
constexpr int kFrameSamples = 1024;

void reset_scope_engine();     // the variant's initial settings, lamp unknown

void Scope_Grid();
void Show_Panel();
void Show_Scales(int on);
void Trig_Level();
void Draw_Trace(const int16_t* frame);
// Reads a key and applies it: 1 for R, else 0. Q ends the program.
int Scope_Keys();
int Scale_Q13(int a, int b);
void Level_Mark(int colour, int y);
void Trig_Lamp(char lamp_state);

} // namespace scope
