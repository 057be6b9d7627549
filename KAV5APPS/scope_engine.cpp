// The scope engine: one source for KAV_TEST, KAV_OSC and SPEC_256, each
// built with its own SCOPE_PROGRAM. Samples are scaled in Q13 and drawn as
// 2-pixel XOR segments, so that drawing a frame again erases it.
#include "KAV5APPS/scope_engine.h"

#include "COMMON/startup.h"
#include "KAV5APPS/scope_helpers.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/graphics.h"
#include "platform/program_end.h"

#include <cstdio>
#include <string>

#ifndef SCOPE_PROGRAM
#error "SCOPE_PROGRAM must name the program the engine is built for"
#endif

namespace scope {

using kav5apps::Limit;
namespace gr = platform;
namespace keys = platform::scan;

namespace {

// One row of settings for each of the three programs the engine is built for: file names, board
// addresses, frame size, start-up control bits, V/div index and shift, the furthest trace window
// position, the shift text's format and two variant switches.
constexpr Variant kVariants[3] = {
    {Program::KavTest, "KAV_TEST.EXE", "KAVTEST.KAV", 0x809800, 0x809A00, 256, 0x0B, 9, 0.0f,
     384, false, "%+1.3f Vshift ", true, true},
    {Program::KavOsc, "KAV_OSC.EXE", "KAVOSC.KAV", 0x809900, 0x809A00, 256, 0x0B, 9, 0.0f,
     384, false, "%+1.3f Vshift ", true, false},
    {Program::Spec256, "SPEC_256.EXE", "SPEC256.KAV", 0x809C00, 0x809900, 128, 0x03, 7, -1.3f,
     128, true, "%+1.3f Voffs  ", false, false},
};
// SCOPE_PROGRAM picks the row: 1, 2 or 3; any other value indexes outside the table and cannot
// form this constant.
constexpr const Variant& kVariant = kVariants[SCOPE_PROGRAM - 1];
// The trace's window, wherever it stands, lies inside a frame buffer.
static_assert(kVariant.hpos_max + 520 <= kFrameSamples);

// The zero line sits halfway down the 300-row graph, so a trace has 150 rows above and below it.
constexpr int kZeroRow = 150;
// Ten divisions of 30 rows fill the graph; derive_fields converts volts to rows with the same 30.
constexpr int kPixelsPerVDiv = 30;
// Seconds per timer count: with Tprd 1 and TA 3, TB 12 (2·3·12 = 72), Fsx is 1/(72 · 8e-8) ≈
// 173611 Hz.
constexpr double kTimerTick = 8e-8;

// Indexed by the Mode value; Show_Scales prints the level itself and appends each text from its
// fourth character, so "50" plus "% DC      " shows "50% DC".
const char* const kTriggerTexts[3] = {"%2d% DC      ", "%2d% AUTO    ", "%2d% NORM    "};

// The graph's viewport with clipping on: drawing after this call is relative to column 81, row 0,
// and nothing lands on the panel.
void graph_area()
{
    gr::setviewport(81, 0, 601, 300, 1);
}

// The HOME and END keys keep vdiv off the zero entries at both ends of VOLTS_DIV, so this never
// returns 0 after a key.
float volts_per_div()
{
    return VOLTS_DIV[state.vdiv];
}

// Keeps the low 16 bits as a signed value: 32768 becomes -32768.
int16_t low16(int32_t value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// Row of a sample on the graph.
int row_of(int sample)
{
    // With scale 48 and offset 0, a sample of 8192 gives 8192·48 >> 13 = 48, hence row 102.
    return kZeroRow - (Scale_Q13(sample, state.scale) + state.offset);
}

int marker_row(int32_t sample)
{
    // Held to 3..297 so that a three-row mark drawn at y-1..y+1 stays on the 0..300 graph.
    return Limit(kZeroRow - Scale_Q13(sample, state.scale) - state.offset, 3, 297);
}

void text_at(int x, int y, const char* text)
{
    gr::outtextxy(x, y, text);
}

// Recomputes every value taken from the settings; keys change only the settings, so this must run
// before the next trace or scale text. Control bits 0xC0 pick the gain: 0x40 halves it, 0x80
// quarters it, both or neither leave 1.
void derive_fields()
{
    switch (state.control & 0xC0) {
    case 0x40: state.gain = 0.5f; break;
    case 0x80: state.gain = 0.25f; break;
    default: state.gain = 1.0f; break;
    }
    const double vdiv = volts_per_div();
    // The shift in volts turned into rows, held to the 16-bit range: 0.5 V at 0.1 V/div is 150
    // rows.
    double shifted = static_cast<double>(state.vshift) * 30.0 / vdiv;
    if (shifted < -32768.0)
        shifted = -32768.0;
    if (shifted > 32767.0)
        shifted = 32767.0;
    state.offset = static_cast<int32_t>(shifted);
    state.half_volts = state.gain * 3.25f / 2.0f;
    // With gain 1 and 1 V/div, half_volts is 1.625 and scale is 30 · 1.625 = 48 after truncation.
    state.scale = static_cast<int16_t>(30.0 * static_cast<double>(state.half_volts) / vdiv);
    const int16_t tx = static_cast<int16_t>(2 * state.TA * state.TB);
    const int16_t rx = static_cast<int16_t>(2 * state.RA * state.RB);
    state.Fsx = static_cast<float>(1.0 / (state.Tprd * kTimerTick * tx));
    // Control bit 0x20 makes the receive rate the transmit rate; otherwise RA and RB set it the
    // way TA and TB set Fsx.
    state.Fsr = (state.control & 0x20) ? state.Fsx
                                       : static_cast<float>(1.0 / (state.Tprd * kTimerTick * rx));
    // A division is 52 columns and each sample takes two, so a division spans 26 sample periods:
    // 173611 Hz gives about 149.8 µs/div.
    state.us_div = static_cast<float>(52.0 * 0.5 * 1e6 / state.Fsr);
    // The delay is hpos sample periods: hpos 8 at 173611 Hz is about 46 µs.
    state.us_delay = static_cast<float>(state.hpos * static_cast<double>(state.us_div) / (52.0 * 0.5));
}

void panel_text(int y, const char* text)
{
    text_at(0, y, text);
}

// Redraws the left panel from the current settings, then restores the graph viewport, since
// everything drawn afterwards uses graph coordinates.
void draw_panel()
{
    char text[32];
    gr::setviewport(0, 0, 80, 300, 1);
    gr::clearviewport();
    gr::setcolor(11);
    panel_text(10, "Q-uit   ");
    panel_text(20, "R-eset  ");
    panel_text(30, "T-rigger");
    panel_text(40, state.edge ? "E-dge F" : "E-dge R");
    panel_text(50, "In/Del TIM");
    panel_text(60, "Hm/End V/d");
    panel_text(70, "Pu/dwn Trg");
    panel_text(90, "L/R move");
    panel_text(100, "U/D move");
    std::snprintf(text, sizeof text, "Tprd=%02ld", static_cast<long>(state.Tprd));
    panel_text(130, text);
    panel_text(150, "1-6 ctlbit");
    kav5apps::Bits2Str(text, state.control);
    panel_text(160, text);
    panel_text(180, "F1-2 TA");
    panel_text(190, "F3-4 TB");
    panel_text(200, "F5-6 RA");
    panel_text(210, "F7-8 RB");
    const bool synchronous = (state.control & 0x20) != 0;
    panel_text(230, synchronous ? "SYNCH T=R" : "ASYNCH ");
    std::snprintf(text, sizeof text, "TA=%02d", state.TA);
    panel_text(250, text);
    std::snprintf(text, sizeof text, "TB=%02d", state.TB);
    panel_text(260, text);
    gr::setcolor(synchronous ? 4 : 11); // the receive dividers do nothing then
    std::snprintf(text, sizeof text, "RA=%02d", state.RA);
    panel_text(280, text);
    std::snprintf(text, sizeof text, "RB=%02d", state.RB);
    panel_text(290, text);
    graph_area();
}

// The settings a handled key may have pushed out of range.
void clamp_settings()
{
    if (state.vshift > 5.0f)
        state.vshift = 5.0f;
    if (state.vshift < -5.0f)
        state.vshift = -5.0f;
    state.TA = Limit(state.TA, int16_t{3}, int16_t{31});
    state.TB = Limit(state.TB, int16_t{12}, int16_t{63});
    state.RA = Limit(state.RA, int16_t{3}, int16_t{31});
    state.RB = Limit(state.RB, int16_t{12}, int16_t{63});
    state.offset = Limit(state.offset, -32768, 32767);
    state.Tprd = static_cast<uint32_t>(Limit(static_cast<int32_t>(state.Tprd), 1, 64));
    state.hpos = Limit(state.hpos, int16_t{0}, kVariant.hpos_max);
    state.level = Limit(state.level, 0, 100);
}

[[noreturn]] void quit()
{
    // Q may come while the frame's strobe holds the board: the end of the
    // program unwinds through the frame's section, so that the next program
    // finds the board let go, not an exchange cut off.
    // KAV_TEST and SPEC_256 re-enable processor interrupts here on the PC;
    // nothing to do on this host.
    gr::closegraph();
    platform::end_program(0);
}

// Applies one scan code; false for a key the table does not list.
bool apply_key(int scan)
{
    // The repeat step in rows converted to volts: step 3 at 1 V/div moves the shift by 0.1 V.
    const float vstep = static_cast<float>(state.step * static_cast<double>(volts_per_div()) / 30.0);
    switch (scan) {
    case keys::Q: quit();
    case keys::T:
        // T cycles DC, NORM, AUTO, then back to DC.
        state.mode = state.mode == Mode::DC ? Mode::NORM : state.mode == Mode::NORM ? Mode::AUTO : Mode::DC;
        break;
    case keys::E: state.edge ^= 1; break;
    case keys::PGUP: state.level += state.step; break;
    case keys::PGDN: state.level -= state.step; break;
    case keys::HOME:
        if (VOLTS_DIV[state.vdiv - 1] != 0.0f)
            --state.vdiv;
        break;
    case keys::END:
        if (VOLTS_DIV[state.vdiv + 1] != 0.0f)
            ++state.vdiv;
        break;
    case keys::INS: state.Tprd -= static_cast<uint32_t>(state.step); break;
    case keys::DEL: state.Tprd += static_cast<uint32_t>(state.step); break;
    case keys::UP: state.vshift += vstep; break;
    case keys::DOWN: state.vshift -= vstep; break;
    case keys::RIGHT: state.hpos = static_cast<int16_t>(state.hpos + 8); break;
    case keys::LEFT: state.hpos = static_cast<int16_t>(state.hpos - 8); break;
    default:
        return kav5apps::apply_mek_key(scan, state.TA, state.TB, state.RA, state.RB, state.control);
    }
    return true;
}

} // namespace

// The zero first and last entries act as stops for HOME and END; the usable range is 0.002 to 2
// V/div.
const float VOLTS_DIV[kVoltsDivCount] = {0.0f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f,
                                         0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 0.0f};

namespace {

// SCOPE_STATE's defaults, with the variant's control bits, V/div index and shift placed over them.
constexpr SCOPE_STATE start_state()
{
    SCOPE_STATE s{};
    s.control = kVariant.control;
    s.vdiv = kVariant.vdiv;
    s.vshift = kVariant.vshift;
    return s;
}

} // namespace

// Set before main; reset_scope_engine brings it back to the same values.
SCOPE_STATE state = start_state();

const Variant& variant()
{
    return kVariant;
}

SCOPE_STATE initial_state()
{
    return start_state();
}

void reset_scope_engine()
{
    state = start_state();
}

// On a failed driver registration the negative registration code is the one reported. Either
// failure prints the message, waits for a key unless console input has ended, and ends with status
// 1.
void Scope_Grid()
{
    int driver = gr::EGA, mode = gr::EGAHI;
    const int registered = gr::registerbgidriver(gr::EGAVGA_driver);
    int result = registered;
    if (registered >= 0) {
        gr::initgraph(&driver, &mode, "");
        result = gr::graphresult();
    }
    if (registered < 0 || result != gr::grOk) {
        char text[200];
        std::snprintf(text, sizeof text, "Graphics error: %s\n", gr::grapherrormsg(result));
        common::console_print(text);
        common::console_print("Press any key to halt:");
        if (!platform::console_keys_ended())
            platform::bioskey(0);
        platform::end_program(1);
    }
    graph_area();
    gr::setcolor(2);
    // Eleven rows 30 apart and eleven columns 52 apart; the short ticks fall every 6 rows on the
    // centre column and every 10.4 columns, truncated, on the zero row.
    for (int y = 0; y <= 300; y += kPixelsPerVDiv)
        gr::line(0, y, 520, y);
    for (int t = 0; t <= 3000; t += 60)
        gr::line(258, t / 10, 262, t / 10);
    for (int x = 0; x <= 520; x += 52)
        gr::line(x, 0, x, 300);
    for (int t = 0; t <= 5200; t += 104)
        gr::line(t / 10, 148, t / 10, 152);
    gr::setcolor(15);
}

// Recomputes the derived values first, so that the panel and the next trace and scale texts use
// the current settings.
void Show_Panel()
{
    derive_fields();
    draw_panel();
}

// On 0 the same texts are painted in colour 0, which lets the texts of the old values be painted
// over before the settings change.
void Show_Scales(int on)
{
    char text[64];
    gr::setcolor(on ? 7 : 0);
    std::snprintf(text, sizeof text, "%6.1f uS/div  ", static_cast<double>(state.us_div));
    text_at(15, 5, text);
    std::snprintf(text, sizeof text, "%6.1f uS delay", static_cast<double>(state.us_delay));
    text_at(15, 15, text);
    std::snprintf(text, sizeof text, "%1.3f V/div   ", static_cast<double>(volts_per_div()));
    text_at(275, 5, text);
    std::snprintf(text, sizeof text, kVariant.shift_format, static_cast<double>(state.vshift));
    text_at(275, 15, text);
    std::snprintf(text, sizeof text, "%7.1fHz %5.1fuS Fsx", static_cast<double>(state.Fsx),
                  1e6 / static_cast<double>(state.Fsx));
    text_at(10, 260, text);
    std::snprintf(text, sizeof text, "%7.1fHz %5.1fuS Fsr", static_cast<double>(state.Fsr),
                  1e6 / static_cast<double>(state.Fsr));
    text_at(10, 290, text);
    // The stored format's text after the number is printed as it stands.
    std::snprintf(text, sizeof text, "%2d", static_cast<int>(state.level));
    std::string trigger = text;
    trigger += kTriggerTexts[static_cast<int>(state.mode)] + 3;
    text_at(275, 285, trigger.c_str());
}

// In DC mode the level spans the whole 16-bit range: 0 % gives -32768, 50 % gives 0, 100 % gives
// 32768. Otherwise it lies between the last drawn frame's min and max: min -1000, max 3000 and 25
// % give 0.
void Trig_Level()
{
    double level;
    if (state.mode == Mode::DC)
        level = state.level * 65536.0 / 100.0 - 32768.0;
    else
        level = state.min + ((state.max - state.min) * state.level) / 100.0;
    const int32_t word = static_cast<int32_t>(level);
    // 100 % in DC mode is 32768: held at the top of the 16-bit range, so
    // that it does not wrap round to the bottom.
    state.trig_word = kVariant.full_trig_word ? word : low16(Limit(word, -32768, 32767));
}

// Lines, marks and trace are drawn in XOR, so a second call with the same frame and unchanged
// hpos, scale and offset erases them; the lamp is drawn after COPY_PUT returns, so it is not.
void Draw_Trace(const int16_t* frame)
{
    gr::setwritemode(gr::XOR_PUT);
    gr::setcolor(15);
    state.min = 32767;
    state.max = -32768;
    // The buffers hold kFrameSamples samples, of which a frame fills the
    // first ones: the window may reach past the frame, where the samples
    // read as 0 and the trace runs along the zero line.
    int prev = row_of(frame[state.hpos]);
    if (kVariant.program == Program::Spec256) {
        for (int k = 0; k < 256; ++k) {
            // SPEC_256's samples lose their two low bits both for the trace and for min and max.
            const int sample = static_cast<int16_t>(frame[state.hpos + k] & 0xFFFC);
            if (sample < state.min)
                state.min = sample;
            if (sample > state.max)
                state.max = sample;
            const int y = row_of(sample);
            gr::line(2 * k, prev, 2 * k + 1, y);
            prev = y;
        }
    } else {
        // The other programs take min and max over the whole frame, frame_words·2 samples from its
        // start, whatever window hpos shows.
        const int last = static_cast<int>(kVariant.frame_words * 2);
        for (int k = 0; k < last; ++k) {
            if (frame[k] < state.min)
                state.min = frame[k];
            if (frame[k] > state.max)
                state.max = frame[k];
        }
        for (int k = 0; k < 520; ++k) {
            const int y = row_of(frame[state.hpos + k]);
            gr::line(2 * k, prev, 2 * k + 1, y);
            prev = y;
        }
    }
    // Called again now that min and max belong to this frame, so AUTO and NORM levels follow it.
    Trig_Level();
    Level_Mark(4, marker_row(state.min));
    Level_Mark(4, marker_row(state.max));
    const int32_t level = kVariant.full_trig_word ? Limit(state.trig_word, -32768, 32767)
                                                  : low16(state.trig_word);
    Level_Mark(14, marker_row(level));
    Level_Mark(11, Limit(kZeroRow - state.offset, 3, 297));
    gr::setwritemode(gr::COPY_PUT);
    Trig_Lamp(static_cast<char>(frame[0] & 1));
}

// Waits for a key. Repeating the same key raises step by 1 and any other key divides it by 4,
// within 1..200: step 10 followed by a new key becomes 2. R returns 1 with no setting changed; a
// key nobody handles returns 0 without redrawing.
int Scope_Keys()
{
    const int key = platform::bioskey(0);
    const uint16_t scan = static_cast<uint16_t>(platform::scan_of(static_cast<uint16_t>(key)));
    state.step = scan == state.last_key ? static_cast<int16_t>(state.step + 1)
                                        : static_cast<int16_t>(state.step / 4);
    state.step = static_cast<int16_t>(Limit(static_cast<int32_t>(state.step), 1, 200));
    state.last_key = scan;
    if (scan == keys::R)
        return 1;
    if (!apply_key(scan))
        return 0;
    clamp_settings();
    Show_Panel();
    Trig_Level();
    return 0;
}

int Scale_Q13(int a, int b)
{
    // Saturated rather than cut to 16 bits: a sample far off the screen
    // stays far off it and is clipped.
    const int32_t product = static_cast<int32_t>(a) * static_cast<int32_t>(b) >> 13;
    return Limit(product, -32768, 32767);
}

// A small arrowhead at the graph's left edge, three rows high and centred on y.
void Level_Mark(int colour, int y)
{
    gr::setcolor(colour);
    gr::line(0, y - 1, 8, y - 1);
    gr::line(0, y, 10, y);
    gr::line(0, y + 1, 8, y + 1);
}

// Draws only when the lamp changes, and restores the caller's drawing colour; the fill style stays
// solid afterwards.
void Trig_Lamp(char lamp_state)
{
    if (lamp_state == state.lamp)
        return;
    state.lamp = lamp_state;
    const int colour = gr::getcolor();
    const int fill = lamp_state ? 12 : 0;
    gr::setfillstyle(gr::SOLID_FILL, fill);
    gr::setcolor(fill);
    gr::pieslice(10, 10, 0, 360, 4);
    gr::setcolor(4);
    gr::circle(10, 10, 4);
    gr::setcolor(colour);
}

} // namespace scope
