// KAV_TEST, KAV_OSC and SPEC_256: one source built into each program with
// the engine. The target program leaves a frame in on-chip RAM and sets the
// block's flag to 1; the host reads it, writes 2 and draws it, sending the
// trigger level every frame and the other settings after a key.
#include "KAV5APPS/scope_program.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/msgs.h"
#include "COMMON/startup.h"
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/scope_engine.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/program_end.h"

#include <cstdio>

using namespace common;

namespace scope {

namespace {

constexpr uint32_t kTimer0Counter = 0x808024, kTimer0Period = 0x808028;
constexpr uint32_t kTimer1Counter = 0x808034, kTimer1Period = 0x808038;
constexpr int kPollsBeforeKeys = 10000;

// The frame loop's state beside the settings: the two frame buffers, the
// one shown and the one read into, zero at start.
struct Loop {
    int16_t buffers[2][kFrameSamples] = {};
    int shown = 0;        // the buffer shown; the other is read into
    int restart = 0;      // the last key handled asked for a restart
    bool changed = true;  // the settings must be written
    MSGS code = NO_ERR;   // the failing link operation, for the message

    int16_t* shown_frame() { return buffers[shown]; }
    int16_t* next_frame() { return buffers[1 - shown]; }
};

Loop loop;

void print(const char* text)
{
    console_print(text);
}

// The dividers, control word and edge as the program starts; the other
// settings keep their values.
void initial_dividers()
{
    const SCOPE_STATE start = initial_state();
    state.TA = start.TA;
    state.TB = start.TB;
    state.RA = start.RA;
    state.RB = start.RB;
    state.control = start.control;
    state.edge = start.edge;
    loop.restart = 0;
}

void led_prompt()
{
    platform::clrscr();
    platform::cputs("Verify that the LED is alternating colors from ");
    platform::textcolor(4);
    platform::cputs("RED-");
    platform::textcolor(14);
    platform::cputs("YELLOW-");
    platform::textcolor(2);
    platform::cputs("GREEN\r\n");
    platform::textcolor(15);
    platform::cputs("\r\nWhen finished hit the ENTER key\r\n\r\nThis will cause the LED to stop "
                    "changing color\r\nand a sawtooth ramp signal should appear on the screen\r\n"
                    "The signal ringing is normal\r\n");
    platform::bioskey(0);
}

// Link start-up, the target load and the screen.
void start()
{
    if (variant().program != Program::Spec256)
        initial_dividers();
    if (variant().resets_board)
        (void)KAV_reset(); // the start-up then boots a fresh kernel
    int status = 0;
    if (!kav5apps::Start_Link(10000, &status))
        platform::end_program(status); // 0: the user gave up
    if (variant().resets_board)
        led_prompt();
    if (!kav5apps::Start_Target(variant().target_file))
        platform::end_program(1);
    if (variant().program != Program::KavTest)
        platform::clrscr();
    kav5apps::Show_Link_Notice(); // on the text screen left beside the graphics
    Scope_Grid();
    Trig_Level();
    Show_Panel();
    Show_Scales(1);
    Trig_Level();
    Draw_Trace(loop.shown_frame());
}

// A waiting key: the trace and texts are erased around it and drawn again.
void handle_key()
{
    Draw_Trace(loop.shown_frame());
    Show_Scales(0);
    loop.restart = Scope_Keys();
    Show_Scales(1);
    Draw_Trace(loop.shown_frame());
    loop.changed = true;
}

// No key can ever come: nobody could end a wait that needs one. The
// program ends as at Q: the frame's section, which the strobe's wait
// holds, ends on the way out.
void check_keys_alive()
{
    if (platform::console_keys_ended())
        platform::end_program(1);
}

void wait_acknowledge()
{
    for (;;) {
        if (platform::kbhit())
            handle_key();
        else
            check_keys_alive();
        if (HPI_ACK() == 1)
            return;
        platform::delay(10);
    }
}

// Reads the flag until the target has a frame (or stops answering). The
// first read takes the frame's strobe and ends the section that the strobe
// opened. After many reads that found the target busy, keys are looked at
// between reads, so that a target that stopped leaves Q and R working.
MSGS poll_flag(uint32_t* flag, LinkGuard& strobe_section)
{
    MSGS rc = getmem(variant().block, 1, flag);
    strobe_section.release();
    for (int busy_reads = 1; rc == NO_ERR && *flag == 2; ++busy_reads) {
        if (busy_reads >= kPollsBeforeKeys) {
            if (platform::kbhit()) {
                handle_key();
                if (loop.restart)
                    return NO_ERR;
            } else {
                check_keys_alive();
                busy_reads = 0;
            }
        }
        rc = getmem(variant().block, 1, flag);
    }
    return rc;
}

MSGS put_word(uint32_t address, uint32_t value)
{
    return putmem(address, 1, &value);
}

MSGS write_settings()
{
    const uint32_t block = variant().block;
    uint32_t first = 0, second = 0;
    Divider_Words(state.TA, state.RA, state.TB, state.RB, &first, &second);
    const uint32_t writes[][2] = {
        {kTimer0Period, state.Tprd},
        {kTimer0Counter, state.timer_count},
        {kTimer1Period, state.Tprd},
        {kTimer1Counter, state.timer_count},
        {block + 5, static_cast<uint32_t>(state.edge)},
        {block + 2, first},
        {block + 3, second},
        {block + 4, static_cast<uint32_t>(static_cast<int32_t>(state.control))},
    };
    for (const auto& w : writes) {
        const MSGS rc = put_word(w[0], w[1]);
        if (rc != NO_ERR)
            return rc;
    }
    return NO_ERR;
}

MSGS read_frame()
{
    uint32_t words[256];
    const MSGS rc = getmem(variant().frame, variant().frame_words, words);
    if (rc != NO_ERR)
        return rc;
    for (uint32_t k = 0; k < variant().frame_words; ++k) {
        loop.next_frame()[2 * k] = static_cast<int16_t>(words[k] & 0xFFFF);
        loop.next_frame()[2 * k + 1] = static_cast<int16_t>(words[k] >> 16);
    }
    return NO_ERR;
}

// Trigger level, settings when changed, the frame, and the flag back to 2.
MSGS exchange_frame()
{
    const uint32_t block = variant().block;
    MSGS rc = put_word(block + 1, static_cast<uint32_t>(state.trig_word));
    if (rc == NO_ERR && loop.changed)
        rc = write_settings();
    if (rc != NO_ERR)
        return rc;
    loop.changed = false;
    rc = read_frame();
    if (rc == NO_ERR)
        rc = put_word(block, 2);
    return rc;
}

// One frame cycle; false when the program must restart (the board let go
// by then). The strobe, its acknowledge and the flag read that takes the
// strobe are one exchange with the target program: the board is held from
// the strobe to that read, so that no other program's words come between
// them.
bool frame_cycle()
{
    loop.restart = 0;
    LinkGuard strobe_section;
    HPI_STRB(0);
    wait_acknowledge();
    loop.code = NO_ERR;
    if (loop.restart)
        return false;
    uint32_t flag = 0;
    const MSGS rc = poll_flag(&flag, strobe_section);
    if (variant().releases_time_slice)
        Release_TSlice();
    if (loop.restart || rc != NO_ERR || flag != 1) {
        loop.code = rc;
        return false;
    }
    loop.code = exchange_frame();
    if (loop.code != NO_ERR)
        return false;
    Draw_Trace(loop.shown_frame());
    Draw_Trace(loop.next_frame());
    loop.shown = 1 - loop.shown;
    return true;
}

void restart_message()
{
    platform::closegraph();
    print(Restart_Text(loop.code).c_str());
    platform::delay(1000);
    (void)KAV_reset(); // the start-up that follows tests the board
}

int run(int argc, char** argv)
{
    platform::clrscr();
    set_command_line(argc, argv);
    (void)Scan_Command_line(variant().exe_name);
    (void)Detect_Windows();
    for (;;) {
        start();
        while (frame_cycle()) {
        }
        restart_message();
    }
}

} // namespace

void Divider_Words(int16_t ta, int16_t ra, int16_t tb, int16_t rb, uint32_t* first, uint32_t* second)
{
    const int16_t a_word = static_cast<int16_t>(ta * 512 + ra * 4);
    const int16_t b_word = static_cast<int16_t>(tb * 512 + rb * 4 + 2);
    const bool a_first = tb > ta;
    *first = static_cast<uint32_t>(static_cast<int32_t>(a_first ? a_word : b_word));
    *second = static_cast<uint32_t>(static_cast<int32_t>(a_first ? b_word : a_word));
}

std::string Restart_Text(MSGS code)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s: %s\nCommunications are being reinitialized",
                  variant().target_file, code == NO_ERR ? "" : Error_Strg(code));
    return text;
}

void reset_scope_program()
{
    reset_scope_engine();
    loop = Loop{};
}

int scope_main(int argc, char** argv)
{
    // Every end of the program (Q, a start-up given up, a graphics start
    // that failed) unwinds to here, where the console is shut down.
    const int status = platform::run_program([&] { return run(argc, argv); });
    platform::console_shutdown();
    return status;
}

} // namespace scope
