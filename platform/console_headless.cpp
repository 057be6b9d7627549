// The headless console for tests: keys queued by the test (some only after
// a number of polls, so that a test can stop a running loop), the screen
// read back as cells or text, and a key wait that can never be answered
// turned into an exception instead of a hang.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/console_testing.h"

#include <deque>

namespace platform {

namespace {

struct QueuedKey {
    long due;              // poll count at which the key becomes available
    detail::KeyEvent ev;
};

struct HeadlessState {
    std::deque<QueuedKey> queue;
    long polls = 0;
    long idle_polls = 0; // polls in a row that found nothing
    long delayed_ms = 0; // delays asked for, not waited
    int rows = 25;
    std::function<void()> wait_hook;
};

HeadlessState headless;
std::deque<QueuedKey>& queue = headless.queue;
long& polls = headless.polls;
long& idle_polls = headless.idle_polls;
long& delayed_ms = headless.delayed_ms;
int& rows = headless.rows;
std::function<void()>& wait_hook = headless.wait_hook;

// A loop that polls this often without any key to come is stuck.
constexpr long MAX_IDLE_POLLS = 20'000'000;

[[noreturn]] void starved(const char* why)
{
    throw HeadlessKeyStarved(std::string("headless console: ") + why + "; screen:\n" + screen_text_utf8());
}

} // namespace

namespace detail {

void headless_set_rows(int r) { rows = r; }
int headless_rows() { return rows; }

void headless_reset_queue()
{
    queue.clear();
    polls = 0;
    idle_polls = 0;
}

bool headless_poll(KeyEvent* ev)
{
    if (script_active())
        return script_poll(ev);
    ++polls;
    if (!queue.empty() && queue.front().due <= polls) {
        *ev = queue.front().ev;
        queue.pop_front();
        idle_polls = 0;
        return true;
    }
    if (queue.empty() && ++idle_polls > MAX_IDLE_POLLS)
        starved("polled for keys with none queued, the loop cannot end");
    return false;
}

void headless_delay(unsigned ms)
{
    delayed_ms += static_cast<long>(ms);
    script_delay(ms);
}

void headless_key_wait_starts()
{
    if (wait_hook)
        wait_hook();
}

void headless_wait(KeyEvent* ev)
{
    if (script_active()) {
        script_wait(ev);
        return;
    }
    if (queue.empty())
        starved("key wait with no key queued");
    polls = std::max(polls, queue.front().due);
    *ev = queue.front().ev;
    queue.pop_front();
}

} // namespace detail

void console_use_headless(int terminal_rows)
{
    reset_key_script();
    detail::reset_backend();
    detail::set_backend(detail::Backend::headless);
    headless = HeadlessState{};
    headless.rows = terminal_rows;
    reset_console();
    reset_keyboard();
}

void headless_push_key(uint16_t key, uint8_t shift)
{
    headless_push_key_after(0, key, shift);
}

void headless_push_text(const std::string& text)
{
    for (char c : text) {
        uint8_t shift = 0;
        uint16_t key = ascii_key(static_cast<uint8_t>(c), &shift);
        headless_push_key(key, shift);
    }
}

void headless_push_key_after(int after, uint16_t key, uint8_t shift)
{
    long due = polls + after;
    if (!queue.empty() && queue.back().due > due)
        due = queue.back().due; // keys keep their order
    queue.push_back(QueuedKey{due, detail::KeyEvent{key, shift}});
}

void headless_on_key_wait(std::function<void()> hook) { wait_hook = std::move(hook); }

int headless_keys_queued() { return static_cast<int>(queue.size()); }

long headless_delayed_ms() { return delayed_ms; }

std::string headless_line(int row)
{
    std::string line;
    if (row < 0 || row >= SCREEN_ROWS_MAX)
        return line;
    for (int c = 0; c < SCREEN_COLS; ++c) {
        uint8_t ch = PtrScreen[row][c].car;
        line.push_back(static_cast<char>(ch ? ch : ' '));
    }
    return line;
}

std::vector<std::string> headless_lines()
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(screen_height()));
    for (int r = 0; r < screen_height(); ++r)
        lines.push_back(headless_line(r));
    return lines;
}

std::string screen_text_utf8()
{
    std::string out;
    for (int r = 0; r < screen_height(); ++r) {
        std::string row;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            uint8_t ch = PtrScreen[r][c].car;
            detail::append_utf8(row, ch ? cp437_to_unicode(ch) : U' ');
        }
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        out += row;
        out += '\n';
    }
    return out;
}

} // namespace platform
