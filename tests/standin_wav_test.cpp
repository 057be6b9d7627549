// KAVWAV's model against the WAV player's own block transfers: a file of
// 1000 frames played in nibble mode reaches the model as a silent block,
// blocks of 256 samples and a closing silent block; a recording takes the
// model's pattern; on a paced board the blocks go at the converter's pace,
// a key that stops a transfer leaves the closing silent block last, and on
// a real port the player keeps its claim while the converter is busy; a
// board that never answers ends the play with the link's failure.
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "KAV5APPS/kav_wav.h"
#include "KAV5APPS/wav_blocks.h"
#include "app_fixture.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/keys.h"
#include "platform/portio.h"
#include "platform/ppdev.h"
#include "support/temp_folder.h"
#include "vboard/models.h"
#include "vboard/port_backend.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace common;

namespace {

std::string u32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string u16(uint16_t v)
{
    return std::string{char(v), char(v >> 8)};
}

struct WavModel : ::testing::Test {
    fs::path dir;
    test_files::TempFolder folder;
    std::unique_ptr<vboard::Board> board = vboard::make_board(vboard::BoardKind::K51);

    void SetUp() override
    {
        app_test::reset_host();
        kav_wav::reset_kav_wav();
        ASSERT_TRUE(folder.make("standin_wav_test_", true));
        dir = folder.path;
        vboard::set_model_pacing(*board, false); // blocks as fast as the host, unless a test paces
        vboard::start_kernel(*board);
        vboard::use_board(*board);
        TARGET = 0;
        DEBUG_CTXT = vboard::kContextAddress;
        BW_force = 4;
        ASSERT_EQ(get_buswidth(), NO_ERR);
        ASSERT_EQ(set_buswidth(), NO_ERR);
        BW_force = -1;
        vboard::attach_model(*board, vboard::ModelId::KavWav);
        board->run = vboard::RunState::Running;
        // The context as the run of KAVWAV left it: the player looks there
        // before each block.
        vboard::poke(*board, vboard::kContextAddress + vboard::kCtxPC, vboard::kStandInEntry);
        vboard::poke(*board, vboard::kContextAddress + vboard::kCtxFreeRun, 1);
        kav_wav::Target_Started(vboard::kStandInEntry);
    }

    void TearDown() override
    {
        platform::reset_portio();
        platform::set_fd_ops(platform::system_fd_ops());
        ::unsetenv("KAV5_LINK");
        folder.remove();
    }

    // TEST.WAV: `frames` 16-bit mono frames at `rate` Hz, frame i holding i + `first`.
    static void write_test_wav(uint32_t frames, uint32_t first = 0, uint32_t rate = 44100)
    {
        std::string data;
        for (uint32_t i = 0; i < frames; ++i)
            data += u16(static_cast<uint16_t>(i + first));
        std::ofstream("TEST.WAV", std::ios::binary)
            << "RIFF" + u32(static_cast<uint32_t>(data.size() + 36)) + "WAVE" + "fmt " + u32(16) + u16(1) +
                   u16(1) + u32(rate) + u32(2 * rate) + u16(2) + u16(16) + "data" +
                   u32(static_cast<uint32_t>(data.size())) + data;
    }
};

} // namespace

TEST_F(WavModel, PlayedFileReachesTheModelInBlocks)
{
    write_test_wav(1000);
    ASSERT_EQ(kav_wav::Play_Record("TEST.WAV", 1), NO_ERR);
    const std::vector<vboard::WavBlock> blocks = vboard::wav_blocks(*board);
    // A silent block, four blocks of 256 samples (the last zero-filled), a silent block.
    ASSERT_EQ(vboard::wav_block_count(*board), 6u);
    for (const vboard::WavBlock& b : blocks) {
        EXPECT_EQ(b.header[0], 9u);
        EXPECT_EQ(b.header[1], 1u);
        EXPECT_EQ(b.count, 128u);
        EXPECT_EQ(b.taken_ns, 0u) << "unpaced, no block waits for the converter";
    }
    EXPECT_EQ(blocks[0].words[5], 0u);
    EXPECT_EQ(blocks[1].words[5], 10u | 11u << 16);
    EXPECT_EQ(blocks[4].words[116], 0u); // 1000 frames: the rest of the last block is zero
    EXPECT_EQ(blocks[4].words[115], 998u | 999u << 16);
    EXPECT_EQ(blocks[5].words[5], 0u);
}

TEST_F(WavModel, RecordingTakesTheModelsPattern)
{
    ASSERT_TRUE(static_cast<bool>(std::ofstream("REC.WAV")));
    kav_wav::state.WRITE_EN = 1;
    platform::headless_push_key(0x1E61); // a key waiting stops the recording after one block
    ASSERT_EQ(kav_wav::Play_Record("REC.WAV", 0), NO_ERR);
    std::ifstream in("REC.WAV", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 44u + 512u);
    // The first block (256 samples) was dropped; the file starts at sample 256.
    EXPECT_EQ(static_cast<uint8_t>(bytes[44]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(bytes[45]), 0x01);
    EXPECT_EQ(static_cast<uint8_t>(bytes[46]), 0x01);
}

// A board whose kernel context no longer names KAVWAV running (another
// program started at its own entry or at KAVWAV's, or the processor
// stopped) gets no block, and a recording leaves its file as it was: the
// text says what happened and what to do.
TEST_F(WavModel, ABoardNoLongerRunningKavwavGetsNoBlock)
{
    write_test_wav(1000);
    const std::string kept = "an older recording";
    const struct {
        const char* name;
        uint32_t pc, freerun;
        bool other_code; // another program's words at KAVWAV's entry
    } boards[] = {
        {"another entry", vboard::kStandInEntry + 0x100, 1, false},
        {"another program at the same entry", vboard::kStandInEntry, 1, true},
        {"halted", vboard::kStandInEntry, 0, false},
    };
    for (const auto& on : boards) {
        for (int play : {1, 0}) {
            SCOPED_TRACE(std::string(on.name) + (play ? ", play" : ", record"));
            kav_wav::Target_Started(vboard::kStandInEntry);
            vboard::poke(*board, vboard::kContextAddress + vboard::kCtxPC, on.pc);
            vboard::poke(*board, vboard::kContextAddress + vboard::kCtxFreeRun, on.freerun);
            if (on.other_code) // another stand-in's tag names another model
                vboard::poke(*board, vboard::kStandInEntry + 2, vboard::peek(*board, vboard::kStandInEntry + 2) + 1);
            std::ofstream("REC.WAV", std::ios::binary) << kept;
            kav_wav::state.WRITE_EN = 1;
            const uint64_t before = vboard::wav_block_count(*board);
            EXPECT_EQ(kav_wav::Play_Record(play ? "TEST.WAV" : "REC.WAV", play), EXT_MSG_ERR);
            EXPECT_STREQ(EXTMSG,
                         "Another program took the board: KAVWAV no longer runs. P or R loads it again");
            EXPECT_TRUE(kav_wav::Target_Replaced());
            EXPECT_EQ(vboard::wav_block_count(*board), before) << "a block reached the board";
            std::ifstream in("REC.WAV", std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                      kept);
        }
    }
}

TEST_F(WavModel, InByteModeBlocksHold512Samples)
{
    BW_force = 8;
    ASSERT_EQ(set_buswidth(), NO_ERR);
    BW_force = -1;
    ASSERT_EQ(WSHIFT, -8);
    write_test_wav(1000, 1);
    ASSERT_EQ(kav_wav::Play_Record("TEST.WAV", 1), NO_ERR);
    // A silent block, 512 frames, 488 frames zero-filled to 512, a silent
    // block; the header words of 44100 Hz: TA 4, TB 18, TIM0 2.
    const std::vector<vboard::WavBlock> blocks = vboard::wav_blocks(*board);
    ASSERT_EQ(blocks.size(), 4u);
    const uint32_t flags[] = {1, 1, 0, 0};
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        EXPECT_EQ(std::vector<uint32_t>(blocks[b].header.begin(), blocks[b].header.end()),
                  (std::vector<uint32_t>{9, 1, 256, 4 << 9 | 4 << 2, 18 << 9 | 18 << 2 | 2, 2, 32, flags[b]}))
            << b;
        EXPECT_EQ(blocks[b].count, 256u) << b;
    }
    for (uint32_t k = 0; k < 256; ++k) {
        EXPECT_EQ(blocks[0].words[k], 0u);
        EXPECT_EQ(blocks[1].words[k], (2 * k + 1) | (2 * k + 2) << 16);
        const uint32_t f = 512 + 2 * k; // frames 512 to 999, then zeros
        EXPECT_EQ(blocks[2].words[k], (f < 1000 ? f + 1 : 0) | (f + 1 < 1000 ? f + 2 : 0) << 16);
        EXPECT_EQ(blocks[3].words[k], 0u);
    }
}

// The model's clock after blocks of 256 samples at `rate` Hz: each block
// taken no sooner than the converter was done with the one before, and the
// converter's time going on by a block's samples from block to block.
void expect_paced(const std::vector<vboard::WavBlock>& blocks, double rate)
{
    const double block_ns = 256 / rate * 1e9;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        const vboard::WavBlock& b = blocks[k];
        ASSERT_NE(b.taken_ns, 0u);
        EXPECT_GT(b.ready_ns, b.taken_ns);
        EXPECT_LE(static_cast<double>(b.ready_ns - b.taken_ns), block_ns);
        if (k == 0)
            continue;
        EXPECT_GE(b.taken_ns, blocks[k - 1].ready_ns);
        EXPECT_GE(static_cast<double>(b.ready_ns - blocks[k - 1].ready_ns), block_ns - 1);
    }
}

TEST_F(WavModel, OnAPacedBoardBlocksGoAtTheConvertersPace)
{
    // Autoset for 44100 Hz: TA 4, TB 18, TIM0 2, a converter rate of
    // 12500000 / 288 Hz, 5.9 ms a block of 256 samples.
    const double rate = 12500000.0 / 288;
    vboard::set_model_pacing(*board, true);
    write_test_wav(1000);
    ASSERT_EQ(kav_wav::Play_Record("TEST.WAV", 1), NO_ERR);
    ASSERT_EQ(vboard::wav_block_count(*board), 6u);
    expect_paced(vboard::wav_blocks(*board), rate);

    // A recording at the same rate, stopped by a key after some blocks: the
    // blocks go on at the converter's pace from the play's last one, and
    // the closing silent block comes last.
    ASSERT_TRUE(static_cast<bool>(std::ofstream("REC.WAV")));
    kav_wav::state.WRITE_EN = 1;
    platform::headless_push_key_after(30, 0x1E61);
    ASSERT_EQ(kav_wav::Play_Record("REC.WAV", 0), NO_ERR);
    const std::vector<vboard::WavBlock> all = vboard::wav_blocks(*board);
    const auto recorded =
        std::count_if(all.begin(), all.end(), [](const vboard::WavBlock& b) { return b.header[1] == 0; });
    EXPECT_GE(recorded, 2);
    EXPECT_EQ(all.back().header[1], 1u) << "the closing silent block";
    expect_paced(all, rate); // the last blocks logged
}

bool silent(const vboard::WavBlock& b)
{
    return std::all_of(b.words.begin(), b.words.begin() + b.count, [](uint32_t w) { return w == 0; });
}

// The blocks a play of TEST.WAV sent, stopped by `key`: typed after some
// looks for it, or before the play (`polls` 0). The key is left waiting.
struct StoppedPlay {
    uint64_t sent = 0;
    std::vector<vboard::WavBlock> blocks; // the last blocks logged
};

StoppedPlay play_stopped_by(vboard::Board& board, uint16_t key, int polls)
{
    const uint64_t before = vboard::wav_block_count(board);
    platform::headless_push_key_after(polls, key);
    EXPECT_EQ(kav_wav::Play_Record("TEST.WAV", 1), NO_ERR);
    EXPECT_EQ(platform::scan_of(static_cast<uint16_t>(platform::bioskey(0))), platform::scan_of(key))
        << "the key is left waiting";
    return {vboard::wav_block_count(board) - before, vboard::wav_blocks(board)};
}

const uint16_t kStopKeys[] = {0x1E61, 0x011B}; // A, then Esc

// A key that stops a paced play leaves the converter busy with the file's
// last block sent: the closing silent block waits for it and goes last, so
// that the board ends on silence. Esc alone skips it (the board is reset).
TEST_F(WavModel, AKeyThatStopsAPacedPlayLeavesTheClosingSilentBlockLast)
{
    // 8000 Hz: TIM0 11, a converter rate of 12500000 / 1584 Hz, 32 ms a
    // block of 256 samples; 160 blocks of samples that are never 0, some
    // five seconds of play, so that the key comes well before its end
    // however slowly the looks for it go.
    vboard::set_model_pacing(*board, true);
    write_test_wav(256 * 160, 1, 8000);
    for (const uint16_t key : kStopKeys) {
        SCOPED_TRACE(key);
        const StoppedPlay play = play_stopped_by(*board, key, 100); // a few blocks into the play
        ASSERT_GE(play.sent, 3u);
        ASSERT_LT(play.sent, 160u) << "the key stopped the play";
        EXPECT_EQ(play.blocks.back().header[5], 11u);
        EXPECT_EQ(silent(play.blocks.back()), key != 0x011B);
        EXPECT_FALSE(silent(play.blocks[play.blocks.size() - 2]));
    }
}

// Esc skips the closing silent block also when the board is ready for it
// at once (a busy host finds the converter done by the time it asks): on a
// board that never makes the host wait, a key typed ahead lets the play's
// first block go, then stops it; the closing block follows any other key.
TEST_F(WavModel, EscSkipsTheClosingBlockOnABoardReadyAtOnce)
{
    write_test_wav(256 * 160, 1, 8000);
    for (const uint16_t key : kStopKeys) {
        SCOPED_TRACE(key);
        const bool closing = key != 0x011B;
        const StoppedPlay play = play_stopped_by(*board, key, 0);
        EXPECT_EQ(play.sent, closing ? 3u : 2u);
        EXPECT_EQ(silent(play.blocks.back()), closing);
    }
}

// A real port, its ppdev calls answered by the board: the control lines as
// last written, the claim, and the claims let go with the strobe asserted.
struct PpdevWire {
    vboard::Board* board = nullptr;
    uint8_t lines = 0;   // control lines as ppdev writes them
    uint8_t reverse = 0; // 0x20 when the data lines are read
    bool claimed = false;
    int released_strobed = 0;
};

PpdevWire* ppdev_wire = nullptr;

int wire_ioctl(int, unsigned long request, void* arg)
{
    PpdevWire& w = *ppdev_wire;
    auto* byte = static_cast<unsigned char*>(arg);
    switch (request) {
    case PPCLAIM: w.claimed = true; break;
    case PPRELEASE:
        w.released_strobed += w.lines & 1;
        w.claimed = false;
        break;
    case PPWDATA: vboard::port_out(*w.board, 0, *byte); break;
    case PPRDATA: *byte = vboard::port_in(*w.board, 0); break;
    case PPRSTATUS: *byte = vboard::port_in(*w.board, 1); break;
    case PPRCONTROL: *byte = w.lines; break;
    case PPDATADIR: w.reverse = *static_cast<int*>(arg) ? 0x20 : 0; break; // a control write follows
    case PPWCONTROL:
        w.lines = *byte;
        vboard::port_out(*w.board, 2, static_cast<uint8_t>(w.lines | w.reverse));
        break;
    default: break;
    }
    return 0;
}

// On a real port the board answers no other program while its converter is
// busy, and another program's claim would set the control lines its own
// way: the player keeps its claim through the wait, the strobe asserted
// until the board answers.
TEST_F(WavModel, OnARealPortThePlayerKeepsItsClaimWhileTheConverterIsBusy)
{
    PpdevWire wire;
    wire.board = board.get();
    ppdev_wire = &wire;
    platform::set_fd_ops({[](const char*, int) { return 7; }, wire_ioctl, [](int) { return 0; }});
    ::setenv("KAV5_LINK", "ppdev", 1);
    platform::reset_portio();
    ASSERT_TRUE(platform::port_is_real());
    vboard::set_model_pacing(*board, true);
    write_test_wav(1000);
    ASSERT_EQ(kav_wav::Play_Record("TEST.WAV", 1), NO_ERR);
    ASSERT_EQ(vboard::wav_block_count(*board), 6u);
    expect_paced(vboard::wav_blocks(*board), 12500000.0 / 288);
    EXPECT_EQ(wire.released_strobed, 0);
    EXPECT_FALSE(wire.claimed);
}

// A board that never answers keeps the player waiting no longer than the
// converter would take for what it was given and a little more: the words
// then go all the same, and the link's failure ends the play. A recording
// it ends at its first block leaves the file it would replace as it was.
TEST_F(WavModel, ABoardThatNeverAnswersEndsThePlayWithTheLinksFailure)
{
    write_test_wav(1000);
    vboard::faults(*board).hpack_stuck_high = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kav_wav::Play_Record("TEST.WAV", 1), XMIT_ERR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    const std::string kept = "an older recording";
    std::ofstream("REC.WAV", std::ios::binary) << kept;
    kav_wav::state.WRITE_EN = 1;
    EXPECT_EQ(kav_wav::Play_Record("REC.WAV", 0), XMIT_ERR);
    std::ifstream in("REC.WAV", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kept);
}
