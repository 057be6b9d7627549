// What the two signal generators share: the parameter block GEN_BLOCK in
// on-chip RAM, the full-scale voltage table, the one-word float writes, the
// timer and MEK divider words in the generators' order, the rate settings'
// keys and bounds, typed values and the frame of their screens.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>
#include <string>

namespace kav5apps {

constexpr uint32_t GEN_BLOCK = 0x809C00;

// Output full-scale voltage: 3.08 when TIM0 > 1, else by TA.
float Vfs_For(int32_t tim0, int ta);

// One DSP float written as one single-word transaction.
common::MSGS Put_Float(uint32_t address, float value);
common::MSGS Put_Word(uint32_t address, uint32_t value);

// Both timers' periods, each followed by its counter word 0, as the
// generators set them: 0x808028, 0x808024, 0x808038, 0x808034.
common::MSGS Put_Timers(uint32_t period);

// The divider words into +1 and +2: MEK_A_WORD first when TB < TA.
common::MSGS Put_Divider_Words(int ta, int ra, int tb, int rb);

// The sample rate 1 / (TIM0 x 80 ns x 2 x A x B), the product taken as a
// 16-bit integer.
float Sample_Rate(int32_t tim0, int a, int b);

// The settings of the sample rates that both generators keep.
struct Rates {
    int& TA;
    int& TB;
    int& RA;
    int& RB;
    int32_t& TIM0;
};

// F1:F2 TA, F3:F4 TB, Shift+F1:F2 RA, Shift+F3:F4 RB, F9:F10 TIM0 down and
// up: false for any other key.
bool Rate_Key(int scan, const Rates& rates);

// Holds TA and RA in 3..31, TB and RB in 12..63, TIM0 in 1..64.
void Bound_Rates(const Rates& rates);

// The five rows of the frame's left column that show the rates.
void Rate_Texts(const Rates& rates, std::string (&left)[5]);

// A value's step up (x 1.1) and down (/ 1.1), nudged off zero.
float Step_Up(float v);
float Step_Down(float v);

// printf into a string of at most 127 characters.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A typed number as the run-time's float input reads it: sign, digits,
// point, exponent; anything else (nan, inf, hexadecimal) gives 0.0. A value
// beyond the float range becomes the largest float of its sign.
float Parse_Float(const std::string& text);

// Prints "<label>=%7.8f " at the cursor, reads one word of at most 20
// characters and gives its value.
float Edit_Float(float value, const char* label);

// The 72-column double-line frame of rows 1 to 9: five rows of two columns
// (left texts from column 2, right texts from column 38) and the legend row.
void Draw_Gen_Frame(const std::string (&left)[5], const std::string (&right)[5],
                    const std::string& legend);

// ">>" or blanks, the text, and on the selected line "Edit> " at column 38
// with the cursor after it.
void Draw_List_Line(int row, bool selected, const std::string& text);

} // namespace kav5apps
