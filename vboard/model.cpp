// The target-program model framework: attaching a model when the kernel runs
// a stand-in, its clock (the port accesses while the program runs), its jobs
// and the attention they hold, and the hooks through which the kernel hands
// it memory writes, halts and word-9 requests.
#include "vboard/model.h"

#include "platform/script_clock.h"
#include "vboard/vboard_testing.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace vboard {
namespace {

constexpr ModelOps kNoOps{};

const ModelOps* const kTable[kModelCount] = {
    &kNoOps,      &kKavTestOps, &kKavOscOps, &kSpec256Ops, &kFft1024Ops, &kSpec512Ops,
    &kMandelOps,  &kKavDtmfOps, &kKavSgOps,  &kKavWavOps,  &kKavPwmOps,  &kHllOps,
};

constexpr uint32_t kMaxReplyFeed = 256; // the largest reply a model feeds
// The longest a paced job or transfer waits: a frame of the slowest rates
// the programs set takes some 40 s. A due time further away than this comes from another
// boot of the host (the steady clock starts anew), and is past.
constexpr uint64_t kMaxPacedNs = 120'000'000'000ull;

struct Tag {
    uint32_t id = 0;
    uint32_t length = 0;
    uint32_t module = 0;
};

// The tag after the idle loop at `entry`, when there is one.
bool read_tag(const Board& board, uint32_t entry, Tag& tag)
{
    if (read_word(board, entry + 1) != kTagMarker)
        return false;
    tag = {read_word(board, entry + 2), read_word(board, entry + 3), read_word(board, entry + 4)};
    return tag.id != 0 && tag.id < kModelCount;
}

const ModelOps& ops(const Board& board)
{
    return model_ops(board.model.id);
}

// The attached model, checked where it is used: a shared record may change
// under the program, and a model whose state indices no longer fit is
// detached rather than let loose on its arrays.
bool model_sound(Board& board)
{
    if (board.model.id == 0)
        return false;
    if (model_fits(board))
        return true;
    detach_model(board);
    return false;
}

// The paced jobs' clock: the steady clock, unless a test runs its own
// (set_model_clock). This process's alone, never the board record's.
uint64_t (*test_clock)() = nullptr;

uint64_t now_ns()
{
    if (test_clock)
        return test_clock();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The board settings a model keeps through attaching and detaching.
struct ModelSettings {
    uint32_t work;
    bool pacing;
};

ModelSettings settings_of(const ModelSlot& m)
{
    return {m.work, m.pacing};
}

void keep_settings(ModelSlot& m, const ModelSettings& s)
{
    m.work = s.work;
    m.pacing = s.pacing;
}

void attach(Board& board, uint32_t id, uint32_t entry, uint32_t length)
{
    const ModelSettings kept = settings_of(board.model);
    board.model = ModelSlot{};
    keep_settings(board.model, kept);
    board.model.id = id;
    board.model.entry = entry;
    board.model.length = length;
    if (ops(board).start)
        ops(board).start(board);
}

bool inside_program(const Board& board, uint32_t pc)
{
    return board.model.id != 0 && pc - board.model.entry < board.model.length;
}

} // namespace

const ModelOps& model_ops(uint32_t id)
{
    return id < kModelCount ? *kTable[id] : kNoOps;
}

// A program run under a key script is the same on every run, whatever the
// host's speed: its board takes no time from the clock.
bool model_paced(const Board& board)
{
    return board.model.pacing && !platform::scripted_run();
}

void begin_job(Board& board, bool busy, double seconds)
{
    ModelSlot& m = board.model;
    m.countdown = m.work != 0 ? m.work : kDefaultModelWork;
    m.busy = busy;
    m.busy_for = 0;
    m.due_ns = 0;
    if (seconds > 0 && model_paced(board))
        m.due_ns = now_ns() + static_cast<uint64_t>(std::min(seconds * 1e9, double(kMaxPacedNs)));
}

uint64_t pace_transfer(Board& board, uint64_t& ready_ns, double seconds)
{
    if (!model_paced(board)) {
        ready_ns = 0;
        return 0;
    }
    const uint64_t now = now_ns();
    // Samples that come while those before still play are queued behind them.
    const uint64_t start = ready_ns > now && ready_ns - now <= kMaxPacedNs ? ready_ns : now;
    ready_ns = start + static_cast<uint64_t>(std::clamp(seconds * 1e9, 0.0, double(kMaxPacedNs)));
    return now;
}

void hold_sender_until(Board& board, uint64_t due_ns)
{
    if (!model_paced(board))
        return;
    const uint64_t now = now_ns();
    if (due_ns <= now || due_ns - now > kMaxPacedNs)
        return;
    ModelSlot& m = board.model;
    m.countdown = 1;
    m.busy = true;
    m.busy_for = static_cast<int32_t>(::getpid());
    m.due_ns = due_ns;
}

void feed_reply(Board& board, uint32_t count)
{
    board.model.reply_left = count < kMaxReplyFeed ? count : kMaxReplyFeed;
}

// At each RUN: a stand-in at the saved PC attaches its model (the one already
// attached at that entry goes on); a PC inside the attached program keeps it
// (a follower halts and resumes it elsewhere); any other PC detaches.
void model_on_run(Board& board)
{
    const uint32_t pc = read_word(board, kContextAddress + kCtxPC);
    Tag tag;
    if (read_tag(board, pc, tag) && tag.module == 0) {
        if (tag.id != board.model.id || pc != board.model.entry)
            attach(board, tag.id, pc, tag.length);
        else
            board.model.length = tag.length;
        return;
    }
    if (!inside_program(board, pc))
        detach_model(board);
}

void model_on_halt(Board& board)
{
    if (model_sound(board) && ops(board).halt)
        ops(board).halt(board);
}

void model_on_write(Board& board, uint32_t address, uint32_t value)
{
    if (model_sound(board) && ops(board).write)
        ops(board).write(board, address, value);
}

// The model's clock. A job's work is spread evenly over its accesses; only
// its last one finishes the frame or band.
void model_on_access(Board& board)
{
    ModelSlot& m = board.model;
    if (m.id == 0)
        return;
    ++m.accesses;
    if (m.countdown == 0 || board.faults.model_frozen)
        return;
    if (m.pacing && m.due_ns != 0) {
        // The converter's samples are all in once its time has passed.
        const uint64_t now = now_ns();
        if (now < m.due_ns && m.due_ns - now <= kMaxPacedNs)
            return;
        m.countdown = 1;
    }
    if (--m.countdown != 0)
        return;
    m.due_ns = 0;
    m.busy = false;
    m.busy_for = 0;
    ++m.jobs;
    if (model_sound(board) && ops(board).finish)
        ops(board).finish(board);
}

bool model_request(Board& board, uint32_t word)
{
    return model_sound(board) && ops(board).request && ops(board).request(board, word);
}

bool model_reply(Board& board, uint32_t& word)
{
    if (board.model.reply_left == 0 || !model_sound(board) || !ops(board).reply)
        return false;
    --board.model.reply_left;
    word = ops(board).reply(board);
    return true;
}

// An asserted HPSTB at a word boundary waits while the running model is
// busy: any program's, or only that of the process the model holds.
bool model_holds_attention(const Board& board)
{
    const ModelSlot& m = board.model;
    return m.busy && board.run == RunState::Running && board.rx_bytes == 0 && board.tx_units == 0 &&
           (m.busy_for == 0 || m.busy_for == static_cast<int32_t>(::getpid()));
}

bool model_fits(const Board& board)
{
    const ModelSlot& m = board.model;
    if (m.id >= kModelCount || m.reply_left > kMaxReplyFeed)
        return false;
    return m.id == 0 || !ops(board).fits || ops(board).fits(board);
}

void attach_model(Board& board, ModelId id, uint32_t entry, uint32_t length)
{
    if (id == ModelId::None || static_cast<uint32_t>(id) >= kModelCount) {
        detach_model(board);
        return;
    }
    attach(board, static_cast<uint32_t>(id), entry, length);
}

void detach_model(Board& board)
{
    board.model.id = 0;
    board.model.countdown = 0;
    board.model.due_ns = 0;
    board.model.busy = false;
    board.model.busy_for = 0;
    board.model.reply_left = 0;
}

ModelId attached_model(const Board& board)
{
    return static_cast<ModelId>(board.model.id);
}

void set_model_work(Board& board, uint32_t accesses)
{
    board.model.work = accesses;
}

void set_model_pacing(Board& board, bool on)
{
    board.model.pacing = on;
}

void set_model_clock(uint64_t (*clock)()) { test_clock = clock; }

bool model_busy(const Board& board)
{
    return board.model.busy;
}

uint64_t model_jobs(const Board& board)
{
    return board.model.jobs;
}

} // namespace vboard
