// The link start-up and the common switches: what every board program does
// before it talks to its own target program.
#include "COMMON/startup.h"

#include "COMMON/helptext.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/loadstate.h"
#include "COMMON/symbols.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/portio.h"
#include "platform/program_end.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace common {

StartupState startup_state;

void reset_startup()
{
    startup_state = StartupState{};
}

void set_command_line(int argc, const char* const* argv)
{
    cmd_args.assign(argv, argv + argc);
}

void console_print(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' && (p == text || p[-1] != '\r'))
            out += '\r';
        out += *p;
    }
    platform::cputs(out.c_str());
}

// ---- Common switches ----------------------------------------------------------

namespace {

// The settings the switches gather before they take effect together.
struct SwitchScan {
    bool reset = false;
    unsigned long port_wish = 0;
};

// Decimal digits up to the first other character.
unsigned long decimal_value(const char* p)
{
    unsigned long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = (v * 10 + static_cast<unsigned long>(*p - '0')) & 0xFFFFFFFFul;
    return v;
}

// Decimal, hexadecimal after 0x or 0X, or octal after a leading 0, up to the
// first character that does not fit; 32-bit, kept at 0xFFFFFFFF on overflow.
unsigned long number_value(const char* p)
{
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'X' || p[1] == 'x') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    unsigned long long v = 0;
    for (;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        unsigned d = 99;
        if (std::isdigit(c))
            d = c - '0';
        else if (std::isxdigit(c))
            d = static_cast<unsigned>(std::toupper(c) - 'A' + 10);
        if (d >= base)
            break;
        v = v * base + d;
        if (v > 0xFFFFFFFFull)
            v = 0xFFFFFFFFull;
    }
    return static_cast<unsigned long>(v);
}

// The value behind a prefix, or null when the argument does not begin with it.
const char* value_of(const char* arg, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return std::strncmp(arg, prefix, n) == 0 ? arg + n : nullptr;
}

const char* const VALUE_PREFIXES[] = {"T=", "WS=", "IOSTRB=", "STRB0=", "STRB1=", "PBUSCON=", "P_BUSCON=", "PORT="};

bool begins_with_value_switch(const char* arg)
{
    for (const char* prefix : VALUE_PREFIXES)
        if (value_of(arg, prefix))
            return true;
    return false;
}

[[noreturn]] void show_manual_and_end(const char* name, int status)
{
    (void)View_Manual(name); // the program ends whatever the viewer answers
    platform::end_program(status);
}

// One argument, upper-cased, against every switch in table order.
void apply_switch(const char* a, const char* name, SwitchScan& scan)
{
    const auto is = [a](const char* text) { return std::strcmp(a, text) == 0; };
    const char* v = nullptr;
    if (is("R") || is("RESET"))
        scan.reset = true;
    if (is("WIN=0"))
        WINDOWS = 0;
    if (is("WIN=1"))
        WINDOWS = 1;
    if (is("AUTO"))
        BW_force = 0;
    if (is("BW=8") || is("BYTE"))
        BW_force = 8;
    if (is("BW=4") || is("NIBBLE"))
        BW_force = 4;
    if (is("MTASK=0") || is("NOMTASK"))
        No_MTask = 1;
    if (is("LO_PWR"))
        LO_PWR = 1;
    if ((v = value_of(a, "T=")))
        timeout = static_cast<int16_t>(decimal_value(v));
    if ((v = value_of(a, "WS=")))
        WSTATE = static_cast<uint32_t>(number_value(v));
    if ((v = value_of(a, "IOSTRB=")))
        IOSTRB = static_cast<uint32_t>(number_value(v));
    if ((v = value_of(a, "STRB0=")))
        STRB0 = static_cast<uint32_t>(number_value(v));
    if ((v = value_of(a, "STRB1=")))
        STRB1 = static_cast<uint32_t>(number_value(v));
    if ((v = value_of(a, "PBUSCON=")) || (v = value_of(a, "P_BUSCON=")))
        STRB0 = static_cast<uint32_t>(number_value(v));
    if (is("LPT=1") || is("LPT1"))
        scan.port_wish = 0x378;
    if (is("LPT=2") || is("LPT2"))
        scan.port_wish = 0x278;
    if (is("LPT=3") || is("LPT3"))
        scan.port_wish = 0x3BC;
    if (is("K52"))
        TARGET = 1;
    if (is("FAST"))
        FAST_FLAG = 1;
    if ((v = value_of(a, "PORT=")))
        scan.port_wish = number_value(v);
    if (is("TEST"))
        test_flag = 1;
    if (std::strchr(a, '?') || is("HELP"))
        show_manual_and_end(name, 0);
}

} // namespace

MSGS Scan_Command_line(const char* name)
{
    Edit_Help_Msg(name, "", "\r\n");
    SwitchScan scan;
    scan.port_wish = port;
    for (std::size_t i = 1; i < cmd_args.size(); ++i) {
        const char* a = cmd_args[i].c_str();
        for (char lead : {'-', '/', '\\'})
            if (*a == lead)
                ++a;
        std::string work(a);
        for (char& c : work)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Too long for the work buffer: never cut into another switch. A
        // switch whose value would not fit is refused with the usage text;
        // any other long argument (a file name) is no switch.
        if (work.size() >= SWITCH_BUFFER) {
            if (work.find('?') != std::string::npos)
                show_manual_and_end(name, 0);
            if (begins_with_value_switch(work.c_str()))
                show_manual_and_end(name, 1);
            continue;
        }
        apply_switch(work.c_str(), name, scan);
    }
    if (scan.port_wish != 0x278 && scan.port_wish != 0x378 && scan.port_wish != 0x3BC)
        scan.port_wish = 0x378;
    if (WSTATE > 7)
        WSTATE = 7;
    if (TARGET == 0 && WSTATE != 7)
        STRB0 = ((STRB0 & 0xFF1Fu) | (WSTATE << 5)) & 0xFFFFu;
    ports(static_cast<int>(scan.port_wish));
    platform::port_wish_k52(TARGET == 1); // before the first port access
    if (scan.reset)
        Pulse_Init();
    return NO_ERR;
}

// ---- Link start-up -------------------------------------------------------------

namespace {

// The kernel file: in the current directory, else in the program's own.
// Missing in both: the search report, printed, in EXTMSG.
bool find_kernel(std::string& path)
{
    path = KernelName;
    if (platform::dos_exists(path))
        return true;
    const std::string program = platform::dos_program_path();
    std::string text = "Application startup path = " + program + "\n\n";
    const std::size_t slash = program.find_last_of("/\\");
    path = (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + KernelName;
    text += "Kernel search path = " + path + "\n\n";
    set_extmsg(text.c_str());
    if (platform::dos_exists(path))
        return true;
    text = std::string(KernelName) +
           " was not found in the current directory or startup path\n"
           "To create this file re-assemble " +
           KernelSrce + " using the KAV5A assembler\n\nC:KAVTOOLS\\KAV5A " + KernelSrce + "\n";
    append_extmsg(text.c_str());
    platform::clrscr();
    console_print(EXTMSG);
    return false;
}

// The five fixed locations from the kernel's symbols; all five defaults
// unless every one resolves to an integer or a label. Each lookup is checked
// on its own: a sum of the lookup results can reach 5 with a symbol missing
// when another one has a number type of 2 or more.
void kernel_locations()
{
    struct Location {
        const char* name;
        uint32_t* where;
    };
    const Location locations[] = {
        {"SIZELOC", &SIZELOC}, {"VECTLOC", &VECTLOC}, {"DASMBGN", &DASMBGN},
        {"STEPLOC", &STEPLOC}, {"SP_DFLT", &SP_DFLT},
    };
    bool all_integers = true;
    for (const Location& l : locations) {
        int32_t value = 0;
        if (ref_value(l.name, &value) == 1)
            *l.where = static_cast<uint32_t>(value);
        else
            all_integers = false;
    }
    if (!all_integers)
        default_locations();
}

// A resident kernel takes a word at VECTLOC+7 and gives it back; the word
// that was there is restored.
bool kernel_answers()
{
    const uint32_t probe_at = VECTLOC + 7;
    uint32_t saved = 0;
    uint32_t back = 0;
    const uint32_t pattern = PROBE_PATTERN;
    if (getmem(probe_at, 1, &saved) != NO_ERR || putmem(probe_at, 1, &pattern) != NO_ERR)
        return false;
    const MSGS read = getmem(probe_at, 1, &back);
    return putmem(probe_at, 1, &saved) == NO_ERR && read == NO_ERR && back == PROBE_PATTERN;
}

// Chooses the link, for the board kind the switches ask for, when nothing
// has yet, and keeps what the choice had to say; the port says it once, so
// true only for the first keeper.
bool keep_link_notice()
{
    platform::port_wish_k52(TARGET == 1);
    std::string notice = platform::port_take_notice();
    if (notice.empty())
        return false;
    startup_state.link_notice = std::move(notice);
    return true;
}

// What the choice of the link has to say, shown with the start-up's own
// messages: the virtual board standing in for a missing port (unless the
// program kept it first, to show it on its own screen), and a virtual board
// of another kind than the switches ask for, which ends the start-up as a
// missing kernel file does.
bool link_notices()
{
    if (keep_link_notice())
        console_print((startup_state.link_notice + "\n").c_str());
    const std::string conflict = platform::port_kind_conflict();
    if (conflict.empty())
        return true;
    set_extmsg(conflict.c_str());
    platform::clrscr();
    console_print((conflict + "\n").c_str());
    return false;
}

// A kernel that does not take the halt fails the context reads that follow.
void halt_booted_kernel()
{
    (void)HALT_CPU();
}

void show_extmsg()
{
    platform::clrscr();
    console_print(EXTMSG);
    halt_booted_kernel();
}

int next_port(int current)
{
    switch (current) {
    case 0x378: return 0x278;
    case 0x278: return 0x3BC;
    default: return 0x378;
    }
}

// The reset-test menu: only a key already waiting is read.
void reset_menu()
{
    if (!platform::kbhit())
        return;
    switch (std::toupper(platform::getch() & 0xFF)) {
    case '1': ports(0x378); break;
    case '2': ports(0x278); break;
    case '3': ports(0x3BC); break;
    case 'H': (void)View_Manual("KAV5APP.EXE"); break;
    case 'Q': platform::end_program(0);
    default:
        platform::gotoxy(1, 25);
        platform::end_program(0);
    }
}

// A failed reset test is tried again after the time the real port's
// time-outs take for one (its delays, about 20 ms): on a port that answers
// at once the retries would otherwise take a whole processor.
constexpr unsigned RESET_RETRY_PAUSE_MS = 20;

enum class Attempt { Kernel, Retry, Failed };

// One attempt: probe for a kernel, else boot one.
Attempt attempt(const std::string& path, MSGS& rc)
{
    (void)get_buswidth(); // the probe tells whether the link works
    if (kernel_answers() && set_buswidth() == NO_ERR)
        return Attempt::Kernel;
    rc = Load_Kernel_File(path, BOOT);
    switch (rc) {
    case NO_ERR:
        halt_booted_kernel();
        return Attempt::Kernel;
    case EXT_MSG_OK:
        show_extmsg();
        return Attempt::Kernel;
    case EXT_MSG_ERR:
        show_extmsg();
        if (test_flag)
            ports(next_port(port));
        reset_menu();
        platform::delay(RESET_RETRY_PAUSE_MS);
        return Attempt::Retry;
    default:
        return Attempt::Failed;
    }
}

const char* const REGISTER_NAMES[] = {
    "AR0", "AR1", "AR2", "AR3", "AR4", "AR5", "AR6", "AR7", "DP", "IR0", "IR1", "BK",
    "SP",  "ST",  "IE",  "IF",  "IOF", "RS",  "RE",  "RC",  "PC",
};

// A name the kernel file defines itself keeps the kernel's value.
void add_register_name(const char* name, std::int8_t numt)
{
    (void)xref_add(name, 0, numt, 1);
}

void enter_register_names()
{
    char name[4] = "R0";
    for (char d = '0'; d <= '7'; ++d) {
        name[0] = 'R';
        name[1] = d;
        add_register_name(name, 1);
    }
    for (char d = '0'; d <= '7'; ++d) {
        name[0] = 'F';
        name[1] = d;
        add_register_name(name, 2);
    }
    for (const char* reg : REGISTER_NAMES)
        add_register_name(reg, 1);
    add_register_name(">> End of Kernel<<", 1);
}

// After the kernel answers: its context, the step measurement, its symbols.
MSGS kernel_ready(const std::string& path)
{
    MSGS rc = GET_DEBUG_CTXT();
    if (rc != NO_ERR)
        return rc;
    uint32_t freerun = 0;
    rc = getmem(DEBUG_CTXT + CTXT_FREERUN, 1, &freerun);
    if (rc != NO_ERR)
        return rc;
    if (freerun != 0)
        (void)HALT_CPU(); // the context read that follows tells
    rc = getmem(DEBUG_CTXT, CTXT_WORDS, CTXT.data());
    if (rc != NO_ERR)
        return rc;
    rc = SSTEP_NOP();
    if (rc != NO_ERR)
        return rc;
    (void)RUN_CPU(); // a lost link shows in the reads that follow
    rc = Load_Kernel_File(path, SLOAD);
    if (rc != NO_ERR)
        return rc;
    enter_register_names();
    post_boot_sym = last_ref;
    post_boot_symbols = symbol_ptr;
    return GET_DEBUG_CTXT();
}

} // namespace

const std::string& Link_Notice()
{
    (void)keep_link_notice();
    return startup_state.link_notice;
}

MSGS Init_Communication(int loops)
{
    (void)Detect_Windows(); // its finding is kept in the link's settings
    Symbol_Clear(0);
    if (!link_notices())
        return EXT_MSG_ERR;
    if (TARGET == 1) {
        KernelName = "K52.KAV";
        KernelSrce = "K52.ASM";
    }
    std::string path;
    if (!find_kernel(path))
        return EXT_MSG_ERR;
    MSGS rc = Load_Kernel_File(path, SLOAD);
    if (rc != NO_ERR)
        return rc;
    kernel_locations();
    for (int n = 0; n < loops; ++n) {
        switch (attempt(path, rc)) {
        case Attempt::Kernel: return kernel_ready(path);
        case Attempt::Failed: return rc;
        case Attempt::Retry: break;
        }
    }
    return TIMEOUT;
}

} // namespace common
