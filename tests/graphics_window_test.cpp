// The graphics layer's SDL window on a private X server (Xvfb): keys pushed
// as SDL events reach the program as BIOS words (the keypad's among them),
// closing the window is Q, modes come and go, the window keeps the size and
// place the user gave it, the picture is scaled into it at 4:3 (shown
// smaller, its one-pixel lines stay), and a video driver that shows no
// window is the program's graphics error.
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/graphics.h"

#include "xvfb.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace platform;

namespace {

const FrameBuffer& fb() { return graph_frame_buffer(); }

void open_ega()
{
    int driver = EGA, mode = EGAHI;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk) << grapherrormsg(grWindowFailed);
}

int svga_detect() { return SVGA256_640x480; }

void open_svga()
{
    ASSERT_GE(installuserdriver("Svga256", svga_detect), 0);
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk) << grapherrormsg(grWindowFailed);
}

// The graphics layer's window: SDL numbers its windows from 1 each time
// its video starts.
SDL_Window* the_window()
{
    for (Uint32 id = 1; id < 1000; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id))
            return w;
    return nullptr;
}

// Sets an environment variable for the scope of a test step, or unsets it.
struct EnvSetting {
    std::string name;
    std::optional<std::string> old;
    EnvSetting(const char* n, const char* value) : name(n)
    {
        if (const char* v = std::getenv(n))
            old = v;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvSetting()
    {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

class GraphicsWindow : public ::testing::Test {
protected:
    static inline xvfb::Server* server = nullptr;

    static void SetUpTestSuite()
    {
        server = new xvfb::Server;
        if (!server->start()) {
            std::fprintf(stderr, "no X server for the window: %s\n", server->error.c_str());
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "Xvfb did not start";
        setenv("DISPLAY", server->display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        console_use_headless(25);
        reset_graphics();
        graphics_use_window();
    }
    void TearDown() override { reset_graphics(); }
};

void push_key(SDL_Keycode sym, Uint16 mod)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST_F(GraphicsWindow, KeysReachTheProgramAsBiosWordsAndShiftFlags)
{
    open_ega();
    struct Case {
        SDL_Keycode sym;
        Uint16 mod;
        int key;
        int shift;
    };
    const Case cases[] = {
        {SDLK_q, KMOD_NONE, 0x1071, 0},
        {SDLK_q, KMOD_LSHIFT, 0x1051, SHIFT_LEFT},
        {SDLK_r, KMOD_RSHIFT, 0x1352, SHIFT_RIGHT},
        {SDLK_a, KMOD_CAPS, 0x1E41, 0},
        {SDLK_1, KMOD_NONE, 0x0231, 0},
        {SDLK_6, KMOD_NONE, 0x0736, 0},
        {SDLK_0, KMOD_NONE, 0x0B30, 0},
        {SDLK_RETURN, KMOD_NONE, 0x1C0D, 0},
        {SDLK_ESCAPE, KMOD_NONE, 0x011B, 0},
        {SDLK_HOME, KMOD_NONE, 0x4700, 0},
        {SDLK_UP, KMOD_NONE, 0x4800, 0},
        {SDLK_PAGEUP, KMOD_NONE, 0x4900, 0},
        {SDLK_LEFT, KMOD_NONE, 0x4B00, 0},
        {SDLK_RIGHT, KMOD_LSHIFT, 0x4D00, SHIFT_LEFT},
        {SDLK_END, KMOD_NONE, 0x4F00, 0},
        {SDLK_DOWN, KMOD_NONE, 0x5000, 0},
        {SDLK_PAGEDOWN, KMOD_NONE, 0x5100, 0},
        {SDLK_INSERT, KMOD_NONE, 0x5200, 0},
        {SDLK_DELETE, KMOD_NONE, 0x5300, 0},
        {SDLK_F1, KMOD_NONE, 0x3B00, 0},
        {SDLK_F10, KMOD_NONE, 0x4400, 0},
        {SDLK_F1, KMOD_LSHIFT, 0x5400, SHIFT_LEFT},
        {SDLK_F8, KMOD_LSHIFT, 0x5B00, SHIFT_LEFT},
        {SDLK_F10, KMOD_RSHIFT, 0x5D00, SHIFT_RIGHT},
        // The keypad with NumLock off: the grey keys' scan codes.
        {SDLK_KP_7, KMOD_NONE, 0x4700, 0},
        {SDLK_KP_8, KMOD_NONE, 0x4800, 0},
        {SDLK_KP_9, KMOD_NONE, 0x4900, 0},
        {SDLK_KP_4, KMOD_NONE, 0x4B00, 0},
        {SDLK_KP_5, KMOD_NONE, 0x4C00, 0},
        {SDLK_KP_6, KMOD_NONE, 0x4D00, 0},
        {SDLK_KP_1, KMOD_NONE, 0x4F00, 0},
        {SDLK_KP_2, KMOD_NONE, 0x5000, 0},
        {SDLK_KP_3, KMOD_NONE, 0x5100, 0},
        {SDLK_KP_0, KMOD_NONE, 0x5200, 0},
        {SDLK_KP_PERIOD, KMOD_NONE, 0x5300, 0},
        // With NumLock on the digits come with the same scan codes; Shift
        // turns NumLock round.
        {SDLK_KP_8, KMOD_NUM, 0x4838, 0},
        {SDLK_KP_0, KMOD_NUM, 0x5230, 0},
        {SDLK_KP_PERIOD, KMOD_NUM, 0x532E, 0},
        {SDLK_KP_8, KMOD_NUM | KMOD_LSHIFT, 0x4800, SHIFT_LEFT},
        {SDLK_KP_PLUS, KMOD_NONE, 0x4E2B, 0},
        {SDLK_KP_MINUS, KMOD_NUM, 0x4A2D, 0},
        {SDLK_KP_MULTIPLY, KMOD_NONE, 0x372A, 0},
        {SDLK_KP_DIVIDE, KMOD_NONE, 0x352F, 0},
        {SDLK_KP_ENTER, KMOD_NONE, 0x1C0D, 0},
    };
    for (const Case& c : cases) {
        push_key(c.sym, c.mod);
        EXPECT_EQ(bioskey(1), c.key) << SDL_GetKeyName(c.sym) << " " << c.mod;
        EXPECT_EQ(bioskey(2), c.shift) << SDL_GetKeyName(c.sym);
        if (bioskey(1) != 0) { // a key that gave none would wait for ever
            EXPECT_EQ(bioskey(0), c.key) << SDL_GetKeyName(c.sym);
        }
    }
    closegraph();
}

TEST_F(GraphicsWindow, ClosingTheWindowIsTheKeyQ)
{
    open_ega();
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_EQ(bioskey(0) >> 8, 0x10);
    closegraph();
}

TEST_F(GraphicsWindow, ModesComeAndGoWithoutLeavingAWindow)
{
    open_ega();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    setfillstyle(SOLID_FILL, 3);
    bar(0, 0, 639, 349);
    delay(1); // brings the window up to date
    closegraph();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    open_svga();
    EXPECT_EQ(fb().pixels, std::vector<uint8_t>(640 * 480, 0));
    EXPECT_EQ(kbhit(), 0);
    closegraph();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // With graphics closed the console's own keys serve again.
    headless_push_key(0x1E61);
    EXPECT_EQ(bioskey(0), 0x1E61);
}

TEST_F(GraphicsWindow, TheWindowKeepsItsSizeAndPlaceWhenGraphicsOpenAgain)
{
    open_ega();
    SDL_Window* w = the_window();
    ASSERT_NE(w, nullptr);
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // The user makes it wider and moves it (no window manager on Xvfb:
    // the window goes exactly there).
    SDL_SetWindowSize(w, 800, 500);
    SDL_SetWindowPosition(w, 40, 60);
    kbhit();
    closegraph();
    // A restart, MANDEL5X's help or SIGNAL's G open graphics again.
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        if (again == 0)
            open_svga();
        else
            open_ega();
        w = the_window();
        ASSERT_NE(w, nullptr);
        int x = 0, y = 0;
        SDL_GetWindowPosition(w, &x, &y);
        SDL_GetWindowSize(w, &width, &height);
        EXPECT_EQ(x, 40);
        EXPECT_EQ(y, 60);
        EXPECT_EQ(width, 800);
        EXPECT_EQ(height, 500);
        // The picture at 4:3 in the middle: 666 x 500 from x 67.
        putpixel(0, 0, 15);
        putpixel(639, fb().height - 1, 15);
        delay(40);
        SDL_Surface* s = SDL_GetWindowSurface(w);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->format->BytesPerPixel, 4);
        auto at = [&](int px, int py) {
            Uint32 v = static_cast<const Uint32*>(s->pixels)[py * (s->pitch / 4) + px];
            Uint8 r, g, b;
            SDL_GetRGB(v, s->format, &r, &g, &b);
            return (r << 16) | (g << 8) | b;
        };
        EXPECT_EQ(at(67, 0), 0xFFFFFF);
        EXPECT_EQ(at(66, 0), 0);
        EXPECT_EQ(at(67 + 665, 499), 0xFFFFFF);
        EXPECT_EQ(at(67 + 666, 499), 0);
        closegraph();
    }
}

// One-pixel lines (horizontal or vertical) in colours of the mode.
struct Line {
    int x0, y0, x1, y1;
    int colour;
};

// The picture of each case drawn, then shown in a window smaller than the
// frame buffer: every line shows in its colour all along its length, in
// the window's row (column) where its own falls or one beside.
TEST_F(GraphicsWindow, APictureShownSmallerKeepsItsOnePixelLines)
{
    struct Case {
        const char* what;
        bool svga;
        int width, height;   // of the window
        int ground;          // the colour the picture is filled with
        bool white_to_black; // the 256-colour palette: grey levels, index 0 white
        std::vector<Line> lines;
    };
    std::vector<Line> graticule;
    for (int y = 0; y <= 300; y += 30)
        graticule.push_back({81, y, 601, y, 2});
    for (int x = 81; x <= 601; x += 52)
        graticule.push_back({x, 0, x, 300, 2});
    graticule.push_back({0, 320, 639, 320, 1});
    graticule.push_back({620, 0, 620, 310, 4});
    auto box = [](int colour) {
        return std::vector<Line>{{100, 100, 200, 100, colour},
                                 {100, 200, 200, 200, colour},
                                 {100, 100, 100, 200, colour},
                                 {200, 100, 200, 200, colour}};
    };
    const Case cases[] = {
        {"KAV_OSC's graticule at 400x300", false, 400, 300, 0, false, graticule},
        {"MANDEL5X's box at 500x600", true, 500, 600, 0, false, box(255)},
        {"MANDEL5X's box at 500x600, white to black", true, 500, 600, 0, true, box(255)},
        {"a darker box on a light grey", true, 500, 600, 200, false, box(90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The user's size, for the next opening.
        open_ega();
        SDL_SetWindowSize(the_window(), c.width, c.height);
        closegraph();
        if (c.svga) {
            open_svga();
            for (int i = 0; i < 256; ++i) {
                const int grey = (c.white_to_black ? 255 - i : i) >> 2;
                set_dac_register(i, grey, grey, grey);
            }
        } else {
            open_ega();
        }
        setfillstyle(SOLID_FILL, c.ground);
        bar(0, 0, fb().width - 1, fb().height - 1);
        for (const Line& l : c.lines) {
            setcolor(l.colour);
            line(l.x0, l.y0, l.x1, l.y1);
        }
        delay(40);
        SDL_Surface* s = SDL_GetWindowSurface(the_window());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->w, c.width);
        ASSERT_EQ(s->h, c.height);
        ASSERT_EQ(s->format->BytesPerPixel, 4);
        // The 4:3 picture in the middle of the window.
        const int shown_w = std::min(c.width, c.height * 4 / 3), shown_h = shown_w * 3 / 4;
        const int left = (c.width - shown_w) / 2, top = (c.height - shown_h) / 2;
        auto shows = [&](int x, int y, Rgb want) {
            if (x < 0 || y < 0 || x >= shown_w || y >= shown_h)
                return false;
            const Uint32 v = static_cast<const Uint32*>(s->pixels)[(top + y) * (s->pitch / 4) + left + x];
            Uint8 r, g, b;
            SDL_GetRGB(v, s->format, &r, &g, &b);
            return r == want.r && g == want.g && b == want.b;
        };
        for (const Line& l : c.lines) {
            const Rgb want = fb().palette[static_cast<size_t>(l.colour)];
            const int x0 = l.x0 * shown_w / fb().width, x1 = l.x1 * shown_w / fb().width;
            const int y0 = l.y0 * shown_h / fb().height, y1 = l.y1 * shown_h / fb().height;
            int missing = 0;
            if (l.y0 == l.y1) {
                for (int x = x0 + 2; x <= x1 - 2; ++x)
                    missing += !shows(x, y0 - 1, want) && !shows(x, y0, want) && !shows(x, y0 + 1, want);
            } else {
                for (int y = y0 + 2; y <= y1 - 2; ++y)
                    missing += !shows(x0 - 1, y, want) && !shows(x0, y, want) && !shows(x0 + 1, y, want);
            }
            EXPECT_EQ(missing, 0) << "line (" << l.x0 << "," << l.y0 << ")-(" << l.x1 << "," << l.y1 << ")";
        }
        closegraph();
    }
}

TEST_F(GraphicsWindow, NoWindowMeansAGraphicsErrorWithSdlsReason)
{
    // No display, or a display with no server behind it: SDL's own drivers
    // fail, and those it would fall back to open a window nobody sees.
    const std::string free_display = xvfb::unused_display();
    struct Case {
        const char* display; // nullptr: unset
        const char* drivers; // SDL_VIDEODRIVER, nullptr: unset
        const char* reason;  // part of the message
    };
    const Case cases[] = {
        {nullptr, nullptr, "not available"},
        {free_display.c_str(), nullptr, "not available"},
        {nullptr, "no-such-driver", "not available"},
        {nullptr, "x11,offscreen", "\"offscreen\" shows no window"},
        {free_display.c_str(), "x11,offscreen", "\"offscreen\" shows no window"},
        {server->display.c_str(), "dummy", "\"dummy\" shows no window"},
    };
    for (const Case& c : cases) {
        if (!c.drivers && xvfb::console_graphics_device())
            continue;
        SCOPED_TRACE(std::string(c.display ? c.display : "(no display)") + " " + (c.drivers ? c.drivers : ""));
        EnvSetting display("DISPLAY", c.display);
        EnvSetting drivers("SDL_VIDEODRIVER", c.drivers);
        int driver = EGA, mode = EGAHI;
        initgraph(&driver, &mode, "");
        const int result = graphresult();
        EXPECT_EQ(result, grWindowFailed);
        EXPECT_EQ(driver, grWindowFailed);
        const std::string text = grapherrormsg(result);
        EXPECT_EQ(text.rfind("Cannot open a graphics window: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(fb().width, 0);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
}

} // namespace
