// KAV5HELP's help volume 1, the first volume of application notes:
// the analog side, the link and the debugger, memory and speed, and the
// hardware added around the board.
// Written with LF line ends and at most 75 columns a line (the full-width
// viewer shows 76 and wraps at its edge); the build makes CR LF of them.
#include "helpview/contents.h"
#include "helpview/crlf_text.h"
#include "helpview/kav5help.h"

namespace kav5help {

namespace {

// The title banner is a raw string with the delimiter VOL, so the text may hold quotes and
// parentheses unescaped. Everything between the delimiters is kept as written, the leading spaces
// that centre each line included. The banner ends in two line feeds: the one after the last dashed
// line and the empty line before the closing delimiter. Those two line feeds put a blank line
// between the banner and the contents heading that follows it in PARTS.
constexpr std::string_view TITLE = R"VOL(                --------------------------------------------
                             A BEGINNERS GUIDE
                          TIPS, TRICKS, AND TRAPS
                                  VOLUME 1
                --------------------------------------------

)VOL";

// The raw string starts with a line feed, so a blank line separates the end of the volume 2
// contents list from the first paragraph. The lines hold bare line feeds only, as the file header
// says. to_crlf turns each of them into CR LF when TEXT is built. The last line ends in a line
// feed, so the saved or shown text finishes with a complete CR LF line.
constexpr std::string_view BODY = R"VOL(
These notes are for the first weeks with the board.  They explain how the
parts of the kit work together, where the usual traps lie and how to add
hardware of your own.  Where a note depends on your own build of the board
(its daughter cards, the parts fitted, the cable, the PC), it says what to
check instead of quoting figures: measure and read the data sheets of the
parts on your board before you rely on a number.

Keys in this viewer: Up and Down move one line, PgUp and PgDn one page, S
saves this volume as ADD_ONS.HLP in the current folder, H shows the
manual, and any other key returns to the menu.

1. ANALOG SIGNALS
-----------------
The board samples and plays back signals through the MEK, its analog
interface circuit: a 14-bit converter for each direction, dividers that set
the sampling rates, a programmable gain, a band-pass filter in the signal
path, a loopback path from the output to the input, an auxiliary input and
transmit and receive sections that run from one timing or from two.

Sampling rates
The MEK's rates come from dividers and from a timer of the processor that
clocks the MEK.  The transmit (output) rate is set by the dividers TA and
TB, the receive (input) rate by RA and RB; in synchronous mode the input
runs at the output's rate.  The instruments show the rates they set:
  output rate = 1 / (Tprd x 80 ns x 2 x TA x TB)
  input rate  = 1 / (Tprd x 80 ns x 2 x RA x RB), or the output rate
where Tprd is the timer period and 80 ns one timer count.  With Tprd 1,
TA 10 and TB 14, the programs' start values, that is 44642.9 Hz.  TA and
RA go from 3 to 31, TB and RB from 12 to 63.  The programs pack the
dividers into two words (the A word from TA and RA, the B word from TB
and RB) and send them with the MEK's control word, which holds the gain,
the synchronous mode, the auxiliary input, the loopback and the filter.
Watch the rate an instrument shows while you change TA and TB.

The rules that no program can lift:
 - A sampled signal must not hold energy above half the sampling rate.
   What lies above folds back into the band and cannot be told apart from
   a real signal.  The MEK's band-pass filter helps, but it is set for the
   rates the programs use; at other rates add a filter of your own.
 - 14 bits give a range of about 84 dB from full scale to one step.  A
   signal that uses a tenth of the range has lost 20 dB of it.  Set the
   gain so that the loudest part of the signal nearly reaches full scale.
 - A converter clipped at full scale makes harmonics that look like real
   signals in a spectrum.  When a spectrum shows a neat row of harmonics,
   lower the input first.

Levels and connections
The analog input and output levels depend on the MEK's supply and on the
parts around it on your board.  Check in the data sheet of the interface
circuit and on the board's schematic which input range applies and how the
input is biased, before you connect a source.  Never drive the input with
more than the supply of the circuit, and connect the grounds of the board
and the source before the signal.  A signal generator with a 50 ohm output
and a DC offset can push the input out of its range: use a coupling
capacitor when in doubt.

Checking the analog path
KAV_TEST, the board test, loops a ramp through the board and shows what
comes back.  When the ramp looks right, the link, the kernel, the
converters and the loopback work.  KAV_OSC then shows the input as an
oscilloscope does, with its trigger and time base; SPEC_512 and SIGNAL show
its spectrum.  For a quick check of the output, start KAV_DTMF or KAV_SG
and listen to it, or look at it with a second instrument.

Numbers inside the DSP
The converters deliver integers.  The DSP computes fastest in its own float
format, so most programs convert each sample once (FLOAT), work in floats
and convert back (FIX) before they write the output.  Keep the scale in
mind: the full scale of a 14-bit converter is 8191 steps up and 8192 down;
a program that writes a larger value to the output wraps or clips,
depending on how the output word is formed.  Clip before you write.

2. INTERRUPT START-UP AND COMMUNICATIONS
----------------------------------------
The kernel and the program under test share one processor.  Knowing what
the kernel needs, and what it leaves to your program, avoids most of the
strange failures of a new program.

What the kernel uses
 - The last 256 words of on-chip RAM, 0x809F00 to 0x809FFF, hold the
   kernel's code, its context block and its stack.  Nothing of yours may
   go there: no code, no data and above all no stack.
 - The host's commands arrive through the host port: the host raises its
   strobe and the board answers on the acknowledge line.  While your
   program runs, the kernel is only woken by that strobe.
 - A single step works with the help of the processor's interrupt logic,
   and a breakpoint is a trap instruction (the word 0x74000008) that the
   debugger writes over your code while the program runs.

Start-up code
Most programs begin by setting up the stack, the data page and the
interrupts.  Do it in this order:
 1. Load SP with the start of a stack area of your own, well away from the
    kernel (the stack grows upward on this processor).  The debugger sets
    SP to the kernel's default before every load; keep that value or move
    the stack to an area you reserved in your program.
 2. Load DP with the page of your data (the LDP instruction or LDI to DP).
 3. Set up the peripherals: timers, the serial port, the bus control word.
 4. Put your vectors in place, then set the bits you need in IE, then set
    GIE in ST.  Enabling interrupts before the vectors are right makes the
    first interrupt jump into whatever the vector words held.

The interrupt vectors
The processor finds its interrupt routines through a table of branch words
at a fixed place that the kernel file names (its symbol VECTLOC).  The
kernel relies on some of the entries: the single step does, and so does
the wake-up through INT2 that the debugger uses to resynchronise.  A
program that rewrites the whole table takes the kernel's entries away:
the program then runs, but single steps fail and the debugger has to fall
back on its resynchronisation.  Change only the entries your program
needs, and leave the others as the kernel set them.  When you must take
over the table, step your program with the forced steps (Shift+F8 and
Shift+F10 in the debugger), which put the kernel's step vectors back for
each step.

Talking to the host
A program that exchanges data with the PC does so in one of two ways.
 - Through memory: the program writes its results into a block of on-chip
   RAM and sets a ready word; the host polls the word with memory reads,
   fetches the block and clears the word.  This needs no code in the
   kernel and works with every program of the kit.  Keep such blocks at
   fixed addresses and say so in a comment of both programs.
 - Through the kernel's application command: the host sends the command
   word 9 followed by a request of its own, which the program reads while
   the kernel hands it over.  The fractal renderer and the WAV program
   work this way.  It is faster for streams, but both sides must agree
   exactly on the number of words.

The instruments of the kit use a handshake on top of the first way: the
host asserts its strobe and waits for the acknowledge, so that a frame is
fetched only when the program has finished it.  Look at the frame words
of the oscilloscope program (its block lies in on-chip RAM) for a pattern
to copy.

Timing of the link
Every host command holds the processor for a short time.  A program that
must not miss a sample should do its time-critical work in an interrupt
routine and leave the rest to the main loop, so that a memory read by the
host only delays the main loop.

3. HOW THE DEBUGGER WORKS
-------------------------
KAV5D never runs your program itself: it asks the kernel on the board to
do everything, one command at a time, over the printer-port link.  Knowing
the few commands behind the screen explains what the debugger can and
cannot do.

The kernel's commands
  1  write words into target memory
  2  read words from target memory
  3  tell the address of the context block
  4  run the program from the saved context
  5  execute one instruction of the program (single step)
  6  halt the program and save its context
  9  hand a request over to the running program (used by applications)

The context block
When the program stops, the kernel saves all its registers in a block of
39 words inside the kernel's area: F0-F7, R0-R7, AR0-AR7, DP, IR0, IR1,
BK, SP, ST, IE, IF, IOF, RS, RE, RC, PC, a free-run word and the cycle
count of the last run or step.  The CPU window shows this block; an
assignment such as R0=5 changes the host's copy and writes the whole block
back, and the next run or step loads the processor from it.

A run
F5 (or RUN) first steps one instruction, so that a breakpoint at the
current PC does not stop the run at once, then writes the breakpoint word
into every breakpoint address (saving the words it replaces), and starts
the program.  While the program runs the debugger polls the acknowledge
line and the keyboard.  When the program reaches a breakpoint, the trap
takes it into the kernel, which saves the context and tells the host.  The
debugger then writes the saved words back, reads the context, moves the PC
back onto the breakpoint and redraws the windows.  A key instead halts the
program where it is.

A single step
F8 removes all breakpoints from memory and asks the kernel for one step.
The kernel loads the context, executes one instruction of the program and
saves the context again.  The debugger then redraws the CPU, memory and
disassembly windows from the board.  Stepping is therefore slow: each step
moves dozens of words over the link.  XN 100 makes a hundred steps
and stops at a key or at a breakpoint.

A step over (F10, FSTEP) looks at the instruction at the PC.  On a call it
sets a breakpoint after the call and runs; otherwise it single-steps.

Why a step can fail
The step relies on the processor's interrupt logic.  A program that has
just switched interrupts off, or has replaced the interrupt vectors, can
keep the kernel from getting control back.  The debugger then wakes the
kernel through the host strobe, halts the program, clears IE in the saved
context and tells you so ("SSTEP failed, INT2 used to resynch").  Carry on
with the forced steps Shift+F8 and Shift+F10, which put the kernel's step
vectors in place for each step.  When even that fails, RESET the board.

Windows that read the board
Each window is read from the board whenever it is drawn: the disassembly
window reads the words it shows and disassembles them on the PC, the memory
window reads its block, the CPU window reads the context.  Words at
addresses that the debugger knows to be reserved show as "xx Invalid
Address xx" or in red, without a read.  Words in the host-port block (any
address from 0xF00000 to 0xFFFFFF) are never read: the kernel refuses
them, because reading the host port from the host makes no sense.

Symbols
A load fills the symbol table with the program's labels and variables;
the kernel's own symbols and the register names stay in front of them.
Every expression may use them, and the disassembly shows labels in place
of addresses.  SLOAD loads the symbols alone, for a program that is
already on the board, and SC forgets the program's symbols.

What survives
The debugger keeps nothing on disk by itself.  CSAVE writes the command
history, the name of the loaded file, the window positions and the SP and
PC as a command file that TAKE replays; CSAVEALL also saves the on-chip
RAM.
The board keeps its kernel and your program until its power goes or a
program resets it, so you can leave the debugger, run an instrument and
come back.

4. TYPICAL ERRORS
-----------------
Most problems with a new program come from a short list.  Go through it
before you suspect the hardware.

The program overwrites the kernel
Symptom: the program runs once, then the link is dead ("no answer" or
time-outs); after a RESET everything works again until the next run.
Cause: code, data or the stack reach 0x809F00-0x809FFF.  Check the end of
every section in the list file's summary, and check where SP points and
how deep the stack can grow.  A runaway pointer that writes through AR
registers does the same: step the loop and watch the ARs.

A breakpoint that never hits
 - The breakpoint lies in the three words after a delayed branch: the
   debugger refuses it there ("BP not allowed 3 cycles after a delayed
   instruction").
 - The code was copied to another place and runs there: the breakpoint
   is in the original.
 - The program rewrites its own code (a table or a patch at run time)
   over the breakpoint word.

Delayed branches
BRD, the delayed conditional branches and DBcondD execute the three
instructions that follow them before the branch takes effect.  Code that
forgets this runs three instructions too many or too few.  Read the
disassembly after a delayed branch with care, and do not place a label
that other code jumps to inside the three delay slots.

Repeat blocks
RPTB repeats a block from RS to RE RC+1 times.  Branching out of a repeat
block leaves repeat mode on; branching into one skips its set-up.  A
breakpoint at RE works (the debugger restores the count), but breakpoints
at RE and at RS-1 together corrupt the repeat: the debugger warns when it
finds them.

Pipeline conflicts
An instruction that writes an auxiliary register, and the next one that
uses the same register for addressing, meet in the processor's pipeline.
What happens then is described in the data sheet of your processor; read
that section before you write such a pair.  When a loop works in single
steps and fails at full speed, suspect such a pair first.

Data page
Direct addressing uses DP as the upper address bits.  A program that works
in the debugger and fails after a boot from EPROM often relies on the DP
that the debugger left behind.  Load DP yourself at the start.

Integer and float registers
R0-R7 hold 40 bits: integer instructions use the low 32, float
instructions all 40.  A value written as an integer and read as a float
(or the other way) is nonsense.  FLOAT and FIX convert between the two.

Interrupt routines that break the main loop
An interrupt routine must save every register it changes, the status
register ST included, and restore them before RETI.  A routine that
forgets ST changes the flags under the main loop's feet: a conditional
branch there then goes the wrong way, but only now and then, when the
interrupt falls between a compare and its branch.  Such faults seldom
show while you step.  Check every interrupt routine for its saves first.

Returns
RETS returns from a call, RETI from an interrupt (it also sets GIE
again).  Using one for the other leaves the interrupts off, or on, when
they should not be.  A return with the stack out of step (one push more
than pops) jumps to a data word: the disassembly window then shows the
PC somewhere in your data.

Uninitialised memory
On-chip RAM holds whatever the last program left.  A program that works
after a load in the debugger (where the previous run left the right
values) may fail after a fresh boot.  Clear your buffers and counters at
the start, and test once after R (a fresh boot) before you trust it.

The wrong file
LOAD without a name loads the file loaded last.  After you assemble a new
version, load the new list file (KAV5A from the debugger does that for
you) and check the file name in the environment box (Shift+F2).

Link problems
Time-outs while the program runs, but not while it is halted, point to a
program that disturbs the host port or the kernel's interrupt.  Time-outs
always point to the cable, the port mode or the supply: see the checklist
at the start of the manual (H key).

5. EFFICIENT USE OF THE INTERNAL RAM
------------------------------------
The K51 has two blocks of on-chip RAM of 1024 words each, at 0x809800 and
0x809C00.  An instruction can read an operand from on-chip RAM in the
same cycle as it fetches the next instruction; external memory costs wait
states on every access.  The internal RAM is therefore where the speed of
a program is decided, and it is small: plan its use.

What is free
Block 0 (0x809800-0x809BFF) is yours.  Block 1 (0x809C00-0x809FFF) is
yours too, except its last 256 words, which hold the kernel.  That leaves
1792 words for code, data and stack together.  The applications of the
kit use fixed blocks inside this space for their control words; your own
program may use all of it, because loading it replaces the application.

Code or data?
Code that runs from on-chip RAM runs at full speed; so does data read from
on-chip RAM.  When both do not fit, keep the inner loops and the data they
touch on chip and put the rest outside.  An instruction with two memory
operands, such as a parallel pair, runs in one cycle only when the
processor can fetch both at once: the data sheet says how many accesses
each RAM block allows in a cycle.  Putting the two operands in different
blocks never hurts.

A simple layout
  0x809800  code of the inner loops and interrupt routines
  ...       coefficients and tables that the loops read
  0x809C00  buffers, ready words and blocks shared with the host
  ...       stack, growing upward
  0x809F00  kernel: keep out

Use the assembler's sections (.text, .data and sections of your own) and
let the list file's summary tell you where each ends.  A section that runs
into the kernel's area is the most common fatal error of a new program;
check the summary after every change that adds code or data.

Circular and bit-reversed buffers
Circular addressing needs a buffer that starts at an address whose low bits
are zero, up to the next power of two above the buffer length (BK holds
the length).  A transform's bit-reversed addressing likewise wants its
buffer aligned.  Place such buffers first in a block, so that the
alignment wastes no space, and give them their own section.

Tables in external memory
Large tables (a sine table for a long transform, a window function) can
stay in external memory when they are read once per frame.  Copy the part
you need into on-chip RAM before the inner loop, with a repeated
parallel load and store: it costs one cycle a word plus the wait states.

The stack
The stack needs one word per nested call and per saved register in an
interrupt routine.  Leave a margin: a stack that grows into a buffer fails
in strange ways long after the cause.  Fill the stack area with a known
pattern from the debugger (MM addr,n,value), run the program and look how
much of the pattern is gone.

6. WRITING FAST CODE
--------------------
A DSP is fast when its inner loops use one instruction per cycle, with
both operands and the result in places the processor reaches at once.
These rules give most of that speed.

Single-cycle rules
 - Operands in registers or in on-chip RAM; results into registers.
 - Use the parallel instructions: a multiply and an add, or a load and a
   store, in one word.  The assembler takes the pair on one line with
   "||" between the halves.
 - Use the three-operand instructions instead of a move and an operation.
 - Use the address registers with post-increment (*AR0++) instead of
   separate additions.

Loops
RPTS repeats one instruction and RPTB a block, without any branch cost
after the set-up.  A decrement-and-branch (DBcond) costs more per turn; a
delayed one (DBcondD) hides the cost if you can fill its three slots with
useful instructions.  For a tight loop of a few instructions, RPTB is
almost always the best choice.

Delayed branches
A normal branch costs several cycles, because the instructions already
fetched are thrown away.  A delayed branch executes the three instructions
that follow it and costs nothing more.  Move work from before the branch
into the three slots after it.

Floats or integers
Float multiplies and adds take one cycle like integer ones, so there is no
speed reason to use fixed point inside the DSP.  Floats save the scaling
work that fixed-point code needs and avoid overflow.  Convert at the edges:
once after reading a sample, once before writing one.

Memory wait states
External memory costs wait states on every access, set by the bus-control
word.  Fewer wait states are faster, but the memory on your board must be
fast enough: check its access time against the processor's clock and the
bus timing in the data sheets before you lower the wait states.  The kit
sets the bus control word when it boots a program (the switches WS= and
PBUSCON= choose the value); a program may change it itself.

Measuring
Every run and step leaves the number of cycles it took in the last word of
the context block, which the CPU window shows.  Step over a subroutine
call with F10 and read the count: that is the cost of the call.  Compare
versions of a loop this way before you guess.  Volume 2 has a chapter on
benchmarking.

The order of the work
Write the program plainly first, and make it right.  Then find the loop
that takes the time, and make only that one fast.  A transform, a filter
or a correlation spends almost all its time in one or two loops of a few
instructions each.

7. ADD-ON DAUGHTER CARDS
------------------------
The board is small on purpose: the processor, its on-chip RAM, the analog
interface, the LED and the printer-port connector.  Everything else goes
onto daughter cards that you build for your own project: memory, more
converters, digital I/O, a display, a motor driver.

This kit ships no daughter card and no circuit for one, so this chapter
gives the points that every card must respect.  Take the pin-out of the
expansion connector, its supply pins and their current limits from the
schematic of your own board, and check each signal against the data
sheet of the processor before you connect anything.

What a card can use
 - The external bus: address lines, data lines, the strobe and the
   read/write lines of the processor.  Memory and memory-mapped I/O go
   here (see the chapters on decoded addresses, external RAM and I/O).
 - The serial port of the processor, for converters and other serial
   parts (see the analog circuits chapter).
 - The interrupt inputs, for a card that must be served at once.
 - The timer pins, for pulses and counts (the LED uses both timers on the
   board; a card that needs them takes them over from the LED).

Rules for a card
 1. Power: find out what current the board's supply can give beyond the
    board itself.  A card with motors, relays or a display with a
    backlight needs its own supply; join only the grounds.
 2. Loads: every line of the processor drives a limited number of inputs.
    A card with many chips on the bus needs buffers; count the loads
    against the processor's data sheet.
 3. Bus timing: a slow part on the bus needs wait states.  The wait states
    apply to the whole strobe's range, so a slow card slows the fast
    memory on the same strobe too.  Decode slow parts into a range of
    their own when the board allows it.
 4. Levels: check that the card's parts work at the board's logic level.
    Do not feed a higher voltage into a processor pin.
 5. Keep the analog parts away from the bus lines, and give them their own
    ground return to the board's analog ground.
 6. Reset: a card with its own processor or state must come up quietly
    while the board is held in reset.  The printer port holds the board in
    reset during every boot.

The host-port block
Addresses from 0xF00000 to 0xFFFFFF belong to the host port on this board.
A card must not answer there, and the kernel refuses host reads and
writes in this range.  Choose other addresses for your card.

Testing a card
Start with the card unplugged and the kernel running.  Plug it in with the
power off, switch on, and check that the debugger still talks to the
board (a redraw is enough).  Then read the card's addresses in the memory
window: a card that answers no read shows the bus's idle pattern, a card
that answers shows its data.  Write a word with MM and read it back before
you write a program for the card.

8. DECODED ADDRESS SIGNALS
--------------------------
The processor's external bus carries addresses and data for every part on
it.  A part must answer only to its own addresses, so the address lines
(with the bus strobes) are decoded into a select signal for each part.

How much to decode
Full decoding compares every address line and gives each part exactly its
range.  Partial decoding compares only a few upper lines: the part then
answers at its range and at copies of it (mirrors) elsewhere.  Mirrors are
harmless as long as your programs never use those addresses for anything
else.  For a first card, decode just enough lines to keep the parts apart
and note the mirrors in a comment of your program.

What the debugger knows
The debugger's memory map marks these ranges:
  0x000000-0x000FFF  boot area
  0x001000-0x7FFFFF  external memory
  0x800000-0x807FFF  reserved
  0x808000-0x80806F  peripheral registers, only the real ones valid
  0x808070-0x8097FF  reserved
  0x809800-0x809FFF  on-chip RAM (the kernel at its end)
  0x80A000 upward     external memory
  0xF00000-0xFFFFFF  the host-port block
It refuses breakpoints and writes in the reserved ranges and shows them as
invalid in the disassembly.  The map does not know your card: a read of an
address where no part answers returns whatever the bus floats to.

Strobes and wait states
The bus-control word sets how many wait states the external bus inserts.
The K51 board has one such word (p_buscon, at 0x808064); the K52 board has
a second one at 0x808068 for a second strobe.  The wait-state field (bits
5 to 7 on the K51) counts 0 to 7 states.  The loaders write the bus
control word at every boot (switches WS=, PBUSCON=, STRB0=, STRB1= and
IOSTRB=), so a program booted by the kit finds the value you chose.  A
part that needs more time than seven wait states give needs a ready
signal of its own: check whether your board brings the processor's ready
input out.

Simple decoders
A single decoder chip with three address lines in and eight selects out
divides a range into eight equal parts, which is plenty for a card with a
few chips.  Gate it with the processor's strobe so that it selects only
during a bus cycle.  Keep the decoder's delay in mind: it eats into the
access time of the part it selects.

Checking a decoder
Write a small loop that reads one address of the part for ever, run it,
and look at the select line with an oscilloscope: you should see a pulse
for every read and nothing else.  Then move the address by one range and
check that the pulse moves to the next select.

9. EXTERNAL BOOT EPROMS
-----------------------
After a reset the processor can load a program by itself, from the
printer port (the host's boot) or from a memory on its external bus.  A
board that boots from a memory runs its program without a PC: a
finished instrument, a demonstration or a data logger.

The boot stream
Whatever the source, the processor's boot loader reads the same stream of
words:
 1. the bus width,
 2. the bus-control value for the external bus (two more values on the
    K52: its I/O strobe and second strobe),
 3. a dummy block of one word at the entry address, which also gives the
    program's start,
 4. one block per section of the program: its length, its load address and
    its words,
 5. a closing 0.
The kit writes this stream as a HEX image: a text file whose first line
reads FILE2HEX (FILE2HEX_K52 for the K52 board) and whose every other line
holds one word in hexadecimal with a short comment.  KAV5D writes images
with FILE2HEX and MEM2HEX, KAV5LOAD with its FILE2HEX word.  The same
words go straight over the link when a program is boot-loaded, so an image
that boots from the port boots from a memory too.

Byte-wide memories
The board's boot memory is byte-wide: its data lines are connected to the
processor's data bits 0 to 7 only, and it occupies one byte at each word
address.  Each 32-bit word of the stream therefore takes four consecutive
word addresses, least significant byte first.  The boot loader collects
the bytes into words again.  The EEPROM loader utility (next chapter)
writes images in exactly this way.

What to check on your board
 - Where the boot memory is decoded and at which address the processor
   looks for it after a reset: take it from the board's schematic and the
   processor's data sheet.  The kit's tools let you choose the address.
 - How the processor is told to boot from memory rather than from the
   host port (a jumper or a pin level on many boards).
 - The access time of the memory against the wait states of the boot
   stream's bus-control word (the kit writes 7 wait states by default,
   the slowest setting, which suits most memories).

Trying the image first
Before you program a memory, check the image on the board itself:
KAV5LOAD prog boot boot-loads the list file over the port, through the
very stream that the image holds.  When the program starts and runs that
way, the image is right; what remains to check is the memory, its
decoding and the boot-source selection.  A HEX image can also be loaded
into the board from the debugger (LOAD prog.HEX), block by block through
the kernel, to look at what each section put where.

Boot memories and the kernel
A program booted from a memory runs without the kernel: there is no
debugger connection until a host boots the kernel again (any program of
the kit does so with the switch R).  To debug such a program, load its
list file from the debugger instead and run it there; burn it only when
it works.

10. THE EEPROM LOADER UTILITY
-----------------------------
EEBURN copies a HEX boot image into a byte-wide EEPROM on the board's
external bus, so that the board can later boot from it.  It works through
the kernel alone: it loads no program of its own, it only writes and reads
memory words.

How it writes
The EEPROM holds one byte per word address (its data on bits 0-7).  Every
32-bit word of the image is written as four bytes at four consecutive word
addresses, least significant byte first.  After each byte EEBURN waits a
short delay (3 ms at start, 0 to 10 ms) and reads the byte back until the
EEPROM has finished its internal write cycle and the byte reads correctly.
The whole image is written, boot header included.  EEBURN accepts only
images for the K51 board (first line FILE2HEX).

Using it
 1. Make the image: FILE2HEX prog in KAV5D, or KAV5LOAD prog FILE2HEX.
 2. Start EEBURN.  It shows the file name, the EEPROM address, the delay
    and a window of 32 words of target memory, in which each group of four
    byte-wide words is shown packed back into the word it carries.
 3. A sets the address where the EEPROM lies on your board (the window
    moves there too), F the name of the image.
 4. P programs the EEPROM from the image.  A byte that does not verify
    stops the programming there, with a message.
 5. Read the window: after programming it shows the image's words.
Keypad + and - change the write delay by 1 ms, Up and Down move the
window by one line, PgUp and PgDn by 32 words, and Q ends EEBURN.

Addresses
The EEPROM address starts at 0x809800, the start of on-chip RAM, each time
the link starts.  That is safe for a first try (you write into RAM and see
the result in the window) but it is not where your EEPROM lies: set the
address your board decodes for it.  Addresses in the host-port block
(0xF00000-0xFFFFFF) are refused.

Write delay
The time an EEPROM needs for a write cycle is in its data sheet.  The
default delay and the read-back cover the common parts; a slow or an old
part may need the delay raised.  A byte that never reads back correctly
points to a write-protected part, a wrong address or a decoding fault.

Image size
Four addresses per word make a program's image four times its word count
in bytes.  Check that the image fits your EEPROM before you start.

11. EXTERNAL RAM
----------------
When a program or its data outgrow the 1792 free words on chip, external
RAM on the processor's bus takes the rest.  The processor addresses 32-bit
words; external RAM is usually built from several narrower chips side by
side, each holding a slice of the word.

Choosing parts
 - Width: four byte-wide chips, or two 16-bit chips, make a 32-bit word.
   A memory narrower than 32 bits can hold only data that fits its width;
   the processor cannot pack words into it by itself.
 - Speed: the access time must fit the bus cycle with the wait states you
   plan.  Work it out from the processor's clock, the bus timing in its
   data sheet and the delay of your decoder.  When in doubt start with 7
   wait states (the kit's default) and lower them step by step while a
   memory test passes.
 - Range: the debugger's map treats 0x001000-0x7FFFFF and 0x80A000 upward
   as external memory.  Decode your RAM there; keep clear of the boot area
   at the bottom if your board boots from a memory there.

Testing it
With the kernel running and the RAM in place:
 1. MM 0x80A000,16,0x12345678 fills 16 words; MEM 0x80A000 shows them.
 2. Fill with 0xFFFFFFFF and with 0 to find data lines stuck at one level.
 3. Write a different value at each power-of-two address (0x80A000 +1, +2,
    +4, +8 ...) and read all of them back: an address line that is stuck
    or shorted shows as one value appearing at two addresses.
 4. Then run a test program on the board that writes and checks the whole
    RAM at full speed; the debugger's transfers are too slow to find a
    timing fault.

Programs in external RAM
The assembler places each section where you say; the loaders write it
there through the kernel, and the HEX image carries it as one block.  A
program that runs from external RAM is slower by its wait states on every
fetch.  Keep the inner loops on chip and the rest outside (see the
chapter on the internal RAM).

Saving external memory
SAVE dumps a range of words into a file in one of several forms (text,
float, hex, binary, disassembly), at most 4096 words at a time; MEM2HEX
and MEM2COFF save a block as an image that the debugger can load again.
MAXFLEN raises the limit of the last two when you need more than 2048
words.

12. EXTERNAL I/O DEVICES
------------------------
Input and output parts that sit on the bus (latches, buffers, converters
with a parallel interface, display controllers) look to the processor like
memory words: a write sets the outputs, a read returns the inputs.

Outputs
A latch that takes its data from the bus on the write strobe holds the
value until the next write.  Remember that a latch cannot be read back
unless you build a buffer for it: keep a copy of the last written value in
RAM when you need to change single bits.

Inputs
A buffer drives the bus only while it is selected for a read.  Inputs that
change at any time (switches, sensors) may be read in the middle of a
change; read them twice and compare, or latch them first.

Converters on the bus
A parallel converter needs a start signal, a wait and a read.  Use one of
the processor's timers to start conversions at a steady rate and an
interrupt input to learn that a result is ready.  Check the converter's
data sheet for its conversion time and for the bus timing of its read
cycle, and give its range wait states of its own if it is slow.

Flags and volatile words
The processor does not know that an I/O word can change by itself.  In
assembler this is no issue, but code that the C compiler generates may keep
a value in a register instead of reading the word again: declare such
words volatile in C.

Testing from the debugger
The memory window is a quick I/O panel: MEM addr shows the inputs, and
typing over a cell writes an output.  The window reads its words every
time it is redrawn, so a changing input shows after each command or each
step.  Do not leave the memory window on a range of I/O words whose reads
have side effects (a FIFO, a status register that clears on read) while you
step: every redraw reads them.

Peripheral registers
The processor's own timers, serial port and bus control live at 0x808000
to 0x808068.  The debugger lets you read and write only the registers that
exist; the gaps between them are refused as reserved.

13. A SERIAL TO PARALLEL CIRCUIT
--------------------------------
The processor's serial port shifts words out and in one bit at a time.  A
shift register on a daughter card turns it into parallel outputs (or
parallel inputs into a serial stream) without using the bus at all: a
cheap way to drive LEDs, relays or a display, or to read switches.

The idea
 - Serial to parallel: the port's data output feeds the shift register's
   data input, the port's clock its clock.  After the last bit a latch
   pulse (from the port's frame signal, or from a spare output) copies the
   shifted bits to the outputs at once, so that they never show the bits
   while they move.
 - Parallel to serial: a load pulse copies the inputs into the register,
   and the port's clock shifts them into the port's data input.
 - Chains: registers connected one after another make wider ports; the
   port's word length sets how many bits one transfer moves.

What to check
 - The port's clock polarity and the edge on which the register takes its
   data.  The processor's data sheet and the register's data sheet each
   show the edge; they must agree, or the bits shift by one.
 - The frame signal's timing relative to the first and the last bit.
 - The word length and the bit order (most or least significant first) that
   the port sends.
 - Whether the analog interface already uses the serial port on your
   board: the MEK is connected to a serial port of the processor, and a
   second device on the same lines needs its own frame or a free port.
   See the board's schematic.

Programming it
Set up the port's control registers for the clock, frame and word length
(their layout is in the processor's data sheet), then write a word into
the transmit register each time the outputs should change.  The transmit
interrupt tells you when the next word may go.  Keep a copy of the
outputs in RAM and change single bits in the copy, then send the whole
word again.

A test without hardware
Connect nothing, set up the port and send a known pattern in a loop: an
oscilloscope on the clock and data pins shows whether the clock, the
frame and the bit order are what you expect before any part is soldered.

14. ANALOG CIRCUITS
-------------------
This chapter collects the analog points that matter on and around the
board: the serial port that carries the samples, the analog interface
itself, and the noise that digital circuits put into analog ones.

The serial port
The MEK exchanges its samples with the processor over a serial port: one
word in and one word out per sample period.  Which port and which pins it
uses, and how its settings reach it, is shown on the schematic of your
board and in the interface circuit's data sheet.  The kit's target
programs set up the port and the MEK for you; when you write your own,
start from a working target program of the kit and change one thing at a
time.  A port that is set up for the wrong clock
edge or word length does not fail loudly: the samples arrive shifted or
scaled.  Check with a known signal (a sine from KAV_SG in loopback) after
every change.

The analog interface
Settings your program controls through the MEK's control word:
 - gain of the input, to fit a weak or strong source to the converter,
 - the band-pass filter in the signal path,
 - the loopback from the output to the input, for tests,
 - the auxiliary input in place of the main one,
 - synchronous or separate timing of the input and the output.
Settings through the divider words: the sampling rates of both sections.
The exact values of the gain steps, the filter edges and the input range
depend on the interface circuit fitted to your board and on its supply:
take them from its data sheet and check them with a known signal before
you rely on them.

Measuring your board
 1. Loop the output back (the loopback bit) and send a sine from KAV_SG;
    SPEC_512 shows the sine and everything the path adds.
 2. Without loopback and with the input shorted, SIGNAL or SPEC_512 shows
    the board's own noise floor.
 3. Change the gain and watch the floor and the sine move: the step sizes
    of your interface show directly.

Switching noise
Every edge on the bus, the clock and the printer-port lines puts current
spikes into the ground and the supply.  The converters see them as noise.
 - Give the analog part of a card its own ground return to the point
   where the board's analog ground is joined to the digital ground; check
   on the schematic where that point is on your board.
 - Decouple each chip's supply with a capacitor close to its pins.
 - Keep analog lines short and away from clock and bus lines; cross them
   at right angles where they must cross.
 - Noise at a fixed frequency often comes from the processor's clock or a
   timer: the spectrum analyzer finds it, and moving a timer's frequency
   moves its line.
 - The link itself is a source: the programs read the board while you
   watch.  Compare a spectrum taken with the instrument running against one
   taken while the host stays quiet (a long frame time) to see it.
 - A cable to a PC far away can bring the PC's ground noise along; keep
   the cable short and use the PC and the signal source on the same mains
   circuit.

15. MULTITASKING APPLICATIONS
-----------------------------
Two kinds of multitasking meet in the kit: on the PC, several programs of
the kit may share one board; on the board, one program may do several
jobs at once.

Several programs, one board
The kernel stays resident on the board.  Any program of the kit that
starts finds it answering and uses it, without a new boot.  You can keep
the debugger open in one window and start an instrument in another: each
link transaction (one memory read, one run, one step) is guarded, so two
programs never mix their words on the wire.  The guard is on by default
on a multitasking host; MTASK=0 or NOMTASK switches it off, WIN=0 forbids
it altogether.

What sharing cannot do
 - Two programs cannot each run their own target program at once: the
   board has one processor.  An instrument loads its program over yours.
 - The debugger's windows show what was on the board when they were last
   drawn.  After another program used the board, REDRAW, or better RESET
   when that program booted a new kernel.  The debugger notices a kernel
   that was booted again elsewhere (its context block moved) and reports a
   communication error instead of showing stale registers.
 - A program that runs freely on the board while another host program
   reads memory is slowed by each read.

Several jobs on the board
The usual pattern is a main loop and interrupt routines:
 - Interrupt routines do the work that must happen at a fixed time: take a
   sample, write a sample, count a timer tick.  Keep them short, save
   every register they use, and end them with RETI.
 - The main loop does the rest: filters over blocks of samples, the
   exchange with the host, the display.
 - The two meet in buffers.  A ring buffer with a write index owned by the
   interrupt routine and a read index owned by the main loop needs no lock
   as long as each index is written by one side only.

Priorities
Interrupts are taken in a fixed order when several are pending.  A long
interrupt routine delays all others; when one job must never wait, make
the others short or let them re-enable interrupts early (set GIE again
inside the routine, after saving the registers).

The kernel as a task
While your program runs, the kernel waits to be woken by the host's strobe.
Each host command interrupts your program for its duration.  A program
whose timing matters should run its timed work in interrupt routines
that the host's commands cannot delay for long, or the instrument on the
PC should read less often.

16. THE BLINKING LED (PWM DRIVER)
---------------------------------
The board's two-colour LED is driven by the processor's two timers: timer
0 drives one colour, timer 1 the other.  KAV_PWM shows what the timers can
do with it, and its target program KAVPWM.KAV is a small pattern for
timer code of your own.

The parameter block
KAV_PWM writes five words into on-chip RAM at 0x809C00:
  +0  timer 0 period (written last, as the signal to take the new values)
  +1  timer 0 period
  +2  timer 0 compare count
  +3  timer 1 period
  +4  timer 1 compare count
The target program reads them and sets the timers from them.  Each timer
repeats its period, and its compare count decides how much of each period
its colour is lit: the ratio of count to period is the duty cycle, and
with it the brightness of that colour.

Colours that beat
With both periods alike and the counts apart, the LED shows a steady mix;
the R/G setting of the program moves the mix between red and green.  With
two slightly different periods the two outputs drift against each other,
and the LED cycles slowly through its colours.  The program starts that
way: periods 8192 and 8200.

Frequencies
The program shows each timer's frequency as 6250000 / period Hz (a period
of 0 shows 6250000) and the difference of the two, the frequency at which
the colours beat.  With 8192 and 8200 that is about 763.0 and 762.2 Hz,
and the colours cycle less than once a second.  The figures are worked
out from the period, not measured: a board whose processor runs from
another clock has other frequencies, so measure a timer pin to know.

Keys
  F1/F2      timer 0 period + 1 / - 1
  F3/F4      timer 0 count + 1 / - 1
  F5/F6      timer 1 period + 1 / - 1
  F7/F8      timer 1 count + 1 / - 1
  Shift+F1 to Shift+F8   the same values in steps of about 10 percent
  F9/F10     R/G ratio + 10 / - 10
  Shift+F9/Shift+F10     R/G ratio + 1 / - 1
  R          start the link again
  Q          leave, with the LED still running
The block is written after every key.

Using the timers yourself
 - The timers' registers lie at 0x808020 (timer 0) and 0x808030 (timer
   1): control, counter and period.  Their bits are in the processor's
   data sheet.
 - A timer can also raise an interrupt at the end of each period: a steady
   tick for sampling, a clock or a scheduler (see multitasking).
 - A program that uses the timers for its own purposes takes the LED with
   them; the LED then shows the timers' outputs, which is a handy check
   that they run.

17. MORE IN VOLUME 2
--------------------
Volume 2 goes on where this one stops: the strobe input and its
hysteresis, the extended opcodes of the PG6 silicon and how to tell the
silicon versions apart, code from earlier floating-point tools, the
choices behind the board (the K51, the parallel interface), project
ideas and tricks with the kit, a fast transform, benchmarking, fast square
roots, porting to the K52 board and the SVGA graphics of the fractal
program.  Press Q or Esc and then 2 in the menu to read it.


   The KAV5 project, for the users of the KAV5 kit
)VOL";

// The pieces are joined in this order with nothing added between them. Any line break between two
// pieces must therefore come from the pieces themselves. The two headings written here carry their
// own line feeds: the first ends with one after each of its three lines, and the second begins
// with one, so it starts on a fresh line after the volume 1 list. The array size 6 must match the
// number of pieces listed, or the initialiser does not compile.
constexpr std::array<std::string_view, 6> PARTS = {TITLE, "CONTENTS\n--------\nVOLUME 1 (THIS)\n", VOLUME1_CONTENTS, "\nVOLUME 2\n", VOLUME2_CONTENTS, BODY};
// crlf_size counts one cell per character, one more per line feed for its CR, and one for the
// closing NUL. For example, the pieces "ab\n" and "c" give 3 + 1 + 1 + 1 = 6 cells: a, b, CR, LF,
// c, NUL. That count becomes the array size N, so to_crlf fills every cell but the last. The last
// cell keeps the zero left by the value-initialised text{}, which terminates the string. A CR
// already present in a piece is copied as is and gets a second CR before its LF. Everything here
// is evaluated at compile time.
constexpr auto TEXT = to_crlf<crlf_size(PARTS)>(PARTS);

} // namespace

// TEXT has static storage, so the pointer stays valid for the whole run. The string ends at the
// zero cell that to_crlf never writes. Help_Vol1 hands this text to show_volume, which shows it
// full width in the paged viewer under the banner "ADD_ONS".
const char* Help_Vol1_Text() { return TEXT.data(); }

} // namespace kav5help
