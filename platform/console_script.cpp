// Scripted runs: under KAV5_CONSOLE=script the program has the headless
// console, takes its keys from a key script and writes a frame of its
// screen each time it takes one of them and when it ends. A script that
// runs out ends the program with status 3, so that a test never hangs; a
// script or setting that cannot be used ends it with status 2 before it
// starts, and a screen file that cannot be written ends it with status 2
// at the frame that failed. They unwind to the program's main
// (platform::end_program).
//
// A key's frame shows the screen as it was when the key reached the
// program (the screen the key answers, before the program reacts to it),
// written when the program takes the key; a key that the program only
// looked at has its frame written at exit, before the exit frame.
//
// The exit frame is written when the program's body has ended, with the
// status it ended with (platform::run_program); a program ended by a
// signal writes no exit frame. A script that ran out keeps the screen
// as it was then for that frame: what the program undoes on its way back
// to main (a pop-up put away) is not what the script's last key left.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/program_end.h"
#include "platform/script_clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {

// The program's time, which a key's wait and the end of the script count,
// is counted in looks: a look for a key stands for a microsecond of it, and
// what else the program spends time on counts as well: each millisecond of
// delay, and each microsecond of the link (a port access, the board running
// meanwhile, a time slice given away). So a wait ends, and a program that
// the script leaves in a loop ends, after a bounded time of the program's
// own, whatever it waits on between its looks; and the count is the same on
// every run, for none of it is the wall clock's.
//
// After the last key, this many looks with no key to come mean the program
// is stuck in a loop that only a key would end: about a second.
constexpr long MAX_IDLE_LOOKS = 1'000'000;
constexpr long LOOKS_PER_US = 1;
constexpr long LOOKS_PER_MS = 1000 * LOOKS_PER_US;

// The status of a scripted run whose key script, setting or screen file
// cannot be used.
constexpr int SCRIPT_UNUSABLE = 2;

// The largest key file read: far more keys than any run takes, and a bound
// on what a name given by mistake (a log, a device) can cost.
constexpr size_t KEY_FILE_MAX = size_t{1} << 20;

struct ScriptRun {
    bool active = false;
    std::vector<ScriptKey> keys;
    size_t next = 0;       // the key to come
    long spent = 0;        // the program's time, in looks, since the last key arrived
    unsigned long link_seen = 0; // the link's time when last counted
    int delivered = -1;    // the key that arrived and is not yet taken
    std::string arrival;   // its frame: the screen as the key arrived
    std::string final_screen; // the screen when the program's end began, for the exit frame
    std::string screen_path;
    std::FILE* screen = nullptr;
    bool write_failed = false;
};

ScriptRun run;
LinkClock link_clock = nullptr; // the port's, once the program has a port

// The link's time: it stands still until the program has a port, whose
// clock starts with its first access.
unsigned long link_now() { return link_clock ? link_clock() : 0; }

[[noreturn]] void refuse(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    end_program(SCRIPT_UNUSABLE);
}

// The first failure of the screen file, with the system's reason; nothing
// more is written to it after.
void screen_write_failed(int error)
{
    run.write_failed = true;
    std::fprintf(stderr, "KAV5_SCREEN: cannot write \"%s\": %s\n", run.screen_path.c_str(),
                 std::strerror(error));
}

// Writes a frame to disk whole, whatever ends the program after it; false
// when the screen file took it, or one before it, not whole (a full disk, a
// file-size limit).
bool write_frame(const std::string& frame)
{
    if (run.write_failed)
        return false;
    if (!run.screen || frame.empty())
        return true;
    errno = 0;
    if (std::fwrite(frame.data(), 1, frame.size(), run.screen) == frame.size() &&
        std::fflush(run.screen) == 0)
        return true;
    screen_write_failed(errno);
    return false;
}

[[noreturn]] void script_ended()
{
    std::fflush(stdout);
    std::fputs("key script ended\n", stderr);
    detail::script_screen_final();
    end_program(3);
}

int rows_from_environment()
{
    const char* text = std::getenv("KAV5_ROWS");
    if (!text || !*text)
        return 25;
    char* end = nullptr;
    errno = 0;
    long rows = std::strtol(text, &end, 10);
    if (errno || *end || rows < 25 || rows > 999)
        refuse(std::string("KAV5_ROWS: \"") + text + "\" is not a number of rows from 25 to 999");
    return static_cast<int>(rows);
}

std::string required_path(const char* variable)
{
    const char* path = std::getenv(variable);
    if (!path || !*path)
        refuse(std::string("KAV5_CONSOLE=script needs ") + variable);
    return path;
}

// The text of an open file of at most KEY_FILE_MAX bytes, or why it cannot
// be read.
std::string read_bounded(int fd, std::string* text)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            return "";
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::strerror(errno);
        text->append(buf, static_cast<size_t>(n));
        if (text->size() > KEY_FILE_MAX)
            return "larger than 1 MiB";
    }
}

// The key file's text, or why it cannot be used: only a regular file of a
// bounded size is read. A device (/dev/zero) would never end and a FIFO
// may never begin, so neither is opened for more than a look.
std::string read_key_file(const std::string& path, std::string* text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else
        why = read_bounded(fd, text);
    ::close(fd);
    return why;
}

// The screen file, written anew in place so that it can be read as the run
// goes. A symbolic link at its name is refused, never written through.
std::FILE* open_screen_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (!file)
        ::close(fd);
    return file;
}

// The count stops at the largest number it holds, beyond any wait.
void spend(long looks) { run.spent = looks > LONG_MAX - run.spent ? LONG_MAX : run.spent + looks; }

// The link's time since the last look or delay, counted there: a key
// arrives, and the run ends, at a look or delay, never inside a transfer.
void count_link_time()
{
    const unsigned long now = link_now();
    const unsigned long passed = now - run.link_seen;
    run.link_seen = now;
    spend(static_cast<long>(std::min<unsigned long>(passed, LONG_MAX / LOOKS_PER_US)) * LOOKS_PER_US);
}

bool script_out_of_keys() { return run.next >= run.keys.size(); }

// The next key reaches the program; its frame is the screen it answers,
// kept until the program takes the key.
detail::KeyEvent deliver()
{
    const ScriptKey& k = run.keys[run.next];
    run.delivered = static_cast<int>(run.next);
    run.arrival = script_frame("=== key " + k.label + " (line " + std::to_string(k.line) + ")");
    ++run.next;
    run.spent = 0;
    return detail::KeyEvent{k.key, k.shift};
}

// The screen as a frame shows it under its header: the text, the
// attributes and the cursor.
std::string screen_picture()
{
    int col, row, shape, rows;
    detail::cursor_on_screen(&col, &row, &shape, &rows);
    std::string out;
    for (int r = 0; r < rows && r < SCREEN_ROWS_MAX; ++r) {
        std::string line;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            uint8_t ch = PtrScreen[r][c].car;
            detail::append_utf8(line, ch ? cp437_to_unicode(ch) : U' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    static const char HEX[] = "0123456789ABCDEF";
    for (int r = 0; r < rows && r < SCREEN_ROWS_MAX; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            out.push_back(HEX[PtrScreen[r][c].attr >> 4]);
            out.push_back(HEX[PtrScreen[r][c].attr & 0x0F]);
        }
        out.push_back('\n');
    }
    static const char* const SHAPES[] = {"hidden", "solid", "normal"};
    out += "cursor row " + std::to_string(row + 1) + " col " + std::to_string(col + 1) + " " +
           SHAPES[shape >= 0 && shape <= 2 ? shape : 2] + "\n";
    return out;
}

} // namespace

bool scripted_run() { return detail::script_requested(); }

namespace detail {

bool script_requested()
{
    const char* mode = std::getenv("KAV5_CONSOLE");
    return mode && std::strcmp(mode, "script") == 0;
}

void script_start()
{
    const std::string keys_path = required_path("KAV5_KEYS");
    const std::string screen_path = required_path("KAV5_SCREEN");
    const int rows = rows_from_environment();
    std::string text;
    const std::string unread = read_key_file(keys_path, &text);
    if (!unread.empty())
        refuse("KAV5_KEYS: cannot read \"" + keys_path + "\": " + unread);
    KeyScript script = parse_key_script(text);
    if (script.error_line)
        refuse(keys_path + ":" + std::to_string(script.error_line) + ": " + script.error);
    std::FILE* screen = open_screen_file(screen_path);
    if (!screen)
        refuse("KAV5_SCREEN: cannot write \"" + screen_path + "\": " + std::strerror(errno));

    headless_set_rows(rows);
    headless_reset_queue();
    run.keys = std::move(script.keys);
    run.next = 0;
    run.spent = 0;
    run.link_seen = link_now();
    run.delivered = -1;
    run.screen_path = screen_path;
    run.screen = screen;
    run.write_failed = false;
    run.active = true;
}

bool script_active() { return run.active; }

bool script_poll(KeyEvent* ev)
{
    count_link_time();
    if (script_out_of_keys()) {
        spend(1);
        if (run.spent > MAX_IDLE_LOOKS)
            script_ended();
        return false;
    }
    if (run.spent < run.keys[run.next].wait) {
        spend(1);
        return false;
    }
    *ev = deliver();
    return true;
}

void script_delay(unsigned ms)
{
    if (!run.active)
        return;
    count_link_time();
    spend(static_cast<long>(ms) * LOOKS_PER_MS);
    if (script_out_of_keys() && run.spent > MAX_IDLE_LOOKS)
        script_ended();
}

void script_wait(KeyEvent* ev)
{
    // A program that waits lets any time pass: a held-back key comes now.
    count_link_time();
    if (script_out_of_keys())
        script_ended();
    *ev = deliver();
}

void script_screen_final()
{
    if (run.active && run.final_screen.empty())
        run.final_screen = screen_picture();
}

void script_key_taken()
{
    if (!run.active || run.delivered < 0)
        return;
    run.delivered = -1;
    const bool written = write_frame(run.arrival);
    run.arrival.clear();
    if (!written)
        end_program(SCRIPT_UNUSABLE); // a run whose record is lost is no run
}

int script_end(int status)
{
    if (!run.active)
        return status;
    run.active = false;
    write_frame(run.arrival); // a key the program looked at and never took
    const std::string header = "=== exit " + std::to_string(status & 0xFF);
    write_frame(run.final_screen.empty() ? script_frame(header) : header + "\n" + run.final_screen);
    errno = 0;
    if (std::fclose(run.screen) != 0 && !run.write_failed)
        screen_write_failed(errno);
    run.screen = nullptr;
    return run.write_failed ? SCRIPT_UNUSABLE : status;
}

} // namespace detail

void set_script_link_clock(LinkClock clock) { link_clock = clock; }

std::string script_frame(const std::string& header)
{
    return header + "\n" + screen_picture();
}

void reset_key_script()
{
    if (run.screen)
        std::fclose(run.screen);
    run = ScriptRun{};
}

} // namespace platform
