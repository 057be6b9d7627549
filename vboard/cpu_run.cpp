// The processor between instructions: the context block in and out, the two
// timers, interrupts, and the loops of a run and of a step.
#include "vboard/cpu_internal.h"

#include <algorithm>

namespace vboard {
namespace {

// A run or step goes on past its budget to the end of a delayed branch's
// slots or of an RPTS repetition, but not without bound: a repetition count
// of millions stops at an instruction boundary that RUN resumes correctly
// (the repeat registers hold the rest).
constexpr uint64_t kSequenceLimit = 1u << 22;

constexpr uint32_t kTimerIfBit = 8; // IF bit of timer 0; timer 1 the next
constexpr uint32_t kInterruptBits = 0x7FF;

uint32_t context(const Board& board, uint32_t index)
{
    return read_word(board, kContextAddress + index);
}

bool mid_sequence(const Cpu& cpu)
{
    return cpu.delay != 0 || cpu.rpts;
}

uint32_t& peripheral(Board& board, uint32_t address)
{
    return board.peripheral[address - kPeripheralBase];
}

// One count of a timer, as tick_timers makes it.
void count_once(uint32_t& counter, uint32_t period, uint32_t& flags, uint32_t bit)
{
    if (++counter >= period) {
        counter = 0;
        flags |= bit;
    }
}

// `counts` counts of a timer in one go: the counter and IF bit that as many
// single counts leave.
void count_many(uint32_t& counter, uint32_t period, uint32_t& flags, uint32_t bit, uint64_t counts)
{
    // A counter at or past its period (the period lowered under it) takes
    // its next count singly; after it the counter is below the period.
    if (counts != 0 && (counter >= period || period == 0)) {
        count_once(counter, period, flags, bit);
        --counts;
    }
    if (counts == 0)
        return;
    if (period == 0) { // every count restarts it
        counter = 0;
        flags |= bit;
        return;
    }
    const uint64_t sum = uint64_t{counter} + counts;
    if (sum >= period) {
        flags |= bit;
        counter = static_cast<uint32_t>(sum % period);
    } else {
        counter = static_cast<uint32_t>(sum);
    }
}

// Timers count once per two cycles while started (GO written) and not held
// (HLD set); reaching the period the counter restarts at 0 and the timer's
// IF bit is set.
void tick_timers(Board& board, Cpu& cpu, uint64_t cycles)
{
    for (uint32_t n = 0; n < 2; ++n) {
        uint32_t base = kTimerBase + 0x10 * n;
        uint32_t& control = peripheral(board, base);
        uint32_t& counter = peripheral(board, base + 4);
        uint32_t period = peripheral(board, base + 8);
        if (control & kTimerGo) {
            control &= ~kTimerGo;
            counter = 0;
            cpu.timer_half[n] = 0;
            cpu.timer_started[n] = true;
        }
        if (!cpu.timer_started[n] || !(control & kTimerHold))
            continue;
        uint64_t total = cpu.timer_half[n] + cycles;
        cpu.timer_half[n] = total & 1;
        for (uint64_t count = total / 2; count != 0; --count)
            count_once(counter, period, cpu.reg[kIF], 1u << (kTimerIfBit + n));
    }
}

// Between instructions: an enabled, flagged interrupt with GIE set is taken
// (GIE and its IF bit cleared, the PC pushed, the vector word at VECTLOC + k
// executed next).
bool take_interrupt(Board& board, Cpu& cpu)
{
    if (!(cpu.reg[kST] & kStGIE))
        return false;
    uint32_t pending = cpu.reg[kIF] & cpu.reg[kIE] & kInterruptBits;
    if (pending == 0)
        return false;
    uint32_t k = static_cast<uint32_t>(__builtin_ctz(pending));
    cpu.reg[kIF] &= ~(1u << k);
    cpu.reg[kST] &= ~kStGIE;
    cpu_push(board, cpu, cpu.pc);
    cpu.pc = kVectLoc + k;
    cpu.cycles += 4;
    cpu.idle = false;
    return true;
}

CpuStop one_with_timers(Board& board, Cpu& cpu, bool stepping)
{
    uint64_t before = cpu.cycles;
    CpuStop stop = run_one(board, cpu, stepping);
    if (cpu.timers_active)
        tick_timers(board, cpu, cpu.cycles - before);
    return stop;
}

} // namespace

uint64_t cycles_to_timer_event(const Board& board, const Cpu& cpu, uint32_t timers)
{
    uint64_t soonest = kNoTimerEvent;
    for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t base = kTimerBase + 0x10 * n;
        const uint32_t control = board.peripheral[base - kPeripheralBase];
        if (control & kTimerGo)
            return 0; // the timer restarts at the next tick
        if (!(timers & (1u << n)) || !cpu.timer_started[n] || !(control & kTimerHold))
            continue;
        const uint32_t counter = board.peripheral[base + 4 - kPeripheralBase];
        const uint32_t period = board.peripheral[base + 8 - kPeripheralBase];
        const uint64_t counts = counter < period ? period - counter : 1;
        const uint64_t half = cpu.timer_half[n];
        soonest = std::min(soonest, 2 * counts > half ? 2 * counts - half : 0);
    }
    return soonest;
}

void skip_timer_cycles(Board& board, Cpu& cpu, uint64_t cycles)
{
    for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t base = kTimerBase + 0x10 * n;
        const uint32_t control = peripheral(board, base);
        if ((control & kTimerGo) || !cpu.timer_started[n] || !(control & kTimerHold))
            continue;
        const uint64_t total = cpu.timer_half[n] + cycles;
        cpu.timer_half[n] = total & 1;
        count_many(peripheral(board, base + 4), peripheral(board, base + 8), cpu.reg[kIF],
                   1u << (kTimerIfBit + n), total / 2);
    }
}

void update_timers_active(Board& board, Cpu& cpu)
{
    bool active = false;
    for (uint32_t n = 0; n < 2; ++n) {
        uint32_t control = peripheral(board, kTimerBase + 0x10 * n);
        active = active || (control & kTimerGo) || (cpu.timer_started[n] && (control & kTimerHold));
    }
    cpu.timers_active = active;
}

void cpu_reset(Cpu& cpu)
{
    cpu = Cpu{};
}

void cpu_load_context(Board& board)
{
    Cpu& cpu = board.cpu;
    for (uint32_t n = 0; n < 8; ++n) {
        cpu.exp[n] = static_cast<int8_t>(context(board, n) >> 24); // F view: the exponent
        cpu.reg[n] = context(board, 8 + n);                         // R view: bits 31-0
    }
    for (uint32_t r = kAR0; r < kRegisterCount; ++r)
        cpu.reg[r] = context(board, r + 8);
    cpu.pc = context(board, kCtxPC) & kAddressMask;
    cpu.delay = 0;
    cpu.rpts = false;
    cpu.idle = false;
    cpu.cycles = 0;
}

void cpu_save_context(Board& board)
{
    const Cpu& cpu = board.cpu;
    uint32_t base = kContextAddress;
    for (uint32_t n = 0; n < 8; ++n) {
        uint32_t f = static_cast<uint32_t>(static_cast<uint8_t>(cpu.exp[n])) << 24 | cpu.reg[n] >> 8;
        write_word(board, base + n, f);
        write_word(board, base + 8 + n, cpu.reg[n]);
    }
    for (uint32_t r = kAR0; r < kRegisterCount; ++r)
        write_word(board, base + r + 8, cpu.reg[r]);
    write_word(board, base + kCtxPC, cpu.idle ? (cpu.pc - 1) & kAddressMask : cpu.pc);
}

CpuStop cpu_run(Board& board, uint64_t max)
{
    Cpu& cpu = board.cpu;
    update_timers_active(board, cpu);
    uint64_t limit = max + kSequenceLimit;
    uint64_t n = 0;
    for (; n < max || (mid_sequence(cpu) && n < limit); ++n) {
        if (n < max) {
            CpuStop stop = run_plain(board, cpu, max, n);
            if (stop != CpuStop::None)
                return stop;
            if (n >= max && !mid_sequence(cpu))
                break;
        }
        if (!mid_sequence(cpu))
            take_interrupt(board, cpu);
        if (cpu.idle) {
            if (!cpu.timers_active) { // nothing can wake it in this slice
                cpu.cycles += max > n ? max - n : 0;
                return CpuStop::None;
            }
            cpu.cycles += 1;
            tick_timers(board, cpu, 1);
            continue;
        }
        CpuStop stop = one_with_timers(board, cpu, false);
        if (stop != CpuStop::None)
            return stop;
    }
    return CpuStop::None;
}

CpuStop cpu_step(Board& board)
{
    Cpu& cpu = board.cpu;
    update_timers_active(board, cpu);
    cpu.cycles = 0;
    CpuStop stop = one_with_timers(board, cpu, true);
    for (uint64_t n = 0; stop == CpuStop::None && mid_sequence(cpu) && n < kSequenceLimit; ++n)
        stop = one_with_timers(board, cpu, true);
    cpu.idle = false; // a step does not wait
    return stop;
}

} // namespace vboard
