// The board's time between programs: how much of it passed, and running a
// program left running on over it. A second of board time is 25 million
// cycles, more than the simulator runs in a quarter of a second, so the
// stretches whose outcome is known without running them are passed over:
// a loop that comes back to the same state (the kernel's idle loop, a
// program's final `BR` to itself, a poll of a flag nothing sets) and IDLE
// waiting for a timer. What remains is run instruction by instruction.
#include "vboard/board_time.h"

#include "platform/script_clock.h"
#include "vboard/cpu_internal.h"

#include <algorithm>
#include <chrono>

namespace vboard {
namespace {

constexpr uint64_t kNanosPerSecond = 1'000'000'000;

// A loop is looked for over this many instructions at most: longer rounds
// are run.
constexpr uint32_t kLongestLoop = 4096;

// After a look that found no loop, the program runs this many cycles before
// the next look, twice as many after each further miss, up to the last: a
// program doing real work pays little for the looks, and one that settles
// into a loop is found soon after.
constexpr uint64_t kFirstLookGap = uint64_t{1} << 14;
constexpr uint64_t kLastLookGap = uint64_t{1} << 20;
constexpr uint64_t kAfterTimerGap = 256;

// A run of N instructions takes fewer than 64 N cycles however its words
// read memory (wait states) or interrupts come, so a run of (cycles left)
// / 64 instructions never passes the end except at its last instruction.
constexpr uint64_t kCyclesPerInstructionBound = 64;
constexpr uint64_t kLongestRun = uint64_t{1} << 20; // instructions a run takes at most

constexpr uint32_t kBothTimers = 3;
constexpr uint32_t kTimerIfShift = 8; // IF bit of timer 0; timer 1 the next
constexpr uint32_t kInterruptBits = 0x7FF;

uint64_t wall_clock_ns()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

bool mid_sequence(const Cpu& cpu) { return cpu.delay != 0 || cpu.rpts; }

// What the program's next instructions depend on besides memory.
bool same_registers(const Cpu& a, const Cpu& b)
{
    return a.pc == b.pc && a.reg == b.reg && a.exp == b.exp && a.delay == b.delay &&
           bool(a.delay_taken) == bool(b.delay_taken) && a.delay_target == b.delay_target &&
           bool(a.rpts) == bool(b.rpts) && bool(a.idle) == bool(b.idle);
}

struct Stretch {
    uint64_t cycles = 0;          // of board time it took
    CpuStop stop = CpuStop::None; // how the program stopped, if it did
    bool passed_over = false;     // a loop was found and passed over
    bool cut = false;             // the look ended at a timer's period or at IDLE, not for want of a loop
};

// Runs the program an instruction at a time until it comes back to the
// state it had at the start: same registers, same on-chip memory, nothing
// read or written outside on-chip RAM (which may hold a device or the
// timers), no timer reaching its period. Such a round repeats exactly for
// as long as the timers stay short of their periods, so as many more
// rounds as fit in the time left are passed over at once.
Stretch pass_over_loop(Board& board, uint64_t left)
{
    Cpu& cpu = board.cpu;
    Stretch s;
    const Cpu start = cpu;
    const auto onchip = board.onchip;
    const uint64_t event = cycles_to_timer_event(board, cpu, kBothTimers);
    for (uint32_t n = 0; n < kLongestLoop; ++n) {
        s.stop = cpu_run(board, 1);
        s.cycles = cpu.cycles - start.cycles;
        s.cut = s.cycles >= event || cpu.idle;
        if (s.stop != CpuStop::None || s.cycles >= left || s.cut || cpu.offchip != start.offchip)
            return s;
        if (cpu.pc != start.pc || !same_registers(cpu, start) || board.onchip != onchip)
            continue;
        const uint64_t round = s.cycles;
        uint64_t rounds = (left - round) / round;
        if (event != kNoTimerEvent)
            rounds = std::min(rounds, (event - round - 1) / round);
        cpu.cycles += rounds * round;
        cpu.executed += rounds * (cpu.executed - start.executed);
        skip_timer_cycles(board, cpu, rounds * round);
        s.cycles += rounds * round;
        s.passed_over = true;
        return s;
    }
    return s;
}

// A program waiting in IDLE: only an interrupt wakes it, and of those only
// a timer's come by themselves. The cycles until the one before the timer
// that wakes it counts its last are passed over (all that are left when
// none will); the timers that cannot wake it count on meanwhile.
uint64_t pass_over_idle(Board& board, uint64_t left)
{
    Cpu& cpu = board.cpu;
    if ((cpu.reg[kST] & kStGIE) && (cpu.reg[kIF] & cpu.reg[kIE] & kInterruptBits))
        return 0; // an interrupt is already due
    uint64_t until = left;
    if (cpu.timers_active) {
        const uint32_t waking = (cpu.reg[kST] & kStGIE) ? (cpu.reg[kIE] >> kTimerIfShift) & kBothTimers : 0;
        const uint64_t event = cycles_to_timer_event(board, cpu, waking);
        until = event == 0 ? 0 : std::min(left, event - 1);
        skip_timer_cycles(board, cpu, until);
    }
    cpu.cycles += until;
    return until;
}

// Runs the program for about `instructions`, never past the first
// instruction boundary at or after `left` cycles.
Stretch run_on(Board& board, uint64_t left, uint64_t instructions)
{
    Cpu& cpu = board.cpu;
    const uint64_t before = cpu.cycles;
    const uint64_t most = std::max<uint64_t>(1, left / kCyclesPerInstructionBound);
    Stretch s;
    s.stop = cpu_run(board, std::min({instructions, most, kLongestRun}));
    s.cycles = cpu.cycles - before;
    return s;
}

} // namespace

uint64_t board_time_since_mark(const Board& board)
{
    if (platform::scripted_run())
        return kMaxBoardTimeCycles;
    const uint64_t now = wall_clock_ns();
    if (board.time_mark_ns == 0 || now <= board.time_mark_ns)
        return 0;
    const uint64_t passed = std::min(now - board.time_mark_ns, kNanosPerSecond);
    return std::min(passed * (kBoardClockHz / 1'000'000) / 1'000, kMaxBoardTimeCycles);
}

void mark_board_time(Board& board) { board.time_mark_ns = wall_clock_ns(); }

void catch_up(Board& board)
{
    run_board_time(board, board_time_since_mark(board));
    mark_board_time(board);
}

uint64_t run_board_time(Board& board, uint64_t cycles, bool shortcuts)
{
    Cpu& cpu = board.cpu;
    uint64_t spent = 0;
    uint64_t next_look = 0; // when to look for a loop again
    uint64_t gap = kFirstLookGap;
    while (spent < cycles && program_may_run(board)) {
        update_timers_active(board, cpu);
        const uint64_t left = cycles - spent;
        Stretch s;
        if (shortcuts && cpu.idle) {
            s.cycles = pass_over_idle(board, left);
        } else if (shortcuts && spent >= next_look && !mid_sequence(cpu)) {
            s = pass_over_loop(board, left);
            // A look cut short by a timer is tried again once the interrupt
            // it brings is likely over; one that ends in IDLE at once, as
            // IDLE has a pass of its own.
            const bool missed = !s.passed_over && !s.cut;
            next_look = spent + s.cycles + (missed ? gap : s.cut && !cpu.idle ? kAfterTimerGap : 0);
            gap = missed ? std::min(gap * 2, kLastLookGap) : kFirstLookGap;
        }
        if (s.cycles == 0 && s.stop == CpuStop::None) {
            uint64_t instructions = kLongestRun;
            if (shortcuts) // up to the next look; in IDLE, until the interrupt due is taken
                instructions = cpu.idle || next_look <= spent ? 1 : next_look - spent;
            s = run_on(board, left, instructions);
        }
        spent += s.cycles;
        if (s.stop != CpuStop::None) {
            program_stopped(board, s.stop);
            break;
        }
    }
    return spent;
}

} // namespace vboard
