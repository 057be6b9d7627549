// KAV_WAV: plays WAV files through the board's analog output and records
// its analog input into WAV files. The target program "KAVWAV" runs the
// converter; the samples move in blocks (wav_blocks.cpp), files are played
// and recorded in wav_play.cpp. Here: the settings, the screen, the keys
// and the program's start and restart. Nothing goes through the PC's own
// sound hardware.
#include "KAV5APPS/kav_wav.h"

#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/startup.h"
#include "KAV5APPS/app_start.h"
#include "KAV5APPS/wav_blocks.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/program_end.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

using namespace common;

namespace kav_wav {

KavWavState state;

namespace {

namespace keys = platform::scan;

const char kDashes[] = "--------------------------------------------------------------------";

float converter_rate() { return static_cast<float>(Converter_Rate(state.TIM0, state.TA, state.TB)); }

const char* On_Off(int flag)
{
    return flag ? "ON  " : "OFF ";
}

void Spinner(int x, int y)
{
    static const char marks[] = "/-\\|/-\\|";
    const int old_x = platform::wherex();
    const int old_y = platform::wherey();
    if (state.spinner >= 8)
        state.spinner = 0;
    platform::gotoxy(x, y);
    platform::putch(marks[state.spinner++]);
    platform::gotoxy(old_x, old_y);
}

const char* code_text(MSGS rc)
{
    const char* text = Error_Strg(rc);
    return text ? text : "";
}

// The header of a file for the screen: nothing of a file that is no WAV
// file or ends inside its header.
void show_header(std::FILE* f) { state.wave_hdr = panel_header(read_play_header(f)); }

bool file_exists(const std::string& name)
{
    return static_cast<bool>(platform::dos_fopen(name, "rb"));
}

// A folder of that name, which is neither a file to play nor one to create.
bool is_folder(const std::string& name)
{
    return platform::dos_find_folder(name).has_value();
}

// A play or record that failed shows its code's text until a key.
void report(MSGS rc)
{
    if (rc != NO_ERR) {
        platform::clrscr();
        platform::cprintf("%s", code_text(rc));
        platform::bioskey(0);
    }
    platform::clrscr();
}

// After another program replaced KAVWAV on the board (a block found it
// and said so), the next play or recording loads and starts it again.
MSGS target_ready()
{
    if (!Target_Replaced())
        return NO_ERR;
    const MSGS rc = kav5apps::Halt_Load_Run("KAVWAV");
    if (rc == NO_ERR)
        Target_Started(PC_Appli);
    return rc;
}

// Plays the current file (play 1) or records into it (play 0), on KAVWAV
// started again when another program replaced it.
void play_record_and_report(int play)
{
    MSGS rc = target_ready();
    if (rc == NO_ERR)
        rc = Play_Record(state.file_name, play);
    report(rc);
}

void play_and_report() { play_record_and_report(1); }

void clamp()
{
    state.TA = std::clamp(state.TA, 4, 31);
    state.TB = std::clamp(state.TB, 14, 63);
    state.TIM0 = std::clamp(state.TIM0, 1, 20);
}

void choose_file()
{
    state.WRITE_EN = 0;
    platform::clrscr();
    platform::cputs("New filename : ");
    const std::string typed = platform::cgets_bounded(42);
    const std::size_t from = typed.find_first_not_of(" \t");
    if (from == std::string::npos) {
        platform::clrscr();
        return;
    }
    const std::size_t to = typed.find_first_of(" \t", from);
    state.file_name = wav_name(typed.substr(from, to == std::string::npos ? std::string::npos : to - from));
    platform::clrscr();
    platform::File f = platform::dos_fopen(state.file_name, "rb");
    if (!f && is_folder(state.file_name)) {
        platform::cprintf("%s is a folder\r\n", state.file_name.c_str());
        platform::bioskey(0);
        platform::clrscr();
        return;
    }
    if (!f) {
        platform::cprintf("%s does not exist\r\n", state.file_name.c_str());
        platform::cputs("Create new or allow overwrite? [Y/N]:");
        state.WRITE_EN = std::toupper(platform::char_of(platform::bioskey(0))) == 'Y';
        return;
    }
    platform::cprintf("%s found\r\n", state.file_name.c_str());
    show_header(f.get());
    f.reset();
    platform::clrscr();
    play_and_report();
}

} // namespace

void reset_kav_wav()
{
    state = KavWavState{};
    reset_wav_blocks();
}

std::string wav_name(const std::string& typed)
{
    const std::size_t last_part = typed.find_last_of("/\\");
    const std::size_t dot = typed.find('.', last_part == std::string::npos ? 0 : last_part + 1);
    // Upper-cased where that still names the file or folder typed.
    return platform::dos_upper_name(typed.substr(0, dot) + ".WAV");
}

void Draw_Screen()
{
    platform::gotoxy(1, 1);
    platform::cputs("[F]ile   [P]lay   [R]ecord   [W]rite_en   [A]utoset MEK   [ESC]reset\r\n");
    platform::cputs(kDashes);
    const char* left[4] = {"File        : ", "WRITE_EN    : ", "Autoset     : ", "PP_mode     : "};
    for (int k = 0; k < 4; ++k) {
        platform::gotoxy(1, 3 + k);
        platform::cputs(left[k]);
        if (k == 0)
            platform::cputs(state.file_name.c_str());
        else if (k == 1)
            platform::cputs(On_Off(state.WRITE_EN));
        else if (k == 2)
            platform::cputs(On_Off(state.Autoset));
        else
            platform::cprintf("%ld", static_cast<long>(-WSHIFT));
    }
    const long right[7] = {static_cast<long>(state.wave_hdr.riff_size), state.wave_hdr.format_tag,
                           state.wave_hdr.channels, static_cast<long>(state.wave_hdr.fs),
                           state.wave_hdr.block_align, state.wave_hdr.bits_per_sample,
                           static_cast<long>(state.wave_hdr.data_size)};
    const char* labels[7] = {"File leng   : %ld", "format tag  : %ld", "Channels    : %ld",
                             "fs          : %ld", "bytes/sample: %ld", "bits/channel: %ld",
                             "Data length : %ld"};
    for (int k = 0; k < 7; ++k) {
        platform::gotoxy(40, 3 + k);
        char text[64];
        std::snprintf(text, sizeof text, labels[k], right[k]);
        platform::cputs(text);
    }
    platform::gotoxy(1, 10);
    platform::cputs(kDashes);
    platform::cputs("\r\n");
    platform::cprintf("F ADC/DAC= %7.2f Khz    F_keys -> F1-F2  F3-F4  F5-F6\r\n"
                      "F TCLK0  = %7.2f Khz              TA:%02ld  TB:%02ld  TIM0:%02ld   \r\n",
                      static_cast<double>(converter_rate()) / 1000.0, 12500000.0 / state.TIM0 / 1000.0,
                      static_cast<long>(state.TA), static_cast<long>(state.TB), static_cast<long>(state.TIM0));
    platform::cputs(kDashes);
    platform::gotoxy(1, 19);
    platform::cputs(" Autoset sets the MEK sampling rate according to the Fs in the wave\r\n"
                    " file header.  Autoset in record mode will narrow the possible\r\n"
                    " sampling rates to the standard rates of 11,22, or 44 Khz.\r\n\r\n"
                    " Autoset must be off to adjust TA, TB and TIM0");
    kav5apps::Show_Link_Notice();
    platform::gotoxy(1, 15);
    platform::cputs("Waiting for command :");
    Spinner(22, 15);
}

MSGS WAV_Keys()
{
    const int scan = platform::scan_of(platform::bioskey(0));
    switch (scan) {
    case keys::F1: --state.TA; break;
    case keys::F2: ++state.TA; break;
    case keys::F3: --state.TB; break;
    case keys::F4: ++state.TB; break;
    case keys::F5: --state.TIM0; break;
    case keys::F6: ++state.TIM0; break;
    case keys::A: state.Autoset = !state.Autoset; break;
    case keys::W:
        platform::clrscr();
        state.WRITE_EN = !state.WRITE_EN;
        if (state.WRITE_EN && file_exists(state.file_name)) {
            platform::cputs("Allow overwrite? [Y/N]:");
            state.WRITE_EN = std::toupper(platform::char_of(platform::bioskey(0))) == 'Y';
        }
        break;
    case keys::F:
        choose_file();
        break;
    case keys::P:
        state.WRITE_EN = 0;
        platform::cputs("\rWAV->KAV play!          \n");
        play_and_report();
        break;
    case keys::R:
        platform::cputs("\rKAV->WAV record!        \nHit any key to stop\n");
        play_record_and_report(0);
        break;
    case keys::ESC:
        platform::clrscr();
        Pulse_Init();
        return COM_ERR;
    case keys::Q:
        platform::clrscr();
        platform::_setcursortype(platform::_NORMALCURSOR);
        platform::console_shutdown();
        platform::end_program(state.write_failed ? 1 : 0);
    default:
        break;
    }
    clamp();
    return NO_ERR;
}

namespace {

// Link start-up, the target program loaded and started, the file played:
// false when the program cannot go on.
bool start_target()
{
    // The start-up's messages are cleared with the screen: the panel says
    // the link's notice again.
    (void)Init_Communication(1000); // a failed start-up shows in the load
    platform::clrscr();
    const MSGS rc = kav5apps::Halt_Load_Run("KAVWAV");
    if (rc != NO_ERR) {
        kav5apps::Show_Link_Notice();
        platform::cprintf("\r\n%s", code_text(rc));
        if (!platform::console_detached())
            platform::bioskey(0);
        console_print("\n");
        return false;
    }
    Target_Started(PC_Appli);
    // Shown on the screen, nothing more; but a play that another program
    // cut short by replacing KAVWAV says so, as after P.
    const MSGS played = Play_Record(state.file_name, 1);
    if (Target_Replaced())
        report(played);
    return true;
}

// The usage text, the switches, the board's reset line pulsed once and the
// default file's header shown.
void start_program(int argc, char** argv)
{
    set_command_line(argc, argv);
    Edit_Help_Msg("KAV_WAV", "", "");
    (void)Scan_Command_line("KAV_WAV");
    (void)Detect_Windows();
    if (platform::kbhit())
        platform::bioskey(0);
    Pulse_Init();
    platform::File f = platform::dos_fopen(state.file_name, "rb");
    if (!f) {
        platform::cprintf(is_folder(state.file_name) ? "%s is a folder" : "%s does not exist",
                          state.file_name.c_str());
        if (!platform::console_detached())
            platform::key_wait_pending();
    } else {
        show_header(f.get());
    }
}

// The screen rewritten until a key waits: false when no key can ever come.
// Without a terminal the panel goes out once a wait, as plain lines: its
// rewrites only turn the spinner.
bool idle_until_key()
{
    for (bool drawn = false; !platform::kbhit(); drawn = true) {
        if (platform::console_keys_ended())
            return false;
        platform::_setcursortype(platform::_NOCURSOR);
        platform::delay(50);
        if (!drawn || !platform::console_detached())
            Draw_Screen();
        Release_TSlice();
    }
    platform::_setcursortype(platform::_NORMALCURSOR);
    return true;
}

// After Esc: its text, then the start once more when a key waits (that key
// is the next command).
bool restart(MSGS rc)
{
    platform::clrscr();
    platform::cprintf("\r\n%s", code_text(rc));
    platform::key_wait_pending();
    return start_target();
}

} // namespace

int kav_wav_main(int argc, char** argv)
{
    reset_kav_wav();
    start_program(argc, argv);
    if (!start_target())
        return 1;
    for (;;) {
        if (!idle_until_key()) {
            console_print("\n");
            return 1; // nobody can ever press Q
        }
        const MSGS rc = WAV_Keys();
        if (rc != NO_ERR && !restart(rc))
            return 1;
    }
}

} // namespace kav_wav
