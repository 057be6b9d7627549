// The board programs given a file at the state file's name that is no
// sound state file: a user's text, a state file cut short, of another
// version or of the other board kind. Each program refuses it with a
// message naming the file and what is wrong with it and ends with status
// 1, and the file keeps every byte; an empty file is taken as a new board.
#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"
#include "vboard/residency.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_files::read_file;
using test_files::write_file;

const fs::path kBuild = fs::path(KAV_BINARY_DIR);
const fs::path kLoader = kBuild / "KAV5APPS" / "kav5load";

constexpr const char* kDeleteIt = "; delete it to start a fresh board";
constexpr const char* kNotAStateFile =
    "not a board state file, left as it is (move it away, or name another file in KAV5_VBOARD_STATE)";

// A user's notes: a kilobyte of plain text.
std::string notes()
{
    std::string text;
    while (text.size() < 1010)
        text += "Gain 3 dB at 1 kHz; check the filter's corner again tomorrow.\n";
    return text.substr(0, 1010);
}

struct StateFileRefused : ::testing::Test {
    script_run::TempDir temp;
    const fs::path dir = temp.path;

    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        for (const char* name : {"SAMPLE.KAV", "K5X.KAV", "K52.KAV"})
            fs::copy_file(kBuild / "KAV5APPS" / name, dir / name);
    }

    // kav5load with the state file `state` (relative to the test's folder
    // or absolute), its output and errors together.
    script_run::Outcome load(const std::string& state, const std::vector<std::string>& args = {"SAMPLE"})
    {
        script_run::Detached how;
        how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
        how.unset = {"KAV5_CONSOLE"};
        how.errors_too = true;
        how.timeout_seconds = 60;
        return script_run::run_detached(kLoader, args, dir, dir / "out", how);
    }
};

void write_at(const fs::path& path, std::size_t offset, const void* bytes, std::size_t size)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// KAV5_VBOARD_STATE=notes.txt kav5load SAMPLE: the text is kept, the loader
// says why it cannot use the file and fails; the same for a real state file
// cut short at any length but 0, or of another version or board kind. Cut
// to nothing, the file is taken as a new board and the load goes on.
TEST_F(StateFileRefused, TheLoaderKeepsEveryFileThatIsNoSoundStateFile)
{
    const fs::path made = dir / "made.state";
    const script_run::Outcome first = load(made.string());
    ASSERT_EQ(first.status, 0) << first.out;
    const std::string whole = read_file(made);
    // Cut inside the record, the record is the least a state file holds;
    // cut inside the pool, the pages the record says it took.
    const auto cut_said = [&whole](std::size_t size) {
        const std::size_t least =
            size < vboard::state_file_size(0) ? vboard::state_file_size(0) : whole.size();
        return "cut short at " + std::to_string(size) + " bytes of at least " + std::to_string(least) +
               kDeleteIt;
    };

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string said; // empty: taken as a new board
    };
    const auto cut_to = [&](std::size_t size) {
        return Case{"cut short", [&whole, size](const fs::path& p) { write_file(p, whole.substr(0, size)); },
                    size == 0 ? "" : cut_said(size)};
    };
    std::vector<Case> cases = {
        {"a user's text", [](const fs::path& p) { write_file(p, notes()); }, kNotAStateFile},
        cut_to(0),
        cut_to(10),
        cut_to(40),
        cut_to(4096),
        cut_to(5000),
        cut_to(507904),
        cut_to(515000),
        {"another version",
         [&whole](const fs::path& p) {
             write_file(p, whole);
             const uint32_t version = vboard::kStateVersion + 1;
             write_at(p, 8, &version, sizeof version);
         },
         "a state file of another version (" + std::to_string(vboard::kStateVersion + 1) +
             "; this program's is " + std::to_string(vboard::kStateVersion) + ")" + kDeleteIt},
        {"the other kind's",
         [&whole](const fs::path& p) {
             write_file(p, whole);
             write_at(p, 24, "\x01", 1);
         },
         "holds a K52 board, and this program asks for a K51 (each kind needs a state file of its own)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.said);
        fs::remove(dir / "notes.txt");
        c.make(dir / "notes.txt");
        const std::string before = read_file(dir / "notes.txt");
        const fs::perms mode = fs::status(dir / "notes.txt").permissions();
        const script_run::Outcome r = load("notes.txt");
        if (c.said.empty()) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("LOADED WITH NO ERROR"), std::string::npos) << r.out;
            vboard_test::SavedBoard board;
            ASSERT_TRUE(board.open((dir / "notes.txt").string())) << board.error;
            EXPECT_TRUE(board->kernel_running);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Virtual board state file notes.txt: " + c.said + "\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("LOADED"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(dir / "notes.txt"), before);
        EXPECT_EQ(fs::status(dir / "notes.txt").permissions(), mode);
    }
}

// Every program that opens the board refuses the user's file the same way,
// whatever its screen: the message on standard error, status 1, and the
// text kept.
TEST_F(StateFileRefused, EveryBoardProgramRefusesAUsersFile)
{
    write_file(dir / "notes.txt", notes());
    for (const char* program :
         {"debugger/kav5d", "KAV5APPS/kav5load", "KAV5APPS/kav_test", "KAV5APPS/kav_osc", "KAV5APPS/spec_256",
          "KAV5APPS/signal", "KAV5APPS/spec_512", "KAV5APPS/mandel5x", "KAV5APPS/kav_hll",
          "KAV5APPS/kav_dtmf", "KAV5APPS/kav_sg", "KAV5APPS/kav_wav", "KAV5APPS/eeburn",
          "KAV5APPS/kav_pwm"}) {
        SCOPED_TRACE(program);
        script_run::Options o;
        o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", "notes.txt"}};
        const std::vector<std::string> args = std::string(program).ends_with("kav5load")
                                                  ? std::vector<std::string>{"SAMPLE"}
                                                  : std::vector<std::string>{};
        const script_run::Result r = script_run::run(kBuild / program, args, "wait 1000000\nq\n", dir, o);
        EXPECT_EQ(r.status, 1) << r.err << r.screen;
        EXPECT_NE(r.err.find(std::string("Virtual board state file notes.txt: ") + kNotAStateFile + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(dir / "notes.txt"), notes());
    }
}

} // namespace
