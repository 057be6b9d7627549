// The line that says the virtual board stands in for a missing printer
// port, as the board programs show it when KAV5_LINK is unset: on the
// screen the user reads while the program runs (the debugger's status
// line, the last row of a tool's panel, the text screen beside an
// instrument's graphics), not only among start-up messages that the
// program's own screen clears.
#include "script_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kBuild = fs::path(KAV_BINARY_DIR);
const char kNotice[] = "No printer port at /dev/parport0: using the virtual board";

// The notice is only said where no printer port opens.
class LinkNotice : public testing::Test {
protected:
    void SetUp() override
    {
        const int port = ::open("/dev/parport0", O_RDWR | O_CLOEXEC);
        if (port >= 0) {
            ::close(port);
            GTEST_SKIP() << "this machine has a printer port";
        }
    }

    // The program (below the build folder) under the key script, in a
    // folder of its own that holds the target programs' list files, with a
    // board state of its own and KAV5_LINK as given (empty: unset).
    static script_run::Result run_in_own_folder(const fs::path& program, const std::string& keys,
                                                const std::string& link = "")
    {
        script_run::TempDir dir;
        if (dir.path.empty()) {
            ADD_FAILURE() << "no folder for the run";
            return {};
        }
        for (const auto& e : fs::directory_iterator(kBuild / "KAV5APPS"))
            if (e.path().extension() == ".KAV")
                fs::copy_file(e.path(), dir.path / e.path().filename());
        script_run::Options o;
        o.env = {{"KAV5_LINK", link}, {"KAV5_VBOARD_STATE", (dir.path / "board.state").string()}};
        return script_run::run(kBuild / program, {}, keys, dir.path, o);
    }
};

TEST_F(LinkNotice, EachProgramShowsItOnTheScreenItRunsWith)
{
    struct Case {
        const char* program; // below the build folder
        const char* keys;
        std::size_t frame; // the screen of that key, while the program runs
    };
    // Each first key waits for the program's start-up and first screen.
    const Case cases[] = {
        {"debugger/kav5d", "wait 1600000\ntext QUIT\nEnter\n", 0},   // the banner's status line
        {"KAV5APPS/kav_wav", "wait 1\nSpace\nwait 1650000\nq\n", 1}, // the panel
        {"KAV5APPS/kav_osc", "wait 375000\nq\n", 0},                 // beside the graphics
        {"KAV5APPS/spec_256", "wait 250000\nq\n", 0},
        {"KAV5APPS/kav_test", "wait 200000\nEnter\nwait 240000\nq\n", 1}, // below the LED prompt
        {"KAV5APPS/signal", "wait 178000\nq\n", 0},
        {"KAV5APPS/spec_512", "wait 176000\nq\n", 0},
        {"KAV5APPS/mandel5x", "wait 10000000\nq\n", 0},
        {"KAV5APPS/kav_dtmf", "wait 160000\nq\ny\nn\n", 0}, // below the panel
        {"KAV5APPS/kav_sg", "wait 208000\nq\nn\n", 0},
        {"KAV5APPS/kav_pwm", "wait 155000\nq\n", 0},
        {"KAV5APPS/eeburn", "wait 330000\nq\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const script_run::Result r = run_in_own_folder(c.program, c.keys);
        EXPECT_EQ(r.status, 0) << r.screen << r.err;
        ASSERT_GT(r.frames.size(), c.frame) << r.screen;
        EXPECT_TRUE(r.frames[c.frame].shows(kNotice)) << r.frames[c.frame].text();
    }
}

// The debugger's banner wait ends with the first prompt in the command
// window, on the virtual board it fell back to as on any board; the notice
// stays on the status line until the first key. The key comes only once
// the banner's wait is over, however the script counts that wait.
TEST_F(LinkNotice, DebuggerKeepsItPastTheBannerUntilTheFirstKey)
{
    const struct {
        const char* link;
        const char* status; // the status line the first key answers
    } cases[] = {
        {"", kNotice},
        {"vboard", "CMD>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const script_run::Result r =
            run_in_own_folder("debugger/kav5d", "wait 10000000\nEsc\ntext QUIT\nEnter\n", c.link);
        EXPECT_EQ(r.status, 0) << r.screen << r.err;
        ASSERT_GE(r.frames.size(), 2u) << r.screen;
        const script_run::Frame& first = r.frames[0];
        ASSERT_EQ(first.rows.size(), 25u);
        EXPECT_EQ(first.rows[17].rfind("\u2551>Enter a command or F1 for help", 0), 0u) << first.text();
        EXPECT_EQ(first.rows[22].rfind("\u2551" + std::string(c.status), 0), 0u) << first.text();
        EXPECT_EQ(first.rows[24].rfind("F1Help F2REG40", 0), 0u) << first.text();
        EXPECT_FALSE(r.frames[1].shows(kNotice)) << r.frames[1].text();
    }
}

// A generator's list that reaches the screen's last row keeps it: the
// notice gives way to the list's sixteenth line, the cursor on that line.
TEST_F(LinkNotice, AListDownToTheLastRowKeepsThatRow)
{
    std::string sg_keys = "wait 208000\nDown\nDown\n"; // after the start-up: line 2, the first component
    for (int k = 0; k < 14; ++k)
        sg_keys += "F7\nDown\n"; // a frequency, then the next line
    std::string dtmf_keys = "wait 160000\n"; // the start-up
    for (int k = 0; k < 15; ++k)
        dtmf_keys += "Down\n"; // each line below 1 switches its oscillator on
    struct Case {
        const char* program;
        const char* standin;
        std::string keys;
        const char* quit;
    };
    const Case cases[] = {
        {"kav_sg", "KAVSG.KAV", sg_keys, "q\nn\n"},
        {"kav_dtmf", "KAVDTMF.KAV", dtmf_keys, "q\ny\nn\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const script_run::Result r = run_in_own_folder(fs::path("KAV5APPS") / c.program, c.keys + c.quit);
        EXPECT_EQ(r.status, 0) << r.screen << r.err;
        const script_run::Frame* full = nullptr; // the screen Q answers
        for (const script_run::Frame& f : r.frames)
            if (!full && f.header.rfind("=== key q", 0) == 0)
                full = &f;
        ASSERT_NE(full, nullptr) << r.screen;
        ASSERT_EQ(full->rows.size(), 25u);
        EXPECT_FALSE(full->shows(kNotice)) << full->text();
        EXPECT_EQ(full->rows[24].substr(0, 5), ">> + ") << full->text();
        EXPECT_NE(full->rows[24].find("Edit>"), std::string::npos) << full->text();
        EXPECT_EQ(full->cursor.rfind("cursor row 25 col 44", 0), 0u) << full->cursor;
    }
}

} // namespace
