// Model of MANDEL, the fractal renderer's target program.
//
// A request is the eight words [9, x0, y, dx, dy, columns, rows, iterations],
// words 1-4 DSP floats. After its last word the model is busy, holding the
// host's attention, until the band is at 0x809900: pixel p (row p / columns,
// column p mod columns) is the point (x0 + column dx, y + row dy), computed
// in single precision, its colour mandel_colour(x, y, iterations) in byte
// p mod 4 of word p / 4. The band holds at most 2560 pixels and never goes
// past 0x809B7F, whatever the request asks; iterations are taken up to 65536.
// A request that arrives while a band is computed waits for it, then starts.
//
// mandel_colour: z := z^2 + c from 0 while |z|^2 <= 4, at most `iterations`
// steps; 0 when all were taken, else 1 + (steps mod 255).
#include "vboard/model.h"

#include <algorithm>

namespace vboard {
namespace {

struct Request {
    uint32_t words[8];
};

struct MandelState {
    Request collecting;
    uint32_t collected;
    Request current;
    Request pending;
    uint8_t has_pending; // a byte, not a bool: sound whatever the shared record holds
};

void compute_band(Board& board, const Request& r)
{
    const auto x0 = static_cast<float>(dsp_value(r.words[1]));
    const auto y0 = static_cast<float>(dsp_value(r.words[2]));
    const auto dx = static_cast<float>(dsp_value(r.words[3]));
    const auto dy = static_cast<float>(dsp_value(r.words[4]));
    const uint32_t columns = r.words[5];
    const uint64_t asked = static_cast<uint64_t>(columns) * r.words[6];
    const auto pixels = static_cast<uint32_t>(std::min<uint64_t>(asked, kMandelPixels));
    const uint32_t iterations = std::min(r.words[7], kMandelIterations);
    uint32_t word = 0;
    for (uint32_t p = 0; p < pixels; ++p) {
        const uint32_t row = p / columns, column = p % columns;
        const float x = x0 + static_cast<float>(column) * dx;
        const float y = y0 + static_cast<float>(row) * dy;
        word |= static_cast<uint32_t>(mandel_colour(x, y, iterations)) << (8 * (p % 4));
        if (p % 4 == 3 || p + 1 == pixels) {
            write_word(board, kMandelBand + p / 4, word);
            word = 0;
        }
    }
}

void start_request(Board& board, const Request& r)
{
    model_state<MandelState>(board).current = r;
    begin_job(board, true);
}

bool request(Board& board, uint32_t word)
{
    auto& s = model_state<MandelState>(board);
    s.collecting.words[s.collected++] = word;
    if (s.collected < 8)
        return true;
    s.collected = 0;
    if (board.model.countdown != 0) {
        s.pending = s.collecting;
        s.has_pending = true;
    } else {
        start_request(board, s.collecting);
    }
    return false;
}

void finish(Board& board)
{
    auto& s = model_state<MandelState>(board);
    compute_band(board, s.current);
    if (s.has_pending) {
        s.has_pending = false;
        start_request(board, s.pending);
    }
}

bool fits(const Board& board)
{
    return model_state<MandelState>(board).collected < 8;
}

} // namespace

uint8_t mandel_colour(float x, float y, uint32_t iterations)
{
    float zr = 0, zi = 0;
    uint32_t n = 0;
    for (; n < iterations; ++n) {
        const float zr2 = zr * zr;
        const float zi2 = zi * zi;
        if (zr2 + zi2 > 4.0f)
            break;
        zi = 2.0f * zr * zi + y;
        zr = zr2 - zi2 + x;
    }
    return n == iterations ? 0 : static_cast<uint8_t>(1 + n % 255);
}

const ModelOps kMandelOps{nullptr, finish, nullptr, nullptr, request, nullptr, fits};

} // namespace vboard
