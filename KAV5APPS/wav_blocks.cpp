// KAV_WAV's block exchange with its target program: the header and the
// samples of a block go as raw words, each part after the strobe and the
// board's acknowledge, inside one claim of the port. The board's
// acknowledge before the header is its converter's "ready": on the virtual
// board that wait claims the port for each look only.
#include "KAV5APPS/wav_blocks.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/portio.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

using namespace common;

namespace kav_wav {

std::array<uint32_t, 8> XFER_HDR{};

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAckPolls = 100000;
// Looks at the acknowledge for each claim of the port while the converter
// is busy, and the time between two claims.
constexpr int kLookPolls = 1000;
constexpr auto kLookPause = std::chrono::milliseconds(1);
// How long after the converter should be done a board that has not
// answered is still waited for.
constexpr auto kAnswerSlack = std::chrono::milliseconds(500);

// The host's reckoning of the converter: its rate at the header's settings,
// and when it is done with the samples it was given.
struct ConverterTiming {
    double rate = 1.0;
    Clock::time_point done{};
};

ConverterTiming converter;

// KAVWAV on the board: the program counter it was started at, its first
// words there (another program started at the same address has its own),
// and whether a block found the board running something else since.
constexpr int kEntryWords = 4;

struct TargetProgram {
    uint32_t entry = 0;
    std::array<uint32_t, kEntryWords> code{};
    bool code_known = false; // the words could be read when it started
    bool replaced = false;
};

TargetProgram target;

// Asserts the strobe and waits for the board's acknowledge; the words go
// whether or not it came.
void strobe_and_wait()
{
    HPI_STRB(0);
    for (int round = 0; round < kAckPolls; ++round)
        for (int k = 0; k < 4; ++k)
            if (HPI_ACK())
                return;
}

bool key_ends_wait(WaitEnd end)
{
    if (!platform::kbhit())
        return false;
    return end == WaitEnd::AnyKey ||
           platform::scan_of(static_cast<uint16_t>(platform::bioskey(1))) == platform::scan::ESC;
}

// Asks for the board's attention before a block: true with the port
// claimed by `claim`, the strobe answered or the converter's time run out;
// false when a key that `end` names waits, the port not claimed. Between
// looks the strobe stays asserted, as one wait for the acknowledge would
// leave it.
// The virtual board answers other programs while it holds this one's
// strobe: the port is claimed for each look only. A real board answers
// nobody meanwhile, and another program's claim of a real port would set
// the control lines its own way, releasing the strobe: the claim is kept.
bool wait_for_board(WaitEnd end, std::optional<LinkGuard>& claim)
{
    const bool keep_claim = platform::port_is_real();
    const Clock::time_point give_up = std::max(Clock::now(), converter.done) + kAnswerSlack;
    // Esc skips the closing block whenever it waits, also on a board ready
    // at once (a busy host may find the converter done by the time it
    // asks); a play's or a recording's own loop looks for its key after
    // each block.
    if (end == WaitEnd::Esc && key_ends_wait(end))
        return false;
    for (;;) {
        if (!claim) {
            claim.emplace();
            HPI_STRB(0);
        }
        for (int k = 0; k < kLookPolls; ++k)
            if (HPI_ACK())
                return true;
        if (Clock::now() >= give_up)
            return true;
        if (!keep_claim)
            claim.reset();
        if (key_ends_wait(end)) {
            claim.reset();
            return false;
        }
        std::this_thread::sleep_for(kLookPause);
    }
}

MSGS xmit_words(int count, const uint32_t* words)
{
    for (int i = 0; i < count; ++i) {
        const MSGS rc = xmit_long(words[i]);
        if (rc != NO_ERR)
            return rc;
    }
    return NO_ERR;
}

MSGS Send_Words(int count, const uint32_t* words)
{
    strobe_and_wait();
    return xmit_words(count, words);
}

MSGS Recv_Words(int count, uint32_t* words)
{
    strobe_and_wait();
    for (int i = 0; i < count; ++i) {
        const MSGS rc = recv_long(&words[i]);
        if (rc != NO_ERR)
            return rc;
    }
    return NO_ERR;
}

MSGS target_replaced()
{
    set_extmsg("Another program took the board: KAVWAV no longer runs. P or R loads it again");
    return EXT_MSG_ERR;
}

// Whether the board still runs KAVWAV, asked inside the block's claim: the
// kernel's context still holds the program counter KAVWAV was started at,
// the processor runs, and KAVWAV's first words are still there. Another
// program loaded and started leaves its own program counter, or its own
// words at the same one; one stopped leaves the processor halted.
MSGS check_target()
{
    uint32_t context[2] = {}; // CTXT_PC, CTXT_FREERUN
    MSGS rc = getmem(DEBUG_CTXT + CTXT_PC, 2, context);
    if (rc != NO_ERR)
        return rc;
    bool runs = context[0] == target.entry && context[1] != 0;
    if (runs && target.code_known) {
        std::array<uint32_t, kEntryWords> code{};
        rc = getmem(target.entry, kEntryWords, code.data());
        if (rc != NO_ERR)
            return rc;
        runs = code == target.code;
    }
    if (runs)
        return NO_ERR;
    target.replaced = true;
    return target_replaced();
}

// The converter takes a block's samples once it is done with those before.
void converter_given(int samples)
{
    const Clock::time_point now = Clock::now();
    const auto seconds = std::chrono::duration<double>(samples / converter.rate);
    converter.done = std::max(now, converter.done) + std::chrono::duration_cast<Clock::duration>(seconds);
}

} // namespace

void reset_wav_blocks()
{
    XFER_HDR = {};
    converter = ConverterTiming{};
    target = TargetProgram{};
}

int Block_Size()
{
    return WSHIFT == -8 ? MAX_BLOCK : MAX_BLOCK / 2;
}

void Target_Started(uint32_t entry)
{
    target = TargetProgram{};
    target.entry = entry;
    target.code_known = getmem(entry, kEntryWords, target.code.data()) == NO_ERR;
}

bool Target_Replaced() { return target.replaced; }

void Start_Xfer_Hdr(int play, int32_t ta, int32_t tb, int32_t tim0, uint32_t control)
{
    XFER_HDR = {9,
                static_cast<uint32_t>(play),
                0,
                static_cast<uint32_t>(ta << 9 | ta << 2),
                static_cast<uint32_t>(tb << 9 | tb << 2 | 2),
                static_cast<uint32_t>(tim0),
                control,
                1};
    converter.rate = Converter_Rate(tim0, ta, tb);
}

double Converter_Rate(int32_t tim0, int32_t ta, int32_t tb)
{
    return 12500000.0 / (std::max(tim0, 1) * 2.0 * std::max(ta, 1) * std::max(tb, 1));
}

MSGS Transfer_Block(int count, int play, int16_t* samples, WaitEnd end)
{
    const int words = std::min(count, MAX_BLOCK) / 2;
    XFER_HDR[2] = static_cast<uint32_t>(words);
    std::array<uint32_t, MAX_BLOCK / 2> block{};
    if (play)
        for (int k = 0; k < words; ++k)
            block[static_cast<std::size_t>(k)] = static_cast<uint16_t>(samples[2 * k]) |
                                                 static_cast<uint32_t>(static_cast<uint16_t>(samples[2 * k + 1])) << 16;
    if (target.replaced)
        return target_replaced();
    std::optional<LinkGuard> claim;
    if (!wait_for_board(end, claim))
        return KEY_HIT;
    MSGS rc = check_target();
    if (rc == NO_ERR)
        rc = xmit_words(8, XFER_HDR.data());
    if (rc == NO_ERR)
        rc = play ? Send_Words(words, block.data()) : Recv_Words(words, block.data());
    if (rc != NO_ERR)
        return rc;
    claim.reset();
    converter_given(2 * words);
    if (!play)
        for (int k = 0; k < words; ++k) {
            samples[2 * k] = static_cast<int16_t>(block[static_cast<std::size_t>(k)] & 0xFFFF);
            samples[2 * k + 1] = static_cast<int16_t>(block[static_cast<std::size_t>(k)] >> 16);
        }
    return NO_ERR;
}

} // namespace kav_wav
