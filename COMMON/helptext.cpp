// The built-in manual: a work area for the usage header, then the body
// (checklist, contents and chapters on the board), the list of common
// switches, the version, and the routine that writes the usage header.
#include "COMMON/helptext.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace common {

// Every usage header that Edit_Help_Msg writes ends with this list, so its length counts against
// HELP_WORK_AREA: a longer list leaves less room for a program's own description before the header
// is cut.
const char St_Sw[] =
    "  ? or HELP       This help screen\r\n"
    "  Reset, R        Reset (cold boot) KAV\r\n"
    "  LPTx, LPT=x     Use LPTx (LPT1 is default)\r\n"
    "  PORT=0x378      Use port at IO address 0x???\r\n"
    "  BW=8, Byte      8 bit bi-directional mode\r\n"
    "  BW=4, Nibble    4 bit standard port\r\n"
    "  TEST            Search LPT1,2,3\r\n"
    "  AUTO            Detect 8/4 bit mode\r\n"
    "  T=??            Add extra I/O bus cycles for noisy cables\r\n"
    "  WIN=1,0         Use Windows TimeSlice management\r\n"
    "  MTASK=0,NOMTASK Do not protect comm link against multitask\r\n"
    "  K52             Select K52 KAV target mode (K51 is default)\r\n"
    "  WS=n            Waitstates in bus control register\r\n"
    "  IOSTRB=0xnnn    K52 IOSTRB boot value\r\n"
    "  STRB0=0xnnn     K52 STRB0 boot value\r\n"
    "  STRB1=0xnnn     K52 STRB1 boot value\r\n"
    "  PBUSCON=0xnnn   K51 p_buscon, or K52 STRB0\r\n"
    "  P_BUSCON=0xnnn  K51 p_buscon, or K52 STRB0\r\n"
    "\r\n"
    "  Note: No spaces are allowed before or after '='\r\n";

namespace {

// What the work area holds until a program writes its usage header.
constexpr std::string_view WORK_AREA_NOTE =
    "Use: KAV5APP [switches]\n"
    "\n"
    "This is a large WS area where the command line switches\n"
    "are printed.  It is normally not printed to the screen\n";

// The manual body, written with LF line ends; the build turns them into
// CR LF. Lines stay within 76 columns so that the viewer never wraps them.
constexpr std::string_view MANUAL_BODY = R"(
CAUTION: Connect the power supply to the board before you plug the board
into the printer port, and unplug it from the port before you switch the
supply off.  Never power the board from the PC.

NOTES: A CHECKLIST FOR WHEN THINGS DON'T WORK
---------------------------------------------
 1. Switches are single words.  No spaces are allowed before or after
    '=': PORT=0x278 works, PORT = 0x278 does not.
 2. Switches are not case sensitive: port=0x278 is read as PORT=0x278.
 3. PORT= accepts only 0x378, 0x278 and 0x3BC.  Any other value selects
    0x378 (LPT1).
 4. The kernel file K5X.KAV (K52.KAV with the K52 switch) must be in the
    current directory or in the directory of the program.  Re-assemble
    K5X.ASM with KAV5A when it is missing.
 5. The board needs its own supply.  Check the power LED first.
 6. When the reset test fails, the screen shows which of its three steps
    failed (HPACK is the board's answer on the ERROR pin of the port).
    Press 1, 2 or 3 to try LPT1, LPT2 or LPT3, H for this manual; Q or
    any other key ends the program.
 7. TEST searches LPT1, LPT2 and LPT3 by itself after each failed test.
 8. Use a straight-through DB25 cable (all 25 lines wired 1 to 1).  A
    null-modem or LapLink cable does not work.
 9. Keep the cable short: 2 meters or less.  Long or unshielded cables
    pick up noise on the strobe and acknowledge lines.
10. A noisy or slow link often works with T=?? (for example T=10): the
    host then waits up to ?? port reads for the board's acknowledge
    before every byte or nibble of a word, not only before the first.
11. Byte mode (BW=8 or BYTE) needs a bi-directional port.  Set the port
    to "bi-directional", "PS/2" or "EPP" in the BIOS setup of the PC.
12. An ECP-only port, or a port left in "output only" or "SPP" mode,
    works in nibble mode only (BW=4 or NIBBLE, the safe choice).
13. AUTO tries byte mode and falls back to nibble mode when the kernel
    cannot answer in bytes.
14. The kernel stays resident on the board.  R or RESET forces a cold
    boot when a program left the board in a bad state.
15. A program that overwrote the kernel (the last 256 words of on-chip
    RAM) stops the link: start the next program with R to boot again.
16. Under a multitasking host the link is guarded against task
    switches.  MTASK=0 or NOMTASK switches the guard off; WIN=0 forbids
    it altogether.
17. Printers, dongles and port switch boxes on the same port disturb the
    link.  Remove them.
18. Still no luck: run KAV_TEST.  It resets the board, boots the kernel
    afresh, asks you to check that the LED cycles red, yellow and green,
    and then shows a sawtooth ramp looped back through the board.

CONTENTS
--------
   GETTING STARTED
   KAV FILES
   POWER SUPPLIES
   PRINTER PORTS
   DB25 CABLES
   IDENTIFYING PORTS ON THE PC
   PRB770 SUPPORT
   COMMUNICATIONS AND DEBUG KERNEL

GETTING STARTED
---------------
Plug the board into the printer port, connect its supply and start
KAV5D, the debugger.  The debugger looks for a kernel on the board; when
none answers it resets the board and boot-loads K5X.KAV through the
port.  Its status line then reads "CMD> KRV550K5x KAV Ready" and its
command window "Enter a command or F1 for help".

Assemble a program with KAV5A (KAV5A PROG.ASM writes PROG.KAV), load it
with LOAD PROG.KAV, then run it with F5 or step it with F8.  F1 shows
the debugger's help, and the H key in a help box shows this manual.
QUIT or EXIT leaves the debugger; the board keeps its state.

The applications (KAV_TEST, KAV_OSC, SPEC_256, SIGNAL, SPEC_512,
MANDEL5X and the text-mode tools) start the link in the same way.  The
instruments and generators load their own target programs from the
current directory, and Q leaves them with the target still running
(KAV_DTMF and KAV_SG first ask whether to stop the generator).

KAV FILES
---------
KAV5A writes a .KAV list file: the listing of the source, the code words
and the symbols and sections of the program.  The same file is the
loadable image: every board program loads .KAV files directly.  The
loader also reads COFF files (.OUT) and HEX boot images (.HEX); the
debugger converts files and memory blocks into HEX images and COFF
files, and KAV5LOAD converts files into HEX images.

The loader records the name of the last file it was given (the kernel
file aside) in DASMFILE.FIL, so that KAV_HLL can follow a COFF program
in its C source.

POWER SUPPLIES
--------------
The board runs from a regulated supply of its own.  Check the polarity
of the plug before you connect it.  The switch LO_PWR leaves the data
lines high (0xFF) and the strobe and reset lines released after every
word sent or received.

PRINTER PORTS
-------------
A standard port moves data to the board on its 8 data lines and reads
the board's answers 4 bits at a time on its status lines (nibble mode).
A bi-directional port also reads the data lines, 8 bits at a time (byte
mode), so that each word from the board takes 4 handshakes instead of 8.

   LPT1  0x378    LPT2  0x278    LPT3  0x3BC

On this host the port is opened through the parallel-port device of the
system (/dev/parport0 for 0x378, /dev/parport1 for 0x278, /dev/parport2
for 0x3BC).  The environment variable KAV5_LINK selects the link:
"ppdev" (or "ppdev:/dev/parportN") for a real board, "vboard" or
"vboard:k52" for the virtual board.  Unset, the real port is used when
/dev/parport0 opens, else the virtual board.

DB25 CABLES
-----------
The board plugs straight into the port, or through a DB25 extension
cable wired pin for pin (male to female, 25 lines).  Cables sold for
printers are often DB25 to Centronics and do not fit; "serial" DB25
cables may leave out lines.  Check with an ohm meter when in doubt.

IDENTIFYING PORTS ON THE PC
---------------------------
The BIOS setup of the PC shows the address of each printer port and its
mode.  A port at 0x3BC is usually on a monochrome display card.  An
add-on port card has jumpers or switches for its address.  When the
address is unknown, start a program with TEST: it tries LPT1, LPT2 and
LPT3 in turn until the reset test passes.

PRB770 SUPPORT
--------------
The PRB770 header carries the processor's emulation signals for an
emulator pod.  While a pod controls the processor the kernel does not
run: do not start the board programs then.  Remove the pod before using
the printer-port link again.

COMMUNICATIONS AND DEBUG KERNEL
-------------------------------
The kernel is a small program that the host boot-loads into the board.
It executes the host's commands (write memory, read memory, context
address, run, single step, halt) and keeps the registers of the stopped
program in its context block.  Its fixed locations (SIZELOC, VECTLOC,
DASMBGN, STEPLOC and SP_DFLT) are read from the symbols of the kernel
file (K5X.KAV, or K52.KAV) at every start.  Once booted, the kernel
stays on the board for the next program of the kit.

WARNING: the kernel occupies the last 256 words of on-chip RAM
(0x809F00 to 0x809FFF).  A program that writes there, with its code, its
data or its stack, destroys the kernel and the link.  Keep programs,
buffers and the stack out of that area.
)";

// Each LF found here becomes two characters, CR LF, in the built manual, so this count is exactly
// the growth that MANUAL_SIZE must reserve; for example "a\nb" has 3 characters and 1 newline and
// is stored as 4.
constexpr std::size_t count_newlines(std::string_view s)
{
    std::size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

// The body's first line break is the work area's own.
constexpr std::string_view BODY_TEXT = MANUAL_BODY.substr(1);
// The work area is filled to exactly HELP_WORK_AREA characters, the body grows by one CR per LF,
// and the final 1 is the slot for the terminating NUL.
constexpr std::size_t MANUAL_SIZE = HELP_WORK_AREA + BODY_TEXT.size() + count_newlines(BODY_TEXT) + 1;

using ManualText = std::array<char, MANUAL_SIZE>;

// Appends s at pos with CR LF line ends; returns the new position.
constexpr std::size_t put_crlf(ManualText& a, std::size_t pos, std::string_view s)
{
    // A CR already present in s is copied unchanged; only LF gains a CR in front of it. The caller
    // must size a for one extra slot per LF.
    for (char c : s) {
        if (c == '\n')
            a[pos++] = '\r';
        a[pos++] = c;
    }
    return pos;
}

// The work area: the note, then lines of blanks up to its end.
constexpr ManualText build_manual()
{
    // Zero-initialised, so any slot that is not written is already a NUL.
    ManualText a{};
    // The note starts at position 0, where Edit_Help_Msg later writes the real header over it.
    std::size_t pos = put_crlf(a, 0, WORK_AREA_NOTE);
    // Fills blank lines of up to 64 blanks plus CR LF until pos reaches HELP_WORK_AREA exactly, so
    // that the body always begins at a fixed offset.
    while (pos < HELP_WORK_AREA) {
        std::size_t left = HELP_WORK_AREA - pos;
        // With 2 or fewer slots left there is no room for a blank line and its CR LF, so only
        // blanks are written and no line break crosses into the body. For example, left = 67 gives
        // 64 blanks and CR LF, then 1 remains and becomes a single blank.
        if (left <= 2) {
            while (pos < HELP_WORK_AREA)
                a[pos++] = ' ';
            break;
        }
        // The blank count is left - 2 capped at 64, which keeps two slots for the CR LF that ends
        // the line.
        std::size_t blanks = left - 2 < 64 ? left - 2 : 64;
        for (std::size_t i = 0; i < blanks; ++i)
            a[pos++] = ' ';
        a[pos++] = '\r';
        a[pos++] = '\n';
    }
    // When this returns, pos equals MANUAL_SIZE - 1 by the size formula, so the loop below writes
    // exactly one NUL.
    pos = put_crlf(a, pos, BODY_TEXT);
    while (pos < MANUAL_SIZE)
        a[pos++] = '\0';
    return a;
}

// Computed at compile time; reset_helptext copies it back whenever the manual must return to its
// built state.
constexpr ManualText MANUAL_AS_BUILT = build_manual();

// The manual as this run has it, and whether its usage header is written.
struct HelpTextState {
    // A per-run copy of the manual, because Edit_Help_Msg writes the usage header into it through
    // Hard_Hlp.
    ManualText manual = MANUAL_AS_BUILT;
    // Guards Edit_Help_Msg so that only its first call since the last reset writes anything.
    bool header_written = false;
};
// constinit makes this statically initialised, so the manual holds its full text before any code
// runs and Hard_Hlp can be read at any time.
constinit HelpTextState help_state;

// A fixed alias of the field inside help_state; it stays bound to that field when reset_helptext
// replaces the record.
constexpr bool& header_written = help_state.header_written;

} // namespace

// Points into help_state. reset_helptext assigns a new record into the same storage, so this
// pointer stays valid after every reset.
char* const Hard_Hlp = help_state.manual.data();
// Counts the terminating NUL, matching the storage size of the array.
const std::size_t Hard_Hlp_size = MANUAL_SIZE;

void Edit_Help_Msg(const char* name, const char* own_switches, const char* description)
{
    // The flag is set before the header is built, so a later call returns at once. Only
    // reset_helptext re-arms it.
    if (header_written)
        return;
    header_written = true;
    // Null arguments are read as empty strings, so each of them may be omitted.
    if (!name)
        name = "";
    if (!own_switches)
        own_switches = "";
    if (!description)
        description = "";
    // "%2.2f" always gives two decimals; for example a version of 5.1 prints as "5.10". snprintf
    // truncates the text to fit the 16-character buffer.
    char rev[16];
    std::snprintf(rev, sizeof rev, "%2.2f", static_cast<double>(KAV5_rev));
    std::string header;
    // With no switches and no description, the header is the name, "[switches]..." and the
    // version, a blank line, and then St_Sw. Otherwise own_switches is placed directly before
    // "[switches]" with no space added, and description goes between the blank line and St_Sw.
    if (!*own_switches && !*description)
        header = std::string("Use: ") + name + " [switches]...     KAV5 Ver:" + rev + "\r\n\r\n" + St_Sw;
    else
        header = std::string("Use: ") + name + " " + own_switches + "[switches]    KAV5 Ver:" + rev + "\r\n\r\n" +
                 description + St_Sw;
    // A header longer than the work area keeps only its whole lines that
    // fit, so that the manual body is never overwritten.
    if (header.size() >= HELP_WORK_AREA) {
        // The search starts no later than position HELP_WORK_AREA - 3, so a kept CR LF ends by
        // HELP_WORK_AREA - 2. The header therefore keeps at most HELP_WORK_AREA - 1 characters,
        // leaving the last slot of the work area for the blank written after it.
        std::size_t cut = header.rfind("\r\n", HELP_WORK_AREA - 3);
        // When no CR LF is found, the header is cut hard at HELP_WORK_AREA - 1 characters, which
        // obeys the same bound.
        header.resize(cut == std::string::npos ? HELP_WORK_AREA - 1 : cut + 2);
    }
    // No NUL is copied, so the manual stays one string that runs on past the header into the blank
    // lines and the body.
    std::memcpy(Hard_Hlp, header.data(), header.size());
    Hard_Hlp[header.size()] = ' '; // the blanks of the work area follow the header
}

void reset_helptext()
{
    // Restores the manual as built and clears header_written, so the next Edit_Help_Msg call
    // writes its header again.
    help_state = HelpTextState{};
}

} // namespace common
