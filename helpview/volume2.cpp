// KAV5HELP's help volume 2, the second volume of application notes:
// silicon versions, the choices behind the board, ideas, tricks and ports.
// Written with LF line ends and at most 75 columns a line (the full-width
// viewer shows 76 and wraps at its edge); the build makes CR LF of them.
#include "helpview/contents.h"
#include "helpview/crlf_text.h"
#include "helpview/kav5help.h"

namespace kav5help {

namespace {

// Banner at the head of the volume. The raw string begins right after its opening delimiter, so
// the first line starts with the centring spaces rather than a line break. The text ends with the
// dash line followed by one empty line, which separates the banner from the "CONTENTS" heading
// that PARTS puts next. The leading spaces on each row do the centring, so changing a row's
// wording means re-counting its spaces by hand.
constexpr std::string_view TITLE = R"VOL(                --------------------------------------------
                             A BEGINNERS GUIDE
                          TIPS, TRICKS, AND TRAPS
                                  VOLUME 2
                --------------------------------------------

)VOL";

// Body of volume 2, as a raw string with the delimiter VOL. Quotes, backslashes, "||" and operands
// such as *AR0++(IR0)B stand exactly as typed, and a ")" followed by a quote inside the text does
// not end the literal. A line break follows the opening delimiter, so the body's first character
// is a newline that starts it on a fresh line after the volume 2 contents list. Each line is
// stored with its LF ending only; the conversion happens later in TEXT. The closing line also ends
// in a newline before the delimiter, so the text ends on a complete line.
constexpr std::string_view BODY = R"VOL(
This volume continues the first one.  Its chapters are looser: background
on the choices behind the board, techniques for fast code, and ideas for
your own projects.  As in volume 1, where a point depends on the parts of
your own board it says what to check rather than quoting a figure.

1. HYSTERESIS OF THE STROBE INPUT
---------------------------------
The host strobe (HPSTB) reaches the board from the PC's printer port over
the cable.  Every word of the link is clocked by it, so a strobe edge that
the board counts twice, or not at all, garbles a word.

Why edges go wrong
A printer port drives its lines with modest strength, and a cable is a
transmission line: the edge that arrives is slow and may ring.  A plain
logic input that sees a slow edge with a little noise on it can switch
several times while the edge passes its threshold.  An input with
hysteresis switches at a higher level going up than
going down, so that noise smaller than the gap between the two levels
cannot make it switch back.

What to check on your board
 - Whether the strobe, and the reset line, pass through a gate with
   hysteresis before they reach the host-port logic: see the schematic.
 - The edge at the board's connector, seen with an oscilloscope while a
   program reads memory in a loop (the debugger's memory window redrawn
   with REDRAW in a command file does this).  A clean edge rises once; a
   ringing one crosses the threshold several times.

Remedies
 - A short cable (two metres or less), straight through, all 25 lines.
 - A ground line close to the strobe in the cable (a cable with many
   ground wires helps).
 - The switch T=?? makes the host wait for the board's acknowledge before
   every unit of a word, not only before the first.  It does not cure a
   double-counted strobe, but it helps when the board is slow to answer.
 - Nibble mode (BW=4) is the most forgiving mode of the link.
 - A small series resistor at the PC end of the strobe line damps the
   ringing; try it only after checking the port's data with a scope.

2. EXTENDED OPCODES OF THE PG6 SILICON
--------------------------------------
Later silicon of the processor, called PG6 and above in these notes, can
take a register where an older part only takes an indirect operand in the
8-bit operand fields of the parallel instructions.  A parallel pair such
as a multiply with an add, or a load with a store, then works on register
sources as well as on memory, which saves moves in tight loops.

How the kit handles them
The assembler and the debugger's disassembler know these forms, but only
while the extended codes are switched on:
 - in a source file with the directives .xon and .xoff,
 - in KAV5A with its X option,
 - in KAV5D with the switch EXT at start, or with the commands XON and
   XOFF (XINDON and XINDOFF do the same) at any time.
The environment box (Shift+F2) shows "PG6 Ext codes" ON or OFF.  With the
codes off, the assembler refuses such operands and the disassembler does
not take such words for instructions.

A register in an indirect field is encoded as a register code (the
register's number with the field's top three bits set) in place of the
address mode.
The assembler picks which operand becomes the register code; the rules
are those of the processor's data sheet for the extended forms.

Before you use them
The extended forms run only on silicon that has them.  On an older part
the same words do something else, quietly.  Find out which silicon your
board carries (next chapter) before you switch them on, and keep a program
that must run on any board free of them.  A program that uses them can
say so at its start with .xon, so that nobody assembles it without.

3. DETERMINING THE SILICON VERSION
----------------------------------
Processors of one family change over the years: bugs are fixed, features
are added, and the extended codes of the previous chapter appear.  Which
silicon your board carries decides which instructions you may use and
which notes of the data sheet's errata apply.

Ways to tell
 - The marking on the package.  The maker's data sheet or errata list
   explains how the marking shows the silicon revision.  Read the marking
   with a magnifier and look it up; this is the most reliable way.
 - The documents that came with the board, which may name the revision
   fitted.
 - A test program.  Write a short program that executes one of the
   extended forms with known register values, stores the result, and
   stops at a breakpoint.  Run it from the debugger and compare the result
   with what the extended form should give.  On silicon without the
   extended forms the result differs.  Prepare the test so that both
   outcomes are harmless: registers and memory only, no jumps through the
   result.

The kit itself does not ask the processor for its version and does not
decide for you: the debugger starts with the extended codes off, the
assembler too, and you switch them on when you know.

Keep a note
Write the silicon revision on a label on the board.  When a program
behaves differently on two boards, the revision is one of the first
things to compare, together with the clock and the wait states.

4. CONVERTING CODE FROM EARLIER FLOAT TOOLS
-------------------------------------------
Code written for the processor maker's earlier floating-point tool chains
usually assembles with KAV5A after a few changes.  Go through a source
file in this order.

Syntax
 - Comments: ";" and "*" in the first column are the common forms; check
   that none of the old file's comment styles is read as code.
 - Labels start in the first column; instructions and directives do not.
 - Number forms: KAV5A reads 0x1F, 1FH (a hex number written this way
   must begin with a digit: 0FFH), 11111B, 017 (octal), decimal, floats
   such as 1.5 and 1.5e3, and character constants such as 'A'.
 - Parallel instructions: in a source file the second half goes on the
   next line, after "||" (the debugger's ASM command takes both halves on
   one line).

Directives
KAV5A knows the common ones: .text, .data, .sect, .set, .global, .word,
.int, .long, .float, .ieee, .space, .align, .string, .if/.else/.endif,
.loop/.endloop, .include, .copy and more.  Look up in KAV5A's own notes
what an old directive did, and replace the ones it lacks with their
plainest equivalent (.word for most data, .set for constants).

Floats
The DSP's float format is not IEEE.  Old code that builds float constants
by hand, as hex words, must be checked word by word.  Better let the
assembler convert: .float writes the DSP format, .ieee the IEEE format.
The debugger's expressions convert too: ? float(1.5) shows the DSP word of
1.5, ? ieee(1.5) its IEEE bits.

Linking
KAV5A assembles one source file (with its includes) into one list file;
there is no separate linker.  Old programs in several files become one
main file that includes the others, with the sections placed by the
directives.  Check the list file's summary for overlapping sections and
for anything in the kernel's area.

C code
Programs written in C for the processor are compiled with a compiler of
your own choice and loaded as COFF files; KAV_HLL then follows the
program counter in the C source.  The kit converts list files to COFF
(KAV2COFF) and COFF files to HEX images (FILE2HEX), so both kinds of
program boot the same way.

5. WHY A K51 AND NOT A K52
--------------------------
The kit supports two variants of the board: the K51 board, for which
everything in these notes is written, and the K52 board (the switch K52,
the kernel K52.KAV).  The board in the kit carries the K51, for reasons
that matter to a first board more than to a finished product.

What the K51 makes simple
 - Booting: the K51's boot stream from the host port starts with two
   single bytes and then needs only one bus-control word; the K52's
   stream carries more set-up words, its I/O strobe value among them.
 - One bus-control word (p_buscon) for the whole external bus; the K52
   has two strobes with a control word each, which a beginner must keep
   apart.
 - The tools: EEBURN programs boot images for the K51 only, and every
   instrument of the kit was written and tested on the K51 board.
 - The memory map: on the K51 the on-chip RAM is two blocks of 1024 words
   at 0x809800 and 0x809C00, and the kernel sits in the last 256 words.
   The whole kit is laid out around that map.

What the K52 brings
The K52 differs first in its bus: an I/O strobe and two strobes, each
with its own control word (the switches IOSTRB=, STRB0= and STRB1= set
their boot values).  When a project needs what only the K52 has, the
chapter on porting to the K52 target shows what changes in the kit.  Take
the differences in memory, peripherals and pins from the two data
sheets; these notes do not repeat them.

The choice for your project
Learn on the K51 board.  Move to the K52 when a concrete need shows up,
and move one program at a time, each one tested on the K51 first.

6. WHY A PARALLEL INTERFACE
---------------------------
The board talks to the PC through the printer port, not through a serial
line or a card inside the PC.  The reasons are practical.

 - Every PC of the board's time had a printer port, and most still have
   one or can get one cheaply.  Nothing has to be opened or installed.
 - The port has eight data lines out and several status lines in, enough
   for a word to move as four bytes out and eight nibbles in on any port,
   or four bytes each way on a bidirectional port.
 - A control line of the port holds the board in reset.  The host can
   therefore reset the board and boot it without a button, which is how
   the kernel gets onto the board at every cold start: no EPROM with a
   monitor program is needed.
 - A strobe and an acknowledge line make a simple handshake, paced by
   whichever side is slower.  No baud rate has to match, and a board
   that is busy simply answers later.
 - The board's side is small: a latch, a few buffers and the processor's
   host-port logic.

The costs
 - The PC does all the work of moving bits, one port access at a time, so
   the speed of the link depends on the PC's port and its bus.  Measure it
   on your own PC: time a large memory read, or watch how fast the
   oscilloscope program's frames come.
 - The cable must be short and straight through (see the manual).
 - Only one program at a time can own the port; the kit's guard makes
   programs take turns for each transaction.

Two widths
Nibble mode works on every port; byte mode needs a port that can turn its
data lines around (set it to bidirectional or EPP in the PC's setup).
AUTO tries byte mode and falls back to nibbles; BW=8 and BW=4 force one.
Byte mode halves the reads of every reply.

7. PROJECT IDEAS
----------------
Some projects that fit the board and the kit, from an afternoon to a few
weeks.  Each one starts from a program of the kit.

 - An echo and reverb unit: a delay line in external RAM, a feedback
   gain, and the MEK running both directions at one rate.
 - A digital filter workbench: FIR and IIR filters whose coefficients the
   debugger changes at run time (MM or an assignment to a symbol), with
   the spectrum analyzer watching the result through the loopback.
 - A tone decoder: detect the DTMF tones that KAV_DTMF generates, with one
   narrow filter per tone, evaluated once per block of samples.
 - A frequency counter and tuner: count zero crossings or track the peak of
   a spectrum, and show the result in a block the PC reads.
 - A data logger: sample slowly, keep blocks in external RAM, let the PC
   fetch them with SAVE into a text file for a spreadsheet.
 - A stand-alone demonstration: burn a program with EEBURN and let the
   board boot it without a PC.
 - A motor or lamp controller: the two timers give two PWM outputs, as
   the LED demonstration shows; drive a power stage on a daughter card
   from them (with its own supply).
 - A waveform module for KAV_SG: the generator loads its waveforms from
   small list files; write one of your own after the pattern of the sine,
   ramp, sawtooth and noise modules.
 - A teaching set: command files that load a program, set breakpoints and
   arrange the windows, one per lesson (TAKE lesson1.cmd).

8. TRICKS WITH THE KIT
----------------------
Small things that save time once you know them.

In the debugger
 - ? is a calculator: ? 0x1F*3, ? sqrt(2.0), ? br(5,8), ? float(0.5).
 - MEMQ15 shows memory as Q15 fractions, MEMF as DSP floats, MEM2 in
   binary: choose the view that matches the data.
 - CMD03 text puts a line into history slot 3; with the history Up and
   Down keys a few slots become a menu of your favourite commands.
 - Tab repeats the last command, also after you moved through the history.
 - A command file (TAKE file) sets up a whole session; CSAVE writes one
   from the current session to start from.
 - FLF loads through a HEX cache that it keeps up to date: the second load
   of a big program is faster.
 - SYMBOLS browses the symbol table; S in the browser writes KAV5SYMB.LST.
 - Shift+F2 shows the port, the link mode and the loaded file at a glance.
 - S in any help box writes the text to a .HLP file for printing.

With the other programs
 - KAV5LOAD prog loads and starts a program from a script or a makefile;
   its exit status tells whether the load worked.
 - KAV_HLL follows a running C program's line in its source while the
   debugger or an instrument runs it.
 - The instruments can run while the debugger stays open: the kernel is
   shared, and each program waits its turn on the port.
 - Any program takes R (or RESET) to boot a fresh kernel, and ? or HELP to
   show the manual with its own usage lines.

On the board
 - The LED shows the timers' outputs: a program that uses the timers shows
   at a glance whether they run.
 - A ready word in on-chip RAM that your program counts up in its main
   loop, watched in the memory window, shows that the program is alive.

9. A FAST TRANSFORM PROGRAM (SFFT.ASM)
--------------------------------------
Spectrum analysis on the board rests on a fast transform (the FFT).  This
kit does not ship a transform source (the spectrum instruments bring
their own target programs), but the technique that makes a transform fast
on this processor is worth knowing, and a program of your own, say
SFFT.ASM, can follow it.

The algorithm
A radix-2 transform of N = 2^k points works in k passes over the data.
Each pass combines pairs of points (butterflies): two complex values a and
b and a twiddle factor w give a + w*b and a - w*b.  The first or the last
pass needs the data in bit-reversed order.

Mapping it onto the processor
 - Bit reversal costs nothing: load IR0 with N/2 (N for complex data
   stored as pairs) and read with *AR0++(IR0)B.  The address register then
   steps through the buffer in bit-reversed order.  The buffer must start
   at an address whose low bits are zero (align it; see volume 1 on the
   internal RAM).
 - Data and twiddles on chip: the buffer in one RAM block and the twiddle
   table in the other, so that a butterfly can fetch both at once.
 - Butterflies with parallel instructions: a multiply in parallel with an
   add or a subtract does two of a butterfly's operations in one word.
   A complex butterfly fits in a handful of words.
 - The inner loop in RPTB: no branch cost per butterfly.
 - The twiddle table: a quarter of a sine period is enough, read forwards
   and backwards with the right signs; compute it once with the
   assembler's expressions (sin() and cos() work in .float lines) or at
   start-up.
 - A real input signal: transform N real points as N/2 complex ones and
   separate the halves in a last pass; it halves the work.

Scaling
Floats need no scaling between passes.  A raised-cosine window
applied before the transform keeps a strong line from leaking into its
neighbours; apply it in the same loop that converts the samples to
floats.

Checking it
Feed a single known sine (KAV_SG in loopback, or a table of your own),
run the transform once under the debugger with a breakpoint at the end,
and look at the output with MEMF: one line at the right bin, and
nothing much elsewhere.  Then time the transform (next chapter).

10. BENCHMARKING
----------------
A benchmark answers one question: how long does this piece of code take
on this board?  The kit gives three ways to find out.

Cycle counts from the kernel
The last word of the context block holds the number of cycles of the last
run or step, and the CPU window shows it.  The link start-up measures the
fixed cost of a single step once and takes it off.  So:
 - F8 on an instruction shows what that instruction cost;
 - F10 on a call runs the whole subroutine and shows its count;
 - RUN from one breakpoint to the next shows the count of everything in
   between.
These counts include the wait states of external memory, so they show
what your board really does, not what the data sheet promises.

A timer inside the program
Read a timer's counter before and after the code and keep the difference
in a word the debugger can watch.  This works at full speed, with
interrupts running, and can average many passes.  Remember the timer's
own rate (a fraction of the processor's clock; see the data sheet) when
you turn counts into time.

A pin and an oscilloscope
Set an output (a timer pin or a latch on a daughter card) at the start of
the code and clear it at the end: the oscilloscope shows the time and its
variation from pass to pass.  This is the only way to see interrupts and
wait states disturb the timing in a running system.

Fair comparisons
 - Measure the same data: a loop that ends early on zeros is faster on
   silence than on music.
 - Measure from the same memory: on chip and off chip differ by the wait
   states on every access.
 - Measure several times and keep the smallest and the largest figure.
 - Write down the clock and the wait states with the figure: a number
   without them means little on another board.

11. FAST SQUARE ROOTS
---------------------
The processor has no square root instruction, and a division is itself a
small program.  Square roots still come cheap from an iteration on the
reciprocal square root.

The method
To find y = 1/sqrt(x):
 1. Take a first guess y0.  The float format makes a good one easy: halve
    the exponent of x (and negate it) and keep a fixed mantissa.  The
    guess is then within a factor of about 1.5 of the answer.
 2. Improve it: y(n+1) = y(n) * (1.5 - 0.5 * x * y(n) * y(n)).
    Each step doubles the number of correct bits.
 3. Three or four steps give full float precision from a crude guess;
    fewer from a good one.
 4. sqrt(x) = x * y, one multiply more.
Each step is three multiplies and a subtract, all single-cycle floats, and
no division.  The same idea gives 1/x without a division:
y(n+1) = y(n) * (2 - x * y(n)).

Special cases
 - x = 0: the guess breaks down; test for zero first and answer 0.
 - x < 0: decide what your program wants (0, or the root of -x with an
   error flag).
 - Very large or small x: the exponent trick keeps the guess in range, so
   no special handling is needed beyond the format's own limits.

Checking it
The debugger's expressions compute square roots on the PC: ? sqrt(2.0)
shows the value to compare with.  Put a table of test values in memory,
run your routine over it, and compare with MEMF.  Count the steps you
really need for the precision you need: a filter that works on 14-bit
samples rarely needs all 24 bits of the float mantissa.

12. PORTING TO THE K52 TARGET
-----------------------------
A program written for the K51 board moves to the K52 board with a few
changes in the program and in the way you start the kit.

Starting the kit for the K52
 - Give every board program the switch K52.  The link start-up then looks
   for the kernel file K52.KAV (assembled from K52.ASM) instead of
   K5X.KAV.
 - The boot values of the bus: IOSTRB=, STRB0= and STRB1= set the values
   that the boot stream writes (the K52 meaning of PBUSCON= is STRB0).
   Take the right values for your memories from the K52 board's
   schematic and the data sheets.
 - HEX images made for the K52 begin with the line FILE2HEX_K52 and carry
   its longer header.  Make them again with the K52 switch in force: an
   image made for one board does not boot the other.
 - EEBURN accepts only K51 images; program a K52 board's boot memory by
   other means.

Changing the program
 - Memory map: check the addresses of the on-chip RAM, the peripheral
   registers and the boot area of the K52 in its data sheet, and move
   sections and fixed blocks where they differ.  The kernel's area must
   stay free as on the K51; K52.KAV's symbols tell where it is.
 - Bus control: the K52 has a second bus-control word at 0x808068.  A
   program that sets wait states itself must set both.
 - Peripherals: timers and serial ports may sit at other addresses or
   have other bits; compare the register maps of the two data sheets.
 - Instructions: the K5x instruction set is common to both; code that
   uses the extended forms of volume 2's second chapter needs silicon
   that has them.

Testing
Port one program at a time and test it under the debugger on the K52
board before you boot it from memory.  Keep the K51 version working: a
program that runs on both is the best proof that the port is right.

13. SVGA GRAPHICS
-----------------
MANDEL5X draws the best known of the fractal sets, a picture that the
board computes.  It shows the
kit's division of work at its clearest: the DSP does the arithmetic, the
PC only draws.

How it works
The program loads its target program MANDEL.KAV, then sends the board one
request for each band of four picture rows, as raw words after the
command word 9: the origin of the band, the steps between points and the
iteration limit.  The board computes the band and the PC reads its 2560
colour bytes back and copies them into a 640x480 picture in 256 colours.
A dotted box, moved with the cursor keys, selects the part of the picture
to draw next; two grey palettes and six iteration limits can be chosen.

The display
The original PCs reached 256 colours only through their graphics cards'
own extended modes, with a separate driver file for each card.  In this
kit the 256-colour mode is built in: a linear picture of 640x480 bytes, one
per point, shown in a window of its own (or written as pictures when the
program runs without a screen).  No driver file is needed on disk.

Palettes
Each of the 256 colour values points into a palette of red, green and
blue levels.  A palette that changes smoothly along the values, as the
program's grey palettes do, turns the bands of equal iteration count into
smooth shading.  Changing the palette recolours the picture without any
new computation.

Why the DSP
Each point of the picture needs many float multiplies and adds in a
tight loop: exactly what the processor does in one cycle each.  Compare
the time the board needs for a picture with the time the PC itself would
need; the difference is the reason for a DSP board.

Your own graphics
Use the same pattern for any picture the board computes: a request block
or a raw request, bands of values coming back, and the PC only drawing
them.  Keep the rows short enough that the PC can stay responsive to keys
between them.


   The KAV5 project, for the users of the KAV5 kit
)VOL";

// Pieces of the help page in the order they are joined: banner, contents heading with the volume 1
// label, volume 1 contents, volume 2 label, volume 2 contents, then the body. Reordering the array
// reorders the page. The two labels are plain literals, and each ends in "\n" so the list that
// follows starts on its own line. The volume 2 label also begins with "\n", which ends any line
// left open before it. The template count must cover every initializer: adding a piece without
// raising the 6 fails to compile, while a count left larger than the list pads it with empty
// views.
constexpr std::array<std::string_view, 6> PARTS = {TITLE, "CONTENTS\n--------\nVOLUME 1\n", VOLUME1_CONTENTS, "\nVOLUME 2 (THIS)\n", VOLUME2_CONTENTS, BODY};
// The whole page is built once at compile time. crlf_size(PARTS) is used as a template argument,
// so it must be a constant expression, which is why PARTS and every piece in it are constexpr. The
// size comes from the same array that to_crlf converts, so editing the text or the parts cannot
// leave the buffer size out of step with its contents. TEXT is a namespace-scope object with
// static storage duration and internal linkage. No conversion work or allocation happens when the
// program runs.
constexpr auto TEXT = to_crlf<crlf_size(PARTS)>(PARTS);

} // namespace

// Returns the start of the prebuilt buffer held in TEXT. Because TEXT has static storage duration,
// the pointer stays valid for the whole run, is the same on every call, and must not be freed or
// written through by the caller. This function is the only route to the text from other files,
// since TEXT sits in an unnamed namespace.
const char* Help_Vol2_Text() { return TEXT.data(); }

} // namespace kav5help
