// The signal generators' shared block, timer and float writes, rate keys,
// typed values and screen frame.
#include "KAV5APPS/gen_block.h"

#include "COMMON/dspfloat.h"
#include "COMMON/kernel.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/console.h"
#include "platform/keys.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cfloat>
#include <cmath>
#include <cstdlib>

using namespace common;

namespace kav5apps {

namespace keys = platform::scan;

// Gathers the pieces both signal generators use to drive the board: word, float and timer writes
// through putmem, the MEK divider words, sample-rate arithmetic, the F-key handling and clamping
// of the rate settings, typed-number parsing and the double-line text frame. The usual order for a
// generator is Rate_Key on a key, then Bound_Rates, then the Put_ writes, then Rate_Texts and
// Draw_Gen_Frame to redraw. Rates holds references, so every change made through it lands in the
// caller's own settings.
float Vfs_For(int32_t tim0, int ta)
{
    if (tim0 > 1)
        return 3.08f;
    switch (ta) {
    case 3: return 2.5f;
    case 4: return 2.05f;
    case 5: return 2.7f;
    case 6:
    case 7: return 3.18f;
    case 8: return 3.1f;
    default: return 3.08f;
    }
}

MSGS Put_Word(uint32_t address, uint32_t value)
{
    return putmem(address, 1, &value);
}

// ieee2dsp turns the IEEE float into the DSP's format before the one-word write.
MSGS Put_Float(uint32_t address, float value)
{
    return Put_Word(address, ieee2dsp(value));
}

MSGS Put_Timers(uint32_t period)
{
    // Each period goes in before its counter word, and the first failure skips every later write
    // and is returned.
    MSGS rc = Put_Word(0x808028, period);
    if (rc == NO_ERR)
        rc = Put_Word(0x808024, 0);
    if (rc == NO_ERR)
        rc = Put_Word(0x808038, period);
    if (rc == NO_ERR)
        rc = Put_Word(0x808034, 0);
    return rc;
}

MSGS Put_Divider_Words(int ta, int ra, int tb, int rb)
{
    // Example: TA 8, RA 10 gives 8<<9 | 10<<2 = 4096 + 40 = 4136; TB 20, RB 14 gives 10240 + 56 +
    // 2 = 10298, the B word being marked by bit 1.
    const uint32_t a_word = static_cast<uint32_t>(ta << 9 | ra << 2);
    const uint32_t b_word = static_cast<uint32_t>(tb << 9 | rb << 2 | 2);
    // With the defaults, TB 20 is not below TA 8, so the B word goes into +1 and the A word into
    // +2.
    const bool a_first = tb < ta;
    MSGS rc = Put_Word(GEN_BLOCK + 1, a_first ? a_word : b_word);
    if (rc == NO_ERR)
        rc = Put_Word(GEN_BLOCK + 2, a_first ? b_word : a_word);
    return rc;
}

float Sample_Rate(int32_t tim0, int a, int b)
{
    // Example: TIM0 2, A 8, B 20 gives a product of 320, so the rate is 1 / (2 x 8e-8 x 320) =
    // 19531.25 Hz.
    const int16_t product = static_cast<int16_t>(2 * a * b);
    return static_cast<float>(1.0 / (tim0 * 8e-8 * product));
}

bool Rate_Key(int scan, const Rates& r)
{
    switch (scan) {
    // Nothing is clamped here; the caller runs Bound_Rates afterwards.
    case keys::F1: ++r.TA; return true;
    case keys::F2: --r.TA; return true;
    case keys::F3: ++r.TB; return true;
    case keys::F4: --r.TB; return true;
    case keys::SHIFT_F1: ++r.RA; return true;
    case keys::SHIFT_F2: --r.RA; return true;
    case keys::SHIFT_F3: ++r.RB; return true;
    case keys::SHIFT_F4: --r.RB; return true;
    case keys::F9: --r.TIM0; return true;
    case keys::F10: ++r.TIM0; return true;
    default: return false;
    }
}

void Bound_Rates(const Rates& r)
{
    r.TA = Limit(r.TA, 3, 31);
    r.TB = Limit(r.TB, 12, 63);
    r.RA = Limit(r.RA, 3, 31);
    r.RB = Limit(r.RB, 12, 63);
    r.TIM0 = Limit(r.TIM0, 1, 64);
}

void Rate_Texts(const Rates& r, std::string (&left)[5])
{
    left[0] = Format("  F1:F2   TA  = %02d  (xmit=dac)     ", r.TA);
    left[1] = Format("  F3:F4   TB  = %02d                 ", r.TB);
    left[2] = Format("  SF1:SF2 RA  = %02d  (recv=adc)     ", r.RA);
    left[3] = Format("  SF3:SF4 RB  = %02d                 ", r.RB);
    // TIM0 is cast to long so that it matches %ld.
    left[4] = Format("  F9:F10  TIM0= %02ld  (timer 0 )     ", static_cast<long>(r.TIM0));
}

// The small constant moves a value of 0 to 0.0001, since multiplying 0 would leave it at 0;
// Step_Up(1.0) gives 1.1001, and Step_Down does not exactly undo it.
float Step_Up(float v) { return static_cast<float>(v * 1.1 + 0.0001); }
float Step_Down(float v) { return static_cast<float>(v / 1.1 - 0.0001); }

std::string Format(const char* fmt, ...)
{
    char text[128];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf cuts longer output to 127 characters and always ends it with a NUL.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

float Parse_Float(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++digits;
    }
    // No digit at all, as in "nan", "inf", "." or "+", gives 0.0.
    if (digits == 0)
        return 0.0f;
    // "0x" after a lone 0 is no hexadecimal here: the number is the 0.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        // An exponent counts only when a digit follows it: "1e+" is read as 1, and "  -2.5e3xyz"
        // as -2500.
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            i = j;
        }
    }
    // strtod gets only the scanned prefix, so trailing text is never read; the double is clamped
    // before narrowing so that it cannot overflow.
    const double value = std::strtod(text.substr(start, i - start).c_str(), nullptr);
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

float Edit_Float(float value, const char* label)
{
    platform::cprintf("%s=%7.8f ", label, static_cast<double>(value));
    const std::string typed = platform::cgets_bounded(20);
    const std::size_t from = typed.find_first_not_of(" \t");
    // A blank entry gives 0.0, not the value shown.
    if (from == std::string::npos)
        return 0.0f;
    const std::size_t to = typed.find_first_of(" \t", from);
    return Parse_Float(typed.substr(from, to == std::string::npos ? std::string::npos : to - from));
}

namespace {

constexpr int kRight = 72;   // column of the right-hand border
constexpr int kDivider = 37; // column of the line between the two columns

void rule(int row, char left, char middle, char right)
{
    platform::gotoxy(1, row);
    // The fill is the double horizontal line; the left, divider and right characters overwrite
    // indexes 0, 36 and 71, which are columns 1, 37 and 72.
    std::string line(kRight, '\xCD');
    line[0] = left;
    line[kDivider - 1] = middle;
    line[kRight - 1] = right;
    platform::cputs(line.c_str());
}

void side(int row)
{
    platform::gotoxy(kRight, row);
    platform::putch(0xBA);
}

} // namespace

void Draw_Gen_Frame(const std::string (&left)[5], const std::string (&right)[5],
                    const std::string& legend)
{
    // Top at row 1, the five text rows at 2 to 6, a separator at 7, the legend at 8 and the bottom
    // at 9; the bottom's middle character is the plain fill, so the divider ends at row 7.
    rule(1, '\xC9', '\xD1', '\xBB');
    for (int k = 0; k < 5; ++k) {
        platform::gotoxy(1, 2 + k);
        platform::putch(0xBA);
        platform::cputs(left[k].c_str());
        platform::gotoxy(kDivider, 2 + k);
        platform::putch(0xB3);
        platform::cputs(right[k].c_str());
        side(2 + k);
    }
    rule(7, '\xCC', '\xCF', '\xB9');
    platform::gotoxy(1, 8);
    platform::putch(0xBA);
    platform::cputs(legend.c_str());
    side(8);
    rule(9, '\xC8', '\xCD', '\xBC');
}

void Draw_List_Line(int row, bool selected, const std::string& text)
{
    platform::gotoxy(1, row);
    platform::cputs(selected ? ">>" : "  ");
    platform::cputs(text.c_str());
    if (selected) {
        // Column 38 plus the six characters of "Edit> " leaves the cursor at column 44.
        platform::gotoxy(38, row);
        platform::cputs("Edit> ");
    }
}

} // namespace kav5apps
