// The programs on every kind of terminal a user may start them from, each
// in a pseudo-terminal of its own: terminal types that can be driven
// (xterm, vt100), one that cannot place the cursor (dumb), an unknown one,
// standard output into a file and standard input from /dev/null. Each
// program either draws its whole screen, writes it as plain lines, or
// refuses on standard error with a non-zero status; none writes without
// end. And the terminal cleared through its own clear capability.
#include "file_text.h"
#include "script_run.h"
#include "support/pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_files::read_file;
using test_files::write_file;
using Clock = std::chrono::steady_clock;

const fs::path kApps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";

// Where the program runs: on the terminal with this TERM, or with one end
// of it elsewhere.
enum class Ends { terminal, output_to_file, input_from_null };

struct Condition {
    const char* name;
    const char* term;
    Ends ends;
};

const Condition kConditions[] = {
    {"xterm", "xterm", Ends::terminal},
    {"vt100", "vt100", Ends::terminal},
    {"dumb", "dumb", Ends::terminal},
    {"unknown type", "kav-no-such-terminal", Ends::terminal},
    {"standard output into a file", "xterm", Ends::output_to_file},
    {"standard input from /dev/null", "xterm", Ends::input_from_null},
};

// What a program must do under a condition.
enum class Outcome {
    draws,      // its screen drawn on the terminal
    plain,      // its screen as plain lines (on the terminal or in the file)
    keys_ended, // plain lines, then the end: no key can come
    refuses,    // nothing on standard output; the reason on standard error
};

// One program started in a pseudo-terminal of its own.
struct ProgramRun {
    const Condition* condition = nullptr;
    script_run::TempDir temp;
    test_pty::Pty pty;
    pid_t pid = -1;
    bool ended = false;
    int status = -1;

    fs::path out_file() const { return temp.path / "stdout"; }
    fs::path err_file() const { return temp.path / "stderr"; }

    // What reached the terminal, or the file for standard output.
    std::string output()
    {
        return condition->ends == Ends::output_to_file ? read_file(out_file()) : pty.seen_so_far();
    }

    bool check_ended()
    {
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return ended;
    }

    void stop()
    {
        if (check_ended())
            return;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    ~ProgramRun() { stop(); }
};

std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts the program in the run's folder: a session of its own with the
// pseudo-terminal as its terminal, standard error into a file. Only system
// calls in the child: other runs' reader threads are going.
void start(ProgramRun& run, const fs::path& program, const std::vector<std::string>& args,
           const std::vector<std::string>& more_env = {})
{
    ASSERT_TRUE(run.pty.open(80, 25));
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        if (name != "TERM" && name != "LC_ALL" && name != "COMSPEC" && name.rfind("KAV5_", 0) != 0)
            env_s.push_back(var);
    }
    env_s.push_back(std::string("TERM=") + run.condition->term);
    env_s.push_back("LC_ALL=C.UTF-8");
    env_s.push_back("KAV5_LINK=vboard");
    env_s.push_back("KAV5_VBOARD_STATE=" + (run.temp.path / "board.state").string());
    env_s.insert(env_s.end(), more_env.begin(), more_env.end());
    std::vector<char*> argv = c_strings(argv_s), envp = c_strings(env_s);
    const std::string dir = run.temp.path.string(), tty = run.pty.slave_name;
    const std::string out = run.out_file().string(), err = run.err_file().string();
    const Ends ends = run.condition->ends;

    run.pid = ::fork();
    if (run.pid == 0) {
        ::setsid();
        const int t = ::open(tty.c_str(), O_RDWR);
        if (t < 0 || ::ioctl(t, TIOCSCTTY, 0) != 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(97);
        const int in = ends == Ends::input_from_null ? ::open("/dev/null", O_RDONLY) : t;
        const int o =
            ends == Ends::output_to_file ? ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : t;
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0)
            ::_exit(98);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(99);
    }
    run.pty.start_reading();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string without_cr(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// A program of the table: how to ready its folder, how to start it, the
// text that its screen shows once drawn (on a terminal, and as plain
// lines) and the words of its refusal.
struct Program {
    std::string name;
    fs::path path;
    std::vector<std::string> files; // from the build's folder of the programs
    std::function<void(const fs::path&)> prepare;
    std::string screen_end;  // the text its screen shows last, drawn or as plain lines
    std::string plain_lines; // a few of its plain lines, in a row
    std::string refusal;     // the start of its refusal
    std::array<Outcome, 6> outcomes; // by condition, in the order of kConditions
};

// A program names itself in the test's output.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Bounds on what a program writes. A screen drawn on a terminal is kept up
// to date in place, a few bytes at a time; a screen written as plain lines
// goes out once, until a key.
constexpr std::size_t kMostBytes = 64 * 1024;  // far more than any plain screen of these programs
constexpr std::size_t kMostGrowthPlain = 256;  // in the time watched, once the screen is there
constexpr std::size_t kMostGrowthDrawn = 8192; // likewise, for updates in place
constexpr auto kWatched = std::chrono::milliseconds(600);

// Runs the program under every condition at once and checks what each did.
void check_program(const Program& p)
{
    std::vector<std::unique_ptr<ProgramRun>> runs;
    for (const Condition& c : kConditions) {
        auto run = std::make_unique<ProgramRun>();
        run->condition = &c;
        ASSERT_FALSE(run->temp.path.empty());
        fs::copy_file(kApps / "K5X.KAV", run->temp.path / "K5X.KAV");
        for (const std::string& f : p.files)
            fs::copy_file(kApps / f, run->temp.path / f);
        if (p.prepare)
            p.prepare(run->temp.path);
        runs.push_back(std::move(run));
    }
    for (auto& run : runs)
        start(*run, p.path, {});

    // Each has ended or shows its screen; then it is watched a while.
    auto ready = [&](ProgramRun& r, Outcome o) {
        if (r.check_ended())
            return true;
        const std::string out = without_cr(r.output());
        return (o == Outcome::draws || o == Outcome::plain) && has(out, p.screen_end);
    };
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    for (std::size_t i = 0; i < runs.size(); ++i)
        while (!ready(*runs[i], p.outcomes[i]) && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // What a program that has ended wrote may still be on its way to the
    // test's reader: only a running program's growth says that it writes.
    std::vector<std::size_t> before;
    std::vector<bool> running;
    for (auto& run : runs) {
        running.push_back(!run->check_ended());
        before.push_back(run->output().size());
    }
    std::this_thread::sleep_for(kWatched);

    for (std::size_t i = 0; i < runs.size(); ++i) {
        ProgramRun& r = *runs[i];
        const Outcome o = p.outcomes[i];
        SCOPED_TRACE(p.name + " with " + r.condition->name);
        const bool ended = r.check_ended();
        const std::string out = r.output();
        const std::string err = read_file(r.err_file());
        r.stop();
        const std::size_t growth = running[i] ? out.size() - before[i] : 0;
        if (o == Outcome::draws) {
            EXPECT_LE(growth, kMostGrowthDrawn);
        } else {
            EXPECT_LE(out.size(), kMostBytes);
            EXPECT_LE(growth, kMostGrowthPlain) << "it goes on writing: " << out.substr(before[i], 400);
        }
        switch (o) {
        case Outcome::draws:
            EXPECT_FALSE(ended) << "status " << r.status << "; " << err;
            EXPECT_TRUE(has(out, p.screen_end)) << out.substr(0, 400);
            break;
        case Outcome::plain:
            // Readable: one line a line, nothing for a terminal to act on.
            EXPECT_FALSE(ended) << "status " << r.status << "; " << err;
            EXPECT_TRUE(has(without_cr(out), p.plain_lines)) << out.substr(0, 2000);
            EXPECT_FALSE(has(out, "\033")) << out.substr(0, 400);
            break;
        case Outcome::keys_ended:
            EXPECT_TRUE(ended);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(has(err, "end of input while waiting for a key")) << err;
            EXPECT_FALSE(has(out, "\033")) << out.substr(0, 400);
            break;
        case Outcome::refuses: {
            EXPECT_TRUE(ended);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(out, "");
            std::string reason;
            switch (r.condition->ends) {
            case Ends::output_to_file: reason = "standard output is not a terminal"; break;
            case Ends::input_from_null: reason = "standard input is not a terminal"; break;
            default:
                reason =
                    std::string("the terminal type \"") + r.condition->term + "\" " +
                    (std::string(r.condition->term) == "dumb" ? "cannot place the cursor" : "is unknown");
                break;
            }
            EXPECT_EQ(err, p.refusal + reason + "\n");
            break;
        }
        }
    }
}

std::string u16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v)) + u16(static_cast<uint16_t>(v >> 16)); }

// The player's default file: a few samples, played at its start.
void write_default_wav(const fs::path& dir)
{
    const std::string data(64, '\x10');
    write_file(dir / "THEFORCE.WAV", "RIFF" + u32(static_cast<uint32_t>(data.size()) + 36) + "WAVEfmt " +
                                         u32(16) + u16(1) + u16(1) + u32(11025) + u32(22050) + u16(2) +
                                         u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) + data);
}

// The program the follower follows, loaded and started by the loader.
void load_followed_program(const fs::path& dir)
{
    fs::copy_file(kApps / "HLLDEMO.OUT", dir / "HLLDEMO.OUT");
    fs::copy_file(kApps / "HLLDEMO.C", dir / "HLLDEMO.C");
    script_run::Detached how;
    how.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", (dir / "board.state").string()}};
    ASSERT_EQ(
        script_run::run_detached(kApps / "kav5load", {"HLLDEMO.OUT"}, dir, dir / "load.out", how).status, 0)
        << read_file(dir / "load.out");
}

using O = Outcome;

// The debugger draws or refuses before anything; the others draw, or write
// their screens as plain lines (the manual viewer its menu one line a line,
// the tools their panel or view once), and end where no key can come.
std::vector<Program> programs()
{
    const std::array<Outcome, 6> draws_or_plain{O::draws, O::draws, O::plain,
                                                O::plain, O::plain, O::keys_ended};
    return {
        {.name = "kav5d",
         .path = fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d",
         .files = {},
         .prepare = {},
         .screen_end = "KAV Ready",
         .plain_lines = "",
         .refusal = "KAV5D needs a terminal: ",
         .outcomes = {O::draws, O::draws, O::refuses, O::refuses, O::refuses, O::refuses}},
        {.name = "kav5help",
         .path = fs::path(KAV_BINARY_DIR) / "helpview" / "kav5help",
         .files = {},
         .prepare = {},
         .screen_end = " Q    Quit",
         .plain_lines = "\n 2    Application help volume 2 (not in debugger)\n D    Disassembler window\n",
         .refusal = "",
         .outcomes = draws_or_plain},
        {.name = "kav_wav",
         .path = kApps / "kav_wav",
         .files = {"KAVWAV.KAV"},
         .prepare = write_default_wav,
         .screen_end = "Waiting for command :",
         .plain_lines = "\nWRITE_EN    : OFF \nAutoset     : ON  \n",
         .refusal = "",
         .outcomes = draws_or_plain},
        {.name = "eeburn",
         .path = kApps / "eeburn",
         .files = {},
         .prepare = {},
         .screen_end = "CMD>",
         .plain_lines = "\n(P)rogram the EEPROM\n(Q)uit EEBURN\n",
         .refusal = "",
         .outcomes = draws_or_plain},
        {.name = "kav_hll",
         .path = kApps / "kav_hll",
         .files = {},
         .prepare = load_followed_program,
         .screen_end = "speed:",
         .plain_lines = "   }\n------------------------\nPC:",
         .refusal = "",
         .outcomes = draws_or_plain},
    };
}

struct ProgramOnEveryTerminal : ::testing::TestWithParam<Program> {};

TEST_P(ProgramOnEveryTerminal, DrawsWritesPlainLinesOrRefuses) { check_program(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Programs, ProgramOnEveryTerminal, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<Program>& info) { return info.param.name; });

// Waits up to 30 seconds for what is asked; whether it came.
bool wait_until(const std::function<bool()>& what)
{
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (!what() && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return what();
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Keys typed as lines on a terminal the program reads plain lines from (a
// type that cannot place the cursor, as in an editor's shell; its output
// into a file): each line's keys reach the program, its Enter does not.
TEST(TerminalTypes, TypedLinesGiveTheirKeysWithoutTheirLineEnds)
{
    const Condition dumb{"dumb", "dumb", Ends::terminal};
    const Condition to_file{"standard output into a file", "xterm", Ends::output_to_file};
    {
        SCOPED_TRACE("kav5help with TERM=dumb");
        ProgramRun run;
        run.condition = &dumb;
        ASSERT_FALSE(run.temp.path.empty());
        start(run, fs::path(KAV_BINARY_DIR) / "helpview" / "kav5help", {});
        const std::string menu_end = " Q    Quit";
        ASSERT_TRUE(wait_until([&] { return has(run.output(), menu_end); })) << run.output();
        run.pty.type("D\r");
        const std::string box_end = "ESC or Return: Escape";
        ASSERT_TRUE(wait_until([&] {
            const std::string out = run.output();
            const std::size_t box = out.find(box_end);
            return box != std::string::npos && out.find(menu_end, box) != std::string::npos;
        })) << run.output();
        run.pty.type("q\r");
        ASSERT_TRUE(wait_until([&] { return has(run.output(), "Quit [Y/N]"); })) << run.output();
        run.pty.type("y\r");
        ASSERT_TRUE(wait_until([&] { return run.check_ended(); })) << run.output();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(count_of(run.output(), "Quit [Y/N]"), 1u) << run.output();
    }
    {
        SCOPED_TRACE("kav_dtmf with its output into a file");
        ProgramRun run;
        run.condition = &to_file;
        ASSERT_FALSE(run.temp.path.empty());
        for (const char* f : {"K5X.KAV", "KAVDTMF.KAV"})
            fs::copy_file(kApps / f, run.temp.path / f);
        start(run, kApps / "kav_dtmf", {});
        ASSERT_TRUE(wait_until([&] { return has(run.output(), "Vdc offset"); })) << run.output();
        run.pty.type("q\r");
        ASSERT_TRUE(wait_until([&] { return has(run.output(), "Quit [Y,N]?"); })) << run.output();
        run.pty.type("y\r");
        ASSERT_TRUE(wait_until([&] { return has(run.output(), "Kill signal generator on exit [Y,N]?"); }))
            << run.output();
        run.pty.type("n\r");
        ASSERT_TRUE(wait_until([&] { return run.check_ended(); })) << run.output();
        EXPECT_EQ(run.status, 0) << read_file(run.err_file());
    }
}

// The debugger clears the terminal's own screen, when it hands it to a
// program of the shell's and when it leaves, with the clear capability of
// the terminal's type: vt100's is not xterm's, and a vt100 is never sent
// xterm's way of clearing.
TEST(TerminalTypes, TheTerminalIsClearedAsItsTypeSays)
{
    const Condition vt100{"vt100", "vt100", Ends::terminal};
    ProgramRun run;
    run.condition = &vt100;
    ASSERT_FALSE(run.temp.path.empty());
    fs::copy_file(kApps / "K5X.KAV", run.temp.path / "K5X.KAV");
    start(run, fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d", {}, {"COMSPEC=/bin/true"});
    auto shown = [&](const std::string& text) { return [&run, text] { return run.pty.shows(text); }; };
    // The window's title, less its first letter, which is drawn bold.
    const std::string title = "ISASSEMBLY";
    ASSERT_TRUE(wait_until(shown("KAV Ready")));
    run.pty.type("DOS\r");
    ASSERT_TRUE(wait_until(shown("Type EXIT when you want to return to KAV5D")));
    ASSERT_TRUE(wait_until([&] {
        const std::string seen = run.pty.seen_so_far();
        return seen.find(title, seen.find("Type EXIT")) != std::string::npos; // drawn again
    }));
    run.pty.type("QUIT\r");
    // The words it leaves with, waited for as they come: what a program
    // wrote just before it ended may still be on its way to the reader.
    const std::string goodbye_words = "KRV550K5x KAV Debugger - goodbye";
    ASSERT_TRUE(wait_until(shown(goodbye_words))) << run.output();
    ASSERT_TRUE(wait_until([&] { return run.check_ended(); }));
    EXPECT_EQ(run.status, 0);
    const std::string seen = run.pty.seen_so_far();

    const std::string vt100_clear = "\033[H\033[J";
    EXPECT_EQ(seen.find("\033[2J"), std::string::npos);
    EXPECT_EQ(seen.find('\0'), std::string::npos); // no padding
    const std::size_t hand_over = seen.find("Type EXIT");
    const std::size_t goodbye = seen.find(goodbye_words);
    ASSERT_NE(goodbye, std::string::npos) << seen.substr(seen.size() > 600 ? seen.size() - 600 : 0);
    // Each clear comes after the terminal was given back and before the
    // words that stand on the shell's screen.
    const std::size_t clear_before_hand_over = seen.rfind(vt100_clear, hand_over);
    const std::size_t clear_before_goodbye = seen.rfind(vt100_clear, goodbye);
    ASSERT_NE(clear_before_hand_over, std::string::npos);
    ASSERT_NE(clear_before_goodbye, std::string::npos);
    EXPECT_GT(clear_before_hand_over, seen.rfind(title, hand_over));
    EXPECT_GT(clear_before_goodbye, seen.rfind(title, goodbye));
}

} // namespace
