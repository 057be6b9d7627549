// KAV_WAV as a process under a key script, on a virtual board kept in a
// state file of the test's own: what the KAVWAV model received when a file
// was played (a plain and an extensible header), a recording compared byte
// for byte with a hand-written file, the start-up without its default file,
// Esc, a link that drops mid-play, recordings ended by a signal or by
// failing writes, and a file that cannot be played; screens compared with
// reviewed files.
#include "COMMON/link.h"
#include "file_text.h"
#include "saved_board.h"
#include "script_background.h"
#include "support/board_process.h"
#include "support/full_disk.h"
#include "tmux_pane.h"
#include "vboard/models.h"
#include "vboard/residency.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_files::read_file;
using test_files::write_file;

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
const fs::path kScreens = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "script";

std::string u16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v)) + u16(static_cast<uint16_t>(v >> 16)); }

// Sample i of the test files: distinct, signed, never silent.
int16_t sample(uint32_t i)
{
    return static_cast<int16_t>(i * 37 + 1000);
}

// A 16-bit mono PCM file of `frames` samples at 44100 Hz, written field by
// field from the format's description.
std::string wav_file(uint32_t frames)
{
    std::string data;
    data.reserve(2 * std::size_t{frames});
    for (uint32_t i = 0; i < frames; ++i)
        data += u16(static_cast<uint16_t>(sample(i)));
    return "RIFF" + u32(static_cast<uint32_t>(data.size()) + 36) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
           u32(44100) + u32(88200) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

// The header words the model must see for a 44100 Hz file under autoset:
// TA 4, TB 18, TIM0 92610 / 44100 = 2, the control word 32.
constexpr uint32_t kAWord = 4 << 9 | 4 << 2;
constexpr uint32_t kBWord = 18 << 9 | 18 << 2 | 2;

struct WavProcess : ::testing::Test {
    script_run::TempDir tmp;
    fs::path dir = tmp.path;
    std::string state = (dir / "board.state").string();

    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        fs::copy_file(kApps / "KAVWAV.KAV", dir / "KAVWAV.KAV");
    }

    script_run::Options options() const
    {
        script_run::Options o;
        o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
        return o;
    }

    // A wait in the keys counts the program's time: waiting for a command,
    // the player looks every 51 ms (a pause of 50 ms, then its time slice);
    // the start-up's play of a short file and its first looks take some
    // 1.4 s of it, and the panel's spinner turns at each look.
    script_run::Result wav(const std::string& keys, const std::vector<std::string>& args = {})
    {
        return script_run::run(kApps / "kav_wav", args, keys, dir, options());
    }

    using Board = vboard_test::SavedBoard;
    void open_board(Board& b) { ASSERT_TRUE(b.open(state)) << b.error; }
};

// Block after block as the model received them: a silent block, the file's
// frames in blocks of the link's size (the last zero-filled), a silent
// closing block; the first-block flag set until a loop block completed.
void expect_played(const std::vector<vboard::WavBlock>& blocks, uint32_t frames, uint32_t block)
{
    const uint32_t loop_blocks = (frames + block - 1) / block;
    ASSERT_EQ(blocks.size(), loop_blocks + 2);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        const vboard::WavBlock& got = blocks[b];
        const uint32_t flag = b < 2 ? 1 : 0;
        EXPECT_EQ(std::vector<uint32_t>(got.header.begin(), got.header.end()),
                  (std::vector<uint32_t>{9, 1, block / 2, kAWord, kBWord, 2, 32, flag}));
        ASSERT_EQ(got.count, block / 2);
        for (uint32_t k = 0; k < block / 2; ++k) {
            uint32_t want = 0;
            if (b >= 1 && b <= loop_blocks) {
                const uint32_t first = static_cast<uint32_t>(b - 1) * block + 2 * k;
                const uint16_t lo = first < frames ? static_cast<uint16_t>(sample(first)) : 0;
                const uint16_t hi = first + 1 < frames ? static_cast<uint16_t>(sample(first + 1)) : 0;
                want = lo | static_cast<uint32_t>(hi) << 16;
            }
            ASSERT_EQ(got.words[k], want) << "word " << k;
        }
    }
}

// The program always boots a fresh kernel after its reset pulse, and a
// booted kernel answers in nibble mode: the link's byte mode is only ever
// set on a kernel found resident, so the blocks here are of 256 samples.
TEST_F(WavProcess, TheDefaultFilePlaysAtStartUp)
{
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    const script_run::Result r = wav("wait 1400000\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_EQ(r.frames.size(), 2u) << r.screen;
    EXPECT_TRUE(r.frames[0].shows("PP_mode     : 4")) << r.screen;
    script_run::expect_screen_file(r, kScreens / "kav_wav_play.screen");
    Board b;
    open_board(b);
    expect_played(vboard::wav_blocks(*b), 1000, 256);
    // The board paces, but a program under a key script is never paced.
    EXPECT_TRUE(b->model.pacing);
    for (const vboard::WavBlock& block : vboard::wav_blocks(*b))
        EXPECT_EQ(block.taken_ns, 0u);
}

TEST_F(WavProcess, ARecordingStoppedAfterThreeBlocksIsTheExpectedFile)
{
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    // F names a new file and allows writing it; R records until the key
    // that arrives after the third block (some 3 ms of the program's time a
    // block).
    const script_run::Result r =
        wav("wait 1400000\nF\ntext rec\nEnter\ny\nwait 1500000\nR\nwait 12000\nSpace\nwait 1500000\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    script_run::expect_screen_file(r, kScreens / "kav_wav_record.screen");

    // 44-byte header: 16-bit mono at the converter's rate of TA 4, TB 18,
    // TIM0 2 (autoset snapped 12500000 / 144 to 44100): 12500000 / 144
    // truncated is 43402. Then the model's samples 256 to 1023: the first
    // block of 256 was dropped.
    std::string expected = "RIFF" + u32(1572) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(43402) +
                           u32(86804) + u16(2) + u16(16) + "data" + u32(1536);
    for (uint32_t t = 256; t < 1024; ++t)
        expected += u16(static_cast<uint16_t>(t));
    EXPECT_EQ(read_file(dir / "REC.WAV"), expected);

    Board b;
    open_board(b);
    // After the start-up's six blocks: the dropped block, three blocks, the
    // closing silent block.
    ASSERT_EQ(vboard::wav_block_count(*b), 11u);
    const std::vector<vboard::WavBlock> all = vboard::wav_blocks(*b);
    const std::vector<vboard::WavBlock> blocks(all.end() - 5, all.end());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(blocks[i].header[1], 0u) << i;
    EXPECT_EQ(blocks[0].header[7], 1u);
    EXPECT_EQ(blocks[1].header[7], 1u);
    EXPECT_EQ(blocks[2].header[7], 0u);
    EXPECT_EQ(blocks[4].header[1], 1u);
    EXPECT_EQ(blocks[4].header[2], 128u);
}

TEST_F(WavProcess, ARecordingChosenWithFPlaysBack)
{
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    const std::string record =
        "wait 1400000\nF\ntext rec\nEnter\ny\nwait 1500000\nR\nwait 12000\nSpace\nwait 1500000\nq\n";
    ASSERT_EQ(wav(record).status, 0);
    // F on a file that exists reads its header and plays it at once.
    const script_run::Result r = wav("wait 1400000\nF\ntext rec\nEnter\nwait 1350000\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_FALSE(r.frames.empty());
    const script_run::Frame& last = r.frames[r.frames.size() - 2];
    EXPECT_TRUE(last.shows("File        : REC.WAV")) << r.screen;
    EXPECT_TRUE(last.shows("Data length : 768")) << "a play leaves the frame count";
    Board b;
    open_board(b);
    ASSERT_EQ(vboard::wav_block_count(*b), 11u); // the start-up's play, then the recording's
    const std::vector<vboard::WavBlock> all = vboard::wav_blocks(*b);
    const std::vector<vboard::WavBlock> played(all.end() - 5, all.end());
    for (std::size_t i = 1; i <= 3; ++i) {
        // Its own rate, 43402 Hz, sets TIM0 to 92610 / 43402 = 2.
        EXPECT_EQ(played[i].header[5], 2u);
        for (uint32_t k = 0; k < 128; ++k) {
            const uint32_t t = 256 + static_cast<uint32_t>(i - 1) * 256 + 2 * k;
            ASSERT_EQ(played[i].words[k], t | (t + 1) << 16) << i << " " << k;
        }
    }
    EXPECT_EQ(played[4].words[0], 0u);
}

TEST_F(WavProcess, AFileAt4000HzSetsTim0To23UntilTheNextKeyClampsIt)
{
    // 8-bit mono: 128 is silence, 255 the top.
    std::string data;
    for (uint32_t i = 0; i < 300; ++i)
        data += char(i % 2 ? 255 : 128);
    write_file(dir / "THEFORCE.WAV", "RIFF" + u32(static_cast<uint32_t>(data.size()) + 36) + "WAVE" + "fmt " +
                                         u32(16) + u16(1) + u16(1) + u32(4000) + u32(4000) + u16(1) + u16(8) +
                                         "data" + u32(static_cast<uint32_t>(data.size())) + data);
    const script_run::Result r = wav("wait 1500000\nSpace\nwait 1500000\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_EQ(r.frames.size(), 3u) << r.screen;
    EXPECT_TRUE(r.frames[0].shows("TA:04  TB:18  TIM0:23")) << r.screen;
    EXPECT_TRUE(r.frames[1].shows("TA:04  TB:18  TIM0:20")) << r.screen;
    Board b;
    open_board(b);
    const std::vector<vboard::WavBlock> blocks = vboard::wav_blocks(*b);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[1].header[5], 23u);
    EXPECT_EQ(blocks[1].words[0], 0u | 32512u << 16);
    EXPECT_EQ(blocks[2].words[21], 0u | 32512u << 16); // frames 298 and 299
    EXPECT_EQ(blocks[2].words[22], 0u);                 // then zeros
}

TEST_F(WavProcess, RecordWithoutWriteEnableWritesNothing)
{
    const std::string file = wav_file(1000);
    write_file(dir / "THEFORCE.WAV", file);
    const script_run::Result r = wav("wait 1400000\nR\nwait 5\nSpace\nwait 1500000\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_EQ(r.frames.size(), 4u) << r.screen;
    EXPECT_EQ(r.frames[1].rows.at(0), "ERROR - WRITE MODE IS NOT ENABLED FOR THEFORCE.WAV!");
    EXPECT_EQ(r.frames[1].rows.at(1), "");
    EXPECT_EQ(read_file(dir / "THEFORCE.WAV"), file);
    Board b;
    open_board(b);
    for (const vboard::WavBlock& block : vboard::wav_blocks(*b))
        EXPECT_EQ(block.header[1], 1u) << "nothing was recorded";
}

TEST_F(WavProcess, WithoutTheDefaultFileTheKeyWaitedForIsTheFirstCommand)
{
    const script_run::Result r = wav("wait 1\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_EQ(r.frames.size(), 2u) << r.screen;
    EXPECT_EQ(r.frames[0].rows.at(0), "THEFORCE.WAV does not exist");
    EXPECT_EQ(r.frames[0].rows.at(1), "");
    Board b;
    open_board(b);
    EXPECT_EQ(vboard::attached_model(*b), vboard::ModelId::KavWav);
    EXPECT_EQ(vboard::wav_block_count(*b), 0u) << "nothing to play";
}

// A folder of the file's name is said to be one, at the start-up and after
// F, and is never offered for creation.
TEST_F(WavProcess, AFolderOfTheNameIsSaidToBeAFolder)
{
    fs::create_directory(dir / "THEFORCE.WAV");
    fs::create_directory(dir / "dir.wav");
    const script_run::Result r =
        wav("wait 1\nSpace\nwait 1650000\nF\ntext dir\nEnter\nSpace\nwait 1500000\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_GE(r.frames.size(), 3u) << r.screen;
    EXPECT_EQ(r.frames[0].rows.at(0), "THEFORCE.WAV is a folder");
    const script_run::Frame* after_f = nullptr;
    for (const script_run::Frame& f : r.frames)
        if (f.header.rfind("=== key Space (line 7)", 0) == 0)
            after_f = &f;
    ASSERT_NE(after_f, nullptr) << r.screen;
    EXPECT_EQ(after_f->rows.at(0), "DIR.WAV is a folder");
    EXPECT_EQ(after_f->rows.at(1), "") << "no offer to create it";
    EXPECT_TRUE(r.frames.back().is_exit());
    EXPECT_TRUE(r.frames[r.frames.size() - 2].shows("WRITE_EN    : OFF")) << r.screen;
}

TEST_F(WavProcess, WithoutItsTargetProgramItEndsNonZero)
{
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    fs::remove(dir / "KAVWAV.KAV");
    const script_run::Result r = wav("wait 1\nSpace\n");
    EXPECT_EQ(r.status, 1) << r.screen;
    ASSERT_EQ(r.frames.size(), 2u) << r.screen;
    EXPECT_EQ(r.frames[0].rows.at(0), "");
    EXPECT_EQ(r.frames[0].rows.at(1), "File not found");
    EXPECT_EQ(r.frames[0].rows.at(2), "");
}

TEST_F(WavProcess, EscResetsTheBoardAndPlaysTheFileAgain)
{
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    // A run without Esc boots the kernel once, after its reset pulse.
    uint64_t one_boot = 0;
    ASSERT_EQ(wav("wait 1400000\nq\n").status, 0);
    {
        Board b;
        open_board(b);
        one_boot = b->boot_bytes;
        ASSERT_GT(one_boot, 0u);
    }
    const script_run::Result r = wav("wait 1400000\nEsc\nwait 1000000\nSpace\nwait 1650000\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_EQ(r.frames.size(), 4u) << r.screen;
    // The key waited for after the message is not read there: it is the
    // first command after the restart.
    EXPECT_EQ(r.frames[1].rows.at(0), "");
    EXPECT_EQ(r.frames[1].rows.at(1), "Communication error, 0xC4 OR'd with IE?");
    EXPECT_EQ(r.frames[1].rows.at(2), "");
    EXPECT_TRUE(r.frames[2].shows("Waiting for command :"));
    Board b;
    open_board(b);
    EXPECT_EQ(b->boot_bytes, 3 * one_boot) << "the start-up and Esc each boot the kernel";
    // The model attached afresh by the reload saw the file played once more,
    // up to the first block: the key still waiting stops the play, and the
    // closing silent block follows.
    const std::vector<vboard::WavBlock> blocks = vboard::wav_blocks(*b);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].words[0], 0u);
    EXPECT_EQ(blocks[1].words[0], static_cast<uint16_t>(sample(0)) | static_cast<uint32_t>(static_cast<uint16_t>(sample(1))) << 16);
    EXPECT_EQ(blocks[1].header[7], 1u);
    EXPECT_EQ(blocks[2].words[0], 0u);
    EXPECT_EQ(blocks[2].header[7], 1u) << "no loop block completed";
}

namespace {

// A 16-bit mono file of `frames` samples at `rate` Hz.
std::string slow_wav_file(uint32_t frames, uint32_t rate)
{
    std::string data;
    for (uint32_t i = 0; i < frames; ++i)
        data += u16(static_cast<uint16_t>(sample(i)));
    return "RIFF" + u32(static_cast<uint32_t>(data.size()) + 36) + "WAVE" + "fmt " + u32(16) + u16(1) +
           u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" +
           u32(static_cast<uint32_t>(data.size())) + data;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits up to 20 seconds for the condition; false when it never held.
template <class Condition>
bool within_20s(Condition holds)
{
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (!holds()) {
        if (Clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

// A file at 100 Hz on a paced board, in a real terminal: a block of 256
// samples takes the converter 2.7 s, and the player waits for it holding
// nothing. Another program gets the board, and the kernel's answer, at
// once; Esc ends the play at once, and so does Ctrl+C.
TEST_F(WavProcess, WaitingForASlowConverterHoldsNeitherTheBoardNorTheKeys)
{
    if (!tmux_pane::Pane::available())
        GTEST_SKIP() << "tmux is not installed";
    write_file(dir / "THEFORCE.WAV", slow_wav_file(256 * 20, 100));
    tmux_pane::Pane pane("kav_wav_slow");
    // The shell lives on after Ctrl+C to say the program's status.
    pane.start("trap : INT; cd " + dir.string() + " && KAV5_LINK=vboard KAV5_VBOARD_STATE=" + state + " " +
               (kApps / "kav_wav").string());
    Board b;
    ASSERT_TRUE(within_20s([&] { return fs::exists(state) && b.open(state); })) << b.error;
    ASSERT_TRUE(b->model.pacing);
    // The play has begun, and its next block waits for the converter: no
    // block moves for a while.
    auto waiting_for_the_converter = [&] {
        if (!within_20s([&] { return vboard::wav_block_count(*b) >= 1; }))
            return false;
        const uint64_t moved = vboard::wav_block_count(*b);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return vboard::wav_block_count(*b) == moved;
    };
    ASSERT_TRUE(waiting_for_the_converter()) << pane.screen();

    auto start = Clock::now();
    const pid_t other = test_board::spawn_board_program(
        state, [] { return common::get_buswidth() == common::NO_ERR ? 0 : 1; });
    EXPECT_EQ(test_board::exit_code(other), 0) << "the kernel answers the other program";
    EXPECT_LT(seconds_since(start), 1.0) << "the other program waited for the board";

    start = Clock::now();
    pane.keys("Escape");
    ASSERT_TRUE(within_20s([&] { return pane.screen().find("Communication error") != std::string::npos; }));
    EXPECT_LT(seconds_since(start), 1.0) << "Esc waited for the converter";

    pane.keys("Space"); // the start again, and the file played again
    ASSERT_TRUE(waiting_for_the_converter()) << pane.screen();
    start = Clock::now();
    pane.keys("C-c");
    ASSERT_TRUE(within_20s([&] { return pane.screen().find("EXIT=") != std::string::npos; }));
    EXPECT_LT(seconds_since(start), 1.0) << "Ctrl+C waited for the converter";
    EXPECT_NE(pane.screen().find("EXIT=130"), std::string::npos) << pane.screen();
}

// Takes the board's lock as soon as it is free. A program that lets the
// lock go between its blocks and takes it back at once keeps a blocking
// taker waiting for as long as it goes on (the lock is not fair): the lock
// is tried without blocking, again and again, until it is had.
bool lock_soon(vboard::StateFile& file)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(WavProcess, ALinkDroppedMidPlayShowsItsMessage)
{
    // The start-up plays a short file (six blocks), then F plays one of
    // 40 000 blocks, a second or more of the clock's time: long enough for
    // the test to drop the link inside it however busy the machine, the key
    // after it waiting longer than the whole play would take.
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    constexpr uint64_t kStartBlocks = 6, kLongBlocks = 40000;
    write_file(dir / "LONG.WAV", wav_file(kLongBlocks * 256));
    const pid_t pid = script_run::start(
        kApps / "kav_wav", {}, "wait 1400000\nF\ntext long\nEnter\nwait 1000000000\nSpace\nwait 1500000\nq\n",
        dir, options());
    Board b;
    open_board(b);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (vboard::wav_block_count(*b) < kStartBlocks + 10 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(lock_soon(b.file));
    const uint64_t blocks_before = vboard::wav_block_count(*b);
    b->faults.dead_after_words = static_cast<int64_t>(b->words_moved + 50); // inside the next block
    ::flock(b.file.fd, LOCK_UN);
    const script_run::Result r = script_run::finish(pid, dir);

    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_GE(blocks_before, kStartBlocks + 10);
    ASSERT_LT(blocks_before, kStartBlocks + kLongBlocks + 2) << "the long play had ended";
    const script_run::Frame* shown = nullptr; // the screen the key after the play answers
    for (const script_run::Frame& f : r.frames)
        if (f.header.rfind("=== key Space", 0) == 0)
            shown = &f;
    ASSERT_NE(shown, nullptr) << r.screen;
    EXPECT_EQ(shown->rows.at(0), "Host I/O xmit error, 0xC4 OR'd with IE?");
    EXPECT_EQ(shown->rows.at(1), "");
    // The block the link dropped in was the last to begin.
    EXPECT_EQ(vboard::wav_block_count(*b), blocks_before + 1);
    const std::vector<vboard::WavBlock> blocks = vboard::wav_blocks(*b);
    EXPECT_LT(blocks.back().count, 128u);
}

// A recording read back: its header's sizes tell exactly the bytes that
// follow it, whole blocks of 256 samples, and the samples are the model's
// from 256 on (the first block is dropped).
void expect_true_recording(const std::string& file)
{
    ASSERT_GE(file.size(), 44u);
    const auto u32_at = [&](std::size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8 |
                                     static_cast<uint8_t>(file[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(file[at + 3])) << 24);
    };
    const uint32_t data = static_cast<uint32_t>(file.size() - 44);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(4), data + 36);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(u32_at(40), data);
    EXPECT_EQ(data % 512, 0u) << "whole blocks";
    for (uint32_t i = 0; i < data / 2; ++i) {
        const uint16_t s = static_cast<uint16_t>(static_cast<uint8_t>(file[44 + 2 * i]) |
                                                 static_cast<uint8_t>(file[45 + 2 * i]) << 8);
        ASSERT_EQ(s, static_cast<uint16_t>(256 + i)) << "sample " << i;
    }
}

// Another program that loads and starts its own on the board while KAV_WAV
// plays or records: the block after says so, before any of its words
// reaches the kernel, a recording keeps what it had; the next P loads
// KAVWAV again and plays. KAV_WAV is stopped while the board is free, so
// that the loader runs between two of its blocks. The transfers are long
// (a play of 40 000 blocks, a recording to its limit of 19 532), a second
// or more of the clock's time, so that the test stops them however busy
// the machine. The key after the transfer is held back far longer than the
// whole transfer would take, so it never stops the transfer itself; it
// comes while the player waits for a command.
TEST_F(WavProcess, AnotherProgramStartedMidTransferIsSaidAndTheNextPLoadsKavwavAgain)
{
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    write_file(dir / "LONG.WAV", wav_file(40000 * 256));
    const fs::path other = dir / "other";
    fs::create_directory(other);
    fs::copy_file(kApps / "SAMPLE.KAV", other / "SAMPLE.KAV");
    const struct {
        const char* name;
        const char* keys; // from the panel to a long transfer
        uint64_t blocks;  // the whole transfer's
    } cases[] = {
        {"play", "F\ntext long\nEnter\n", 40000},
        {"record", "F\ntext rec\nEnter\ny\nwait 30\nR\n", 19532},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(state);
        const pid_t pid = script_run::start(
            kApps / "kav_wav", {}, std::string("wait 30\n") + c.keys + "wait 1000000000\nSpace\np\nwait 30\nq\n",
            dir, options());
        Board b;
        open_board(b);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (vboard::wav_block_count(*b) < 20 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(lock_soon(b.file));
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        int stopped = 0;
        ASSERT_EQ(::waitpid(pid, &stopped, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(stopped));
        const uint64_t blocks_before = vboard::wav_block_count(*b);
        ::flock(b.file.fd, LOCK_UN);
        script_run::Detached how;
        how.env = options().env;
        how.errors_too = true;
        const script_run::Outcome load =
            script_run::run_detached(kApps / "kav5load", {"SAMPLE"}, other, other / "load.out", how);
        EXPECT_EQ(load.status, 0) << load.out;
        ::kill(pid, SIGCONT);
        const script_run::Result r = script_run::finish(pid, dir);

        EXPECT_EQ(r.status, 0) << r.screen;
        ASSERT_GE(blocks_before, 20u);
        ASSERT_LT(blocks_before, c.blocks) << "the long transfer had ended";
        const script_run::Frame* told = nullptr; // the screen the key after the transfer answers
        for (const script_run::Frame& f : r.frames)
            if (f.header.rfind("=== key Space", 0) == 0)
                told = &f;
        ASSERT_NE(told, nullptr) << r.screen;
        EXPECT_EQ(told->rows.at(0),
                  "Another program took the board: KAVWAV no longer runs. P or R loads it again");
        // The loader's run detached KAVWAV's model: P loaded and started
        // KAVWAV again, its model attached afresh took the play's blocks.
        EXPECT_EQ(vboard::attached_model(*b), vboard::ModelId::KavWav);
        EXPECT_GE(vboard::wav_block_count(*b), 2u);
        if (std::string(c.name) == "record")
            expect_true_recording(read_file(dir / "REC.WAV"));
    }
}

// Keys that start a recording into REC.WAV that only a signal ends.
const std::string kEndlessRecording =
    "wait 1400000\nF\ntext rec\nEnter\ny\nwait 1500000\nR\nwait 1000000000\nSpace\nq\n";

TEST_F(WavProcess, ARecordingEndedByASignalKeepsATrueHeader)
{
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        fs::remove(dir / "REC.WAV");
        const pid_t pid = script_run::start(kApps / "kav_wav", {}, kEndlessRecording, dir, options());
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        while ((!fs::exists(dir / "REC.WAV") || fs::file_size(dir / "REC.WAV", ec) < 20000) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, sig);
        const script_run::Result r = script_run::finish(pid, dir);
        EXPECT_EQ(r.status, 128 + sig) << r.screen;
        const std::string file = read_file(dir / "REC.WAV");
        EXPECT_GE(file.size(), 20000u);
        expect_true_recording(file);
    }
}

// Writes that fail part-way (a file size limit, a full disk): the message
// with the reason, the file cut back to its last whole block under a true
// header, and a failing status when the program ends.
TEST_F(WavProcess, ARecordingWhoseWritesFailIsReportedAndKeepsATrueHeader)
{
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    {
        Board b; // made now: the limits below are for the recording
        open_board(b);
    }
    const std::string keys_for =
        "wait 1400000\nF\ntext %s\nEnter\ny\nwait 1500000\nR\nwait 20000000\nSpace\nwait 1500000\nq\n";
    auto keys = [&](const std::string& name) {
        std::string k = keys_for;
        return k.replace(k.find("%s"), 2, name);
    };

    constexpr rlim_t kLimit = 150000;
    const pid_t pid = script_run::start(kApps / "kav_wav", {}, keys("rec"), dir, options(), [] {
        const rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    script_run::Result r = script_run::finish(pid, dir);
    EXPECT_EQ(r.status, 1) << r.screen;
    std::size_t at = r.screen.find("=== key Space");
    ASSERT_NE(at, std::string::npos) << r.screen;
    EXPECT_EQ(script_run::parse_frames(r.screen.substr(at)).front().rows.at(0),
              "Cannot write REC.WAV: File too large");
    std::string written = read_file(dir / "REC.WAV");
    EXPECT_GT(written.size(), 44u + 200 * 512);
    EXPECT_LE(written.size(), kLimit);
    expect_true_recording(written);

    fs::create_directory(dir / "disk");
    const full_disk::SmallDisk disk(dir / "disk", 64 * 1024); // a full disk
    if (disk.path.empty())
        GTEST_SKIP() << "the full disk: " << disk.why;
    r = wav(keys("disk/rec"));
    EXPECT_EQ(r.status, 1) << r.screen;
    at = r.screen.find("=== key Space");
    ASSERT_NE(at, std::string::npos) << r.screen;
    EXPECT_EQ(script_run::parse_frames(r.screen.substr(at)).front().rows.at(0),
              "Cannot write DISK/REC.WAV: No space left on device");
    written = read_file(dir / "disk" / "REC.WAV");
    EXPECT_GT(written.size(), 44u + 64 * 512);
    expect_true_recording(written);
}

// A recording that cannot be created says why, as one whose writes fail
// does, and the program ends with a failing status; nothing is written.
TEST_F(WavProcess, ARecordingThatCannotBeCreatedSaysWhyAndFails)
{
    fs::create_directory(dir / "elsewhere");
    fs::create_directory(dir / "locked");
    // A folder the program may not write: a read-only file system, which
    // stops root too; without root, a folder closed to writing.
    std::string locked_reason = "Read-only file system";
    const full_disk::SmallDisk disk(dir / "locked", 64 * 1024);
    if (disk.path.empty()) {
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        locked_reason = "Permission denied";
    } else {
        ASSERT_EQ(::mount("tmpfs", disk.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }
    const struct Case {
        const char* name;
        const char* link_to; // THEFORCE.WAV is a link to it, when given
        const char* keys;    // up to R, whose refusal the Space after it answers
        std::string message;
    } cases[] = {
        {"a link to a folder", "elsewhere", "W\nR\n", "Cannot write THEFORCE.WAV: Is a directory"},
        {"a link to a device", "/dev/null", "W\nR\n",
         "Cannot write THEFORCE.WAV: the name is a link to a device, not a file"},
        {"a missing folder", nullptr, "F\ntext nodir/rec\nEnter\ny\nR\n",
         "Cannot write NODIR/REC.WAV: No such file or directory"},
        {"a folder it may not write", nullptr, "F\ntext locked/rec\nEnter\ny\nR\n",
         "Cannot write LOCKED/REC.WAV: " + locked_reason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "THEFORCE.WAV");
        if (c.link_to)
            fs::create_symlink(c.link_to, dir / "THEFORCE.WAV");
        // The wait keeps the first key from the start-up, which drops a key
        // typed before it.
        const script_run::Result r = wav(std::string("wait 1\n") + c.keys + "Space\nq\n");
        EXPECT_EQ(r.status, 1) << r.screen;
        const std::size_t at = r.screen.find("=== key Space");
        ASSERT_NE(at, std::string::npos) << r.screen;
        const std::string shown = script_run::parse_frames(r.screen.substr(at)).front().rows.at(0);
        EXPECT_EQ(shown, c.message);
        if (c.link_to) {
            EXPECT_EQ(fs::read_symlink(dir / "THEFORCE.WAV"), c.link_to);
        }
    }
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
    EXPECT_FALSE(fs::exists(dir / "nodir"));
}

// An extensible header (fmt chunk of 40 bytes) whose sub-format GUID
// begins with `sub`, a LIST chunk, then the data: as common tools write
// PCM with more than two channels or 24 bits.
std::string extensible_file(uint16_t sub, const std::string& data)
{
    static const char kGuidRest[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    const std::string fmt = u16(0xFFFE) + u16(1) + u32(44100) + u32(88200) + u16(2) + u16(16) + u16(22) + u16(16) +
                            u32(4) + u16(sub) + std::string(kGuidRest, 14);
    const std::string chunks = "fmt " + u32(static_cast<uint32_t>(fmt.size())) + fmt + "LIST" + u32(4) + "INFO" +
                               "data" + u32(static_cast<uint32_t>(data.size())) + data;
    return "RIFF" + u32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST_F(WavProcess, AnExtensiblePcmFilePlaysAndAFloatFileIsRefusedWithItsMessage)
{
    std::string data;
    for (uint32_t i = 0; i < 1000; ++i)
        data += u16(static_cast<uint16_t>(sample(i)));
    write_file(dir / "THEFORCE.WAV", extensible_file(1, data));
    write_file(dir / "FLOAT.WAV", extensible_file(3, data));
    const script_run::Result r = wav("wait 1400000\nF\ntext float\nEnter\nwait 5\nSpace\nwait 1500000\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_FALSE(r.frames.empty());
    EXPECT_TRUE(r.frames[0].shows("format tag  : 1")) << r.screen;
    EXPECT_TRUE(r.frames[0].shows("Data length : 1000")) << r.screen;
    const std::size_t at = r.screen.find("=== key Space");
    ASSERT_NE(at, std::string::npos) << r.screen;
    EXPECT_EQ(script_run::parse_frames(r.screen.substr(at)).front().rows.at(0),
              "Can not play FLOAT.WAV: format tag 3 is not PCM");
    Board b;
    open_board(b);
    expect_played(vboard::wav_blocks(*b), 1000, 256);
}

} // namespace

namespace {

// The frames a key of the script's line `line` arrived on.
const script_run::Frame* frame_of_line(const script_run::Result& r, int line)
{
    const std::string tail = "(line " + std::to_string(line) + ")";
    for (const script_run::Frame& f : r.frames)
        if (f.header.size() >= tail.size() &&
            f.header.compare(f.header.size() - tail.size(), tail.size(), tail) == 0)
            return &f;
    return nullptr;
}

// A 16-bit mono file as a common converter writes it by default: a LIST
// chunk naming the software between the fmt and data chunks.
std::string wav_file_with_list(uint32_t frames)
{
    std::string data;
    for (uint32_t i = 0; i < frames; ++i)
        data += u16(static_cast<uint16_t>(sample(i)));
    const std::string list = std::string("INFOISFT") + u32(14) + std::string("Lavf58.76.100\0", 14);
    const std::string chunks = "fmt " + u32(16) + u16(1) + u16(1) + u32(44100) + u32(88200) + u16(2) +
                               u16(16) + "LIST" + u32(static_cast<uint32_t>(list.size())) + list + "data" +
                               u32(static_cast<uint32_t>(data.size())) + data;
    return "RIFF" + u32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

} // namespace

TEST_F(WavProcess, AFileWithAListChunkBeforeItsDataPlaysItsSamples)
{
    write_file(dir / "THEFORCE.WAV", wav_file_with_list(1000));
    const script_run::Result r = wav("wait 1400000\nq\n");
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_FALSE(r.frames.empty());
    EXPECT_TRUE(r.frames[0].shows("Data length : 1000")) << r.screen;
    Board b;
    open_board(b);
    expect_played(vboard::wav_blocks(*b), 1000, 256);
}

TEST_F(WavProcess, ARefusedFileLeavesNothingOfItsBytesOrThePreviousHeaderOnThePanel)
{
    write_file(dir / "THEFORCE.WAV", wav_file(1000));
    write_file(dir / "NOTES.WAV", "This is a text file, long enough for a header and more.\n");
    write_file(dir / "SHORT.WAV", wav_file(0).substr(0, 30));
    write_file(dir / "B24.WAV", "RIFF" + u32(42) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(44100) +
                                    u32(132300) + u16(3) + u16(24) + "data" + u32(6) + "abcdef");
    const script_run::Result r =
        wav("wait 1400000\n"
            "F\ntext notes\nEnter\nwait 5\nSpace\nwait 1500000\n" // lines 2-7
            "F\ntext short\nEnter\nwait 5\nSpace\nwait 1500000\n" // lines 8-13
            "F\ntext b24\nEnter\nwait 5\nSpace\nwait 1500000\n"   // lines 14-19
            "q\n");                                               // line 20
    EXPECT_EQ(r.status, 0) << r.screen;
    // The message on the key after the refusal, the panel on the key after it.
    auto expect_refused = [&](int line, const std::string& message, const std::vector<std::string>& panel) {
        SCOPED_TRACE(message);
        const script_run::Frame* shown = frame_of_line(r, line);
        const script_run::Frame* after = frame_of_line(r, line + 2);
        ASSERT_TRUE(shown && after) << r.screen;
        EXPECT_EQ(shown->rows.at(0), message) << r.screen;
        for (const std::string& row : panel)
            EXPECT_TRUE(after->shows(row)) << row << "\n" << after->text();
    };
    expect_refused(6, "Can not play NOTES.WAV: the file is not a RIFF WAVE file",
                   {"File leng   : 0", "format tag  : 0", "Channels    : 0", "Data length : 0"});
    expect_refused(12, "Can not play SHORT.WAV: the file ends inside its header",
                   {"File leng   : 0", "fs          : 0", "Channels    : 0", "Data length : 0"});
    expect_refused(18, "Can not play B24.WAV: bits per sample 24 is not 8 or 16",
                   {"File leng   : 42", "Channels    : 1", "bits/channel: 24", "Data length : 6"});
    Board b;
    open_board(b);
    EXPECT_EQ(vboard::wav_block_count(*b), 6u) << "only the start-up's play reached the board";
}
