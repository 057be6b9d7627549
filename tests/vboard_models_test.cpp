// The target-program models on a private board driven register by register:
// which run attaches which model, the instruments' frames and held
// attentions, MANDEL's bands, the generators' snapshots, KAVPWM's latches,
// KAVWAV's blocks and the source-line program's PC cycle.
#include "vboard/hll_program.h"
#include "vboard/models.h"
#include "vboard/vboard_testing.h"

#include "COMMON/dspfloat.h"
#include "support/vboard_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

using namespace vboard;
using vboard_test::Host;

namespace {

constexpr uint32_t kRun = 4;
constexpr uint32_t kHalt = 6;
constexpr uint32_t kBranchToSelf = 0x60000000;

struct ModelBoard : ::testing::Test {
    std::unique_ptr<Board> board = make_board(BoardKind::K51);
    Host host{*board};
    void SetUp() override
    {
        set_model_pacing(*board, false);
        start_kernel(*board);
    }

    uint32_t word(uint32_t address)
    {
        std::vector<uint32_t> data;
        EXPECT_TRUE(host.getmem(address, 1, data));
        return data.empty() ? 0xDEADBEEF : data[0];
    }

    void put(uint32_t address, uint32_t value) { ASSERT_TRUE(host.putmem(address, {value})); }

    // A stand-in's words as the loader writes them.
    void load(ModelId id, uint32_t entry = kStandInEntry, uint32_t module = 0, uint32_t length = 5)
    {
        ASSERT_TRUE(host.putmem(entry, {kBranchToSelf | entry, kTagMarker, static_cast<uint32_t>(id), length, module}));
    }

    void run_at(uint32_t pc)
    {
        put(kContextAddress + kCtxPC, pc);
        ASSERT_TRUE(host.xmit(kRun));
    }

    void halt()
    {
        uint32_t ack = 1;
        ASSERT_TRUE(host.xmit(kHalt));
        ASSERT_TRUE(host.recv(ack));
        EXPECT_EQ(ack, 0u);
    }

    // Reads the flag word until it holds `value`; false after many reads.
    bool wait_for(uint32_t address, uint32_t value)
    {
        for (int i = 0; i < 200; ++i)
            if (word(address) == value)
                return true;
        return false;
    }

    // Asserts HPSTB and counts the polls until HPACK goes low. As in the
    // programs, the next transaction's first byte releases it.
    int32_t attention_polls(int32_t limit)
    {
        host.out(2, 5);
        for (int32_t n = 1; n <= limit; ++n)
            if (host.ack())
                return n;
        return -1;
    }

    std::vector<int16_t> samples(uint32_t frame, uint32_t words)
    {
        std::vector<uint32_t> data;
        EXPECT_TRUE(host.getmem(frame, words, data));
        std::vector<int16_t> s;
        for (uint32_t w : data) {
            s.push_back(static_cast<int16_t>(w & 0xFFFF));
            s.push_back(static_cast<int16_t>(w >> 16));
        }
        return s;
    }

    std::vector<int8_t> bins(uint32_t frame, uint32_t words)
    {
        std::vector<uint32_t> data;
        EXPECT_TRUE(host.getmem(frame, words, data));
        std::vector<int8_t> b;
        for (uint32_t w : data)
            for (int j = 0; j < 4; ++j)
                b.push_back(static_cast<int8_t>(w >> (8 * j)));
        return b;
    }
};

uint32_t dsp(float x)
{
    return common::ieee2dsp(x);
}

} // namespace

// ---- Attaching ------------------------------------------------------------------

TEST_F(ModelBoard, RunAtAStandInAttachesItsModelAndOtherRunsDecide)
{
    put(0x809800, 0);
    load(ModelId::KavTest);
    run_at(kStandInEntry);
    EXPECT_EQ(attached_model(*board), ModelId::KavTest);
    EXPECT_EQ(word(0x809800), 2u); // no frame yet
    ASSERT_TRUE(wait_for(0x809800, 1));
    EXPECT_EQ(model_jobs(*board), 1u);

    // Halt and run at the same stand-in: the same model goes on.
    halt();
    ASSERT_TRUE(host.xmit(kRun));
    EXPECT_EQ(attached_model(*board), ModelId::KavTest);
    EXPECT_EQ(model_jobs(*board), 1u);

    // A PC inside the program keeps it; one outside detaches it.
    halt();
    run_at(kStandInEntry + 3);
    EXPECT_EQ(attached_model(*board), ModelId::KavTest);
    halt();
    run_at(0x809900);
    EXPECT_EQ(attached_model(*board), ModelId::None);

    // Another stand-in starts its own model afresh; a reset detaches it.
    load(ModelId::KavPwm, 0x809D80);
    run_at(0x809D80);
    EXPECT_EQ(attached_model(*board), ModelId::KavPwm);
    EXPECT_EQ(model_jobs(*board), 0u);
    host.reset();
    EXPECT_EQ(attached_model(*board), ModelId::None);
}

TEST_F(ModelBoard, AHaltPausesTheModel)
{
    load(ModelId::KavTest);
    run_at(kStandInEntry);
    halt();
    for (int i = 0; i < 50; ++i)
        EXPECT_NE(word(0x809800), 1u);
    EXPECT_EQ(model_jobs(*board), 0u);
    ASSERT_TRUE(host.xmit(kRun));
    EXPECT_TRUE(wait_for(0x809800, 1));
}

// ---- Scope programs ------------------------------------------------------------

TEST_F(ModelBoard, KavTestFlagCycleAndSawtooth)
{
    load(ModelId::KavTest);
    put(0x809801, 0);      // trigger level
    put(0x809804, 0x0B);   // MEK_CTRL: gain 0
    put(0x809805, 0);      // rising
    run_at(kStandInEntry);
    ASSERT_TRUE(wait_for(0x809800, 1));
    std::vector<int16_t> s = samples(0x809A00, 256);
    EXPECT_EQ(s[0] & 1, 1);           // triggered at the crossing of 0
    EXPECT_EQ(s[0] & ~1, 0);
    EXPECT_EQ(s[1] - s[0], 64 - 1);   // rising steps of 2A/128 (flag bit aside)
    EXPECT_EQ(s[64], -4096);          // the wrap
    EXPECT_EQ(s[63], 4096 - 64);

    // The host writes 2: no frame until the model has made the next one.
    put(0x809801, 30000);  // out of range: not triggered
    put(0x809804, 0x4B);   // +6 dB doubles the amplitude
    put(0x809800, 2);
    EXPECT_EQ(word(0x809800), 2u);
    ASSERT_TRUE(wait_for(0x809800, 1));
    s = samples(0x809A00, 256);
    EXPECT_EQ(s[0], -8192);           // untriggered frames start at the wrap, flag clear
    EXPECT_EQ(s[127], 8192 - 128);
    EXPECT_EQ(model_jobs(*board), 2u);
}

TEST_F(ModelBoard, KavOscSinePeriodFollowsTheReceiveRate)
{
    load(ModelId::KavOsc);
    put(0x808028, 1);
    put(0x809902, 0x1428);  // A word: TA 10, RA 10
    put(0x809903, 0x1C3A);  // B word: TB 14, RB 14
    put(0x809904, 0x2B);    // loopback, synchronous
    put(0x809901, 0);
    run_at(kStandInEntry);
    ASSERT_TRUE(wait_for(0x809900, 1));
    const std::vector<int16_t> s = samples(0x809A00, 256);
    EXPECT_EQ(s[0] & 1, 1);
    // 44642.9 Hz / 1000 Hz: a period of 44.64 samples.
    const double period = 1.0 / (8e-8 * 280) / 1000.0;
    for (int i : {11, 100, 333})
        EXPECT_NEAR(s[i], 8000 * std::sin(2 * M_PI * i / period), 1.0) << i;

    put(0x809904, 0x23);    // loopback off: a near-zero input
    put(0x809900, 2);
    ASSERT_TRUE(wait_for(0x809900, 1));
    for (int16_t v : samples(0x809A00, 256))
        EXPECT_LE(std::abs(v), 3);
}

TEST_F(ModelBoard, Spec256PeakOnANoiseFloor)
{
    // The floor 2400 +- 360 varies from value to value and frame to frame;
    // the tone's peak at value 40. The trigger flag (bit 0 of value 0) is
    // set while the level lies between value 0's floor and the peak.
    load(ModelId::Spec256);
    put(0x809C01, 4000);
    run_at(kStandInEntry);
    std::vector<std::vector<int16_t>> frames;
    for (int32_t level : {4000, 1000}) {
        SCOPED_TRACE(level);
        if (!frames.empty()) { // the level for the next frame, then ask for it
            put(0x809C01, static_cast<uint32_t>(level));
            put(0x809C00, 2);
        }
        ASSERT_TRUE(wait_for(0x809C00, 1));
        const std::vector<int16_t> v = samples(0x809900, 128);
        EXPECT_EQ(v[0] & 1, level == 4000 ? 1 : 0);
        EXPECT_EQ(v[40], 8000);
        int sum = 0, count = 0, lowest = 32767, highest = -32768;
        for (int i = 0; i < 256; ++i) {
            if (i == 40)
                continue;
            sum += v[i];
            ++count;
            lowest = std::min<int>(lowest, v[i]);
            highest = std::max<int>(highest, v[i]);
        }
        EXPECT_GE(lowest, 2400 - 360);
        EXPECT_LE(highest, 2400 + 360);
        EXPECT_GT(highest - lowest, 360) << "the floor varies from value to value";
        EXPECT_NEAR(static_cast<double>(sum) / count, 2400.0, 40.0);
        frames.push_back(v);
    }
    int changed = 0;
    for (int i = 0; i < 256; ++i)
        changed += frames[0][i] != frames[1][i];
    EXPECT_GT(changed, 200) << "and from frame to frame";
}

// ---- Transform programs ----------------------------------------------------------

TEST_F(ModelBoard, Fft1024HoldsTheAttentionUntilTheFrameAndFollowsTheDivider)
{
    load(ModelId::Fft1024);
    set_model_work(*board, 500);
    run_at(kStandInEntry);
    EXPECT_TRUE(model_busy(*board));
    const int32_t polls = attention_polls(100000);
    EXPECT_GE(polls, 490);
    EXPECT_LE(polls, 500);
    // The first frame: pulse mode, TIM0 1, dividers 10 and 14, synchronous.
    ASSERT_TRUE(host.putmem(0x808020, {0x2C1}));
    ASSERT_TRUE(host.putmem(0x808028, {1}));
    ASSERT_TRUE(host.putmem(0x809E02, {0x1428, 0x1C3A, 0x2B}));
    put(0x809E00, 2);
    EXPECT_GT(attention_polls(100000), 400);
    const double fadc = 1.0 / (8e-8 * 280);
    int8_t peak = 0;
    std::vector<int8_t> b = bins(0x809800, 128);
    const int expected = static_cast<int>(std::lround(5000 * 1024 / fadc));
    EXPECT_EQ(expected, 115);
    // Loopback (0x2B has bit 3): the sawtooth's harmonics every 8 bins.
    EXPECT_EQ(b[8], 100);
    EXPECT_EQ(b[16], 92);
    EXPECT_LE(b[9], -56 + 12); // the noise floor between them

    // Loopback off and TA doubled (A word 0x2850): the tone moves to twice the bin.
    put(0x809E04, 0x23);
    put(0x809E02, 0x2850);
    put(0x809E00, 2);
    EXPECT_GT(attention_polls(100000), 400);
    b = bins(0x809800, 128);
    const int moved = static_cast<int>(std::lround(5000 * 1024 / (fadc / 2)));
    for (int i = 0; i < 512; ++i)
        peak = std::max(peak, b[i]);
    EXPECT_EQ(b[moved], 100);
    EXPECT_EQ(b[moved - 2], b[moved + 2]);
    EXPECT_EQ(b[moved - 1], 76);
    EXPECT_EQ(b[moved + 6], 100 - 6 * 24);
    EXPECT_LE(b[0], -56 + 12);
    EXPECT_EQ(peak, 100);
}

TEST_F(ModelBoard, TransformFramesHoldANoiseFloorThatVariesAndRepeatsExactly)
{
    // Loopback off: the 5 kHz tone at bin 57 of SPEC512 over the floor.
    auto frames_of_a_fresh_board = [](int count) {
        auto b = make_board(BoardKind::K51);
        set_model_pacing(*b, false);
        start_kernel(*b);
        Host h{*b};
        EXPECT_TRUE(h.putmem(kStandInEntry, {kBranchToSelf | kStandInEntry, kTagMarker,
                                             static_cast<uint32_t>(ModelId::Spec512), 5, 0}));
        EXPECT_TRUE(h.putmem(0x808028, {1}));
        EXPECT_TRUE(h.putmem(0x809E02, {0x1428, 0x1C3A, 0x23}));
        EXPECT_TRUE(h.putmem(kContextAddress + kCtxPC, {kStandInEntry}));
        EXPECT_TRUE(h.xmit(kRun));
        std::vector<std::vector<int8_t>> frames;
        for (int f = 0; f < count; ++f) {
            if (f > 0) {
                EXPECT_TRUE(h.putmem(0x809E00, {2}));
            }
            h.out(2, 5);
            bool acked = false;
            for (int n = 0; n < 100000 && !acked; ++n)
                acked = h.ack();
            EXPECT_TRUE(acked);
            std::vector<uint32_t> words;
            EXPECT_TRUE(h.getmem(0x809A00, 64, words));
            std::vector<int8_t> bins;
            for (uint32_t w : words)
                for (int j = 0; j < 4; ++j)
                    bins.push_back(static_cast<int8_t>(w >> (8 * j)));
            frames.push_back(bins);
        }
        return frames;
    };
    const auto frames = frames_of_a_fresh_board(3);
    for (const auto& bins : frames) {
        ASSERT_EQ(bins.size(), 256u);
        EXPECT_EQ(bins[57], 100);
        EXPECT_EQ(bins[60], 100 - 3 * 24);
        int sum = 0, count = 0, lowest = 127, highest = -128;
        for (int i = 0; i < 256; ++i) {
            if (std::abs(i - 57) <= 7)
                continue;
            sum += bins[i];
            ++count;
            lowest = std::min<int>(lowest, bins[i]);
            highest = std::max<int>(highest, bins[i]);
        }
        EXPECT_GE(lowest, -56 - 12);
        EXPECT_LE(highest, -56 + 12);
        EXPECT_GT(highest - lowest, 12) << "the floor varies from bin to bin";
        EXPECT_NEAR(static_cast<double>(sum) / count, -56.0, 2.0);
    }
    int changed = 0;
    for (int i = 0; i < 256; ++i)
        changed += frames[0][i] != frames[1][i];
    EXPECT_GT(changed, 128) << "and from frame to frame";
    EXPECT_EQ(frames_of_a_fresh_board(3), frames) << "the same every run";
}

TEST_F(ModelBoard, ClockModeChangesFft1024sRateOnly)
{
    struct Case {
        ModelId id;
        uint32_t frame, words;
        int bin;
    };
    // Clock mode, TIM0 1: 1 / 1.6e-7, half the pulse-mode rate, for FFT1024;
    // SPEC512 ignores 0x808020.
    const double fadc_pulse = 1.0 / (8e-8 * 280);
    const Case cases[] = {
        {ModelId::Fft1024, 0x809800, 128, static_cast<int>(std::lround(5000 * 1024 / (fadc_pulse / 2)))},
        {ModelId::Spec512, 0x809A00, 64, static_cast<int>(std::lround(5000 * 512 / fadc_pulse))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        load(c.id);
        put(0x808020, 0x3C1);
        put(0x808028, 1);
        ASSERT_TRUE(host.putmem(0x809E02, {0x1C3A, 0x1428, 0x23}));
        run_at(kStandInEntry);
        ASSERT_GT(attention_polls(100000), 0);
        const std::vector<int8_t> b = bins(c.frame, c.words);
        EXPECT_EQ(b[c.bin], 100);
        halt();
        put(kStandInEntry, 0); // next case: a fresh model
        detach_model(*board);
    }
}

TEST_F(ModelBoard, FrozenModelKeepsTheAttentionUntilThawed)
{
    load(ModelId::Fft1024);
    faults(*board).model_frozen = true;
    run_at(kStandInEntry);
    EXPECT_EQ(attention_polls(100000), -1);
    faults(*board).model_frozen = false;
    EXPECT_GT(attention_polls(1000), 0);
}

// ---- Pacing ----------------------------------------------------------------------

TEST_F(ModelBoard, PacedFramesComeNoSoonerThanTheConverterTakesTheirSamples)
{
    // TIM0 4 with the dividers 10 and 14: 1 / (4 x 8e-8 x 280) = 11160.7 Hz.
    // The attention is held until the frame is in place, however many port
    // accesses the host makes meanwhile.
    struct Case {
        ModelId id;
        uint32_t block, control_at, samples;
    };
    const Case cases[] = {
        {ModelId::KavOsc, 0x809900, 0x809904, 512},
        {ModelId::Spec256, 0x809C00, 0x809C04, 256},
        {ModelId::Spec512, 0x809E00, 0x809E04, 512},
        {ModelId::Fft1024, 0x809E00, 0x809E04, 1024},
    };
    const double rate = 1.0 / (4 * 8e-8 * 280);
    set_model_pacing(*board, true);
    set_model_work(*board, 1);
    using Clock = std::chrono::steady_clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        load(c.id);
        put(0x808020, 0x2C1);
        put(0x808028, 4);
        ASSERT_TRUE(host.putmem(c.block + 2, {0x1428, 0x1C3A}));
        put(c.control_at, 0x23);
        for (int frame = 0; frame < 2; ++frame) {
            const auto start = Clock::now();
            if (frame == 0)
                run_at(kStandInEntry); // the first frame is asked for at the start
            else
                put(c.block, 2);
            EXPECT_TRUE(model_busy(*board));
            host.out(2, 5);
            bool acked = false;
            while (!acked && Clock::now() - start < std::chrono::seconds(10))
                acked = host.ack();
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            ASSERT_TRUE(acked);
            EXPECT_GE(took, c.samples / rate);
            EXPECT_EQ(model_jobs(*board), static_cast<uint64_t>(frame + 1));
        }
        halt();
        put(kStandInEntry, 0); // next case: a fresh model
        detach_model(*board);
    }
}

// The converter's time on a board paced by the test's own clock: it passes
// only when the test moves it, however long the test takes.
uint64_t converter_now = 0;

struct ConverterClock {
    ConverterClock()
    {
        converter_now = 1'000'000'000;
        set_model_clock([] { return converter_now; });
    }
    ~ConverterClock() { set_model_clock(nullptr); }
    ConverterClock(const ConverterClock&) = delete;
    ConverterClock& operator=(const ConverterClock&) = delete;
};

// KAVWAV's converter on a paced board: once a block has moved, the sender's
// next attention is answered when the converter is done with the block,
// however often it looks; every look and every word is answered at once,
// never held inside a port access.
TEST_F(ModelBoard, PacedWavBlocksHoldTheNextAttentionNotAPortAccess)
{
    const ConverterClock clock;
    set_model_pacing(*board, true);
    load(ModelId::KavWav);
    run_at(kStandInEntry);
    // 256 samples at TIM0 34, TA 4 and TB 18: 1 / (34 x 8e-8 x 144) Hz, 0.1 s.
    const auto block_ns = static_cast<uint64_t>(256 * 34 * 8e-8 * 144 * 1e9);
    constexpr uint64_t kMillisecond = 1'000'000;
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        host.out(2, 5);
        if (block > 0) {
            converter_now += block_ns - kMillisecond;
            for (int look = 0; look < 1000; ++look)
                ASSERT_FALSE(host.ack()) << "the block before still plays";
            converter_now += 2 * kMillisecond;
        }
        ASSERT_TRUE(host.ack()) << "the converter is done: the next look is answered";
        ASSERT_TRUE(host.send_all({9, 1, 128, 4 << 9 | 4 << 2, 18 << 9 | 18 << 2 | 2, 34, 32, 1}));
        EXPECT_EQ(attention_polls(1), 1) << "the data's attention is answered at once";
        for (uint32_t k = 0; k < 128; ++k)
            ASSERT_TRUE(host.xmit(k));
    }
    EXPECT_EQ(wav_block_count(*board), 3u);
}

// ---- MANDEL --------------------------------------------------------------------------

TEST_F(ModelBoard, MandelBandEqualsTheRequestComputedDirectly)
{
    load(ModelId::Mandel);
    run_at(kStandInEntry);
    const float x0 = -2.0f, y = 1.2f, dx = 0.005f, dy = -0.005f;
    ASSERT_TRUE(host.send_all({9, dsp(x0), dsp(y), dsp(dx), dsp(dy), 640, 4, 64}));
    EXPECT_TRUE(model_busy(*board));
    EXPECT_GT(attention_polls(100000), 30);
    std::vector<uint32_t> band;
    ASSERT_TRUE(host.getmem(kMandelBand, 640, band));
    int mismatches = 0;
    for (uint32_t p = 0; p < 2560; ++p) {
        const float cx = x0 + static_cast<float>(p % 640) * dx;
        const float cy = y + static_cast<float>(p / 640) * dy;
        const uint8_t got = static_cast<uint8_t>(band[p / 4] >> (8 * (p % 4)));
        mismatches += got != mandel_colour(cx, cy, 64);
    }
    EXPECT_EQ(mismatches, 0);
    // A new attention with no new request is answered at once.
    EXPECT_EQ(attention_polls(10), 1);
}

TEST_F(ModelBoard, MandelColours)
{
    EXPECT_EQ(mandel_colour(0.0f, 0.0f, 100), 0);    // inside
    EXPECT_EQ(mandel_colour(2.0f, 2.0f, 100), 1 + 1); // out after the first step
    EXPECT_EQ(mandel_colour(1.0f, 0.0f, 100), 1 + 3); // 0, 1, 2, 5
    EXPECT_EQ(mandel_colour(1.0f, 0.0f, 3), 0);       // all steps taken
    EXPECT_EQ(mandel_colour(-1.0f, 0.0f, 255 + 7), 0);
}

TEST_F(ModelBoard, MandelServesAnOversizedRequestOnlyInItsArea)
{
    load(ModelId::Mandel);
    poke(*board, 0x809B80, 0x5A5A5A5A);
    run_at(kStandInEntry);
    ASSERT_TRUE(host.send_all({9, dsp(-2.0f), dsp(1.2f), dsp(0.001f), dsp(-0.001f), 100000, 400, 0xFFFFFFFF}));
    EXPECT_GT(attention_polls(100000), 0);
    EXPECT_EQ(peek(*board, 0x809B80), 0x5A5A5A5Au);
    EXPECT_NE(peek(*board, 0x809B7F), 0u);
}

TEST_F(ModelBoard, MandelRequestDuringABandWaitsForIt)
{
    load(ModelId::Mandel);
    set_model_work(*board, 300);
    run_at(kStandInEntry);
    ASSERT_TRUE(host.send_all({9, dsp(-2.0f), dsp(1.2f), dsp(0.005f), dsp(-0.005f), 640, 4, 16}));
    // The next request's first word waits for the band, then its own band.
    host.max_wait = 100000;
    ASSERT_TRUE(host.send_all({9, dsp(0.0f), dsp(0.0f), dsp(0.0f), dsp(0.0f), 640, 4, 16}));
    EXPECT_EQ(model_jobs(*board), 1u);
    EXPECT_GT(attention_polls(100000), 250);
    EXPECT_EQ(model_jobs(*board), 2u);
    EXPECT_EQ(peek(*board, kMandelBand), 0u); // the origin is inside: colour 0
}

// ---- Generators and KAVPWM ---------------------------------------------------------------

TEST_F(ModelBoard, GeneratorSnapshotsAtPlusFourWithTheModuleLoadedLast)
{
    load(ModelId::KavSg);
    run_at(kStandInEntry);
    // A module loaded into the running program: no halt, the model stays.
    load(ModelId::KavSg, kModuleEntry, 1);
    load(ModelId::KavSg, kModuleEntry + 16, 3);
    EXPECT_EQ(attached_model(*board), ModelId::KavSg);
    EXPECT_EQ(gen_module(*board), 3u);
    put(0x808028, 2);
    put(0x808048, 0);
    put(kGenBlock + 1, 0x1428);
    put(kGenBlock + 3, 0x0B);
    EXPECT_EQ(gen_snapshot_count(*board), 0u);
    put(kGenBlock + 4, 0x0B);
    ASSERT_EQ(gen_snapshot_count(*board), 1u);
    const GenSnapshot snap = gen_snapshots(*board).back();
    EXPECT_EQ(snap.module, 3u);
    EXPECT_EQ(snap.block[1], 0x1428u);
    EXPECT_EQ(snap.block[4], 0x0Bu);
    EXPECT_EQ(snap.timers[1], 2u);
    // The log keeps the last snapshots and their count.
    for (uint32_t i = 0; i < 20; ++i) {
        put(kGenBlock + 9, i);
        put(kGenBlock + 4, 0x0B);
    }
    const std::vector<GenSnapshot> kept = gen_snapshots(*board);
    EXPECT_EQ(gen_snapshot_count(*board), 21u);
    ASSERT_EQ(kept.size(), kGenSnapshots);
    EXPECT_EQ(kept.front().block[9], 20u - kGenSnapshots);
    EXPECT_EQ(kept.back().block[9], 19u);
}

TEST_F(ModelBoard, PwmLatchesAtPlusZero)
{
    load(ModelId::KavPwm);
    run_at(kStandInEntry);
    ASSERT_TRUE(host.putmem(kPwmBlock + 1, {100, 50, 200, 20}));
    EXPECT_EQ(pwm_latch_count(*board), 0u);
    put(kPwmBlock, 1);
    ASSERT_EQ(pwm_latch_count(*board), 1u);
    EXPECT_EQ(pwm_latches(*board)[0].words, (std::array<uint32_t, 4>{100, 50, 200, 20}));
}

// ---- KAVWAV --------------------------------------------------------------------------------

TEST_F(ModelBoard, WavPlaysAndRecordsBlocksLongerThanTheReplyQueue)
{
    for (bool bytes : {false, true}) {
        SCOPED_TRACE(bytes);
        if (bytes) {
            ASSERT_TRUE(host.putmem(kSizeLoc, {3, static_cast<uint32_t>(-8)}));
            host.set_byte_mode(true);
        }
        load(ModelId::KavWav);
        run_at(kStandInEntry);
        // Play: the attention, the header, the attention, then 128 words;
        // then the link is the kernel's again.
        EXPECT_EQ(attention_polls(1), 1);
        ASSERT_TRUE(host.send_all({9, 1, 128, 0x0810, 0x2448 | 2, 2, 32, 1}));
        EXPECT_EQ(attention_polls(1), 1);
        for (uint32_t k = 0; k < 128; ++k)
            ASSERT_TRUE(host.xmit(k * 3));
        // Record: 256 words, on the lines as the header's last word arrives.
        EXPECT_EQ(attention_polls(1), 1);
        ASSERT_TRUE(host.send_all({9, 0, 256, 0x0810, 0x2448 | 2, 2, 32, 0}));
        EXPECT_EQ(attention_polls(1), 1); // the reply, not the strobe
        for (uint32_t k = 0; k < 256; ++k) {
            uint32_t w = 0;
            ASSERT_TRUE(host.recv(w)) << k;
            ASSERT_EQ(w, (2 * k) | (2 * k + 1) << 16) << k;
        }
        EXPECT_EQ(word(kContextAddress + kCtxFreeRun), 1u);

        const std::vector<WavBlock> blocks = wav_blocks(*board);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].header[1], 1u);
        EXPECT_EQ(blocks[0].count, 128u);
        EXPECT_EQ(blocks[0].words[127], 127u * 3);
        EXPECT_EQ(blocks[1].header[2], 256u);
        EXPECT_EQ(blocks[1].count, 256u);
        host.reset();
        start_kernel(*board);
        host.set_byte_mode(false);
    }
}

TEST_F(ModelBoard, WavCountAboveItsBufferIsServedUpToIt)
{
    load(ModelId::KavWav);
    run_at(kStandInEntry);
    ASSERT_TRUE(host.send_all({9, 0, 100000, 0, 2, 1, 32, 1}));
    for (uint32_t k = 0; k < kWavBlockWords; ++k) {
        uint32_t w = 0;
        ASSERT_TRUE(host.recv(w));
    }
    uint32_t extra = 0;
    EXPECT_FALSE(host.recv(extra));
    EXPECT_EQ(wav_blocks(*board).back().count, kWavBlockWords);
}

// ---- The source-line program --------------------------------------------------------------

TEST_F(ModelBoard, HllProgramMovesAlongItsCycleAtEachHalt)
{
    load(ModelId::Hll, kHllEntry, 0, kHllLength);
    run_at(kHllEntry);
    for (std::size_t i = 0; i < kHllCycle.size() + 2; ++i) {
        halt();
        const uint32_t pc = word(kContextAddress + kCtxPC);
        EXPECT_EQ(pc, kHllCycle[i % kHllCycle.size()]) << i;
        EXPECT_EQ(word(kContextAddress + kCtxPC), pc); // halted: the PC stays
        ASSERT_TRUE(host.xmit(kRun));
        EXPECT_EQ(attached_model(*board), ModelId::Hll);
    }
}
