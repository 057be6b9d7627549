// Frames per second and CPU per frame of each graphic instrument as a user
// runs it: the real program on a virtual board of its own, with pacing on
// (a frame comes no sooner than the converter would have taken its
// samples), its console detached. Graphics go headless (no frames written)
// or, with the argument "window" and a display, into an SDL window. Each
// program runs until it shows frames, then is measured for a few seconds
// (MANDEL5X: its first picture, 120 bands shown; the 121st request stays
// outstanding) and ended.
//
//   build/bench/bench_instruments [window] [seconds]
//
// The aim: an animating scope or analyzer under 25 % of one core.
#include "vboard/models.h"
#include "vboard/residency.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Instrument {
    const char* name;
    const char* program;
    const char* keys; // typed on standard input at the start (KAV_TEST's LED prompt)
    bool picture;     // MANDEL5X: measured over its first picture
};

const Instrument kInstruments[] = {
    {"KAV_TEST", "kav_test", "\r", false}, {"KAV_OSC", "kav_osc", "", false},
    {"SPEC_256", "spec_256", "", false},   {"SIGNAL", "signal", "", false},
    {"SPEC_512", "spec_512", "", false},   {"MANDEL5X", "mandel5x", "", true},
};

constexpr uint64_t kPictureBands = 120;

// CPU seconds the process has used, user and system, from /proc.
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15) {
            stime = std::stoull(f);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Frames (or bands) the board's model finished, read from the state file.
uint64_t jobs(const std::string& state)
{
    vboard::StateFile file;
    std::string error;
    if (!fs::exists(state) || !vboard::open_state_file(file, vboard::BoardKind::K51, state, error))
        return 0;
    const uint64_t n = vboard::model_jobs(*file.board);
    vboard::close_state_file(file);
    return n;
}

struct Run {
    pid_t pid = -1;
    int input = -1; // the program's standard input
};

Run start(const Instrument& instrument, const fs::path& dir, const std::string& state, bool window)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        close(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("KAV5_LINK", "vboard", 1);
        setenv("KAV5_VBOARD_STATE", state.c_str(), 1);
        setenv("KAV5_GRAPHICS", window ? "window" : "headless:", 1);
        unsetenv("KAV5_CONSOLE");
        const std::string program = (fs::path(KAV_BINARY_DIR) / "KAV5APPS" / instrument.program).string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    if (*instrument.keys && write(fds[1], instrument.keys, std::strlen(instrument.keys)) < 0)
        std::perror("write");
    return {pid, fds[1]};
}

void finish(Run& run)
{
    kill(run.pid, SIGTERM);
    int status = 0;
    waitpid(run.pid, &status, 0);
    close(run.input);
}

// Waits until the model has finished `count` jobs; false after `limit`.
bool wait_for_jobs(const std::string& state, uint64_t count, double limit)
{
    const auto start = Clock::now();
    while (jobs(state) < count) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void measure(const Instrument& instrument, bool window, double seconds)
{
    char tmpl[] = "/tmp/bench_instruments_XXXXXX";
    if (!mkdtemp(tmpl))
        return;
    const fs::path dir = tmpl;
    for (const auto& e : fs::directory_iterator(fs::path(KAV_BINARY_DIR) / "KAV5APPS"))
        if (e.path().extension() == ".KAV")
            fs::copy_file(e.path(), dir / e.path().filename());
    const std::string state = (dir / "board.state").string();
    Run run = start(instrument, dir, state, window);
    if (run.pid < 0) {
        std::printf("%-9s cannot start\n", instrument.name);
        return;
    }
    // The start-up boots the kernel and loads the target: measured from the
    // first frame on.
    if (!wait_for_jobs(state, 1, 30)) {
        std::printf("%-9s shows no frame (graphics error?)\n", instrument.name);
        finish(run);
        fs::remove_all(dir);
        return;
    }
    const uint64_t jobs0 = jobs(state);
    const double cpu0 = cpu_seconds(run.pid);
    const auto t0 = Clock::now();
    if (instrument.picture)
        wait_for_jobs(state, kPictureBands, 60);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpu_seconds(run.pid) - cpu0;
    const uint64_t frames = jobs(state) - jobs0;
    finish(run);
    fs::remove_all(dir);
    const double per_frame_ms = frames ? 1000.0 * cpu / static_cast<double>(frames) : 0.0;
    if (instrument.picture)
        std::printf("%-9s %-8s picture in %.2f s, CPU %.0f %% of a core, %.2f ms CPU per band (%llu bands)\n",
                    instrument.name, window ? "window" : "headless", wall, 100.0 * cpu / wall, per_frame_ms,
                    static_cast<unsigned long long>(frames));
    else
        std::printf("%-9s %-8s %6.1f frames/s, CPU %5.1f %% of a core, %.3f ms CPU per frame\n", instrument.name,
                    window ? "window" : "headless", static_cast<double>(frames) / wall, 100.0 * cpu / wall,
                    per_frame_ms);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bool window = false;
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "window") == 0)
            window = true;
        else
            seconds = std::atof(argv[i]);
    }
    if (window && !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "window: no DISPLAY (run under Xvfb, e.g. xvfb-run)\n");
        return 2;
    }
    for (const Instrument& instrument : kInstruments)
        measure(instrument, window, seconds);
    return 0;
}
