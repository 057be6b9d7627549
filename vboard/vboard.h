// The virtual board: a K51 or K52 board at the level of its printer-port
// registers, with its memory, its resident kernel and faults on demand.
// All of a board's state lives in one plain record, so that it can later be
// kept in a memory-mapped file and shared by several programs.
#pragma once

#include "vboard/cpu.h"
#include "vboard/flag.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vboard {

enum class BoardKind : uint8_t { K51, K52 };

// ---- Fixed locations of the resident kernel --------------------------------

constexpr uint32_t kOnChipBase = 0x809800;     // two blocks of 1024 words
constexpr uint32_t kOnChipWords = 2048;
constexpr uint32_t kKernelArea = 0x809F00;     // the last 256 words of on-chip RAM
constexpr uint32_t kKernelAreaWords = 256;
constexpr uint32_t kPeripheralBase = 0x808000; // timers, serial port, bus control
constexpr uint32_t kPeripheralWords = 0x70;    // 0x808000-0x80806F
constexpr uint32_t kIoStrbControl = 0x808060;  // IOSTRB bus control
constexpr uint32_t kStrb0Control = 0x808064;   // STRB0 (the K51's only) bus control
constexpr uint32_t kBusControlK52 = 0x808068;  // second bus-control word, K52 only

constexpr uint32_t kSizeLoc = 0x809FFE;   // the kernel's mode pair: count, shift
constexpr uint32_t kVectLoc = 0x809FC1;   // seven interrupt-vector words; +7 is the probe word
constexpr uint32_t kStepLoc = 0x809FC3;   // the test instruction of the step measurement
constexpr uint32_t kSpDefault = 0x809EFF; // stack pointer of a freshly started kernel

// The kernel's saved-context block: 39 words, placed between the vector words
// (ending at kVectLoc + 7) and the mode pair at kSizeLoc.
constexpr uint32_t kContextAddress = 0x809FD0;
constexpr uint32_t kContextWords = 39;
constexpr uint32_t kCtxIE = 30;
constexpr uint32_t kCtxSP = 28;
constexpr uint32_t kCtxPC = 36;
constexpr uint32_t kCtxFreeRun = 37;
constexpr uint32_t kCtxDT = 38;

// What a step of a one-cycle instruction (the NOP at kStepLoc) reports in
// `_dT`: the kernel's step overhead and the instruction's cycle.
constexpr uint32_t kStepCycles = kStepOverhead + 1;

// The most instructions a running program advances at one status read,
// whatever budget the record holds (a shared record may change under the
// program): no status read runs for long.
constexpr uint32_t kMaxBudget = 100 * kDefaultBudget;

// The C3x NOP, the test instruction the kernel keeps at kStepLoc.
constexpr uint32_t kNopWord = 0x0C800000;

// ---- External memory -------------------------------------------------------
// External memory (every address below 0x1000000 that is neither on-chip RAM
// nor a peripheral register nor the reserved space around them) is kept in
// pages of 4096 words, each added to the board's pool the first time a word
// of it is written; reads of a page never written give 0. Written pages stay
// through resets and boots, as memory keeps its contents. The pool lies
// right behind the record (kPoolOffset), in the record's own allocation
// (make_board) or in its state file, which grows a page at a time, and has
// room for every page of the space. A write that cannot be kept (a record
// with no pool behind it, a state file that cannot grow) is refused, never
// dropped: the board answers nothing more until it is reset, so that the
// host's transfer fails. Addresses from 0x1000000 up have no memory behind
// them (reads 0, writes ignored).
constexpr uint32_t kPageWords = 4096;
constexpr uint32_t kPageCount = 0x1000000 / kPageWords; // 4096 pages of 24-bit space
constexpr uint32_t kPoolPages = kPageCount;               // room for every page
constexpr std::size_t kPageBytes = std::size_t{kPageWords} * sizeof(uint32_t);

// ---- Faults on demand ------------------------------------------------------

struct Faults {
    // Step and halt commands are never acknowledged: the user program runs
    // away. An asserted HPSTB is still answered and later commands work.
    Flag no_ack;
    // Only single steps go unacknowledged; halts are answered, so the host's
    // resynchronisation after a lost step halts the program cleanly.
    Flag no_ack_step;
    // Only halts go unacknowledged (the program keeps running); steps are
    // answered.
    Flag no_ack_halt;
    // A step or halt command loses the kernel: from then on nothing is
    // acknowledged, not even an asserted HPSTB, until a reset or start_kernel.
    Flag no_ack_after_strobe;
    // Every reply word is sent with its bits inverted in the pattern 0xA5A5A5A5.
    Flag garbled_reply;
    // Every reply lacks its last word (a one-word reply, step and halt
    // acknowledges included, is not sent at all).
    Flag short_reply;
    // The single step replies 1 instead of 0.
    Flag step_reply_nonzero;
    // HPACK reads low while the board is held in reset.
    Flag hpack_low_in_reset;
    // HPACK never goes low.
    Flag hpack_stuck_high;
    // After this many words have crossed the link (either direction) the board
    // answers nothing more: -1 never.
    int64_t dead_after_words = -1;
    // The context-address command answers this address instead of the
    // kernel's own, as a kernel re-booted elsewhere would: 0 never.
    uint32_t moved_context = 0;
    // The attached target-program model stops working: a frame or band it
    // was asked for never comes, and an attention it holds stays held.
    Flag model_frozen;
    // For a test that acts while a program is inside an exchange: the next
    // halt of a running program keeps the host that sent it inside that
    // port access, with `holding` set, until the test clears `holding`, a
    // signal reaches the host, or half a minute has passed (a test that
    // died holds nobody for long). The setting is taken once.
    Flag hold_next_halt;
    Flag holding;
    // For a test whose program starts over once its link has died: the
    // host's next reset of the board brings a link that `dead_after_words`
    // killed back (the count goes back to -1).
    Flag revive_at_reset;
};

// ---- Byte-wide EEPROM on the external bus -----------------------------------
// One byte per word address, on data bits 0-7; bits 8-31 read 0. A write
// starts an internal cycle: the next `cycle_reads` reads of that word give
// the byte with bit 7 inverted (data polling), and writes during the cycle
// are ignored. The device sits at kEepromBase until a test moves it.

constexpr uint32_t kEepromBase = 0x400000;
constexpr uint32_t kEepromWords = 0x8000; // a 32 KB device

struct Eeprom {
    uint32_t base = kEepromBase;
    uint32_t words = kEepromWords;   // 0: no device
    uint32_t cycle_reads = 3;        // reads that a write cycle lasts
    uint8_t stuck_high = 0;          // fault: bits that read 1 whatever was written
    Flag busy;
    uint32_t busy_address = 0;
    uint32_t busy_left = 0;          // reads of busy_address until the cycle ends
    uint64_t writes_taken = 0;       // bytes written into the array, for tests
    uint64_t writes_ignored = 0;     // writes that came during a cycle
};

// ---- Port log --------------------------------------------------------------

struct PortLogEntry {
    uint8_t reg;   // 0 data, 1 status, 2 control
    uint8_t value; // written, or read
    Flag read;     // false for a write
    bool operator==(const PortLogEntry&) const = default;
};

constexpr uint32_t kLogCapacity = 65536;

// ---- Byte log ----------------------------------------------------------------
// Every byte the board took from the host (boot loader, kernel or a running
// program), in order, for tests.

constexpr uint32_t kByteLogCapacity = 1u << 18;

struct ByteLog {
    Flag overflowed;
    uint32_t count = 0;
    std::array<uint8_t, kByteLogCapacity> bytes{};
};

// ---- Boot loader -------------------------------------------------------------
// After a reset the board takes the boot stream: the bus width (K51: two
// single bytes; K52: one word), the bus-control words (K51: STRB0; K52:
// IOSTRB, STRB0, STRB1), then blocks of size, start address, on the K52 a
// strobe word, and the data. The first block's start is the entry point; a
// size of 0 ends the stream.

enum class BootPhase : uint8_t {
    Width,   // the bus-width unit
    Control, // the bus-control words
    Size,    // a block's size; 0 ends the stream
    Start,   // a block's first address
    Strobe,  // a block's strobe word (K52 only)
    Data,    // a block's words
    Done,    // the stream has ended: the kernel or the booted program runs
};

struct BootLoader {
    BootPhase phase = BootPhase::Width;
    uint32_t word = 0;    // bytes of the unit being collected
    uint8_t bytes = 0;
    uint8_t control_words = 0;     // bus-control words taken
    uint32_t address = 0;          // where the next data word goes
    uint32_t left = 0;             // data words still to come in this block
    uint32_t blocks = 0;           // blocks started
    uint32_t entry = 0;            // start of the first block
    uint32_t strobe = 0;           // strobe word of the current block (K52)
    std::array<uint64_t, 4> kernel_written{}; // one bit per word of the kernel's area
};

struct PortLog {
    Flag writes; // log writes
    Flag reads;  // log reads as well
    Flag overflowed;
    uint32_t count = 0;
    std::array<PortLogEntry, kLogCapacity> entries{};
};

// ---- Target-program model ---------------------------------------------------
// The model of the target program the board runs (vboard/models.h): its id
// and its state as plain data, so that every process mapping the board's
// state file finds it; each process holds the same table of model functions,
// indexed by the id.

constexpr uint32_t kModelStateBytes = 16384;

struct ModelSlot {
    uint32_t id = 0;           // 0: no model attached
    uint32_t entry = 0;        // the stand-in's entry point
    uint32_t length = 0;       // words of the program from its entry
    uint32_t work = 0;         // port accesses a frame or band takes; 0: the default
    // Pacing (a board setting, on unless a test or benchmark turns it off):
    // a frame is ready no sooner than the converter would have taken its
    // samples, in host time, rather than after `work` accesses.
    Flag pacing = true;
    uint64_t due_ns = 0;       // steady-clock time the paced job under way ends at; 0: unpaced job
    uint32_t countdown = 0;    // accesses left of the job under way; 0: none
    Flag busy;                 // the job under way holds the host's attention
    int32_t busy_for = 0;      // the process whose attention it holds; 0: any program's
    uint32_t reply_left = 0;   // reply words the model still feeds
    uint64_t accesses = 0;     // the model's clock: port accesses while it ran
    uint64_t jobs = 0;         // frames or bands finished since it was attached
    alignas(8) std::array<uint8_t, kModelStateBytes> state{};
};

// ---- The board record ------------------------------------------------------

enum class KernelPhase : uint8_t {
    Command,  // waiting for a command word
    Header,   // collecting count, address and the constant 1 of a memory command
    PutData,  // taking the data words of a memory write
    App,      // words of a word-9 request go to the target-program model
};

enum class RunState : uint8_t { Halted, Running };

constexpr uint32_t kReplyQueue = 16;

struct Board {
    BoardKind kind = BoardKind::K51;

    // Memory.
    std::array<uint32_t, kOnChipWords> onchip{};
    std::array<uint32_t, kPeripheralWords> peripheral{};
    std::array<uint16_t, kPageCount> page_index{}; // 0 none, else pool page + 1
    uint32_t pool_used = 0; // pages of the pool in use
    uint32_t pool_room = 0; // pages the pool behind the record holds: 0, none
    Flag memory_refused;    // a write was refused: silent until a reset

    // Port lines as the host drives them.
    uint8_t data_latch = 0xFF; // last value written to the data register
    uint8_t control = 0x04;    // last value written to the control register
    Flag strobe;               // HPSTB asserted (and the board out of reset)

    // Bytes from the host.
    uint32_t rx_word = 0;
    uint8_t rx_bytes = 0;

    // Reply being presented to the host: the current word, unit by unit.
    uint32_t tx_word = 0;
    uint8_t tx_unit = 0;  // unit now on the lines
    uint8_t tx_units = 0; // 0 when nothing is presented, else 8 or 4
    Flag tx_byte_mode;
    // Words waiting behind it: a short queue, then a stream from memory.
    std::array<uint32_t, kReplyQueue> queue{};
    uint32_t queue_head = 0;
    uint32_t queue_count = 0;
    uint32_t stream_address = 0;
    uint32_t stream_left = 0;
    Flag drop_last_word; // short-reply fault applied to this reply

    // Kernel.
    Flag kernel_running;
    Flag kernel_lost; // the no_ack_after_strobe fault struck
    KernelPhase phase = KernelPhase::Command;
    uint32_t command = 0;
    std::array<uint32_t, 3> header{};
    uint8_t header_count = 0;
    uint32_t put_address = 0;
    uint32_t put_left = 0;
    RunState run = RunState::Halted;
    uint64_t run_ticks = 0; // port accesses while the user program runs
    // The wall clock's moment (nanoseconds since the epoch) up to which the
    // board's time is accounted for: set when a program lets the board go,
    // and when the next one has run it on over the time between them
    // (vboard/board_time.h); 0 before any.
    uint64_t time_mark_ns = 0;

    // The processor that runs the user program.
    Cpu cpu;

    ModelSlot model;

    Eeprom eeprom;

    // Faults and bookkeeping.
    Faults faults;
    uint64_t words_moved = 0;
    uint64_t boot_bytes = 0; // bytes the boot loader was given
    BootLoader boot;
    ByteLog bytes_taken;
    PortLog log;

    // A record made with new (make_board) gets its pool behind it in the
    // same allocation: address space for every page, taken up only as pages
    // are written. Placement new builds a record where its pool already is
    // (a state file's mapping).
    static void* operator new(std::size_t size);
    static void operator delete(void* record, std::size_t size) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

// Where the pool begins, counted from the record's first byte.
constexpr std::size_t kPoolOffset = (sizeof(Board) + 4095) / 4096 * 4096;
constexpr std::size_t kPoolBytes = std::size_t{kPoolPages} * kPageBytes;

// A private in-memory board, powered up, no kernel running.
std::unique_ptr<Board> make_board(BoardKind kind);

// The record at `board` made a powered-up board afresh, its external memory
// forgotten; for a record that has its pool behind it (made by make_board
// or kept in a state file).
void power_up(Board& board, BoardKind kind);

// The kernel resident and answering as after a boot: nibble replies until the
// mode pair is written, the user program halted, a fresh context block.
void start_kernel(Board& board);

// The three port registers: 0 data, 1 status, 2 control.
uint8_t port_in(Board& board, uint16_t reg);
void port_out(Board& board, uint16_t reg, uint8_t value);

// Target memory, for tests and the kernel. Words with nowhere to go read 0
// and take no writes.
uint32_t peek(const Board& board, uint32_t address);
void poke(Board& board, uint32_t address, uint32_t value);

Faults& faults(Board& board);

// The EEPROM device, for tests: place it (0 words: none), set the length of
// its write cycle in reads and its stuck bits.
Eeprom& eeprom(Board& board);

// True once a boot stream has ended (a size of 0 was taken).
bool boot_done(const Board& board);

// The entry point of the last boot stream: the start of its first block.
uint32_t boot_entry(const Board& board);

// A reply word for the host, for target-program models.
void queue_reply(Board& board, uint32_t word);

// True when the kernel's mode pair asks for byte-mode replies.
bool kernel_byte_mode(const Board& board);

} // namespace vboard
