// The first run as a new user meets it: the build's target "programs" holds
// what running needs and none of the tests, fuzz targets or benchmarks;
// scripts/run.sh reports a terminal too small before it builds, builds that
// target alone and starts the debugger in the folder of the sample program,
// which LOAD SAMPLE loads at the first prompt; and the build assembles the
// target programs without KAV5A's report unless the report names a fault.
//
// run.sh runs in a copy of the scripts whose build folder leads to this
// build, with a stand-in cmake that only notes how it was called.
#include "script_run.h"
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = KAV_SOURCE_DIR;
const fs::path kBuild = KAV_BINARY_DIR;
const fs::path kApps = kBuild / "KAV5APPS";

const char* const kPrograms[] = {
    "debugger/kav5d",   "assembler/kav5a",   "helpview/kav5help", "KAV5APPS/kav_test", "KAV5APPS/kav_osc",
    "KAV5APPS/spec_256", "KAV5APPS/signal",  "KAV5APPS/spec_512", "KAV5APPS/mandel5x", "KAV5APPS/kav_hll",
    "KAV5APPS/kav_dtmf", "KAV5APPS/kav_sg",  "KAV5APPS/kav_wav",  "KAV5APPS/eeburn",   "KAV5APPS/kav_pwm",
    "KAV5APPS/kav5load",
};

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Whether the build commands make anything under tests/ but the test-support
// library, which target/'s file makers link.
bool builds_a_test(const std::string& commands)
{
    const std::string out = "-o tests/";
    for (std::size_t at = commands.find(out); at != std::string::npos; at = commands.find(out, at + 1))
        if (commands.compare(at, out.size() + 8, out + "support/") != 0)
            return true;
    return false;
}

TEST(ProgramsTarget, HoldsWhatRunningNeedsAndNoTest)
{
    if (!fs::exists(kBuild / "build.ninja"))
        GTEST_SKIP() << "not a Ninja build";
    const std::string commands =
        tmux_pane::shell("ninja -C '" + kBuild.string() + "' -t commands programs 2>&1");
    for (const char* program : kPrograms)
        EXPECT_TRUE(has(commands, std::string("-o ") + program + " ")) << program << " is not linked";
    for (const char* source : {"K5X.ASM", "K52.ASM", "SAMPLE.ASM", "KAVOSC.ASM", "MANDEL.ASM"})
        EXPECT_TRUE(has(commands, std::string("-DSOURCE=") + source)) << source << " is not assembled";
    EXPECT_TRUE(has(commands, "HLLDEMO.OUT"));
    EXPECT_FALSE(builds_a_test(commands)) << "a test or fuzz target is built";
    EXPECT_FALSE(has(commands, "-o bench/")) << "a benchmark is built";
}

TEST(ProgramsTarget, PutsTheSampleAndTheTargetProgramsWithTheirSourcesBesideTheApplications)
{
    ASSERT_TRUE(fs::exists(kApps / "SAMPLE.KAV"));
    ASSERT_TRUE(fs::exists(kApps / "SAMPLE.ASM"));
    int lists = 0;
    for (const auto& entry : fs::directory_iterator(kApps)) {
        if (entry.path().extension() != ".KAV" || entry.path().stem().string().rfind("K5", 0) == 0)
            continue; // the kernels' sources stay in target/
        ++lists;
        fs::path source = entry.path();
        EXPECT_TRUE(fs::exists(source.replace_extension(".ASM"))) << source;
    }
    EXPECT_GT(lists, 10);
}

// A copy of the scripts, its build folder leading to this build: the
// debugger's folder itself, the applications' folder as a copy of its files
// (the debugger writes its record there), and a cmake that notes its calls.
struct ScriptCopy {
    script_run::TempDir tmp;
    fs::path root = tmp.path / "kav5";
    fs::path bin = tmp.path / "bin";
    fs::path log = tmp.path / "cmake.log";

    ScriptCopy()
    {
        fs::create_directories(root / "scripts");
        fs::create_directories(root / "build" / "KAV5APPS");
        fs::create_directories(bin);
        for (const char* s : {"run.sh", "build.sh"})
            fs::copy_file(kSource / "scripts" / s, root / "scripts" / s);
        script_run::write_text(root / "scripts" / "setup.sh", "exit 0\n");
        fs::create_directory_symlink(kBuild / "debugger", root / "build" / "debugger");
        for (const auto& entry : fs::directory_iterator(kApps))
            if (entry.is_regular_file() && (entry.status().permissions() & fs::perms::owner_exec) == fs::perms::none)
                fs::copy_file(entry.path(), root / "build" / "KAV5APPS" / entry.path().filename());
        script_run::write_text(bin / "cmake", "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\n");
        fs::permissions(bin / "cmake", fs::perms::owner_all);
    }

    std::string path_env() const { return bin.string() + ":" + std::getenv("PATH"); }
};

TEST(RunScript, ReportsASmallTerminalBeforeBuilding)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script is not installed";
    ScriptCopy copy;
    ASSERT_FALSE(copy.tmp.path.empty());
    // A terminal of 60 x 20 of its own.
    const std::string command = "stty rows 20 cols 60; PATH='" + copy.path_env() + "' bash '" +
                                (copy.root / "scripts" / "run.sh").string() + "'; echo EXIT=\\$?";
    const std::string out =
        tmux_pane::shell("script -qec \"" + command + "\" /dev/null </dev/null 2>&1");
    EXPECT_TRUE(has(out, "needs a terminal of at least 80 columns and 25 rows; this one has 60 columns "
                         "and 20 rows"))
        << out;
    EXPECT_TRUE(has(out, "EXIT=1")) << out;
    EXPECT_FALSE(fs::exists(copy.log)) << "cmake ran: " << script_run::read_text(copy.log);
}

TEST(RunScript, BuildsTheProgramsAndStartsTheDebuggerBesideTheSample)
{
    ScriptCopy copy;
    ASSERT_FALSE(copy.tmp.path.empty());
    const fs::path dir = copy.tmp.path;
    script_run::Options o;
    o.env = {{"PATH", copy.path_env()},
             {"KAV5_LINK", "vboard"},
             {"KAV5_VBOARD_STATE", (dir / "board.state").string()}};
    const script_run::Result r = script_run::run("/bin/bash", {(copy.root / "scripts" / "run.sh").string()},
                                                 "text LOAD SAMPLE\nEnter\nF8\ntext QUIT\nEnter\n", dir, o);
    ASSERT_EQ(r.status, 0) << r.err << r.screen;
    // Configured, then the programs alone built.
    const std::string calls = script_run::read_text(copy.log);
    EXPECT_TRUE(has(calls, "--build " + (copy.root / "build").string() + " --target programs\n")) << calls;

    const script_run::Frame* loaded = nullptr;
    const script_run::Frame* stepped = nullptr;
    for (const script_run::Frame& f : r.frames) {
        if (!loaded && has(f.header, "(line 3)"))
            loaded = &f;
        if (!stepped && has(f.header, "(line 4)"))
            stepped = &f;
    }
    ASSERT_NE(loaded, nullptr) << r.screen;
    ASSERT_NE(stepped, nullptr) << r.screen;
    // The sample at its entry, the PC's row in blue; a step later PC moved.
    EXPECT_TRUE(has(loaded->rows.at(1), "809a00")) << loaded->text();
    EXPECT_TRUE(has(loaded->rows.at(1), "LDI 0,R7")) << loaded->text();
    EXPECT_EQ(loaded->attr(1, 8), 0x1F) << loaded->text();
    EXPECT_FALSE(loaded->shows("not found")) << loaded->text();
    EXPECT_TRUE(stepped->shows("PC   00809a01")) << stepped->text();
    EXPECT_TRUE(fs::exists(copy.root / "build" / "KAV5APPS" / "DASMFILE.FIL")) << "not run in the samples' folder";
}

// With no link chosen, run.sh gives the debugger a virtual board of the
// kind its switches ask for: K52 starts on a K52 board, not on a K51 that
// the switch then refuses.
TEST(RunScript, TheK52SwitchGetsAK52Board)
{
    ScriptCopy copy;
    ASSERT_FALSE(copy.tmp.path.empty());
    const fs::path dir = copy.tmp.path;
    script_run::Options o;
    o.env = {{"PATH", copy.path_env()},
             {"KAV5_LINK", ""},
             {"KAV5_VBOARD_STATE", (dir / "board.state").string()}};
    const script_run::Result r = script_run::run("/bin/bash", {(copy.root / "scripts" / "run.sh").string(), "K52"},
                                                 "text QUIT\nEnter\n", dir, o);
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    EXPECT_FALSE(has(r.err, "the virtual board is a K51")) << r.err;
}

// KAV5A's report for a target source, as the build runs it.
struct Assembled {
    int status;
    std::string out;
};

Assembled assemble(const fs::path& dir, const std::string& source)
{
    const std::string command = "cd '" + dir.string() + "' && cmake -DKAV5A='" +
                                (kBuild / "assembler" / "kav5a").string() + "' -DSOURCE=" + source + " -P '" +
                                (kSource / "target" / "assemble.cmake").string() + "' 2>&1; echo EXIT=$?";
    const std::string out = tmux_pane::shell(command);
    const std::size_t at = out.rfind("EXIT=");
    return {at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5), out.substr(0, at)};
}

TEST(TargetAssembly, ShowsTheReportOnlyWhenItNamesAFault)
{
    script_run::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::copy_file(kSource / "target" / "SAMPLE.ASM", dir.path / "SAMPLE.ASM");
    script_run::write_text(dir.path / "BAD.ASM", "        .start  \"code\",0x809a00\n"
                                                 "        .sect   \"code\"\n"
                                                 "start   LDX     1,R0\n");
    const Assembled clean = assemble(dir.path, "SAMPLE.ASM");
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_EQ(clean.out, "");
    EXPECT_TRUE(fs::exists(dir.path / "SAMPLE.kav"));

    const Assembled bad = assemble(dir.path, "BAD.ASM");
    EXPECT_NE(bad.status, 0);
    EXPECT_TRUE(has(bad.out, "Unknown opcode")) << bad.out;
    EXPECT_TRUE(has(bad.out, "LDX     1,R0")) << bad.out;

    const Assembled missing = assemble(dir.path, "NONE.ASM");
    EXPECT_NE(missing.status, 0);
    EXPECT_TRUE(has(missing.out, "NONE.ASM")) << missing.out;
}

} // namespace
