// The text-mode tools KAV_DTMF, KAV_SG, EEBURN and KAV_PWM as processes
// under a key script, against a virtual board kept in a state file of the
// test's own: their screens compared with reviewed files, and what their
// keys left on the board read back from its models and its EEPROM.
#include "COMMON/dspfloat.h"
#include "COMMON/msgs.h"
#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"
#include "vboard/models.h"
#include "vboard/residency.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
const fs::path kScreens = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "tools";
const fs::path kFixtures = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav";

float dsp(uint32_t word) { return common::dsp2ieee(word); }

struct ToolsProcess : ::testing::Test {
    script_run::TempDir tmp;
    fs::path dir;
    std::string state;

    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        dir = tmp.path;
        state = (dir / "board.state").string();
    }

    void stand_in(const char* name) { fs::copy_file(kApps / name, dir / name); }

    script_run::Result run(const char* program, const std::string& keys)
    {
        script_run::Options o;
        o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
        return script_run::run(kApps / program, {}, keys, dir, o);
    }

    // The board record in the state file, for a look or a fault; the file
    // is made with a powered-up board when no program has run yet.
    template <class F>
    void with_board(F f)
    {
        vboard_test::SavedBoard s;
        ASSERT_TRUE(s.open(state)) << s.error;
        f(*s);
    }

    // The frame of the first key with this label, or the exit frame.
    static const script_run::Frame& frame(const script_run::Result& r, const std::string& header)
    {
        for (const script_run::Frame& f : r.frames)
            if (f.header.rfind(header, 0) == 0)
                return f;
        static const script_run::Frame none;
        ADD_FAILURE() << "no frame \"" << header << "\" in\n" << r.screen;
        return none;
    }
};

// Drops the link of a program under test once the board shows `ready`, and
// has the board bring it back at the first reset the host makes after that: the
// host resets the board only on its way to starting over, once a
// transaction has failed, and the board then comes back clean, whatever
// the drop cut off. The program's keys must leave the watch time: a wait of
// many looks before the key whose write is to fail, and another before the
// key after the restart, since each failed start-up of the link looks for a
// key.
class LinkDrop {
public:
    LinkDrop(const std::string& state, std::function<bool(const vboard::Board&)> ready)
        : thread_([this, state, ready] { watch(state, ready); })
    {
    }
    ~LinkDrop() { finish(); }
    LinkDrop(const LinkDrop&) = delete;
    LinkDrop& operator=(const LinkDrop&) = delete;

    // The link dropped, and came back as the host reset the board; asked
    // once the program has ended, it ends the watch.
    bool restored()
    {
        finish();
        return restored_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> restored_{false};
    std::thread thread_;

    void finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // The board brings the link back itself at the reset, whenever the
    // watch gets to look; the count is read through volatile, as the
    // program's process changes it.
    void watch(const std::string& state, const std::function<bool(const vboard::Board&)>& ready)
    {
        while (!stop_ && !fs::exists(state))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        vboard::StateFile s;
        std::string error;
        if (stop_ || !vboard::open_state_file(s, vboard::BoardKind::K51, state, error))
            return;
        vboard::Board& b = *s.board;
        while (!stop_ && !ready(b))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!stop_) {
            b.faults.revive_at_reset = true;
            b.faults.dead_after_words = static_cast<int64_t>(b.words_moved);
            const volatile int64_t& dead_after = b.faults.dead_after_words;
            while (!stop_ && dead_after >= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            restored_ = dead_after < 0;
        }
        vboard::close_state_file(s);
    }
};

// ---- KAV_DTMF ------------------------------------------------------------------

TEST_F(ToolsProcess, DtmfKeysSetTheGeneratorAndItsScreen)
{
    stand_in("KAVDTMF.KAV");
    const std::string keys = "wait 160000\n" // the start screen first
                             "F1\n"          // TA 9
                             "Shift+3\n"     // control bit 5: Fadc follows Fdac
                             "Down\nDown\n"  // line 2: row 0 on
                             "f\ntext 1000\nEnter\n"
                             "a\ntext 0.5\nEnter\n"
                             "Down\n"        // row 1 on
                             "f\ntext nan\nEnter\n"
                             "a\ntext abc\nEnter\n"
                             "q\nn\n"        // not quitting after all
                             "q\ny\nn\n";    // quit, the generator left running
    const script_run::Result r = run("kav_dtmf", keys);
    EXPECT_EQ(r.status, 0) << r.err;
    script_run::expect_screen_file(r, kScreens / "kav_dtmf_keys.screen");

    with_board([](vboard::Board& b) {
        EXPECT_EQ(vboard::attached_model(b), vboard::ModelId::KavDtmf) << "Q then N leaves it running";
        const std::vector<vboard::GenSnapshot> shots = vboard::gen_snapshots(b);
        ASSERT_FALSE(shots.empty());
        const vboard::GenSnapshot& last = shots.back();
        EXPECT_EQ(last.block[1], uint32_t(20 << 9 | 14 << 2 | 2)) << "TB 20 > TA 9: the B word first";
        EXPECT_EQ(last.block[2], uint32_t(9 << 9 | 10 << 2));
        EXPECT_EQ(last.block[3], 0x23u);
        EXPECT_EQ(last.block[4], 0x23u);
        EXPECT_FLOAT_EQ(dsp(last.block[9]), 1.0f) << "mute off";
        // Row 0: on, 1000 Hz at 0.5 V over the full scale of 3.08 V.
        EXPECT_FLOAT_EQ(dsp(last.block[0x0A]), 1.0f);
        EXPECT_FLOAT_EQ(dsp(last.block[0x0A + 5]), 0.5f / 3.08f);
        EXPECT_FLOAT_EQ(dsp(last.block[0x0A + 6]), 1000.0f);
        // Row 1: on, with the typed "nan" and "abc" as 0.0.
        EXPECT_FLOAT_EQ(dsp(last.block[0x11]), 1.0f);
        EXPECT_FLOAT_EQ(dsp(last.block[0x11 + 5]), 0.0f);
        EXPECT_FLOAT_EQ(dsp(last.block[0x11 + 6]), 0.0f);
        EXPECT_EQ(last.timers, (std::array<uint32_t, 4>{0, 2, 0, 2})) << "the timers back at TIM0";
        EXPECT_EQ(last.word_808048, 0u);
    });
}

TEST_F(ToolsProcess, DtmfDigitSoundsThenFallsSilent)
{
    stand_in("KAVDTMF.KAV");
    // The next key comes after the burst has ended.
    const script_run::Result r = run("kav_dtmf", "5\nwait 205000\nq\ny\nn\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const script_run::Frame& silent = frame(r, "=== key q");
    EXPECT_TRUE(silent.shows("   + 0.000000 * sin(770.000000)")) << silent.text();
    EXPECT_TRUE(silent.shows("   + 0.000000 * sin(1336.000000)")) << silent.text();
    with_board([](vboard::Board& b) {
        const std::vector<vboard::GenSnapshot> shots = vboard::gen_snapshots(b);
        ASSERT_GE(shots.size(), 2u);
        const vboard::GenSnapshot& tone = shots[shots.size() - 2];
        const vboard::GenSnapshot& quiet = shots.back();
        EXPECT_FLOAT_EQ(dsp(tone.block[0x0A + 6]), 770.0f);
        EXPECT_FLOAT_EQ(dsp(tone.block[0x11 + 6]), 1336.0f);
        EXPECT_FLOAT_EQ(dsp(tone.block[0x0A + 5]), 1.0f / 3.08f);
        EXPECT_FLOAT_EQ(dsp(tone.block[0x11 + 5]), 1.0f / 3.08f);
        EXPECT_FLOAT_EQ(dsp(quiet.block[0x0A + 5]), 0.0f);
        EXPECT_FLOAT_EQ(dsp(quiet.block[0x11 + 5]), 0.0f);
        EXPECT_FLOAT_EQ(dsp(quiet.block[0x0A + 6]), 770.0f) << "the rows keep their tones";
    });
}

TEST_F(ToolsProcess, DtmfRestartsWithItsSettingsAndQuitsWithAReset)
{
    stand_in("KAVDTMF.KAV");
    const script_run::Result r = run("kav_dtmf", "F10\nr\nwait 270000\nF10\nq\ny\ny\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // After R the program starts over with TIM0 kept at 3; F10 makes it 4.
    EXPECT_TRUE(frame(r, "=== key F10 (line 4)").shows("F9:F10  TIM0= 03"));
    EXPECT_TRUE(frame(r, "=== key q").shows("F9:F10  TIM0= 04"));
    with_board([](vboard::Board& b) {
        EXPECT_EQ(vboard::attached_model(b), vboard::ModelId::None) << "Q, Y, Y resets the board";
        EXPECT_FALSE(b.kernel_running);
    });
}

TEST_F(ToolsProcess, AMissingTargetProgramOrModuleEndsNonZero)
{
    struct Case {
        const char* program;
        std::vector<const char*> present;
        const char* missing;
    };
    const Case cases[] = {
        {"kav_dtmf", {}, "KAVDTMF.KAV"},
        {"kav_sg", {}, "KAVSG.KAV"},
        {"kav_sg", {"KAVSG.KAV"}, "SINE_SG.KAV"},
        {"kav_pwm", {}, "KAVPWM.KAV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        for (const char* f : c.present)
            if (!fs::exists(dir / f))
                stand_in(f);
        const script_run::Result r = run(c.program, "");
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_FALSE(r.frames.empty());
        EXPECT_TRUE(r.frames.back().shows(std::string(c.missing) + " " + common::Error_Strg(common::ACCESS_ERR)))
            << r.screen;
    }
}

TEST_F(ToolsProcess, DtmfRestartsWhenTheLinkDropsDuringABlockWrite)
{
    stand_in("KAVDTMF.KAV");
    // The start writes the block twice; F10's write is the one that fails.
    // Its wait, 20 000 s of the program's time at a millisecond a look, is
    // 20 million looks: time for the test's watch to drop the link first.
    LinkDrop drop(state, [](const vboard::Board& b) { return vboard::gen_snapshot_count(b) >= 2; });
    const script_run::Result r = run("kav_dtmf", "wait 20000000000\nF10\nwait 5000000000\nq\ny\nn\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(drop.restored());
    EXPECT_TRUE(frame(r, "=== key q").shows("F9:F10  TIM0= 03")) << r.screen;
    with_board([](vboard::Board& b) {
        EXPECT_EQ(vboard::attached_model(b), vboard::ModelId::KavDtmf) << "loaded again";
        const std::vector<vboard::GenSnapshot> shots = vboard::gen_snapshots(b);
        ASSERT_FALSE(shots.empty());
        EXPECT_EQ(shots.back().timers, (std::array<uint32_t, 4>{0, 3, 0, 3})) << "TIM0 kept";
    });
}

// ---- KAV_SG --------------------------------------------------------------------

void sg_stand_ins(ToolsProcess& t)
{
    for (const char* f : {"KAVSG.KAV", "SINE_SG.KAV", "RAMP_SG.KAV", "SAWT_SG.KAV", "RAND_SG.KAV"})
        t.stand_in(f);
}

TEST_F(ToolsProcess, SgKeysSetTheComponentsAndTheModule)
{
    sg_stand_ins(*this);
    const std::string keys = "wait 208000\n"
                             "Down\nDown\n"     // row 2
                             "F7\n"              // its frequency: 0 x 1.1 + 0.0001
                             "f\ntext 1000\nEnter\n"
                             "a\ntext 1\nEnter\n"
                             "3\n"               // control bit 5, no Shift needed
                             "9\n"               // the triangle module
                             "q\nn\n";          // quit, the generator left running
    const script_run::Result r = run("kav_sg", keys);
    EXPECT_EQ(r.status, 0) << r.err;
    script_run::expect_screen_file(r, kScreens / "kav_sg_keys.screen");
    EXPECT_TRUE(frame(r, "=== key F7").shows("  F9:F10  TIM0= 02  (timer 0 )     \u2502  Fdac=19531.25"));

    with_board([](vboard::Board& b) {
        EXPECT_EQ(vboard::attached_model(b), vboard::ModelId::KavSg);
        EXPECT_EQ(vboard::gen_module(b), 3u) << "SAWT_SG.KAV";
        const std::vector<vboard::GenSnapshot> shots = vboard::gen_snapshots(b);
        ASSERT_FALSE(shots.empty());
        const vboard::GenSnapshot& last = shots.back();
        EXPECT_EQ(last.module, 3u);
        EXPECT_EQ(last.block[3], 0x23u);
        EXPECT_EQ(last.block[4], 0x23u);
        // Component 0 (row 2): 1000 Hz at 19531.25 Hz, 1 V over 3.08 V.
        EXPECT_FLOAT_EQ(dsp(last.block[9]), 6.5536f);
        EXPECT_FLOAT_EQ(dsp(last.block[0x0A]), 0.0f);
        EXPECT_FLOAT_EQ(dsp(last.block[0x0B]), 1.0f / 3.08f);
        EXPECT_EQ(last.timers, (std::array<uint32_t, 4>{0, 2, 0, 2}));
    });
}

TEST_F(ToolsProcess, SgRestartsWithItsSettingsAndTheSineModule)
{
    sg_stand_ins(*this);
    const script_run::Result r = run("kav_sg", "wait 208000\n9\nF10\nr\nwait 319000\nF10\nq\ny\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const script_run::Frame& restarted = frame(r, "=== key F10 (line 6)");
    EXPECT_TRUE(restarted.shows("F9:F10  TIM0= 03")) << restarted.text();
    EXPECT_TRUE(frame(r, "=== key q").shows("F9:F10  TIM0= 04"));
    with_board([](vboard::Board& b) {
        EXPECT_EQ(vboard::attached_model(b), vboard::ModelId::None) << "Q then Y resets the board";
    });
}

TEST_F(ToolsProcess, SgModuleAfterARestartIsTheSine)
{
    sg_stand_ins(*this);
    const script_run::Result r = run("kav_sg", "wait 208000\n9\nr\nwait 319000\nF10\nq\nn\n");
    EXPECT_EQ(r.status, 0) << r.err;
    with_board([](vboard::Board& b) {
        const std::vector<vboard::GenSnapshot> shots = vboard::gen_snapshots(b);
        ASSERT_FALSE(shots.empty());
        EXPECT_EQ(shots.back().module, 1u) << "SINE_SG.KAV again";
        EXPECT_EQ(shots.back().timers, (std::array<uint32_t, 4>{0, 3, 0, 3}));
    });
}

// ---- EEBURN --------------------------------------------------------------------

// The EEPROM address set to the device, the library-made image of the
// fixture program named (its file's name in lower case, found through the
// DOS name layer), and P.
const std::string kBurnKeys = "wait 200000\n"
                              "a\ntext 400000\nEnter\n"
                              "f\ntext prog\nEnter\n"
                              "p\n";

// The values of a HEX image, its first line left out.
std::vector<uint32_t> image_values(const fs::path& file)
{
    std::vector<uint32_t> values;
    std::istringstream in(test_files::read_file(file));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        values.push_back(static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 0)));
    return values;
}

TEST_F(ToolsProcess, EeburnBurnsAnImageThatTheEepromHolds)
{
    fs::copy_file(kFixtures / "PROG.HEX", dir / "prog.hex");
    const script_run::Result r = run("eeburn", kBurnKeys + "wait 1640000\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    script_run::expect_screen_file(r, kScreens / "eeburn_burn.screen");
    const script_run::Frame& done = frame(r, "=== key q");
    EXPECT_TRUE(done.shows("(F)filename (must be *.hex) = prog.HEX")) << done.text();
    EXPECT_TRUE(done.shows("0x00400000 > 00000008 00000000 00000000 00000000  -> 00000008")) << done.text();

    const std::vector<uint32_t> values = image_values(kFixtures / "PROG.HEX");
    ASSERT_GT(values.size(), 4u);
    EXPECT_EQ(values.back(), 0u) << "the image's final zero";
    with_board([&](vboard::Board& b) {
        EXPECT_EQ(vboard::eeprom(b).writes_taken, 4 * values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            uint32_t packed = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t byte = vboard::peek(b, vboard::kEepromBase + 4 * static_cast<uint32_t>(i) + k);
                EXPECT_EQ(byte >> 8, 0u);
                packed |= byte << (8 * k);
            }
            EXPECT_EQ(packed, values[i]) << "value " << i;
        }
    });
}

TEST_F(ToolsProcess, EeburnShowsTheVerifyErrorOfAFaultyEeprom)
{
    fs::copy_file(kFixtures / "PROG.HEX", dir / "prog.hex");
    struct Fault {
        const char* name;
        uint8_t stuck_high;
        uint32_t cycle_reads;
    };
    const Fault faults[] = {{"a stuck bit", 0x40, 3}, {"a write cycle of 150 reads", 0, 150}};
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        fs::remove(state);
        with_board([&](vboard::Board& b) {
            vboard::eeprom(b).stuck_high = f.stuck_high;
            vboard::eeprom(b).cycle_reads = f.cycle_reads;
        });
        const script_run::Result r = run("eeburn", kBurnKeys + "Space\nq\n");
        EXPECT_EQ(r.status, 0) << r.err;
        const script_run::Frame& error = frame(r, "=== key Space");
        const std::string shown = std::string("HEX->EEPROM Write in progress, please wait  --> ") +
                                  common::Error_Strg(common::VERIFY_ERR);
        EXPECT_TRUE(error.shows(shown)) << error.text();
        // After CMD>, where the cursor was; the error in colour 15.
        const std::string& last = error.rows.at(23);
        EXPECT_EQ(last, "CMD>" + shown);
        EXPECT_EQ(error.attr(23, 4), 0x07);
        EXPECT_EQ(error.attr(23, static_cast<int>(last.find("-->"))), 0x0F);
        with_board([](vboard::Board& b) {
            EXPECT_EQ(vboard::eeprom(b).writes_taken, 1u) << "programming stops at the first byte";
        });
    }
}

TEST_F(ToolsProcess, EeburnStartsOverWithItsDefaultsWhenAWindowReadFails)
{
    fs::copy_file(kFixtures / "PROG.HEX", dir / "prog.hex");
    // The link drops once the window has moved to the new address. The
    // key that answers the crash message comes as soon as the message waits
    // for it; before that, each refresh of the window counts its 20 ms
    // pause, and 4000 s of the program's time are 200 000 refreshes: time
    // for the test's watch to drop the link however busy the machine.
    LinkDrop drop(state, [](const vboard::Board& b) { return b.header[1] == vboard::kEepromBase; });
    const std::string keys = "wait 200000\n"
                             "KP+\n"                       // a write delay of 4, kept
                             "f\ntext prog\nEnter\n"
                             "a\ntext 400000\nEnter\n"
                             "wait 4000000000\nSpace\n"   // answers the crash message
                             "wait 1000000\nq\n";
    const script_run::Result r = run("eeburn", keys);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(drop.restored());
    const script_run::Frame& crashed = frame(r, "=== key Space");
    // The link died while the read was sent or while its words came back;
    // the text stands where the cursor was, in colour 15.
    bool found = false;
    for (std::size_t row = 0; row < crashed.rows.size() && !found; ++row) {
        const std::string& line = crashed.rows[row];
        for (common::MSGS code : {common::XMIT_ERR, common::RECV_ERR}) {
            const std::string text = std::string(common::Error_Strg(code)) + "..  getmem() has crashed!";
            if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) {
                found = true;
                EXPECT_EQ(crashed.attr(static_cast<int>(row), static_cast<int>(line.size() - text.size())), 0x0F);
            }
        }
    }
    EXPECT_TRUE(found) << crashed.text();
    const script_run::Frame& again = frame(r, "=== key q");
    EXPECT_TRUE(again.shows("+/- mS per write rate       = 4\n")) << again.text();
    EXPECT_TRUE(again.shows("(F)filename (must be *.hex) = NOFILE.HEX")) << again.text();
    EXPECT_TRUE(again.shows("(A)ddress of EEPROM         = 00809800")) << again.text();
    EXPECT_TRUE(again.shows("0x00809800 > ")) << again.text();
}

// ---- KAV_PWM -------------------------------------------------------------------

TEST_F(ToolsProcess, PwmLatchesFollowTheScreen)
{
    stand_in("KAVPWM.KAV");
    const std::string keys = "wait 155000\n"
                             "F9\n"        // R/G 60: both periods 8200, counts 8200 and 4920
                             "F1\n"        // T0 period 8201
                             "Shift+F7\n"  // T1 count 4920 x 1.1 + 1
                             "Up\n"        // a redraw and a write, nothing else
                             "x\n"         // ignored, no redraw; the block is written all the same
                             "q\n";
    const script_run::Result r = run("kav_pwm", keys);
    EXPECT_EQ(r.status, 0) << r.err;
    script_run::expect_screen_file(r, kScreens / "kav_pwm_keys.screen");
    const script_run::Frame& shown = frame(r, "=== key q");
    EXPECT_TRUE(shown.shows("\u2551  F1:F2   T0 prd = 00002009 \u2551")) << shown.text();
    EXPECT_TRUE(shown.shows("\u2551  F7:F8   T1 cnt = 00001525 \u2551")) << shown.text();
    with_board([](vboard::Board& b) {
        EXPECT_EQ(vboard::attached_model(b), vboard::ModelId::KavPwm) << "Q leaves the LED running";
        const std::vector<vboard::PwmLatch> latches = vboard::pwm_latches(b);
        using Words = std::array<uint32_t, 4>;
        const std::vector<Words> expected = {
            {8192, 0, 8200, 0},       // the start
            {8200, 8200, 8200, 4920}, // F9
            {8201, 8200, 8200, 4920}, // F1
            {8201, 8200, 8200, 5413}, // Shift+F7
            {8201, 8200, 8200, 5413}, // Up
            {8201, 8200, 8200, 5413}, // x
        };
        ASSERT_EQ(latches.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(latches[i].words, expected[i]) << i;
        EXPECT_EQ(vboard::pwm_latch_count(b), expected.size());
    });
}

TEST_F(ToolsProcess, PwmRestartsWithItsNumbers)
{
    stand_in("KAVPWM.KAV");
    const script_run::Result r = run("kav_pwm", "wait 155000\nF9\nr\nwait 265000\nF1\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const script_run::Frame& restarted = frame(r, "=== key F1");
    EXPECT_TRUE(restarted.shows("T0 prd = 00002008")) << restarted.text();
    EXPECT_TRUE(restarted.shows("R/G =       60")) << restarted.text();
    with_board([](vboard::Board& b) {
        const std::vector<vboard::PwmLatch> latches = vboard::pwm_latches(b);
        ASSERT_GE(latches.size(), 2u);
        using Words = std::array<uint32_t, 4>;
        EXPECT_EQ(latches[latches.size() - 2].words, (Words{8200, 8200, 8200, 4920})) << "the restart's write";
        EXPECT_EQ(latches.back().words, (Words{8201, 8200, 8200, 4920}));
    });
}

TEST_F(ToolsProcess, PwmRestartsWhenTheLinkDropsDuringAWrite)
{
    stand_in("KAVPWM.KAV");
    // F9 changes the numbers and its write fails (its wait as in the
    // generator's case above).
    LinkDrop drop(state, [](const vboard::Board& b) { return vboard::pwm_latch_count(b) >= 1; });
    const script_run::Result r = run("kav_pwm", "wait 20000000000\nF9\nwait 5000000000\nF1\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(drop.restored());
    const script_run::Frame& restarted = frame(r, "=== key F1");
    EXPECT_TRUE(restarted.shows("R/G =       60")) << restarted.text();
    with_board([](vboard::Board& b) {
        // Since the reload: the restart's first write with F9's numbers kept
        // (F9's own write failed), then F1's.
        using Words = std::array<uint32_t, 4>;
        const std::vector<Words> expected = {
            {8200, 8200, 8200, 4920},
            {8201, 8200, 8200, 4920},
        };
        const std::vector<vboard::PwmLatch> latches = vboard::pwm_latches(b);
        ASSERT_EQ(latches.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(latches[i].words, expected[i]) << i;
    });
}

} // namespace
