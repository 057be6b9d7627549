// Each program of the system under a key script that runs out while the
// program is inside its loop: an instrument exchanging frames, a tool
// polling, the debugger running a target. The script's end ends it with
// status 3 and its last screen, soon after, whatever the loop does between
// its looks for a key (a time slice given away, the link's transfers, the
// board running its program). A run still going after the time-out below
// is killed, and fails.
#include "file_text.h"
#include "script_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
const fs::path kDebugger = fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d";

// Far more than any of these runs takes, far less than the minutes a loop
// whose waits the script did not count ran on.
constexpr unsigned kTimeoutSeconds = 20;

// A 16-bit mono PCM file of 44100 Hz, long enough to play for seconds.
std::string long_wav()
{
    const uint32_t frames = 200000;
    auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s += static_cast<char>(v >> (8 * i) & 0xFF);
        return s;
    };
    std::string data;
    for (uint32_t i = 0; i < frames; ++i)
        data += le(static_cast<uint16_t>(i * 37), 2);
    return "RIFF" + le(static_cast<uint32_t>(data.size()) + 36, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) +
           le(1, 2) + le(44100, 4) + le(88200, 4) + le(2, 2) + le(16, 2) + "data" +
           le(static_cast<uint32_t>(data.size()), 4) + data;
}

struct Case {
    const char* name;
    fs::path program;
    std::vector<std::string> args;
    std::vector<const char*> files; // from the programs' folder, beside K5X.KAV
    std::string keys;
    std::string shown; // what the last screen shows of the loop; empty: the last key's frame
};

TEST(ScriptRunsOut, InsideAProgramsLoopTheProgramEndsWithStatus3)
{
    // The instruments take a key inside their frame loop (past the start-up,
    // some 0.15 s of the program's time), then run on without one; the tools
    // and the debugger end the script where they poll.
    const std::string in_loop = "wait 300000\nHome\n";
    const std::string run_sample = "text LOAD SAMPLE\nEnter\nF5\n";
    const Case cases[] = {
        {"kav_test", kApps / "kav_test", {}, {"KAVTEST.KAV"}, "Enter\n" + in_loop, ""},
        {"kav_osc", kApps / "kav_osc", {}, {"KAVOSC.KAV"}, in_loop, ""},
        {"kav_osc NOMTASK", kApps / "kav_osc", {"NOMTASK"}, {"KAVOSC.KAV"}, in_loop, ""},
        {"spec_256", kApps / "spec_256", {}, {"SPEC256.KAV"}, in_loop, ""},
        {"signal", kApps / "signal", {}, {"FFT1024.KAV"}, in_loop, ""},
        {"spec_512", kApps / "spec_512", {}, {"SPEC512.KAV"}, in_loop, ""},
        {"mandel5x", kApps / "mandel5x", {}, {"MANDEL.KAV"}, in_loop, ""},
        {"kav_dtmf", kApps / "kav_dtmf", {}, {"KAVDTMF.KAV"}, "", "Edit>"},
        {"kav_sg", kApps / "kav_sg", {}, {"KAVSG.KAV", "SINE_SG.KAV"}, "", "Edit>"},
        {"kav_pwm", kApps / "kav_pwm", {}, {"KAVPWM.KAV"}, "", "Fpwm"},
        {"eeburn", kApps / "eeburn", {}, {}, "", "Memory dump"},
        {"kav_wav", kApps / "kav_wav", {}, {"KAVWAV.KAV"}, "", "Playing THEFORCE.WAV"},
        {"kav_hll", kApps / "kav_hll", {}, {"HLLDEMO.OUT", "HLLDEMO.C"}, "", "HLLDEMO.C"},
        {"kav5d", kDebugger, {}, {"SAMPLE.KAV"}, run_sample, "CPU Running"},
        {"kav5d NOMTASK", kDebugger, {"NOMTASK"}, {"SAMPLE.KAV"}, run_sample, "CPU Running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_run::TempDir temp;
        const fs::path& dir = temp.path;
        fs::copy_file(kApps / "K5X.KAV", dir / "K5X.KAV");
        for (const char* file : c.files)
            fs::copy_file(kApps / file, dir / file);
        if (c.program.filename() == "kav_wav")
            test_files::write_file(dir / "THEFORCE.WAV", long_wav());
        const std::string state = (dir / "board.state").string();
        if (c.program.filename() == "kav_hll") {
            // The follower follows the program another program loaded and runs.
            script_run::Detached how;
            how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
            const auto load =
                script_run::run_detached(kApps / "kav5load", {"HLLDEMO.OUT"}, dir, dir / "load.out", how);
            ASSERT_EQ(load.status, 0) << load.out;
        }
        script_run::Options o;
        o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
        o.timeout_seconds = kTimeoutSeconds;
        const script_run::Result r = script_run::run(c.program, c.args, c.keys, dir, o);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.err, "key script ended\n");
        // The last screen, and the one before it, that the loop took its key on.
        const size_t n = r.frames.size();
        EXPECT_TRUE(n > 0 && r.frames[n - 1].header == "=== exit 3") << r.screen;
        if (!c.shown.empty())
            EXPECT_TRUE(n > 0 && r.frames[n - 1].shows(c.shown)) << r.screen;
        else
            EXPECT_TRUE(n > 1 && r.frames[n - 2].header.rfind("=== key Home", 0) == 0) << r.screen;
    }
}

} // namespace
