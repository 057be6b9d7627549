// The terminal backend on ncursesw: draws the cell memory with code page
// 437 glyphs and the 16 colours of the attribute byte, decodes terminal
// keys into BIOS scan codes, and restores the terminal at exit and on a
// signal that ends the program. Ctrl+Z gives the terminal back and stops
// the program; continued after it or after a stop from elsewhere, it takes
// the terminal's modes again and draws the screen whole. A terminal made
// smaller than the screen says what the program needs instead of showing a
// part of it. While it shows the screen, what the program writes to
// standard error is kept aside and written once the terminal is the
// shell's again, so that no message lands in the screen or is wiped with
// it.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/keys.h"
#include "platform/program_end.h"
#include "platform/termination.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <langinfo.h>
#include <map>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace platform::detail {

namespace {

// The terminal backend's state, one record.
struct TerminalState {
    bool active = false;      // curses shows the screen
    bool atexit_done = false; // the terminal is given back at exit
    SCREEN* screen = nullptr;
    TEXTEL shadow[SCREEN_ROWS_MAX][SCREEN_COLS] = {}; // the cells as last drawn
    bool shadow_valid = false;
    bool sixteen_colours = false;
    bool vga_colours = false; // 256 colours: the VGA's own 16 from the colour cube
    bool pair_ready[257] = {};
    std::map<int, KeyEvent> named_keys; // ncurses codes of the terminal's modified keys
    // The terminal's cursor-style control (DECSCUSR-like "Ss"), when it has
    // one: insert and overwrite mode must look different, which curses'
    // cursor visibility levels often do not. shown_style is the style last
    // sent.
    const char* cursor_style_cap = nullptr;
    int shown_style = -1;
    // What gives the terminal its own cursor shape back, kept so that it is
    // written directly, as a signal handler may write it.
    std::string cursor_reset;
    // Curses' cursor visibility: 0 hidden, 1 normal, 2 very visible; -1 not
    // yet set.
    int shown_visibility = -1;
    bool ctrl_c_key = false; // Ctrl+C as a key of the program rather than the terminal's interrupt
    int real_stderr = -1;    // standard error itself while kept aside
    int kept_stderr = -1;    // what was written to it meanwhile
    // Shared with the handlers of the stop, continue and resize signals.
    volatile sig_atomic_t curses_depth = 0; // the program is inside curses calls
    volatile sig_atomic_t stop_waits = 0;   // a stop came meanwhile: taken when they end
    volatile sig_atomic_t screen_left = 0;  // curses has given the terminal back (endwin)
    volatile sig_atomic_t redraw_whole = 0; // continued after a stop: the screen comes back whole
    volatile sig_atomic_t resized = 0;      // the terminal's size may have changed
    volatile sig_atomic_t continued = 0;    // continued after a stop, whoever stopped the program
    volatile sig_atomic_t prompt_open = 0;  // a prompt without its line end stands on the shell's screen
    termios shell_modes{};                  // the terminal's modes before curses started
    bool shell_modes_known = false;
    // The stop, continue and resize signals held off (below): held is true
    // while they are, and held_set says which of them the hold blocked
    // (those the program had not blocked itself).
    bool held = false;
    sigset_t held_set{};
    // The picture on the terminal: the screen, or the sentence that says the
    // terminal is too small; the rows it was drawn for (the screen's, or
    // those the sentence asks for), and the terminal's size then. 0 rows:
    // none drawn since the terminal was taken again.
    bool too_small = false;
    std::deque<KeyEvent> held_keys; // typed while the terminal was too small
    int drawn_rows = 0;
    int drawn_lines = 0, drawn_cols = 0;
};

TerminalState terminal;

// The 16 colours of the VGA text mode as the nearest of the 256 colours of
// xterm-style terminals; independent of the user's theme, whose first 16
// often draw light grey and white almost alike.
const short VGA_IN_256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

constexpr int ESC_PREFIX_MS = 30;

const short CGA_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int STYLE_BLOCK = 1;     // blinking block: the solid cursor
constexpr int STYLE_UNDERLINE = 3; // blinking underline: the normal cursor

// putp writes through stdio's standard output, which curses never flushes:
// flushed at once, the shape shows when it changes.
void set_cursor_style(int shape)
{
    if (!terminal.cursor_style_cap || shape == _NOCURSOR)
        return;
    const int style = shape == _SOLIDCURSOR ? STYLE_BLOCK : STYLE_UNDERLINE;
    if (style == terminal.shown_style)
        return;
    putp(tiparm(terminal.cursor_style_cap, style));
    std::fflush(stdout);
    terminal.shown_style = style;
}

// Gives the terminal its own cursor shape back. Only calls that a signal
// handler may make.
void reset_cursor_style()
{
    if (terminal.shown_style < 0 || terminal.cursor_reset.empty())
        return;
    const ssize_t n = write(STDOUT_FILENO, terminal.cursor_reset.data(), terminal.cursor_reset.size());
    (void)n; // a terminal that takes no more keeps its shape
    terminal.shown_style = -1;
}

// What gives the terminal its own cursor shape back: the terminal type's
// reset (Se), unless that only sets one of the styles Ss sets (xterm's and
// tmux's name a steady block), which would lose a user's bar or blinking
// cursor; else style 0, the terminal's default shape.
std::string cursor_reset_of(const char* ss, const char* se)
{
    std::string own = tiparm(ss, 0);
    if (!se)
        return own;
    for (int style = 1; style <= 6; ++style)
        if (std::strcmp(se, tiparm(ss, style)) == 0)
            return own;
    return se;
}

// The cursor shown, hidden or solid. A cursor comes back with the normal
// capability, which every terminal makes visible; the very-visible one
// alone does not bring it back on some (tmux, screen), so the solid shape
// adds it to a visible cursor.
void set_cursor_visibility(int shape)
{
    const int want = shape == _NOCURSOR ? 0 : shape == _SOLIDCURSOR ? 2 : 1;
    if (want == terminal.shown_visibility)
        return;
    if (want == 0) {
        curs_set(0);
    } else {
        curs_set(1);
        if (want == 2)
            curs_set(2);
    }
    terminal.shown_visibility = want;
}

// The terminal's modes for the program: flow control off, so that Ctrl+S
// and Ctrl+Q reach the program as keys, and the interrupt character off
// where Ctrl+C is a key; endwin gives the terminal its own modes back.
void program_modes()
{
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) != 0)
        return;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (terminal.ctrl_c_key)
        t.c_cc[VINTR] = _POSIX_VDISABLE;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    def_prog_mode();
}

// ---- Standard error while the screen is shown -------------------------------------

void keep_stderr_aside()
{
    if (terminal.real_stderr >= 0 || !isatty(STDERR_FILENO))
        return;
    const int kept = memfd_create("kav5-stderr", MFD_CLOEXEC);
    if (kept < 0)
        return;
    const int real = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (real < 0 || dup2(kept, STDERR_FILENO) < 0) {
        if (real >= 0)
            close(real);
        close(kept);
        return;
    }
    terminal.real_stderr = real;
    terminal.kept_stderr = kept;
}

// Standard error back, and what was kept written to it. Only calls that a
// signal handler may make.
void give_back_stderr()
{
    if (terminal.real_stderr < 0)
        return;
    dup2(terminal.real_stderr, STDERR_FILENO);
    close(terminal.real_stderr);
    terminal.real_stderr = -1;
    char buf[512];
    ssize_t n;
    if (lseek(terminal.kept_stderr, 0, SEEK_SET) == 0)
        while ((n = read(terminal.kept_stderr, buf, sizeof buf)) > 0)
            for (ssize_t done = 0, w = 0; done < n; done += w)
                if ((w = write(STDERR_FILENO, buf + done, static_cast<size_t>(n - done))) <= 0)
                    break;
    close(terminal.kept_stderr);
    terminal.kept_stderr = -1;
}

// The program's screen is on the terminal: not given back to the shell or
// to another program.
bool screen_shown() { return terminal.active && !terminal.screen_left; }

// Once the shell has the terminal again, a prompt the program wrote while it
// was suspended ("Hit Enter ...") is ended with a line end, so that what the
// shell writes next ("Terminated", "Stopped") stands on a line of its own
// rather than after the prompt or over it. Only calls that a signal handler
// may make.
void close_prompt_line()
{
    if (!terminal.prompt_open)
        return;
    terminal.prompt_open = 0;
    const ssize_t n = write(STDOUT_FILENO, "\r\n", 2);
    (void)n; // a terminal that takes no more has no line to end
}

// The terminal given back before a signal ends the program: never inside a
// curses call, whose end the signal waits for (CursesCall), unless that
// call holds on past the limit of a hold. A screen already given back
// (another program has the terminal, or the program waits for a key after
// one) is not ended again, which would move the cursor back to where the
// program started, into the other program's text: the terminal only gets
// the shell's modes back, the cursor stays where the other program left it.
void restore_on_signal()
{
    if (screen_shown()) {
        reset_cursor_style();
        endwin();
        close_prompt_line();
    } else if (terminal.active && terminal.shell_modes_known && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal.shell_modes);
        close_prompt_line();
    }
    give_back_stderr();
    terminal.active = false;
}

void restore_at_exit() { term_stop(true); }

// ---- Inside curses, and leaving the screen ----------------------------------------

void take_waiting_stop();

// The stop, continue and resize signals are held off for the whole time
// the screen is shown, so that no handler ever cuts into curses' own work
// (its wait for a key included), and otherwise for each curses call. Those
// that came meanwhile are taken at the end of the outermost curses call:
// one look at what waits, and their handlers run only when one does. A
// stop that waits is then taken.
constexpr int SCREEN_SIGNALS[] = {SIGTSTP, SIGCONT, SIGWINCH};

void hold_screen_signals()
{
    if (terminal.held)
        return;
    sigset_t set, before;
    sigemptyset(&set);
    for (int sig : SCREEN_SIGNALS)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &before);
    sigemptyset(&terminal.held_set);
    for (int sig : SCREEN_SIGNALS)
        if (sigismember(&before, sig) != 1)
            sigaddset(&terminal.held_set, sig);
    terminal.held = true;
}

// Their handlers run now for those that came while they were held.
void release_screen_signals()
{
    if (!terminal.held)
        return;
    terminal.held = false;
    sigprocmask(SIG_UNBLOCK, &terminal.held_set, nullptr);
}

// While the screen stays shown: the handlers of those that came meanwhile
// run, and the hold goes on.
void take_held_signals()
{
    sigset_t waiting;
    if (!terminal.held || sigpending(&waiting) != 0)
        return;
    for (int sig : SCREEN_SIGNALS)
        if (sigismember(&terminal.held_set, sig) == 1 && sigismember(&waiting, sig) == 1) {
            release_screen_signals();
            hold_screen_signals();
            return;
        }
}

// Waits for a key with the held signals let in, so that one that comes
// ends the wait too.
void wait_letting_signals_in(int ms)
{
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    if (terminal.held)
        for (int sig : SCREEN_SIGNALS)
            if (sigismember(&terminal.held_set, sig) == 1)
                sigdelset(&mask, sig);
    const timespec span{0, ms * 1'000'000L};
    pollfd key{STDIN_FILENO, POLLIN, 0};
    ppoll(&key, 1, &span, &mask);
}

// The program inside curses, with the screen signals held off. An ending
// signal waits for the end of the outermost call too
// (platform/termination.h): the terminal is then given back from whole
// curses state. A key wait inside lasts a tenth of a second at most, so
// the end still comes at once.
class CursesCall {
public:
    CursesCall()
    {
        if (terminal.curses_depth == 0) {
            termination_hold();
            hold_screen_signals();
        }
        terminal.curses_depth = terminal.curses_depth + 1;
    }
    ~CursesCall()
    {
        terminal.curses_depth = terminal.curses_depth - 1;
        if (terminal.curses_depth == 0) {
            if (screen_shown())
                take_held_signals();
            else
                release_screen_signals();
            termination_release(); // an ending signal that waited ends the program here
        }
        take_waiting_stop();
    }
    CursesCall(const CursesCall&) = delete;
    CursesCall& operator=(const CursesCall&) = delete;
};

// The screen given to the shell: what stdio holds written out first, the
// terminal's own cursor shape, and curses ended with the terminal in the
// shell's modes. Standard error is given back by the caller, once its own
// output is out.
void leave_screen()
{
    CursesCall call;
    def_prog_mode();
    std::fflush(stdout);
    reset_cursor_style();
    endwin();
    close_prompt_line();
    terminal.screen_left = 1;
}

// ---- The stop signal and resizes ---------------------------------------------------

// Ctrl+Z. Curses is left no part in it: it would ignore the signal while it
// updates the screen, and a Ctrl+Z then would be lost. The handler never
// enters curses either (the program may be inside malloc): with the screen
// shown it only asks, and the program stops where it next looks at the
// terminal or the keys, within a tenth of a second; with no screen shown
// there is nothing to take down and it stops at once.

// Stops the program: the terminal given back as the shell had it, the
// program stopped by the stop signal's own default action (so that the
// shell sees its job stopped), and, once continued in the foreground, the
// terminal's modes taken again; a screen that was shown comes back whole at
// the next refresh. Without a screen shown, only calls that a signal
// handler may make.
void stop_program()
{
    release_screen_signals(); // the stop signal alone is held from here on
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, &old);
    terminal.stop_waits = 0;
    const bool foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();
    termios modes{};
    const bool have_modes = foreground && tcgetattr(STDIN_FILENO, &modes) == 0;
    const bool shown = screen_shown();
    if (shown) {
        leave_screen();
        give_back_stderr();
    } else if (terminal.active && foreground) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal.shell_modes); // the shell's, not the program's
    }
    struct sigaction stops {};
    struct sigaction mine {};
    stops.sa_handler = SIG_DFL;
    sigemptyset(&stops.sa_mask);
    sigaction(SIGTSTP, &stops, &mine);
    kill(getpid(), SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr); // stopped here until continued
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    if (have_modes && tcgetpgrp(STDIN_FILENO) == getpgrp())
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    if (shown)
        terminal.redraw_whole = 1;
    terminal.resized = 1; // the terminal may have been resized meanwhile
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// A stop that waits is taken, unless the program is inside curses.
void take_waiting_stop()
{
    if (terminal.stop_waits && terminal.curses_depth == 0)
        stop_program();
}

// The program looks at the terminal outside curses (between the slices of
// a delay, at a graphics window's keys): the signals that came while held,
// then a stop that waits.
void look_at_signals()
{
    if (terminal.curses_depth == 0 && screen_shown())
        take_held_signals();
    take_waiting_stop();
}

void on_stop_signal(int)
{
    const int saved = errno;
    if (screen_shown())
        terminal.stop_waits = 1;
    else
        stop_program();
    errno = saved;
}

void on_resize_signal(int) { terminal.resized = 1; }

// Continued after a stop, also one the program never saw (SIGSTOP from
// elsewhere), after which the shell has left the terminal in its own
// modes and its lines over the screen: a screen shown is taken back whole,
// with the program's modes, at the next refresh. A stop the program took
// itself has left the screen and takes it back on its own.
void on_continue_signal(int)
{
    terminal.continued = 1;
    if (screen_shown())
        terminal.redraw_whole = 1;
}

// Before curses starts: the shell's modes kept, and the stop, continue and
// resize signals made the backend's, unless the program has its own
// handler or ignores them (curses then leaves them alone). While the
// program stops, an ending signal waits until it is continued.
void prepare_stop_and_resize()
{
    terminal.shell_modes_known = tcgetattr(STDIN_FILENO, &terminal.shell_modes) == 0;
    const struct {
        int sig;
        void (*handler)(int);
    } mine[] = {{SIGTSTP, on_stop_signal}, {SIGCONT, on_continue_signal}, {SIGWINCH, on_resize_signal}};
    for (const auto& m : mine) {
        struct sigaction old {};
        if (sigaction(m.sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction act {};
        act.sa_handler = m.handler;
        act.sa_mask = ending_signals();
        act.sa_flags = SA_RESTART;
        sigaction(m.sig, &act, nullptr);
    }
}

// The terminal taken again after the shell had it: its modes, standard
// error kept aside, and the screen drawn whole at the next refresh.
void take_terminal_again()
{
    keep_stderr_aside();
    reset_prog_mode();
    terminal.screen_left = 0;
    terminal.shadow_valid = false;
    terminal.drawn_rows = 0;
    terminal.shown_style = -1; // the shell, or a program it ran, may have set its own shape
    clearok(curscr, TRUE);
}

// Curses told the terminal's new size after a resize; left to itself it
// would learn it only when it reads a key, and keys wait while the
// terminal is too small.
void follow_resize()
{
    if (!terminal.resized)
        return;
    terminal.resized = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS))
        resizeterm(ws.ws_row, ws.ws_col);
}

// ---- A terminal too small for the screen -------------------------------------------

constexpr int ROWS_MIN = 25; // the text mode's own height, which every program may fill

// The rows the terminal needs to hide nothing of the screen: down to the
// last row that shows something (a character or a background) or holds the
// cursor, and at least 25. A program whose screen is taller than what it
// fills (started in a tall terminal) goes on in a shorter one.
int rows_needed(int rows, int cursor_row, int shape)
{
    for (int r = rows - 1; r >= ROWS_MIN; --r) {
        if (shape != _NOCURSOR && cursor_row == r)
            return r + 1;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            const TEXTEL cell = PtrScreen[r][c];
            if ((cell.car != ' ' && cell.car != 0) || (cell.attr >> 4) != 0)
                return r + 1;
        }
    }
    return ROWS_MIN;
}

std::string needs_sentence(int rows, int cols, int lines)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "This program needs a terminal of at least %d columns and %d rows; this one has %d columns "
                  "and %d rows.",
                  SCREEN_COLS, rows, cols, lines);
    return text;
}

// False when the terminal already shows the picture due (the sentence or
// the screen, for these rows and this terminal size); else it is recorded
// as drawn and the terminal erased for it, every cell to be drawn anew.
bool new_picture(bool sentence, int rows)
{
    if (terminal.too_small == sentence && terminal.drawn_rows == rows && terminal.drawn_lines == LINES &&
        terminal.drawn_cols == COLS)
        return false;
    terminal.too_small = sentence;
    terminal.drawn_rows = rows;
    terminal.drawn_lines = LINES;
    terminal.drawn_cols = COLS;
    terminal.shadow_valid = false;
    werase(stdscr);
    return true;
}

// The sentence on the terminal alone, its words wrapped at the terminal's
// width and cut at its height; the cursor hidden. Drawn once for each size.
void say_too_small(int rows)
{
    if (!new_picture(true, rows))
        return;
    const std::string text = needs_sentence(rows, COLS, LINES);
    size_t at = 0;
    for (int row = 0; row < LINES && at < text.size(); ++row) {
        size_t end = std::min(text.size(), at + static_cast<size_t>(COLS));
        if (end < text.size()) {
            const size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > at)
                end = blank;
        }
        mvwaddnstr(stdscr, row, 0, text.c_str() + at, static_cast<int>(end - at));
        at = text.find_first_not_of(' ', end);
        if (at == std::string::npos)
            at = text.size();
    }
    set_cursor_visibility(_NOCURSOR);
    wrefresh(stdscr);
}

// Attribute byte to curses attributes and colour pair.
void colours_of(uint8_t attr, attr_t* attrs, short* pair)
{
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
    *attrs = A_NORMAL;
    if (!has_colors()) {
        // Without colours every highlight keeps an attribute the terminal
        // has: a coloured background is reverse video, a bright foreground
        // bold, and red, the colour of errors and breakpoints, is also
        // underlined, so that a breakpoint row is told from the program
        // counter's row.
        *pair = 0;
        if (bg != 0)
            *attrs |= A_REVERSE;
        if (fg & 8)
            *attrs |= A_BOLD;
        if (bg == 4)
            *attrs |= A_UNDERLINE;
        return;
    }
    int id;
    short cf, cb;
    if (terminal.vga_colours) {
        id = 1 + fg + 16 * bg;
        cf = VGA_IN_256[fg];
        cb = VGA_IN_256[bg];
    } else if (terminal.sixteen_colours) {
        id = 1 + fg + 16 * bg;
        cf = static_cast<short>(CGA_TO_CURSES[fg & 7] + (fg & 8));
        cb = static_cast<short>(CGA_TO_CURSES[bg & 7] + (bg & 8));
    } else {
        id = 1 + (fg & 7) + 8 * (bg & 7);
        cf = CGA_TO_CURSES[fg & 7];
        cb = CGA_TO_CURSES[bg & 7];
        if (fg & 8)
            *attrs |= A_BOLD;
    }
    if (!terminal.pair_ready[id]) {
        init_pair(static_cast<short>(id), cf, cb);
        terminal.pair_ready[id] = true;
    }
    *pair = static_cast<short>(id);
}

void draw_cell(int row, int col, TEXTEL cell)
{
    wchar_t text[2] = {static_cast<wchar_t>(cell.car ? cp437_to_unicode(cell.car) : U' '), 0};
    attr_t attrs;
    short pair;
    colours_of(cell.attr, &attrs, &pair);
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
}

void add_named_key(const char* cap, uint16_t key, uint8_t shift)
{
    char* seq = tigetstr(cap);
    if (!seq || seq == reinterpret_cast<char*>(-1))
        return;
    int code = key_defined(seq);
    if (code > 0)
        terminal.named_keys[code] = KeyEvent{key, shift};
}

void map_modified_keys()
{
    for (const CursorKey& k : CURSOR_KEYS) {
        std::string base = k.terminfo;
        add_named_key(base.c_str(), key_word(k.scan_plain), SHIFT_LEFT);
        add_named_key((base + "2").c_str(), key_word(k.scan_plain), SHIFT_LEFT);
        add_named_key((base + "3").c_str(), key_word(k.scan_alt), SHIFT_ALT);
        add_named_key((base + "5").c_str(), key_word(k.scan_ctrl), SHIFT_CTRL);
        add_named_key((base + "6").c_str(), key_word(k.scan_ctrl), SHIFT_CTRL | SHIFT_LEFT);
    }
    add_named_key("kpADD", keyword::KP_PLUS, 0);
    add_named_key("kpSUB", keyword::KP_MINUS, 0);
    add_named_key("kpMUL", key_word(scan::KP_STAR, '*'), 0);
    add_named_key("kpDIV", key_word(scan::SLASH, '/'), 0);
    add_named_key("kpDOT", key_word(scan::DEL, '.'), 0);
    add_named_key("kpZRO", key_word(scan::INS, '0'), 0);
}

bool decode_function(int code, KeyEvent* ev, uint8_t extra_shift)
{
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        int n = code - KEY_F(0) - 1;
        static const uint8_t sets[6] = {0, SHIFT_LEFT, SHIFT_CTRL, SHIFT_CTRL | SHIFT_LEFT, SHIFT_ALT,
                                        SHIFT_ALT | SHIFT_LEFT};
        uint8_t shift = static_cast<uint8_t>(sets[n / 12] | extra_shift);
        *ev = KeyEvent{key_word(function_scan(n % 12 + 1, shift)), shift};
        return true;
    }
    uint16_t key = 0;
    uint8_t shift = 0;
    switch (code) {
    case KEY_UP: key = key_word(scan::UP); break;
    case KEY_DOWN: key = key_word(scan::DOWN); break;
    case KEY_LEFT: key = key_word(scan::LEFT); break;
    case KEY_RIGHT: key = key_word(scan::RIGHT); break;
    case KEY_HOME: case KEY_A1: key = key_word(scan::HOME); break;
    case KEY_END: case KEY_C1: key = key_word(scan::END); break;
    case KEY_PPAGE: case KEY_A3: key = key_word(scan::PGUP); break;
    case KEY_NPAGE: case KEY_C3: key = key_word(scan::PGDN); break;
    case KEY_B2: key = key_word(scan::KP_5); break;
    case KEY_IC: key = key_word(scan::INS); break;
    case KEY_DC: key = key_word(scan::DEL); break;
    case KEY_BACKSPACE: key = keyword::BACKSPACE; break;
    case KEY_ENTER: key = keyword::ENTER; break;
    case KEY_BTAB: key = key_word(scan::TAB); shift = SHIFT_LEFT; break;
    case KEY_SR: key = key_word(scan::UP); shift = SHIFT_LEFT; break;
    case KEY_SF: key = key_word(scan::DOWN); shift = SHIFT_LEFT; break;
    case KEY_SLEFT: key = key_word(scan::LEFT); shift = SHIFT_LEFT; break;
    case KEY_SRIGHT: key = key_word(scan::RIGHT); shift = SHIFT_LEFT; break;
    case KEY_SHOME: key = key_word(scan::HOME); shift = SHIFT_LEFT; break;
    case KEY_SEND: key = key_word(scan::END); shift = SHIFT_LEFT; break;
    case KEY_SPREVIOUS: key = key_word(scan::PGUP); shift = SHIFT_LEFT; break;
    case KEY_SNEXT: key = key_word(scan::PGDN); shift = SHIFT_LEFT; break;
    case KEY_SIC: key = key_word(scan::INS); shift = SHIFT_LEFT; break;
    case KEY_SDC: key = key_word(scan::DEL); shift = SHIFT_LEFT; break;
    default: {
        auto it = terminal.named_keys.find(code);
        if (it == terminal.named_keys.end())
            return false;
        *ev = it->second;
        ev->shift |= extra_shift;
        return true;
    }
    }
    *ev = KeyEvent{key, static_cast<uint8_t>(shift | extra_shift)};
    return true;
}

// The keypad in the terminal's application mode sends Escape, "O" and a
// letter; such keys read as the keypad's own BIOS keys (Num Lock on).
bool decode_keypad(wint_t letter, KeyEvent* ev)
{
    static const struct {
        char letter;
        uint16_t key;
    } keypad[] = {
        {'p', key_word(scan::INS, '0')},   {'q', key_word(scan::END, '1')},  {'r', key_word(scan::DOWN, '2')},
        {'s', key_word(scan::PGDN, '3')},  {'t', key_word(scan::LEFT, '4')}, {'u', key_word(scan::KP_5, '5')},
        {'v', key_word(scan::RIGHT, '6')}, {'w', key_word(scan::HOME, '7')}, {'x', key_word(scan::UP, '8')},
        {'y', key_word(scan::PGUP, '9')},  {'n', key_word(scan::DEL, '.')},  {'M', keyword::ENTER},
        {'k', keyword::KP_PLUS},           {'m', keyword::KP_MINUS},         {'j', key_word(scan::KP_STAR, '*')},
        {'o', key_word(scan::SLASH, '/')}, {'X', key_word(scan::EQUALS, '=')},
    };
    for (const auto& k : keypad)
        if (static_cast<wint_t>(k.letter) == letter) {
            *ev = KeyEvent{k.key, 0};
            return true;
        }
    return false;
}

bool decode_char(wint_t wc, KeyEvent* ev)
{
    if (wc < 0x80) {
        uint8_t shift = 0;
        uint16_t key = ascii_key(static_cast<int>(wc), &shift);
        *ev = KeyEvent{key, shift};
        return true;
    }
    for (int c = 0x80; c < 0x100; ++c)
        if (cp437_to_unicode(static_cast<uint8_t>(c)) == wc) {
            *ev = KeyEvent{static_cast<uint16_t>(c), 0};
            return true;
        }
    return false;
}

enum class Sequence { none, key, dropped };

// The rest of a control sequence after Escape and "[" (CSI) or "O" (SS3),
// each byte within the time of a sequence: parameter bytes (0-9 : ; < = >
// ?), for CSI also intermediate bytes (space to /), then one final byte (@
// to ~). A keypad key of the application mode is that key; any other
// sequence names no key the terminal type knows and is read and dropped
// whole, so that none of it is typed. Nothing that fits after the
// introducer: no sequence, Alt with "[" or "O", and what came is read next.
Sequence read_control_sequence(bool csi, KeyEvent* ev)
{
    for (bool started = false;; started = true) {
        wtimeout(stdscr, ESC_PREFIX_MS);
        wint_t c = 0;
        const int r = wget_wch(stdscr, &c);
        if (r == OK && c >= 0x40 && c <= 0x7E)
            return !csi && !started && decode_keypad(c, ev) ? Sequence::key : Sequence::dropped;
        if (r == OK && ((c >= 0x30 && c <= 0x3F) || (csi && c >= 0x20 && c <= 0x2F)))
            continue;
        if (r == OK)
            unget_wch(static_cast<wchar_t>(c));
        else if (r == KEY_CODE_YES)
            ungetch(static_cast<int>(c));
        return started ? Sequence::dropped : Sequence::none;
    }
}

// One key from the terminal within timeout_ms (0: none waiting, -1: wait).
bool read_key(int timeout_ms, KeyEvent* ev)
{
    for (;;) {
        wtimeout(stdscr, timeout_ms);
        wint_t wc = 0;
        int r = wget_wch(stdscr, &wc);
        if (r == ERR)
            return false;
        if (r == KEY_CODE_YES) {
            if (static_cast<int>(wc) == KEY_RESIZE) {
                term_refresh();
                if (terminal.too_small)
                    return false; // keys are held until it shows the screen (take_key)
                continue;
            }
            if (decode_function(static_cast<int>(wc), ev, 0))
                return true;
            continue; // a key the system has no code for
        }
        if (wc != 0x1B)
            return decode_char(wc, ev);
        // Escape alone, or Alt with the key that follows at once.
        wtimeout(stdscr, ESC_PREFIX_MS);
        wint_t next = 0;
        int r2 = wget_wch(stdscr, &next);
        if (r2 == ERR || (r2 == OK && next == 0x1B)) {
            *ev = KeyEvent{keyword::ESC, 0};
            return true;
        }
        if (r2 == KEY_CODE_YES) {
            if (!decode_function(static_cast<int>(next), ev, SHIFT_ALT))
                *ev = KeyEvent{keyword::ESC, 0};
            return true;
        }
        if (next == '[' || next == 'O') {
            const Sequence seq = read_control_sequence(next == '[', ev);
            if (seq == Sequence::key)
                return true;
            if (seq == Sequence::dropped)
                continue;
        }
        *ev = alt_key(static_cast<int>(next));
        return true;
    }
}

// A key for the program within timeout_ms. While the terminal is too small
// for the screen, the keys typed are still read as they come, so that an
// Esc is told from an Alt prefix by its own timing, and held: nothing is
// typed blind. They arrive in order once the screen shows again.
bool take_key(int timeout_ms, KeyEvent* ev)
{
    KeyEvent key{};
    while (terminal.too_small && read_key(0, &key))
        terminal.held_keys.push_back(key);
    if (terminal.too_small)
        return false;
    if (!terminal.held_keys.empty()) {
        *ev = terminal.held_keys.front();
        terminal.held_keys.pop_front();
        return true;
    }
    return read_key(timeout_ms, ev);
}

void dump_screen_rows()
{
    int col, row, shape, rows;
    cursor_on_screen(&col, &row, &shape, &rows);
    int last = -1;
    std::string lines;
    for (int r = 0; r <= row && r < rows; ++r) {
        std::string line;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            char32_t u = PtrScreen[r][c].car ? cp437_to_unicode(PtrScreen[r][c].car) : U' ';
            char buf[8];
            std::mbstate_t st{};
            size_t n = std::wcrtomb(buf, static_cast<wchar_t>(u), &st);
            line.append(buf, n == static_cast<size_t>(-1) ? 0 : n);
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty())
            last = r;
        lines += line + "\n";
    }
    if (last < 0)
        return;
    // Keep the rows up to the last that shows something.
    size_t pos = 0;
    for (int r = 0; r <= last; ++r)
        pos = lines.find('\n', pos) + 1;
    std::fwrite(lines.data(), 1, pos, stdout);
}

} // namespace

int term_lines() { return terminal.active ? LINES : 25; }

bool term_start()
{
    // The glyphs need a UTF-8 locale; without one set, take the C one's.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    termination_install(true);
    at_termination(restore_on_signal);
    prepare_stop_and_resize();
    CursesCall call;
    terminal.screen = newterm(nullptr, stdout, stdin);
    if (!terminal.screen)
        return false;
    terminal.active = true;
    terminal.screen_left = 0;
    terminal.redraw_whole = 0;
    terminal.shown_visibility = -1;
    keep_stderr_aside();
    if (!terminal.atexit_done) {
        std::atexit(restore_at_exit);
        terminal.atexit_done = true;
    }
    if (LINES < 25 || COLS < 80) {
        const std::string text = needs_sentence(25, COLS, LINES);
        term_stop(false);
        std::fprintf(stderr, "%s\n", text.c_str());
        end_program(1);
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    program_modes();
    {
        char* ss = tigetstr("Ss");
        terminal.cursor_style_cap = ss && ss != reinterpret_cast<char*>(-1) ? ss : nullptr;
        terminal.shown_style = -1;
        const char* se = tigetstr("Se");
        if (se == reinterpret_cast<char*>(-1))
            se = nullptr;
        terminal.cursor_reset = terminal.cursor_style_cap ? cursor_reset_of(ss, se) : std::string();
    }
    set_escdelay(25);
    if (has_colors()) {
        start_color();
        terminal.sixteen_colours = COLORS >= 16 && COLOR_PAIRS > 256;
        terminal.vga_colours = COLORS >= 256 && COLOR_PAIRS > 256;
    }
    std::memset(terminal.pair_ready, 0, sizeof terminal.pair_ready);
    map_modified_keys();
    terminal.shadow_valid = false;
    return true;
}

void term_refresh()
{
    CursesCall call;
    if (terminal.active && terminal.redraw_whole) {
        terminal.redraw_whole = 0;
        take_terminal_again();
    }
    if (!screen_shown())
        return;
    follow_resize();
    int col, row, shape, rows;
    cursor_on_screen(&col, &row, &shape, &rows);
    // A terminal as tall as the screen needs no look at what the screen fills.
    const bool too_narrow = COLS < SCREEN_COLS;
    const int needed = too_narrow || LINES < rows ? rows_needed(rows, row, shape) : rows;
    if (too_narrow || LINES < needed) {
        say_too_small(needed);
        return;
    }
    new_picture(false, rows);
    const int lines = std::min(rows, LINES); // the rows below show nothing
    for (int r = 0; r < lines; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) {
            TEXTEL cell = PtrScreen[r][c];
            if (terminal.shadow_valid && terminal.shadow[r][c].car == cell.car &&
                terminal.shadow[r][c].attr == cell.attr)
                continue;
            draw_cell(r, c, cell);
            terminal.shadow[r][c] = cell;
        }
    terminal.shadow_valid = true;
    set_cursor_visibility(shape);
    set_cursor_style(shape);
    if (row >= 0 && row < lines && col >= 0 && col < SCREEN_COLS)
        wmove(stdscr, row, col);
    wrefresh(stdscr);
}

bool term_poll(KeyEvent* ev)
{
    CursesCall call;
    return screen_shown() && take_key(0, ev);
}

void term_wait(KeyEvent* ev)
{
    for (;;) {
        {
            CursesCall call;
            term_refresh();
            if (take_key(100, ev))
                return;
        }
        if (terminal.too_small)
            wait_letting_signals_in(100); // a key, a resize or a stop cuts it short
    }
}

void term_delay(unsigned ms)
{
    term_refresh();
    // In slices, so that a Ctrl+Z meanwhile stops the program soon.
    constexpr unsigned SLICE_MS = 50;
    for (unsigned left = ms; left > 0;) {
        const unsigned slice = std::min(left, SLICE_MS);
        napms(static_cast<int>(slice));
        left -= slice;
        look_at_signals();
    }
}

void term_take_stop() { look_at_signals(); }

void term_suspend()
{
    CursesCall call;
    if (!terminal.active || terminal.screen_left)
        return;
    leave_screen();
    give_back_stderr();
}

void term_resume()
{
    terminal.redraw_whole = 1;
    term_refresh();
}

void term_stop(bool dump_screen)
{
    CursesCall call;
    if (!terminal.active)
        return;
    if (!terminal.screen_left)
        leave_screen();
    terminal.active = false;
    terminal.cursor_style_cap = nullptr;
    delscreen(terminal.screen);
    terminal.screen = nullptr;
    if (dump_screen)
        dump_screen_rows();
    std::fflush(stdout);
    give_back_stderr();
}

// Whatever mode the program that ran last left the terminal in, the key is
// read at once and not echoed; the bytes that follow it at once (an escape
// sequence, the rest of a UTF-8 character) belong to it and are read with
// it. The terminal's mode is then put back as it was. The prompt comes
// first, and again whenever the program is continued after a stop (the
// shell's lines then stand under it), with the key's mode taken again.
int term_suspended_key(const char* prompt)
{
    // The continue signal is let in only while the key is waited for, so
    // that no continuation comes between the look for one and the wait.
    sigset_t cont, outside;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    sigprocmask(SIG_BLOCK, &cont, &outside);
    sigset_t waiting = outside;
    sigdelset(&waiting, SIGCONT);
    terminal.continued = 0;
    termios kept{};
    const bool have_mode = tcgetattr(STDIN_FILENO, &kept) == 0;
    termios one_key = kept;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    if (have_mode)
        tcsetattr(STDIN_FILENO, TCSANOW, &one_key);
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    terminal.prompt_open = 1;
    unsigned char c = 0;
    ssize_t n = 0;
    for (;;) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        if (ppoll(&pfd, 1, nullptr, &waiting) < 0) {
            if (errno != EINTR)
                break;
            if (terminal.continued) {
                terminal.continued = 0;
                if (have_mode && tcgetpgrp(STDIN_FILENO) == getpgrp())
                    tcsetattr(STDIN_FILENO, TCSANOW, &one_key);
                std::fputs(prompt, stdout);
                std::fflush(stdout);
            }
            continue;
        }
        n = read(STDIN_FILENO, &c, 1);
        if (n >= 0 || errno != EINTR)
            break;
    }
    if (n == 1 && (c == 0x1B || c >= 0xC0)) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        unsigned char rest = 0;
        while (poll(&pfd, 1, ESC_PREFIX_MS) > 0 && read(STDIN_FILENO, &rest, 1) == 1) {
        }
    }
    if (have_mode)
        tcsetattr(STDIN_FILENO, TCSANOW, &kept);
    if (sigismember(&outside, SIGCONT) != 1)
        sigprocmask(SIG_UNBLOCK, &cont, nullptr);
    return n == 1 ? c : 0;
}

void term_reset()
{
    term_stop(false);
    terminal = TerminalState{};
}

void term_ctrl_c_key()
{
    CursesCall call;
    terminal.ctrl_c_key = true;
    if (terminal.active)
        program_modes();
}

bool term_ctrl_c_is_key() { return terminal.ctrl_c_key; }

} // namespace platform::detail
