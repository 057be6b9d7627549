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

TEST(LinkNotice, EachProgramShowsItOnTheScreenItRunsWith)
{
    const int port = ::open("/dev/parport0", O_RDWR | O_CLOEXEC);
    if (port >= 0) {
        ::close(port);
        GTEST_SKIP() << "this machine has a printer port";
    }
    struct Case {
        const char* program; // below the build folder
        const char* keys;
        std::size_t frame; // the screen of that key, while the program runs
    };
    const Case cases[] = {
        {"debugger/kav5d", "wait 30\ntext QUIT\nEnter\n", 0},   // the banner's status line
        {"KAV5APPS/kav_wav", "wait 1\nSpace\nwait 30\nq\n", 1}, // the panel
        {"KAV5APPS/kav_osc", "wait 30\nq\n", 0},                // beside the graphics
        {"KAV5APPS/spec_256", "wait 30\nq\n", 0},
        {"KAV5APPS/kav_test", "wait 30\nEnter\nwait 30\nq\n", 1}, // below the LED prompt
        {"KAV5APPS/signal", "wait 30\nq\n", 0},
        {"KAV5APPS/spec_512", "wait 30\nq\n", 0},
        {"KAV5APPS/mandel5x", "wait 10000000\nq\n", 0},
        {"KAV5APPS/kav_dtmf", "wait 10\nq\ny\nn\n", 0}, // below the panel
        {"KAV5APPS/kav_sg", "wait 10\nq\nn\n", 0},
        {"KAV5APPS/kav_pwm", "wait 10\nq\n", 0},
        {"KAV5APPS/eeburn", "wait 10\nq\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        script_run::TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        for (const auto& e : fs::directory_iterator(kBuild / "KAV5APPS"))
            if (e.path().extension() == ".KAV")
                fs::copy_file(e.path(), dir.path / e.path().filename());
        script_run::Options o;
        o.env = {{"KAV5_LINK", ""}, {"KAV5_VBOARD_STATE", (dir.path / "board.state").string()}};
        const script_run::Result r = script_run::run(kBuild / c.program, {}, c.keys, dir.path, o);
        EXPECT_EQ(r.status, 0) << r.screen << r.err;
        ASSERT_GT(r.frames.size(), c.frame) << r.screen;
        EXPECT_TRUE(r.frames[c.frame].shows(kNotice)) << r.frames[c.frame].text();
    }
}

} // namespace
