// EEBURN: copies a HEX boot image into a byte-wide EEPROM on the board's
// external bus, one byte per word address, verifying each byte by data
// polling, and shows a 32-word window of target memory with every four
// byte-wide words packed back into the value they carry. It works through
// the resident kernel alone and loads no target program.
#include "KAV5APPS/eeburn.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/msgs.h"
#include "COMMON/startup.h"
#include "COMMON/strhelp.h"
#include "KAV5APPS/app_start.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/dos.h"
#include "platform/program_end.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace common;

namespace eeburn {

EeburnState state;

namespace {

constexpr uint32_t kWindowWords = 32;
constexpr std::size_t kMaxImageValues = 10000; // lines of one programming
constexpr std::size_t kLineKeep = 119;         // characters of a line read
constexpr int kPolls = 100;
const char kDashes[] = "--------------------------------------------------------------";

namespace keys = platform::scan;

void label(const char* text)
{
    platform::textcolor(7);
    platform::cputs(text);
}

// One line of the image, at most kLineKeep characters of it; the rest of a
// longer line is skipped, so that it never counts as a line of its own and
// a line of any length costs no more memory. False at the end of the file.
bool read_line(std::FILE* f, std::string& line)
{
    line.clear();
    int c = std::fgetc(f);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(f))
        if (line.size() < kLineKeep)
            line.push_back(static_cast<char>(c));
    return true;
}

enum class LineValue { number, none, overflow };

// The number a line starts with, as an unsigned 32-bit conversion in base 0
// reads it (a leading "0x" is hexadecimal, a leading "-" negates modulo
// 2^32); the comment after it is ignored and a line without a number gives
// 0. A number whose magnitude does not fit 32 bits is an overflow.
LineValue line_value(const std::string& line, uint32_t& value)
{
    value = 0;
    const char* start = line.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(start, &end, 0);
    if (end == start)
        return LineValue::none;
    const char* sign = start;
    while (std::isspace(static_cast<unsigned char>(*sign)))
        ++sign;
    const unsigned long long magnitude = *sign == '-' ? 0 - v : v;
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
        return LineValue::overflow;
    value = static_cast<uint32_t>(v);
    return LineValue::number;
}

// The image's values, read before the first byte is programmed, so that a
// number that overflows refuses the whole file. At most kMaxImageValues
// lines are taken; `cut` tells that lines followed them.
struct Image {
    std::vector<uint32_t> values;
    bool cut = false;
};

MSGS read_image(const std::string& name, Image& image)
{
    platform::File f = platform::dos_fopen(name, "rb");
    if (!f) {
        platform::clrscr();
        return FATAL_OPEN;
    }
    std::string line;
    if (!read_line(f.get(), line))
        return OPEN_ERR;
    line = line.substr(0, line.find_first_of("\r\n"));
    if (!strexact(line.c_str(), "FILE2HEX"))
        return OPEN_ERR;
    while (image.values.size() < kMaxImageValues && read_line(f.get(), line)) {
        uint32_t value = 0;
        if (line_value(line, value) == LineValue::overflow) {
            // Short enough to stand on the row after the progress text.
            const std::string text = "Line " + std::to_string(image.values.size() + 2) + ": number over 32 bits";
            set_extmsg(text.c_str());
            return EXT_MSG_ERR;
        }
        image.values.push_back(value);
    }
    image.cut = read_line(f.get(), line);
    return NO_ERR;
}

void ask_file_name()
{
    platform::cputs("New filename : ");
    const std::string typed = platform::cgets_bounded(79);
    const std::size_t from = typed.find_first_not_of(" \t");
    if (from == std::string::npos)
        return; // nothing typed: the name stays
    const std::size_t to = typed.find_first_of(" \t", from);
    state.file_name = hex_name(typed.substr(from, to == std::string::npos ? std::string::npos : to - from));
    platform::clrscr();
    if (!platform::dos_fopen(state.file_name, "rb")) {
        platform::cprintf("%s does not exist", state.file_name.c_str());
        platform::key_wait_pending(); // the key then acts as a command
    }
    platform::clrscr();
}

void ask_address()
{
    platform::cprintf("New address 0x%08lx", static_cast<unsigned long>(state.eeprom_address));
    platform::gotoxy(platform::wherex() - 8, platform::wherey());
    const std::string typed = platform::cgets_bounded(16);
    const char* start = typed.c_str();
    while (*start == ' ' || *start == '\t')
        ++start;
    char* end = nullptr;
    const unsigned long v = std::strtoul(start, &end, 16);
    if (end != start) {
        state.eeprom_address = static_cast<uint32_t>(v);
        state.window_address = state.eeprom_address;
    }
    platform::clrscr();
}

void program_file()
{
    platform::cputs("HEX->EEPROM Write in progress, please wait");
    BurnTally tally;
    const MSGS rc = Burn_Hex_File(state.file_name, &tally);
    if (rc != NO_ERR || tally.cut) {
        platform::textcolor(15);
        if (rc != NO_ERR)
            platform::cprintf("  --> %s", Error_Strg(rc));
        else
            platform::cprintf("  --> only %u values programmed",
                              static_cast<unsigned>(tally.programmed));
        platform::textcolor(7);
        platform::bioskey(0);
    }
    platform::clrscr();
}

// A transfer of the link failed: its text and the transfer's name, then a
// key before the start-up is repeated.
void show_crash(MSGS rc, const char* call)
{
    platform::textcolor(15);
    platform::cprintf("%s..  %s() has crashed!", Error_Strg(rc), call);
    platform::bioskey(0);
    platform::textcolor(7);
}

// The link started with the defaults and the bus set up: false when the
// user ended the retries with a key, or when no key can ever come to end
// them. A set-up that fails is reported and the start-up repeated, as
// after a failed window read: the EEPROM needs its wait states.
bool start_link(int* status)
{
    for (;;) {
        // The name and the addresses as at start-up; the write delay stays.
        state = EeburnState{.write_delay = state.write_delay};
        if (!kav5apps::Start_Link(10000, status))
            return false;
        (void)Detect_Windows();
        platform::textbackground(0);
        platform::clrscr();
        const char* call = "";
        const MSGS rc = set_wait_states(&call);
        if (rc == NO_ERR)
            return true;
        show_crash(rc, call);
    }
}

// Without a terminal the screen went out as plain lines: end the last one.
int end_line(int status)
{
    if (platform::console_detached())
        platform::cputs("\r\n");
    return status;
}

} // namespace

void reset_eeburn()
{
    state = EeburnState{};
}

std::string hex_name(const std::string& typed)
{
    const std::size_t last_part = typed.find_last_of("/\\");
    const std::size_t part_start = last_part == std::string::npos ? 0 : last_part + 1;
    const std::size_t dot = typed.find('.', part_start);
    return typed.substr(0, dot) + ".HEX";
}

bool hits_host_port(uint32_t address)
{
    auto in_region = [](uint32_t a) { return (a & 0xF00000) == 0xF00000; };
    return in_region(address) || in_region(address + kWindowWords);
}

MSGS set_wait_states(const char** call)
{
    const char* unused = nullptr;
    const char*& failed = call ? *call : unused;
    for (uint32_t address : {0x808060u, 0x808064u}) {
        uint32_t word = 0;
        MSGS rc = getmem(address, 1, &word);
        if (rc != NO_ERR) {
            failed = "getmem"; // an unknown word never goes into a bus-control register
            return rc;
        }
        word |= 0xF8;
        rc = putmem(address, 1, &word);
        if (rc != NO_ERR) {
            failed = "putmem";
            return rc;
        }
    }
    return NO_ERR;
}

MSGS Burn_Byte(uint32_t address, uint32_t value)
{
    const uint32_t byte = value & 0xFF;
    MSGS rc = putmem(address, 1, &byte);
    if (rc != NO_ERR)
        return rc; // the link failed: no poll would tell anything
    if (state.write_delay > 0)
        platform::delay(static_cast<unsigned>(state.write_delay));
    uint32_t read = 0;
    bool have_read = false;
    for (int poll = 0; poll < kPolls; ++poll) {
        uint32_t word = 0;
        rc = getmem(address, 1, &word);
        if (rc == NO_ERR) {
            read = word;
            have_read = true;
        }
        if (have_read && (read & 0xFF) == byte)
            break;
        platform::delay(1);
    }
    if (!have_read)
        return rc; // no read got through: the link's failure, not the byte's
    if (read != byte)
        return VERIFY_ERR;
    return rc;
}

MSGS Burn_Word(uint32_t address, uint32_t value)
{
    for (uint32_t k = 0; k < 4; ++k) {
        const MSGS rc = Burn_Byte(address + k, value >> (8 * k));
        if (rc != NO_ERR)
            return rc;
    }
    return NO_ERR;
}

MSGS Burn_Hex_File(const std::string& name, BurnTally* tally)
{
    BurnTally local;
    BurnTally& t = tally ? *tally : local;
    t = BurnTally{};
    Image image;
    const MSGS rc = read_image(hex_name(name), image);
    if (rc != NO_ERR)
        return rc;
    t.cut = image.cut;
    uint32_t address = state.eeprom_address;
    for (uint32_t value : image.values) {
        const MSGS burned = Burn_Word(address, value);
        if (burned != NO_ERR)
            return burned;
        ++t.programmed;
        address += 4;
    }
    return NO_ERR;
}

bool Burn_Keys()
{
    const uint32_t old_eeprom = state.eeprom_address;
    const uint32_t old_window = state.window_address;
    const int scan = platform::scan_of(platform::bioskey(0));
    switch (scan) {
    case keys::Q:
        return false;
    case keys::F:
        ask_file_name();
        break;
    case keys::P:
        program_file();
        break;
    case keys::A:
        ask_address();
        break;
    case keys::KP_PLUS:
        ++state.write_delay;
        break;
    case keys::KP_MINUS:
        --state.write_delay;
        break;
    case keys::UP:
        state.window_address -= 4;
        break;
    case keys::DOWN:
        state.window_address += 4;
        break;
    case keys::PGUP:
        state.window_address -= 32;
        break;
    case keys::PGDN:
        state.window_address += 32;
        break;
    default:
        break;
    }
    if (hits_host_port(state.eeprom_address) || hits_host_port(state.window_address)) {
        platform::cputs("Address conflicts with HPI, pick a new address!");
        state.eeprom_address = old_eeprom;
        state.window_address = old_window;
        platform::key_wait_pending();
        platform::clrscr();
    }
    if (state.write_delay < 0)
        state.write_delay = 0;
    if (state.write_delay > 10)
        state.write_delay = 10;
    return true;
}

void draw_screen(const uint32_t* words)
{
    platform::gotoxy(1, 1);
    label("K51KAV EEPROM PROGRAMER   (sources in KAV5APPS)\r\n");
    label(kDashes);
    label("\r\n");
    label("+/- mS per write rate       = ");
    platform::textcolor(15);
    platform::cprintf("%d \r\n", state.write_delay);
    label("(F)filename (must be *.hex) = ");
    platform::textcolor(15);
    platform::cprintf("%s\r\n", state.file_name.c_str());
    label("(A)ddress of EEPROM         = ");
    platform::textcolor(15);
    platform::cprintf("%08lx\r\n", static_cast<unsigned long>(state.eeprom_address));
    label("(P)rogram the EEPROM\r\n(Q)uit EEBURN\r\nup/dn/pgup/pgdn to scroll memory window\r\n");
    label(kDashes);
    label("\r\nMemory dump of first 32 words of write destination\r\n");
    label(kDashes);
    label("\r\n");
    for (uint32_t k = 0; k < kWindowWords; k += 4) {
        const uint32_t* w = words + k;
        platform::textcolor(7);
        platform::cprintf("0x%08lx > ", static_cast<unsigned long>(state.window_address) + k);
        for (int j = 0; j < 4; ++j) {
            platform::textcolor(7);
            platform::cprintf("%06lx", static_cast<unsigned long>(w[j] >> 8));
            platform::textcolor(15);
            platform::cprintf("%02lx ", static_cast<unsigned long>(w[j] & 0xFF));
        }
        const uint32_t packed = (w[0] & 0xFF) | (w[1] & 0xFF) << 8 | (w[2] & 0xFF) << 16 |
                                (w[3] & 0xFF) << 24;
        label(" -> ");
        platform::textcolor(15);
        platform::cprintf("%08lx\r\n", static_cast<unsigned long>(packed));
    }
    label("\r\nNote: Small programs can be test written to on-chip RAM where\r\n"
          "      you can see each byte unpacked into 32 bit memory\r\n\r\nCMD>");
    kav5apps::Show_Link_Notice();
}

int eeburn_main(int argc, char** argv)
{
    set_command_line(argc, argv);
    (void)Scan_Command_line("SIMPLE.EXE");
    int status = 0;
    if (!start_link(&status))
        return status;
    // Without a terminal the screen goes out as plain lines once at the
    // start and once after each key, not at every refresh.
    bool screen_due = true;
    for (;;) {
        uint32_t words[kWindowWords] = {};
        const MSGS rc = getmem(state.window_address, kWindowWords, words);
        if (rc != NO_ERR) {
            show_crash(rc, "getmem");
            if (!start_link(&status))
                return status;
            screen_due = true;
            continue;
        }
        if (screen_due || !platform::console_detached())
            draw_screen(words);
        screen_due = false;
        platform::_setcursortype(platform::_NORMALCURSOR);
        if (platform::kbhit()) {
            if (!Burn_Keys())
                return end_line(0);
            screen_due = true;
        } else {
            if (platform::console_keys_ended())
                return end_line(1); // nobody can ever press Q
            platform::delay(20);
        }
        platform::_setcursortype(platform::_NOCURSOR);
    }
}

} // namespace eeburn
