// KAV_WAV: plays WAV files through the board's analog output and records
// its analog input into WAV files. The target program "KAVWAV" runs the
// converter; every block of 16-bit samples moves as a word-9 request, an
// 8-word header and the samples two to a word, as raw link words inside
// one claim of the port. Nothing goes through the PC's own sound hardware.
#include "KAV5APPS/kav_wav.h"

#include "COMMON/coff.h"
#include "COMMON/helptext.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/startup.h"
#include "KAV5APPS/app_start.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/dos.h"
#include "platform/program_end.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace common;

namespace kav_wav {

int32_t TA, TB, TIM0;
int frame_size, Autoset, WRITE_EN, format_code;
uint32_t control_word;
std::string file_name;
WAVE_HDR wave_hdr;
std::array<uint32_t, 8> XFER_HDR;

namespace {

namespace keys = platform::scan;

constexpr uint32_t kRecordLimit = 10000000; // bytes of samples a recording may reach
constexpr int kMaxBlock = 512;
constexpr int kAckPolls = 100000;
const char kDashes[] = "--------------------------------------------------------------------";

uint8_t spinner = 0;
int write_failed = 0; // a recording could not be written: the program ends with status 1
std::array<uint8_t, kMaxBlock * 4> file_data;
std::array<int16_t, kMaxBlock> samples;

int block_size()
{
    return WSHIFT == -8 ? 512 : 256;
}

float converter_rate()
{
    return static_cast<float>(12500000.0 / (TIM0 * 2.0 * TA * TB));
}

// Asserts the strobe and waits for the board's acknowledge; the words go
// whether or not it came.
void strobe_and_wait()
{
    HPI_STRB(0);
    for (int round = 0; round < kAckPolls; ++round)
        for (int k = 0; k < 4; ++k)
            if (HPI_ACK())
                return;
}

MSGS Send_Words(int count, const uint32_t* words)
{
    strobe_and_wait();
    for (int i = 0; i < count; ++i) {
        const MSGS rc = xmit_long(words[i]);
        if (rc != NO_ERR) {
            enable_Mtask();
            return rc;
        }
    }
    return NO_ERR;
}

MSGS Recv_Words(int count, uint32_t* words)
{
    strobe_and_wait();
    for (int i = 0; i < count; ++i) {
        const MSGS rc = recv_long(&words[i]);
        if (rc != NO_ERR) {
            enable_Mtask();
            return rc;
        }
    }
    return NO_ERR;
}

std::array<uint32_t, kMaxBlock / 2> block_words;

MSGS Transfer_Block(int count, int play)
{
    XFER_HDR[2] = static_cast<uint32_t>(count / 2);
    disable_Mtask();
    MSGS rc = Send_Words(8, XFER_HDR.data());
    if (rc != NO_ERR)
        return rc;
    if (play) {
        for (int k = 0; k < count / 2; ++k)
            block_words[static_cast<std::size_t>(k)] =
                static_cast<uint16_t>(samples[static_cast<std::size_t>(2 * k)]) |
                static_cast<uint32_t>(static_cast<uint16_t>(samples[static_cast<std::size_t>(2 * k + 1)])) << 16;
        rc = Send_Words(count / 2, block_words.data());
    } else {
        rc = Recv_Words(count / 2, block_words.data());
    }
    if (rc != NO_ERR)
        return rc;
    enable_Mtask();
    return NO_ERR;
}

const char* On_Off(int flag)
{
    return flag ? "ON  " : "OFF ";
}

void Spinner(int x, int y)
{
    static const char marks[] = "/-\\|/-\\|";
    const int old_x = platform::wherex();
    const int old_y = platform::wherey();
    if (spinner >= 8)
        spinner = 0;
    platform::gotoxy(x, y);
    platform::putch(marks[spinner++]);
    platform::gotoxy(old_x, old_y);
}

const char* code_text(MSGS rc)
{
    const char* text = Error_Strg(rc);
    return text ? text : "";
}

// The recording's header: a 16-bit mono file at the converter's rate.
WAVE_HDR recording_header()
{
    WAVE_HDR h{};
    std::memcpy(h.riff, "RIFF", 4);
    std::memcpy(h.wave, "WAVE", 4);
    std::memcpy(h.fmt, "fmt ", 4);
    h.fmt_size = 16;
    h.format_tag = 1;
    h.channels = 1;
    h.fs = static_cast<uint32_t>(static_cast<int32_t>(12500000.0 / (TIM0 * 2.0 * TA * TB)));
    h.bytes_per_second = h.fs * 2;
    h.block_align = 2;
    h.bits_per_sample = 16;
    std::memcpy(h.data, "data", 4);
    return h;
}

// The header of a file for the screen, as far as it could be read.
void show_header(std::FILE* f)
{
    const PlayHeader h = read_play_header(f);
    if (h.read)
        wave_hdr = h.header;
}

MSGS play_file(const std::string& name, MSGS* last)
{
    platform::gotoxy(1, 1);
    platform::cprintf("Playing %s ->", name.c_str());
    platform::File f = platform::dos_fopen(name, "rb");
    if (!f)
        return OPEN_ERR;
    const PlayHeader h = read_play_header(f.get());
    if (h.kind != HeaderKind::pcm)
        return refuse_header(h, name); // changed since it was checked
    wave_hdr = h.header;
    if (std::fseek(f.get(), h.data_at, SEEK_SET) != 0)
        return OPEN_ERR;
    wave_hdr.data_size /= static_cast<uint32_t>(frame_size);
    const uint32_t frames = wave_hdr.data_size;
    const int block = block_size();
    uint32_t sent = 0;
    while (sent < frames) {
        platform::gotoxy(40, 1);
        platform::cprintf("%ld bytes", static_cast<long>(sent * static_cast<uint32_t>(frame_size)));
        const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(block), frames - sent);
        const std::size_t got = std::fread(file_data.data(), static_cast<std::size_t>(frame_size), want, f.get());
        Wave_To_Samples(file_data.data(), static_cast<int>(got), block, format_code, samples.data());
        *last = Transfer_Block(block, 1);
        if (*last != NO_ERR || got == 0 || platform::kbhit())
            break;
        XFER_HDR[7] = 0;
        sent += static_cast<uint32_t>(block);
    }
    return NO_ERR;
}

// Records into the file until the limit, a key or a failed transfer. The
// file's header counts the samples written after every block, so that the
// file is whole however the recording ends; a write that fails ends it.
MSGS record_file(const std::string& name, MSGS* last)
{
    const int block = block_size();
    *last = Transfer_Block(block, 0); // the first block is stale: dropped
    platform::gotoxy(1, 1);
    platform::cprintf("Recording to %s ->", name.c_str());
    Recording rec;
    MSGS rc = recording_open(rec, name, recording_header());
    if (rc != NO_ERR) {
        if (rc != OPEN_ERR)
            write_failed = 1; // created, but not even its header went
        return rc;
    }
    wave_hdr = rec.header;
    frame_size = 2;
    uint32_t written = 0;
    while (written < kRecordLimit / 2) {
        platform::gotoxy(40, 1);
        platform::cprintf("%ld bytes", static_cast<long>(written * 2));
        *last = Transfer_Block(block, 0);
        if (*last != NO_ERR)
            break;
        uint8_t bytes[kMaxBlock * 2];
        for (int k = 0; k < block / 2; ++k)
            put_u32(bytes + 4 * k, block_words[static_cast<std::size_t>(k)]);
        rc = recording_append(rec, bytes, static_cast<std::size_t>(block) * 2);
        wave_hdr = rec.header;
        if (rc != NO_ERR) {
            write_failed = 1;
            return rc;
        }
        written += static_cast<uint32_t>(block);
        if (platform::kbhit())
            break;
        XFER_HDR[7] = 0;
    }
    rc = recording_close(rec);
    if (rc != NO_ERR)
        write_failed = 1;
    return rc;
}

bool file_exists(const std::string& name)
{
    return static_cast<bool>(platform::dos_fopen(name, "rb"));
}

void play_and_report()
{
    const MSGS rc = Play_Record(file_name, 1);
    if (rc != NO_ERR) {
        platform::clrscr();
        platform::cprintf("%s", code_text(rc));
        platform::bioskey(0);
    }
    platform::clrscr();
}

void clamp()
{
    TA = std::clamp(TA, 4, 31);
    TB = std::clamp(TB, 14, 63);
    TIM0 = std::clamp(TIM0, 1, 20);
}

void choose_file()
{
    WRITE_EN = 0;
    platform::clrscr();
    platform::cputs("New filename : ");
    const std::string typed = platform::cgets_bounded(42);
    const std::size_t from = typed.find_first_not_of(" \t");
    if (from == std::string::npos) {
        platform::clrscr();
        return;
    }
    const std::size_t to = typed.find_first_of(" \t", from);
    file_name = wav_name(typed.substr(from, to == std::string::npos ? std::string::npos : to - from));
    platform::clrscr();
    platform::File f = platform::dos_fopen(file_name, "rb");
    if (!f) {
        platform::cprintf("%s does not exist\r\n", file_name.c_str());
        platform::cputs("Create new or allow overwrite? [Y/N]:");
        WRITE_EN = std::toupper(platform::char_of(platform::bioskey(0))) == 'Y';
        return;
    }
    platform::cprintf("%s found\r\n", file_name.c_str());
    show_header(f.get());
    f.reset();
    platform::clrscr();
    play_and_report();
}

} // namespace

void reset_kav_wav()
{
    TA = 4;
    TB = 18;
    TIM0 = 1;
    frame_size = 1;
    Autoset = 1;
    WRITE_EN = 0;
    format_code = 0;
    control_word = 32;
    file_name = "THEFORCE.WAV";
    wave_hdr = WAVE_HDR{};
    XFER_HDR = {};
    spinner = 0;
    write_failed = 0;
}

std::string wav_name(const std::string& typed)
{
    std::string name = typed;
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t last_part = name.find_last_of("/\\");
    const std::size_t dot = name.find('.', last_part == std::string::npos ? 0 : last_part + 1);
    return name.substr(0, dot) + ".WAV";
}

void Wave_To_Samples(const uint8_t* data, int frames, int block, int code, int16_t* out)
{
    for (int i = 0; i < frames; ++i) {
        int32_t s = 0;
        switch (code) {
        case 0:
            s = (data[i] - 128) * 256;
            break;
        case 1:
            s = ((data[2 * i] - 128) * 256 + (data[2 * i + 1] - 128) * 256) >> 1;
            break;
        case 2:
            s = static_cast<int16_t>(get_u16(data + 2 * i));
            break;
        default:
            s = (static_cast<int16_t>(get_u16(data + 4 * i)) + static_cast<int16_t>(get_u16(data + 4 * i + 2))) >> 1;
            break;
        }
        out[i] = static_cast<int16_t>(s);
    }
    for (int i = frames; i < block; ++i)
        out[i] = 0;
}

MSGS Read_Wave_Header(const std::string& name)
{
    platform::File f = platform::dos_fopen(name, "rb");
    if (!f)
        return OPEN_ERR;
    const PlayHeader h = read_play_header(f.get());
    if (h.read)
        wave_hdr = h.header;
    if (h.kind != HeaderKind::pcm)
        return refuse_header(h, name);
    const bool wide = wave_hdr.bits_per_sample == 16;
    if (wave_hdr.channels == 1) {
        format_code = wide ? 2 : 0;
        frame_size = wide ? 2 : 1;
    } else if (wave_hdr.channels == 2) {
        format_code = wide ? 3 : 1;
        frame_size = wide ? 4 : 2;
    }
    return NO_ERR;
}

void Autoset_Rate(bool record)
{
    if (record) {
        int32_t fs = static_cast<int32_t>(12500000.0 / (TIM0 * 2.0 * TA * TB));
        if (fs > 25000)
            fs = 44100;
        else if (fs > 12000 && fs < 25000)
            fs = 22050;
        else if (fs < 12000)
            fs = 11025;
        wave_hdr.fs = static_cast<uint32_t>(fs);
    }
    const int32_t fs = static_cast<int32_t>(wave_hdr.fs);
    if (fs <= 0)
        return; // no rate to take: the settings stay
    TA = 4;
    TB = 18;
    TIM0 = fs > 92610 ? 1 : static_cast<int32_t>(92610.0 / fs);
}

MSGS Play_Record(const std::string& name, int play)
{
    const int block = block_size();
    if (play) {
        const MSGS rc = Read_Wave_Header(name);
        if (rc != NO_ERR)
            return rc;
    }
    if (Autoset)
        Autoset_Rate(!play);
    XFER_HDR = {9, static_cast<uint32_t>(play), 0,
                static_cast<uint32_t>(TA << 9 | TA << 2),
                static_cast<uint32_t>(TB << 9 | TB << 2 | 2),
                static_cast<uint32_t>(TIM0), control_word, 1};
    samples.fill(0);
    MSGS last = NO_ERR;
    MSGS rc = NO_ERR;
    if (play) {
        platform::clrscr();
        last = Transfer_Block(block, 1);
        rc = play_file(name, &last);
    } else {
        platform::clrscr();
        if (!WRITE_EN) {
            platform::cprintf("ERROR - WRITE MODE IS NOT ENABLED FOR %s!\r\n", name.c_str());
            platform::bioskey(0);
            return NO_ERR;
        }
        rc = record_file(name, &last);
    }
    XFER_HDR[1] = 1;
    if (rc != NO_ERR)
        return rc;
    if (last != NO_ERR)
        return last;
    samples.fill(0);
    last = Transfer_Block(block, 1);
    platform::clrscr();
    return last;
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
            platform::cputs(file_name.c_str());
        else if (k == 1)
            platform::cputs(On_Off(WRITE_EN));
        else if (k == 2)
            platform::cputs(On_Off(Autoset));
        else
            platform::cprintf("%ld", static_cast<long>(-WSHIFT));
    }
    const long right[7] = {static_cast<long>(wave_hdr.riff_size), wave_hdr.format_tag,
                           wave_hdr.channels, static_cast<long>(wave_hdr.fs),
                           wave_hdr.block_align, wave_hdr.bits_per_sample,
                           static_cast<long>(wave_hdr.data_size)};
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
                      static_cast<double>(converter_rate()) / 1000.0, 12500000.0 / TIM0 / 1000.0,
                      static_cast<long>(TA), static_cast<long>(TB), static_cast<long>(TIM0));
    platform::cputs(kDashes);
    platform::gotoxy(1, 19);
    platform::cputs(" Autoset sets the MEK sampling rate according to the Fs in the wave\r\n"
                    " file header.  Autoset in record mode will narrow the possible\r\n"
                    " sampling rates to the standard rates of 11,22, or 44 Khz.\r\n\r\n"
                    " Autoset must be off to adjust TA, TB and TIM0");
    platform::gotoxy(1, 15);
    platform::cputs("Waiting for command :");
    Spinner(22, 15);
}

MSGS WAV_Keys()
{
    const int scan = platform::scan_of(platform::bioskey(0));
    switch (scan) {
    case keys::F1: --TA; break;
    case keys::F2: ++TA; break;
    case keys::F3: --TB; break;
    case keys::F4: ++TB; break;
    case keys::F5: --TIM0; break;
    case keys::F6: ++TIM0; break;
    case keys::A: Autoset = !Autoset; break;
    case keys::W:
        platform::clrscr();
        WRITE_EN = !WRITE_EN;
        if (WRITE_EN && file_exists(file_name)) {
            platform::cputs("Allow overwrite? [Y/N]:");
            WRITE_EN = std::toupper(platform::char_of(platform::bioskey(0))) == 'Y';
        }
        break;
    case keys::F:
        choose_file();
        break;
    case keys::P:
        WRITE_EN = 0;
        platform::cputs("\rWAV->KAV play!          \n");
        play_and_report();
        break;
    case keys::R: {
        platform::cputs("\rKAV->WAV record!        \nHit any key to stop\n");
        const MSGS rc = Play_Record(file_name, 0);
        if (rc != NO_ERR) {
            platform::clrscr();
            platform::cprintf("%s", code_text(rc));
            platform::bioskey(0);
        }
        platform::clrscr();
        break;
    }
    case keys::ESC:
        platform::clrscr();
        Pulse_Init();
        return COM_ERR;
    case keys::Q:
        platform::clrscr();
        platform::_setcursortype(platform::_NORMALCURSOR);
        platform::console_shutdown();
        platform::end_program(write_failed ? 1 : 0);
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
    (void)Init_Communication(1000); // a failed start-up shows in the load
    platform::clrscr();
    const MSGS rc = kav5apps::Halt_Load_Run("KAVWAV");
    if (rc != NO_ERR) {
        platform::cprintf("\r\n%s", code_text(rc));
        if (!platform::console_detached())
            platform::bioskey(0);
        console_print("\n");
        return false;
    }
    (void)Play_Record(file_name, 1); // shown on the screen, nothing more
    return true;
}

} // namespace

int kav_wav_main(int argc, char** argv)
{
    reset_kav_wav();
    set_command_line(argc, argv);
    // A file size limit reached while recording is a failed write, reported
    // as such, rather than the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    Edit_Help_Msg("KAV_WAV", "", "");
    (void)Scan_Command_line("KAV_WAV");
    (void)Detect_Windows();
    if (platform::kbhit())
        platform::bioskey(0);
    Pulse_Init();
    {
        platform::File f = platform::dos_fopen(file_name, "rb");
        if (!f) {
            platform::cprintf("%s does not exist", file_name.c_str());
            if (!platform::console_detached())
                platform::key_wait_pending();
        } else {
            show_header(f.get());
        }
    }
    if (!start_target())
        return 1;
    for (;;) {
        while (!platform::kbhit()) {
            if (platform::console_keys_ended()) {
                console_print("\n");
                return 1; // nobody can ever press Q
            }
            platform::_setcursortype(platform::_NOCURSOR);
            platform::delay(50);
            Draw_Screen();
            Release_TSlice();
        }
        platform::_setcursortype(platform::_NORMALCURSOR);
        const MSGS rc = WAV_Keys();
        if (rc == NO_ERR)
            continue;
        platform::clrscr();
        platform::cprintf("\r\n%s", code_text(rc));
        platform::key_wait_pending();
        if (!start_target())
            return 1;
    }
}

} // namespace kav_wav

#ifndef KAV_NO_MAIN
int main(int argc, char** argv)
{
    return platform::run_program([&] { return kav_wav::kav_wav_main(argc, argv); });
}
#endif
