// The SDL2 window that shows the frame buffer: 640x480 on a 4:3 shape
// (640x350 is stretched to it, as a monitor showed it), in the middle of
// the window whatever size the user gives it. The picture is scaled into
// the window's own surface here, which costs far less than a renderer
// without a graphics card, and shown when the program polls or waits for a
// key or delays, at most about 60 times a second and only when it changed.
// Shown smaller than the frame buffer, it keeps its one-pixel lines.
// While the window is open its keys are the program's, as BIOS key words
// and shift flags; closing it is the key Q. The window keeps the size and
// place the user gave it when a program closes graphics and opens them
// again.
//
// Only a video driver that shows a window will do: SDL falls back to
// drivers that show nothing ("offscreen", "dummy") when there is no
// display, and a program would then run where nobody can see it or end it.
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/graphics_backend.h"
#include "platform/key_hooks.h"
#include "platform/keys.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

namespace platform {

namespace {

constexpr Uint32 PRESENT_INTERVAL_MS = 16;
constexpr int SHOWN_WIDTH = 640, SHOWN_HEIGHT = 480; // the 4:3 shape of a monitor

struct Window {
    SDL_Window* window = nullptr;
    Uint32 last_present = 0;
    bool stale = true;                 // the window's surface must be drawn whole
    FrameBuffer shown;                 // the picture the window shows
    std::deque<detail::KeyEvent> keys; // keys that came during a delay or a present
};

// Where the user left the window, for the next opening while the program runs.
struct Geometry {
    bool known = false;
    int x = 0, y = 0, width = SHOWN_WIDTH, height = SHOWN_HEIGHT;
    bool maximized = false;
};

Window win;
Geometry geometry;

bool shows_no_window(const char* driver)
{
    for (const char* none : {"offscreen", "dummy", "evdev"})
        if (driver && SDL_strcasecmp(driver, none) == 0)
            return true;
    return false;
}

// The video drivers this SDL offers that show a window, as SDL's list of
// drivers to try, in its own order.
std::string screen_drivers()
{
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (shows_no_window(name))
            continue;
        if (!list.empty())
            list += ",";
        list += name;
    }
    return list;
}

// The largest 4:3 rectangle in the middle of a w x h surface.
SDL_Rect picture_rect(int w, int h)
{
    SDL_Rect r{0, 0, w, h};
    if (static_cast<long>(w) * SHOWN_HEIGHT > static_cast<long>(h) * SHOWN_WIDTH)
        r.w = static_cast<int>(static_cast<long>(h) * SHOWN_WIDTH / SHOWN_HEIGHT);
    else
        r.h = static_cast<int>(static_cast<long>(w) * SHOWN_HEIGHT / SHOWN_WIDTH);
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

// The source pixels [first, end) that one pixel of the window shows, along
// a row or a column: every source pixel under it where the picture is shown
// smaller, the nearest one where it is shown larger.
struct Span {
    int first, end;
};

std::vector<Span> spans(int shown, int size)
{
    std::vector<Span> out(static_cast<size_t>(shown));
    for (int d = 0; d < shown; ++d) {
        const auto first = static_cast<int>(static_cast<long>(d) * size / shown);
        const auto end = static_cast<int>(static_cast<long>(d + 1) * size / shown);
        out[static_cast<size_t>(d)] = Span{first, std::max(first + 1, end)};
    }
    return out;
}

// How far each colour stands out from the picture's ground, its most common
// colour. Where several source pixels fall into one pixel of the window,
// the one that stands out most is shown, so that a one-pixel line of any
// colour stays visible, on a dark ground or a light one.
std::array<int, 256> prominence(const FrameBuffer& fb)
{
    std::array<uint32_t, 256> count{};
    for (size_t i = 0; i < fb.pixels.size(); i += 3) // a third of them tells the ground as well
        ++count[fb.pixels[i]];
    const Rgb ground =
        fb.palette[static_cast<size_t>(std::max_element(count.begin(), count.end()) - count.begin())];
    std::array<int, 256> rank{};
    for (size_t i = 0; i < rank.size(); ++i) {
        const int dr = fb.palette[i].r - ground.r, dg = fb.palette[i].g - ground.g,
                  db = fb.palette[i].b - ground.b;
        rank[i] = dr * dr + dg * dg + db * db;
    }
    return rank;
}

// The source row that a window row shows: the one under it, or, where
// several are, the most prominent pixel of each column among them (in
// `merged`).
const uint8_t* source_row(const FrameBuffer& fb, Span rows, const std::array<int, 256>& rank,
                          std::vector<uint8_t>& merged)
{
    const uint8_t* first = fb.pixels.data() + static_cast<size_t>(rows.first) * fb.width;
    if (rows.end == rows.first + 1)
        return first;
    std::copy(first, first + fb.width, merged.begin());
    for (int sr = rows.first + 1; sr < rows.end; ++sr) {
        const uint8_t* src = fb.pixels.data() + static_cast<size_t>(sr) * fb.width;
        for (size_t x = 0; x < merged.size(); ++x)
            if (rank[src[x]] > rank[merged[x]])
                merged[x] = src[x];
    }
    return merged.data();
}

// The frame buffer scaled into a 32-bit surface, the rest of the surface
// black when it must be drawn whole. Each pixel of the window shows the most
// prominent of the source pixels under it (the nearest one where the
// picture is shown larger).
void draw_scaled(const FrameBuffer& fb, SDL_Surface* surface)
{
    Uint32 colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = SDL_MapRGB(surface->format, fb.palette[i].r, fb.palette[i].g, fb.palette[i].b);
    if (win.stale)
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const SDL_Rect r = picture_rect(surface->w, surface->h);
    if (r.w <= 0 || r.h <= 0)
        return;
    const std::vector<Span> columns = spans(r.w, fb.width), rows = spans(r.h, fb.height);
    std::array<int, 256> rank{};
    if (r.w < fb.width || r.h < fb.height)
        rank = prominence(fb);
    std::vector<uint8_t> merged(static_cast<size_t>(fb.width));
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int y = 0; y < r.h; ++y) {
        const uint8_t* line = source_row(fb, rows[static_cast<size_t>(y)], rank, merged);
        auto* row = reinterpret_cast<Uint32*>(base + static_cast<size_t>(r.y + y) * surface->pitch) + r.x;
        for (int x = 0; x < r.w; ++x) {
            const Span sx = columns[static_cast<size_t>(x)];
            uint8_t best = line[sx.first];
            for (int sc = sx.first + 1; sc < sx.end; ++sc)
                if (rank[line[sc]] > rank[best])
                    best = line[sc];
            row[x] = colours[best];
        }
    }
}

void present()
{
    const FrameBuffer& fb = detail::graph().fb;
    SDL_Surface* surface = win.window ? SDL_GetWindowSurface(win.window) : nullptr;
    if (!surface || fb.pixels.empty())
        return;
    if (surface->format->BytesPerPixel == 4) {
        if (SDL_LockSurface(surface) != 0)
            return;
        draw_scaled(fb, surface);
        SDL_UnlockSurface(surface);
    } else {
        // A window of another depth: drawn at 32 bits, then converted.
        SDL_Surface* deep = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (!deep)
            return;
        win.stale = true;
        draw_scaled(fb, deep);
        SDL_BlitSurface(deep, nullptr, surface, nullptr);
        SDL_FreeSurface(deep);
    }
    SDL_UpdateWindowSurface(win.window);
    win.stale = false;
    win.last_present = SDL_GetTicks();
    win.shown = fb;
}

bool same_palette(const FrameBuffer& a, const FrameBuffer& b)
{
    for (int i = 0; i < a.colours; ++i)
        if (a.palette[i].r != b.palette[i].r || a.palette[i].g != b.palette[i].g || a.palette[i].b != b.palette[i].b)
            return false;
    return true;
}

// A picture the window does not show yet.
bool picture_changed()
{
    const FrameBuffer& fb = detail::graph().fb;
    return win.stale || fb.colours != win.shown.colours || fb.pixels != win.shown.pixels ||
           !same_palette(fb, win.shown);
}

void present_if_due()
{
    if (SDL_GetTicks() - win.last_present >= PRESENT_INTERVAL_MS && picture_changed())
        present();
}

uint8_t shift_flags(Uint16 mod)
{
    uint8_t shift = 0;
    if (mod & KMOD_RSHIFT)
        shift |= SHIFT_RIGHT;
    if (mod & KMOD_LSHIFT)
        shift |= SHIFT_LEFT;
    if (mod & KMOD_CTRL)
        shift |= SHIFT_CTRL;
    if (mod & KMOD_ALT)
        shift |= SHIFT_ALT;
    return shift;
}

// The character a printable key types with Shift on a US keyboard.
char shifted_char(char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    static const char plain[] = "1234567890-=[]\\;',./`";
    static const char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
    for (size_t i = 0; plain[i]; ++i)
        if (plain[i] == c)
            return shifted[i];
    return c;
}

uint16_t extended_key(SDL_Keycode sym, bool shifted)
{
    if (sym >= SDLK_F1 && sym <= SDLK_F10)
        return key_word((shifted ? scan::SHIFT_F1 : scan::F1) + (sym - SDLK_F1));
    switch (sym) {
    case SDLK_HOME: return key_word(scan::HOME);
    case SDLK_UP: return key_word(scan::UP);
    case SDLK_PAGEUP: return key_word(scan::PGUP);
    case SDLK_LEFT: return key_word(scan::LEFT);
    case SDLK_RIGHT: return key_word(scan::RIGHT);
    case SDLK_END: return key_word(scan::END);
    case SDLK_DOWN: return key_word(scan::DOWN);
    case SDLK_PAGEDOWN: return key_word(scan::PGDN);
    case SDLK_INSERT: return key_word(scan::INS);
    case SDLK_DELETE: return key_word(scan::DEL);
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return keyword::ENTER;
    case SDLK_ESCAPE: return keyword::ESC;
    case SDLK_BACKSPACE: return keyword::BACKSPACE;
    case SDLK_TAB: return keyword::TAB;
    default: return 0;
    }
}

// A key of the numeric keypad as a PC's BIOS gives it: its own scan code,
// the one of the grey key it doubles (7 Home, 8 Up, 9 PgUp, 4 Left, 6
// Right, 1 End, 2 Down, 3 PgDn, 0 Ins, . Del), with its digit while NumLock
// is on (Shift turns that round), else with none; + - * / with their
// characters. 0 for any other key.
uint16_t keypad_key(SDL_Keycode sym, bool num_lock, bool shifted)
{
    struct Pad {
        SDL_Keycode sym;
        uint8_t scan;
        char digit;
    };
    static const Pad pad[] = {
        {SDLK_KP_7, scan::HOME, '7'}, {SDLK_KP_8, scan::UP, '8'},     {SDLK_KP_9, scan::PGUP, '9'},
        {SDLK_KP_4, scan::LEFT, '4'}, {SDLK_KP_5, scan::KP_5, '5'},   {SDLK_KP_6, scan::RIGHT, '6'},
        {SDLK_KP_1, scan::END, '1'},  {SDLK_KP_2, scan::DOWN, '2'},   {SDLK_KP_3, scan::PGDN, '3'},
        {SDLK_KP_0, scan::INS, '0'},  {SDLK_KP_PERIOD, scan::DEL, '.'},
    };
    for (const Pad& k : pad)
        if (k.sym == sym)
            return key_word(k.scan, num_lock != shifted ? k.digit : 0);
    switch (sym) {
    case SDLK_KP_PLUS: return keyword::KP_PLUS;
    case SDLK_KP_MINUS: return keyword::KP_MINUS;
    case SDLK_KP_MULTIPLY: return key_word(scan::KP_STAR, '*');
    case SDLK_KP_DIVIDE: return key_word(scan::SLASH, '/');
    default: return 0;
    }
}

// The BIOS key of a key press, as the terminal gives the same key; false
// for keys that give none (Shift alone and the like).
bool key_of_press(const SDL_Keysym& ks, detail::KeyEvent* ev)
{
    const uint8_t shift = shift_flags(ks.mod);
    const bool shifted = shift & (SHIFT_LEFT | SHIFT_RIGHT);
    if (uint16_t key = keypad_key(ks.sym, ks.mod & KMOD_NUM, shifted)) {
        *ev = detail::KeyEvent{key, shift};
        return true;
    }
    if (uint16_t key = extended_key(ks.sym, shifted)) {
        *ev = detail::KeyEvent{key, shift};
        return true;
    }
    if (ks.sym < 0x20 || ks.sym > 0x7E)
        return false;
    char c = static_cast<char>(ks.sym);
    const bool letter = c >= 'a' && c <= 'z';
    if (shifted != (letter && (ks.mod & KMOD_CAPS)))
        c = shifted_char(c);
    uint8_t typed_shift = 0;
    uint16_t key;
    if (shift & SHIFT_ALT)
        key = key_word(scan_of(ascii_key(c, &typed_shift))); // Alt+key: scan code alone
    else if ((shift & SHIFT_CTRL) && letter)
        key = ascii_key(ks.sym - 'a' + 1, &typed_shift);
    else
        key = ascii_key(c, &typed_shift);
    *ev = detail::KeyEvent{key, shift};
    return true;
}

// Takes the window's pending events: keys into the queue, the close button
// as the key Q, exposure as a redraw; and a Ctrl+Z typed meanwhile in the
// terminal stops the program here.
void pump_events()
{
    detail::term_take_stop();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        detail::KeyEvent ev{};
        switch (e.type) {
        case SDL_KEYDOWN:
            if (key_of_press(e.key.keysym, &ev))
                win.keys.push_back(ev);
            break;
        case SDL_QUIT: // closing our only window; its own close event would make a second Q
            win.keys.push_back(detail::KeyEvent{key_word(scan::Q, 'q'), 0});
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                win.stale = true;
                present();
            }
            break;
        default:
            break;
        }
    }
}

bool take_key(detail::KeyEvent* ev)
{
    if (win.keys.empty())
        return false;
    *ev = win.keys.front();
    win.keys.pop_front();
    return true;
}

bool hook_poll(detail::KeyEvent* ev)
{
    pump_events();
    present_if_due();
    return take_key(ev);
}

void hook_wait(detail::KeyEvent* ev)
{
    if (picture_changed())
        present(); // nothing is drawn while the program waits: one picture will do
    for (;;) {
        pump_events();
        if (take_key(ev))
            return;
        SDL_WaitEventTimeout(nullptr, 100);
    }
}

// Programs delay a millisecond at a time in their acknowledge loops: the
// window is presented only when due, never on every call.
void hook_delay(unsigned ms)
{
    const Uint32 end = SDL_GetTicks() + ms;
    for (;;) {
        pump_events();
        present_if_due();
        const Uint32 now = SDL_GetTicks();
        if (static_cast<Sint32>(end - now) <= 0)
            return;
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<Uint32>(end - now, PRESENT_INTERVAL_MS)));
    }
}

const GraphicsKeyHooks WINDOW_HOOKS = {&hook_poll, &hook_wait, &hook_delay};

} // namespace

namespace detail {

bool window_open(std::string* why)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // Ctrl+C stays the console's
    // SDL's own choice, or the user's SDL_VIDEODRIVER, among the drivers
    // that show a window.
    const std::string drivers = screen_drivers();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        SDL_Quit();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (shows_no_window(driver)) {
        *why = std::string("the video driver \"") + driver + "\" shows no window";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        return false;
    }
    // On X11 the scaled picture goes straight to the window system (shared
    // memory): a GL texture in between costs a core without a graphics
    // card. Other drivers have no such path and keep SDL's texture.
    if (SDL_strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (geometry.maximized)
        flags |= SDL_WINDOW_MAXIMIZED;
    const int x = geometry.known ? geometry.x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int y = geometry.known ? geometry.y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    win.window = SDL_CreateWindow("KAV5", x, y, geometry.width, geometry.height, flags);
    if (!win.window || !SDL_GetWindowSurface(win.window)) {
        *why = SDL_GetError();
        window_close();
        return false;
    }
    win.keys.clear();
    win.stale = true;
    // The program cleared its text screen before it opened graphics: the
    // terminal beside the window shows that too, not what was there before.
    console_refresh();
    present();
    set_graphics_key_hooks(&WINDOW_HOOKS);
    return true;
}

void window_close()
{
    set_graphics_key_hooks(nullptr);
    if (win.window) {
        const Uint32 flags = SDL_GetWindowFlags(win.window);
        geometry.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        if (!geometry.maximized && !(flags & SDL_WINDOW_FULLSCREEN)) {
            SDL_GetWindowPosition(win.window, &geometry.x, &geometry.y);
            SDL_GetWindowSize(win.window, &geometry.width, &geometry.height);
        }
        geometry.known = true;
        SDL_DestroyWindow(win.window);
    }
    win = Window{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

} // namespace detail

} // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// SDL opens a D-Bus connection with its video and leaves libdbus's own
// memory to the end of the process (SDL 2.26 has no hint to shut D-Bus
// down): not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
#endif
