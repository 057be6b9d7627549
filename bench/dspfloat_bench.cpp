// Conversions per second of the DSP float formats.
#include "COMMON/dspfloat.h"

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace common;

namespace {

template <class Fn>
void measure(const char* name, const std::vector<std::uint32_t>& words, Fn convert)
{
    // Adding every result into sink and printing its low 16 bits gives the conversions an
    // observable use, so they are not optimised away.
    std::uint64_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    constexpr int rounds = 8;
    for (int r = 0; r < rounds; ++r)
        for (std::uint32_t w : words)
            sink += convert(w);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Each call makes 4,194,304 × 8 = 33,554,432 conversions, and that count is divided by the
    // elapsed seconds.
    const double per_second = static_cast<double>(words.size()) * rounds / took.count();
    std::printf("%-12s %8.1f million conversions per second (check %llu)\n", name, per_second / 1e6,
                static_cast<unsigned long long>(sink & 0xFFFF));
}

} // namespace

int main()
{
    // A fixed spread of words, the same for every run.
    std::vector<std::uint32_t> words(1 << 22);
    // Xorshift32 with shifts 13, 17 and 5 from a fixed nonzero seed, so it never reaches zero and
    // every run gets the same words.
    std::uint32_t x = 0x12345678u;
    for (std::uint32_t& w : words) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w = x;
    }
    // bit_cast reads each random word as float bits, so NaNs, infinities and denormals are
    // measured too.
    measure("ieee2dsp", words, [](std::uint32_t w) { return ieee2dsp(std::bit_cast<float>(w)); });
    measure("dsp2ieee", words, [](std::uint32_t w) { return std::bit_cast<std::uint32_t>(dsp2ieee(w)); });
    measure("dsp2sfloat", words, [](std::uint32_t w) { return std::uint32_t{dsp2sfloat(w)}; });
    measure("dsp2float8", words, [](std::uint32_t w) { return std::uint32_t{dsp2float8(w)}; });
    measure("dsp2float16", words, [](std::uint32_t w) { return std::uint32_t{dsp2float16(w)}; });
    measure("sfloat2ieee", words, [](std::uint32_t w) { return std::bit_cast<std::uint32_t>(sfloat2ieee(w)); });
    return 0;
}
