// Model of KAVWAV, the WAV player and recorder's target program.
//
// Each block is a word-9 request: the header [9, direction, n, A word,
// B word, TIM0, control, first-block flag], then n data words. Direction 0
// records: the model answers n words at once, in the kernel's reply mode,
// its reply already on the lines when the header's last word arrives.
// Any other direction plays: the model takes the n words that follow, then
// the link is the kernel's again. n is served only up to the model's buffer
// of 256 words (a larger n is taken as 256).
//
// While the board paces, a block is taken (play) or given (record) no
// sooner than the converter is done with the block before, at the rate of
// the block's header (TIM0 and the two divider words): a file plays, and a
// recording fills, in the time the board takes. The model never waits in a
// port access: once a block has moved, the program that moved it finds its
// next strobe unanswered until the converter is done with the block (its
// answer is the converter's "ready"), and asks again; other programs find
// the kernel answering meanwhile. That is the virtual board's own: a real
// board leaves every strobe unanswered while its converter is busy, so
// that on a real port no other program uses the board meanwhile (and the
// player keeps its claim of the port). Unpaced, blocks move as fast as the
// host sends them.
//
// Recorded samples: sample t (counted from 0 over every recorded block since
// the model was attached) is t mod 65536; word k of a block holds two
// samples, the earlier in its low half. The last kWavLogged blocks (header,
// count, played words) are kept, with their count.
#include "vboard/model.h"
#include "vboard/vboard_testing.h"

#include <algorithm>

namespace vboard {
namespace {

struct WavState {
    uint32_t header[8];
    uint32_t header_words; // of the header being collected
    uint32_t data_left;    // played words still to come
    uint64_t recorded;     // samples sent since the model was attached
    uint64_t count;        // blocks begun
    uint64_t ready_ns;     // when the converter is done with the last block (paced)
    WavBlock ring[kWavLogged];
};

WavBlock& current(WavState& s)
{
    return s.ring[(s.count - 1) % kWavLogged];
}

// The seconds the converter takes for a block of `words` words, two
// samples each, at the rate its header sets for the direction.
double block_seconds(const WavState& s, uint32_t words)
{
    const MekRates rates = mek_rates_of(s.header[5], s.header[3], s.header[4], s.header[6]);
    return 2.0 * words / (s.header[1] == 0 ? rates.fadc : rates.fdac);
}

// The block has moved: the program that moved it waits for the converter
// before its next one.
void end_block(Board& board, const WavState& s) { hold_sender_until(board, s.ready_ns); }

// The header is complete: log the block and serve it, the converter taking
// it once it is done with the block before.
bool begin_block(Board& board, WavState& s)
{
    const uint32_t n = std::min(s.header[2], kWavBlockWords);
    const uint64_t taken = pace_transfer(board, s.ready_ns, block_seconds(s, n));
    ++s.count;
    WavBlock& block = current(s);
    block = WavBlock{};
    std::copy(s.header, s.header + 8, block.header.begin());
    block.taken_ns = taken;
    block.ready_ns = s.ready_ns;
    if (n == 0) {
        end_block(board, s);
        return false;
    }
    if (s.header[1] == 0) {
        feed_reply(board, n);
        return false;
    }
    s.data_left = n;
    return true;
}

bool request(Board& board, uint32_t word)
{
    auto& s = model_state<WavState>(board);
    if (s.data_left != 0) {
        WavBlock& block = current(s);
        block.words[block.count++] = word;
        if (--s.data_left != 0)
            return true;
        end_block(board, s);
        return false;
    }
    s.header[s.header_words++] = word;
    if (s.header_words < 8)
        return true;
    s.header_words = 0;
    return begin_block(board, s);
}

uint32_t reply(Board& board)
{
    auto& s = model_state<WavState>(board);
    const uint32_t word = sample_pair(wav_record_sample(s.recorded), wav_record_sample(s.recorded + 1));
    s.recorded += 2;
    WavBlock& block = current(s);
    if (++block.count == std::min(block.header[2], kWavBlockWords))
        end_block(board, s);
    return word;
}

// A header being collected is < 8 words; played words never pass the
// buffer; a fed reply belongs to a logged block.
bool fits(const Board& board)
{
    const auto& s = model_state<WavState>(board);
    if (s.header_words >= 8 || s.data_left > kWavBlockWords)
        return false;
    if (s.count == 0)
        return s.data_left == 0 && board.model.reply_left == 0;
    const WavBlock& block = s.ring[(s.count - 1) % kWavLogged];
    return block.count + s.data_left <= kWavBlockWords && block.count + board.model.reply_left <= kWavBlockWords;
}

} // namespace

uint16_t wav_record_sample(uint64_t t)
{
    return static_cast<uint16_t>(t);
}

std::vector<WavBlock> wav_blocks(const Board& board)
{
    if (attached_model(board) != ModelId::KavWav)
        return {};
    const auto& s = model_state<WavState>(board);
    return ring_tail(s.ring, s.count);
}

uint64_t wav_block_count(const Board& board)
{
    return attached_model(board) == ModelId::KavWav ? model_state<WavState>(board).count : 0;
}

const ModelOps kKavWavOps{nullptr, nullptr, nullptr, nullptr, request, reply, fits};

} // namespace vboard
