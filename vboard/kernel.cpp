// The resident kernel: command words from the host, memory transfers, the
// saved context, run, halt and single step, and the reply mode kept in the
// mode pair at kSizeLoc.
#include "vboard/model.h"

#include <algorithm>

namespace vboard {
namespace {

enum Command : uint32_t {
    kPutMem = 1,
    kGetMem = 2,
    kGetContext = 3,
    kRun = 4,
    kStep = 5,
    kHalt = 6,
    kApp = 9,
};

constexpr uint32_t kNibbleCount = 7;
constexpr uint32_t kNibbleShift = static_cast<uint32_t>(-4);
constexpr uint32_t kByteCount = 3;
constexpr uint16_t kByteShiftLow = 0xFFF8; // -8 in the low 16 bits

void set_context(Board& board, uint32_t index, uint32_t value)
{
    write_word(board, kContextAddress + index, value);
}

// A reply the kernel makes of itself; with the short-reply fault the last
// word of a reply is lost, which for these one-word replies is all of it.
void reply(Board& board, uint32_t word)
{
    if (!board.faults.short_reply)
        queue_reply(board, word);
}

// ---- The user program on the processor ---------------------------------------
// RUN takes every register from the context block (see vboard/cpu.h for the
// two views of R0-R7) and resumes at its PC; a halt, a step, the breakpoint
// word and an illegal word save the context back. `_dT` is the step overhead
// plus the cycles executed since RUN (a breakpoint word that stops the run
// not counted) or in the step.

void store_cycles(Board& board)
{
    set_context(board, kCtxDT, static_cast<uint32_t>(kStepOverhead + board.cpu.cycles));
}

void start_program(Board& board)
{
    cpu_load_context(board);
    set_context(board, kCtxFreeRun, 1);
    board.run = RunState::Running;
    board.run_ticks = 0;
}

void stop_program(Board& board)
{
    if (board.run == RunState::Running) {
        cpu_save_context(board);
        store_cycles(board);
    }
    set_context(board, kCtxFreeRun, 0);
    board.run = RunState::Halted;
}

// Step and halt faults: true when the command is swallowed unanswered.
bool swallowed(Board& board, bool step)
{
    if (board.faults.no_ack_after_strobe) {
        board.kernel_lost = true;
        return true;
    }
    bool lost = board.faults.no_ack || (step ? board.faults.no_ack_step : board.faults.no_ack_halt);
    if (lost && board.run != RunState::Running)
        start_program(board); // the user program runs away
    return lost;
}

void single_step(Board& board)
{
    if (swallowed(board, true))
        return;
    stop_program(board);
    cpu_load_context(board);
    cpu_step(board);
    cpu_save_context(board);
    store_cycles(board);
    reply(board, board.faults.step_reply_nonzero ? 1 : 0);
}

void halt(Board& board)
{
    if (swallowed(board, false))
        return;
    const bool was_running = board.run == RunState::Running;
    stop_program(board);
    if (was_running)
        model_on_halt(board); // a model may move the saved PC
    reply(board, 0);
    if (was_running)
        hold_if_asked(board);
}

void run(Board& board)
{
    if (board.run != RunState::Running)
        start_program(board);
    model_on_run(board);
}

// Command word 9 and the words after it go to the attached model until it
// gives the link back; with no model the word is ignored.
void app_word(Board& board, uint32_t word)
{
    board.phase = model_request(board, word) ? KernelPhase::App : KernelPhase::Command;
}

void command_word(Board& board, uint32_t word)
{
    switch (word) {
    case kPutMem:
    case kGetMem:
        board.command = word;
        board.header_count = 0;
        board.phase = KernelPhase::Header;
        break;
    case kGetContext:
        reply(board, board.faults.moved_context ? board.faults.moved_context : kContextAddress);
        break;
    case kRun: run(board); break;
    case kStep: single_step(board); break;
    case kHalt: halt(board); break;
    case kApp: app_word(board, word); break;
    default: break; // not a command: ignored
    }
}

// Count, address and the constant 1 have arrived.
void header_done(Board& board)
{
    uint32_t count = board.header[0];
    uint32_t address = board.header[1];
    board.phase = KernelPhase::Command;
    if (board.command == kPutMem) {
        board.put_address = address;
        board.put_left = count;
        if (count != 0)
            board.phase = KernelPhase::PutData;
        return;
    }
    if (board.faults.short_reply && count != 0)
        --count;
    board.stream_address = address;
    board.stream_left = count;
}

} // namespace

void kernel_word(Board& board, uint32_t word)
{
    switch (board.phase) {
    case KernelPhase::Command:
        command_word(board, word);
        break;
    case KernelPhase::Header:
        if (board.header_count >= board.header.size())
            board.header_count = 0; // a count the shared record lost: start afresh
        board.header[board.header_count++] = word;
        if (board.header_count == board.header.size())
            header_done(board);
        break;
    case KernelPhase::PutData:
        write_word(board, board.put_address, word);
        if (--board.put_left == 0)
            board.phase = KernelPhase::Command;
        model_on_write(board, board.put_address++, word);
        break;
    case KernelPhase::App:
        app_word(board, word);
        break;
    }
}

bool next_reply_word(Board& board, uint32_t& word)
{
    if (board.queue_head >= kReplyQueue || board.queue_count > kReplyQueue)
        board.queue_head = board.queue_count = 0; // out of range: the queue is lost
    if (board.queue_count != 0) {
        word = board.queue[board.queue_head];
        board.queue_head = (board.queue_head + 1) % kReplyQueue;
        --board.queue_count;
        return true;
    }
    if (board.stream_left != 0) {
        word = bus_read(board, board.stream_address++);
        --board.stream_left;
        return true;
    }
    return model_reply(board, word);
}

void queue_reply(Board& board, uint32_t word)
{
    if (board.queue_count >= kReplyQueue)
        return; // a model that floods the queue loses the excess
    board.queue[(board.queue_head + board.queue_count) % kReplyQueue] = word;
    ++board.queue_count;
    present_next(board);
}

void clear_reply(Board& board)
{
    board.tx_units = 0;
    board.queue_count = 0;
    board.queue_head = 0;
    board.stream_left = 0;
    board.model.reply_left = 0;
}

bool command_state_possible(const Board& board)
{
    // A finished header keeps its count until the next command starts one.
    if (board.header_count > board.header.size())
        return false;
    switch (board.phase) {
    case KernelPhase::Command: return true;
    case KernelPhase::Header: return board.kernel_running && board.header_count < board.header.size();
    case KernelPhase::PutData: return board.kernel_running && board.put_left != 0;
    case KernelPhase::App: return board.kernel_running && board.model.id != 0;
    }
    return false;
}

void drop_command(Board& board)
{
    // A model's request cut halfway leaves the model's own collection of its
    // words halfway too: the model starts afresh, as when its program is
    // loaded again.
    if (board.phase == KernelPhase::App && board.model.id != 0)
        attach_model(board, static_cast<ModelId>(board.model.id), board.model.entry, board.model.length);
    board.phase = KernelPhase::Command;
    board.header_count = 0;
    board.put_left = 0;
}

bool kernel_byte_mode(const Board& board)
{
    return board.kernel_running && (read_word(board, kSizeLoc) & 0xFFFF) == kByteCount &&
           (read_word(board, kSizeLoc + 1) & 0xFFFF) == kByteShiftLow;
}

void stop_kernel(Board& board)
{
    board.kernel_running = false;
    board.kernel_lost = false;
    board.phase = KernelPhase::Command;
    board.run = RunState::Halted;
}

void start_kernel(Board& board)
{
    board.rx_word = 0;
    board.rx_bytes = 0;
    clear_reply(board);
    stop_kernel(board);
    detach_model(board);
    board.kernel_running = true;
    write_word(board, kSizeLoc, kNibbleCount);
    write_word(board, kSizeLoc + 1, kNibbleShift);
    write_word(board, kStepLoc, kNopWord);
    write_word(board, kIdleLoop, kIdleLoopWord);
    write_word(board, kTimer1Period, kTimer1PeriodValue);
    for (uint32_t i = 0; i < kContextWords; ++i)
        set_context(board, i, 0);
    set_context(board, kCtxSP, kSpDefault);
    set_context(board, kCtxPC, kIdleLoop);
    set_context(board, kCtxDT, kStepOverhead);
    cpu_reset(board.cpu);
}

// Under the kernel the program runs only while the port is quiet: HPSTB
// released, no host word half received, no reply word on the lines, so
// that a stop notice never starts inside a host word. A booted program
// runs without the kernel, whatever the port does.
bool program_may_run(const Board& board)
{
    if (board.run != RunState::Running || board_silent(board))
        return false;
    if (board.model.id != 0)
        return false; // an attached model stands in for the program: its stand-in only idles
    if (!board.kernel_running)
        return boot_done(board);
    return !board.strobe && board.rx_bytes == 0 && board.tx_units == 0;
}

void program_stopped(Board& board, CpuStop stop)
{
    if (!board.kernel_running) {
        board.run = RunState::Halted; // no kernel saves its context or tells the host
        return;
    }
    stop_program(board);
    if (stop == CpuStop::Breakpoint)
        queue_reply(board, 0); // the halt notice nobody asked for
}

void start_booted_program(Board& board, uint32_t entry)
{
    cpu_reset(board.cpu);
    board.cpu.pc = entry & 0xFFFFFF;
    board.run = RunState::Running;
    board.run_ticks = 0;
}

// The running program advances by its budget at a status read of the host.
void advance_program(Board& board)
{
    if (!board.kernel_running || !program_may_run(board))
        return;
    CpuStop stop = cpu_run(board, std::min(board.cpu.budget, kMaxBudget));
    if (stop != CpuStop::None)
        program_stopped(board, stop);
}

} // namespace vboard
