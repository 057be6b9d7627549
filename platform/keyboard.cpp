// The BIOS-style keyboard over the console's backends: a buffer of keys
// already delivered, the waiting-key test, the shift flags, getch's
// two-step extended keys, and the delay that also refreshes the screen.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/key_hooks.h"
#include "platform/keys.h"
#include "platform/program_end.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unistd.h>

namespace platform {

namespace {

struct KeyboardState {
    std::deque<detail::KeyEvent> key_buffer;
    uint8_t last_shift = 0;
    int pending_scan = -1; // second half of an extended key read by getch
    const GraphicsKeyHooks* graphics_keys = nullptr;
    void (*key_taken_hook)() = nullptr;
    void (*key_arrived_hook)() = nullptr;
    std::chrono::steady_clock::time_point last_poll{}; // of the terminal
};

KeyboardState keys;

// A key reaches the program's buffer: from now on the program can see it.
void arrive(const detail::KeyEvent& ev)
{
    keys.key_buffer.push_back(ev);
    if (keys.key_arrived_hook)
        keys.key_arrived_hook();
}

void poll_backend()
{
    detail::KeyEvent ev{};
    if (keys.graphics_keys) {
        while (keys.graphics_keys->poll(&ev))
            arrive(ev);
        return;
    }
    switch (detail::backend()) {
    case detail::Backend::terminal: {
        // Programs poll in tight loops (the link, the run loop): the
        // terminal is looked at no more often than every few milliseconds.
        auto now = std::chrono::steady_clock::now();
        if (now - keys.last_poll < std::chrono::milliseconds(4))
            break;
        keys.last_poll = now;
        detail::term_refresh();
        while (detail::term_poll(&ev))
            arrive(ev);
        break;
    }
    case detail::Backend::headless:
        // The test's keys arrive one at a time, as the program takes them,
        // so that each key wait sees the screen the key answers.
        if (keys.key_buffer.empty() && detail::headless_poll(&ev))
            arrive(ev);
        break;
    case detail::Backend::detached:
        // Read as the program takes keys, as headless, so that a byte is
        // read knowing whether a line is being read as text.
        if (keys.key_buffer.empty() && detail::detached_poll(&ev))
            arrive(ev);
        break;
    default:
        break;
    }
}

void wait_pending()
{
    if (keys.key_buffer.empty() && detail::backend() == detail::Backend::headless)
        detail::headless_key_wait_starts();
    poll_backend();
    while (keys.key_buffer.empty()) {
        detail::KeyEvent ev{};
        if (keys.graphics_keys) {
            keys.graphics_keys->wait(&ev);
            arrive(ev);
            continue;
        }
        switch (detail::backend()) {
        case detail::Backend::terminal:
            detail::term_wait(&ev);
            break;
        case detail::Backend::headless:
            detail::headless_wait(&ev);
            break;
        default:
            if (!detail::detached_wait(&ev)) {
                console_shutdown();
                detail::tell_keys_ended();
                end_program(1);
            }
            break;
        }
        arrive(ev);
    }
}

detail::KeyEvent wait_key()
{
    wait_pending();
    detail::KeyEvent ev = keys.key_buffer.front();
    keys.key_buffer.pop_front();
    // A terminal sends Ctrl with its key, never held on its own: once the
    // key is read, Ctrl counts as released (a wait "while Ctrl is down"
    // would otherwise swallow the next key). Shift and Alt stay as they
    // were, for callers that ask whether Alt is still held.
    keys.last_shift = static_cast<uint8_t>(ev.shift & ~SHIFT_CTRL);
    detail::script_key_taken();
    if (keys.key_taken_hook)
        keys.key_taken_hook();
    return ev;
}

} // namespace

void set_graphics_key_hooks(const GraphicsKeyHooks* hooks) { keys.graphics_keys = hooks; }

void set_key_taken_hook(void (*hook)()) { keys.key_taken_hook = hook; }

void set_key_arrived_hook(void (*hook)()) { keys.key_arrived_hook = hook; }

void reset_keyboard()
{
    keys = KeyboardState{};
}

int bioskey(int cmd)
{
    switch (cmd) {
    case 0:
        return wait_key().key;
    case 1: poll_backend(); return keys.key_buffer.empty() ? 0 : keys.key_buffer.front().key;
    case 2: poll_backend(); return keys.key_buffer.empty() ? keys.last_shift : keys.key_buffer.front().shift;
    default:
        return 0;
    }
}

int kbhit()
{
    if (keys.pending_scan >= 0)
        return 1;
    poll_backend();
    return keys.key_buffer.empty() ? 0 : 1;
}

int key_wait_pending()
{
    wait_pending();
    return keys.key_buffer.front().key;
}

int getch()
{
    if (keys.pending_scan >= 0) {
        int scan = keys.pending_scan;
        keys.pending_scan = -1;
        return scan;
    }
    uint16_t key = wait_key().key;
    int ch = char_of(key);
    if (ch == 0 || ch == 0xE0) {
        keys.pending_scan = scan_of(key);
        return 0;
    }
    return ch;
}

void delay(unsigned ms)
{
    if (keys.graphics_keys && keys.graphics_keys->delay) {
        keys.graphics_keys->delay(ms);
        return;
    }
    switch (detail::backend()) {
    case detail::Backend::terminal:
        detail::term_delay(ms);
        break;
    case detail::Backend::headless:
        detail::headless_delay(ms); // tests do not wait
        break;
    default:
        usleep(static_cast<useconds_t>(ms) * 1000u);
        break;
    }
}

} // namespace platform
