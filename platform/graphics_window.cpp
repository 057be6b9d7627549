// The SDL2 window that shows the frame buffer: 640x480 on a 4:3 shape
// (640x350 is stretched to it, as a monitor showed it), brought up to date
// when the program polls or waits for a key or delays, at most about every
// 10 ms. While it is open its keys are the program's, as BIOS key words and
// shift flags; closing it is the key Q.
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/graphics_backend.h"
#include "platform/key_hooks.h"

#include <SDL.h>

#include <algorithm>
#include <deque>

namespace platform {

namespace {

constexpr Uint32 PRESENT_INTERVAL_MS = 10;

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tex_width = 0, tex_height = 0;
    Uint32 last_present = 0;
    std::deque<detail::KeyEvent> keys; // keys that came during a delay or a present
};

Window win;

void present()
{
    const FrameBuffer& fb = detail::graph().fb;
    if (!win.texture || fb.width != win.tex_width || fb.height != win.tex_height)
        return;
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(win.texture, nullptr, &dst, &pitch) == 0) {
        Uint32 colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = 0xFF000000u | (Uint32{fb.palette[i].r} << 16) | (Uint32{fb.palette[i].g} << 8) |
                         fb.palette[i].b;
        for (int y = 0; y < fb.height; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(dst) + static_cast<size_t>(y) * pitch);
            const uint8_t* src = fb.pixels.data() + static_cast<size_t>(y) * fb.width;
            for (int x = 0; x < fb.width; ++x)
                row[x] = colours[src[x]];
        }
        SDL_UnlockTexture(win.texture);
    }
    SDL_RenderClear(win.renderer);
    SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    SDL_RenderPresent(win.renderer);
    win.last_present = SDL_GetTicks();
}

void present_if_due()
{
    if (SDL_GetTicks() - win.last_present >= PRESENT_INTERVAL_MS)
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
        return static_cast<uint16_t>(((shifted ? 0x54 : 0x3B) + (sym - SDLK_F1)) << 8);
    switch (sym) {
    case SDLK_HOME: return 0x4700;
    case SDLK_UP: return 0x4800;
    case SDLK_PAGEUP: return 0x4900;
    case SDLK_LEFT: return 0x4B00;
    case SDLK_RIGHT: return 0x4D00;
    case SDLK_END: return 0x4F00;
    case SDLK_DOWN: return 0x5000;
    case SDLK_PAGEDOWN: return 0x5100;
    case SDLK_INSERT: return 0x5200;
    case SDLK_DELETE: return 0x5300;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 0x1C0D;
    case SDLK_ESCAPE: return 0x011B;
    case SDLK_BACKSPACE: return 0x0E08;
    case SDLK_TAB: return 0x0F09;
    default: return 0;
    }
}

// The BIOS key of a key press, as the terminal gives the same key; false
// for keys that give none (Shift alone and the like).
bool key_of_press(const SDL_Keysym& ks, detail::KeyEvent* ev)
{
    const uint8_t shift = shift_flags(ks.mod);
    const bool shifted = shift & (SHIFT_LEFT | SHIFT_RIGHT);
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
        key = ascii_key(c, &typed_shift) & 0xFF00; // Alt+key: scan code alone
    else if ((shift & SHIFT_CTRL) && letter)
        key = ascii_key(ks.sym - 'a' + 1, &typed_shift);
    else
        key = ascii_key(c, &typed_shift);
    *ev = detail::KeyEvent{key, shift};
    return true;
}

// Takes the window's pending events: keys into the queue, the close button
// as the key Q, exposure as a redraw.
void pump_events()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        detail::KeyEvent ev{};
        switch (e.type) {
        case SDL_KEYDOWN:
            if (key_of_press(e.key.keysym, &ev))
                win.keys.push_back(ev);
            break;
        case SDL_QUIT: // closing our only window; its own close event would make a second Q
            win.keys.push_back(detail::KeyEvent{0x1071, 0});
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                present();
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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        SDL_Quit();
        return false;
    }
    const FrameBuffer& fb = graph().fb;
    win.window = SDL_CreateWindow("KAV5", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                  SDL_WINDOW_RESIZABLE);
    if (win.window)
        win.renderer = SDL_CreateRenderer(win.window, -1, 0);
    if (win.renderer) {
        SDL_RenderSetLogicalSize(win.renderer, 640, 480); // 4:3, whatever the mode's rows
        win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        fb.width, fb.height);
    }
    if (!win.texture) {
        *why = SDL_GetError();
        window_close();
        return false;
    }
    win.tex_width = fb.width;
    win.tex_height = fb.height;
    win.keys.clear();
    present();
    set_graphics_key_hooks(&WINDOW_HOOKS);
    return true;
}

void window_close()
{
    set_graphics_key_hooks(nullptr);
    if (win.texture)
        SDL_DestroyTexture(win.texture);
    if (win.renderer)
        SDL_DestroyRenderer(win.renderer);
    if (win.window)
        SDL_DestroyWindow(win.window);
    win = Window{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

} // namespace detail

} // namespace platform
