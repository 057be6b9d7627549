// The graphics layer's modes and settings: driver registration, opening
// and closing with the backend that KAV5_GRAPHICS (or a test) chose, the
// result codes and their texts, viewport, colours, styles and the colour
// registers of the 256-colour mode.
#include "platform/graphics.h"
#include "platform/graphics_backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace platform {

namespace {

// Unset means the environment has not been read yet; unknown keeps the refused value in bad_value
// for the error text.
enum class BackendKind { unset, window, headless, unknown };

struct BackendChoice {
    BackendKind kind = BackendKind::unset;
    std::string folder;     // headless: where frames go ("" for none)
    std::string bad_value;  // unknown: what KAV5_GRAPHICS said
};

struct UserDriver {
    bool installed = false;
    int (*detect)() = nullptr;
};

// All of the module's state sits in one struct so that reset_graphics can restore every default
// with a single assignment. The references below alias its members, so they stay valid across that
// assignment.
struct GraphicsModule {
    detail::GraphState state;
    BackendChoice choice;
    // The backend actually opened, which closegraph closes. It is separate from choice because
    // graphics_use_* may change the choice while a backend is open.
    BackendKind open_kind = BackendKind::unset;
    UserDriver svga;
    int last_result = grOk;
    std::string failure_text; // the text of the last window, backend or folder failure
};

GraphicsModule graphics;
detail::GraphState& state = graphics.state;
BackendChoice& choice = graphics.choice;
BackendKind& open_kind = graphics.open_kind;
UserDriver& svga = graphics.svga;
int& last_result = graphics.last_result;
std::string& failure_text = graphics.failure_text;

// The 16 standard colours as 6-bit register values.
constexpr uint8_t STANDARD_COLOURS[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

// Clamps the value to 0..63, then copies its top two bits into the low two, so 0 maps to 0 and 63
// to 255. For example, 42 gives 168|2 = 170 and 21 gives 84|1 = 85.
uint8_t widen(int six_bits)
{
    int v = std::clamp(six_bits, 0, 63);
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// For example, "out/screen.txt" gives "out", "/screen" gives "/", and "screen" gives ".".
std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An empty KAV5_GRAPHICS counts as unset. Both "headless" and "headless:" give the folder ".",
// while "headless:out" gives "out" because substr(9) drops the nine characters of the prefix. This
// function never answers unset.
BackendChoice choice_from_environment()
{
    BackendChoice c;
    const char* g = std::getenv("KAV5_GRAPHICS");
    std::string value = g ? g : "";
    if (value.empty()) {
        const char* console = std::getenv("KAV5_CONSOLE");
        if (console && std::strcmp(console, "script") == 0) {
            // A scripted run shows nothing: its frames go beside its screens.
            const char* frames = std::getenv("KAV5_FRAMES");
            const char* screen = std::getenv("KAV5_SCREEN");
            c.kind = BackendKind::headless;
            if (frames && *frames)
                c.folder = frames;
            else if (screen && *screen)
                c.folder = folder_of(screen);
            else
                c.folder = ".";
        } else {
            c.kind = BackendKind::window;
        }
    } else if (value == "window") {
        c.kind = BackendKind::window;
    } else if (value == "headless" || value.rfind("headless:", 0) == 0) {
        c.kind = BackendKind::headless;
        c.folder = value.size() > 9 ? value.substr(9) : ".";
    } else {
        c.kind = BackendKind::unknown;
        c.bad_value = value;
    }
    return c;
}

// The code goes both to graphresult and to the caller's driver variable, as the BGI convention
// expects.
void fail(int code, int* graphdriver)
{
    last_result = code;
    *graphdriver = code;
}

// The backend of this opening; false with the failure's code and text set.
bool open_backend(int* code)
{
    // The environment is read only when no choice is held yet. Later openings reuse that choice
    // until reset_graphics clears it.
    if (choice.kind == BackendKind::unset)
        choice = choice_from_environment();
    switch (choice.kind) {
    case BackendKind::window:
        if (!detail::window_open(&failure_text)) {
            // Only the window's reason gets a prefix here; frames_open writes its own full text.
            failure_text = "Cannot open a graphics window: " + failure_text;
            *code = grWindowFailed;
            return false;
        }
        break;
    case BackendKind::headless:
        if (!detail::frames_open(choice.folder, &failure_text)) {
            *code = grFrameFolder;
            return false;
        }
        break;
    // Only unknown reaches this case, because unset was replaced just above.
    default:
        failure_text = "Unknown graphics backend \"" + choice.bad_value +
                       "\" in KAV5_GRAPHICS (use window or headless:FOLDER)";
        *code = grUnknownBackend;
        return false;
    }
    // Set only on success, so closegraph never closes a backend that did not open.
    open_kind = choice.kind;
    return true;
}

// The palette is left as it is; graph_reset_mode refills it at the next opening.
void release_frame_buffer()
{
    state.fb.width = state.fb.height = state.fb.colours = 0;
    state.fb.pixels.clear();
    state.fb.pixels.shrink_to_fit();
    state.open = false;
}

// A driver is recognised only by the address of EGAVGA_driver.
bool valid_driver(void (*driver)()) { return driver == &EGAVGA_driver; }

} // namespace

namespace detail {

GraphState& graph() { return state; }

// Every pixel starts at 0 and registers 16..255 start black. The drawing and fill colours are the
// highest index: 15 in 640x350 and 255 in 640x480. The viewport covers the whole screen, e.g.
// 0..639 by 0..349.
void graph_reset_mode(int width, int height, int colours)
{
    FrameBuffer& fb = state.fb;
    fb.width = width;
    fb.height = height;
    fb.colours = colours;
    fb.pixels.assign(static_cast<size_t>(width) * height, 0);
    fb.palette.fill(Rgb{0, 0, 0});
    for (int i = 0; i < 16; ++i)
        fb.palette[i] = Rgb{widen(STANDARD_COLOURS[i][0]), widen(STANDARD_COLOURS[i][1]),
                            widen(STANDARD_COLOURS[i][2])};
    state.vp_left = state.vp_top = 0;
    state.vp_right = width - 1;
    state.vp_bottom = height - 1;
    state.clip = true;
    state.color = colours - 1;
    state.write_mode = COPY_PUT;
    state.line_pattern = 0xFFFF;
    state.fill_pattern = SOLID_FILL;
    state.fill_color = colours - 1;
}

} // namespace detail

// Has no body; only its address matters.
void EGAVGA_driver() {}

int registerbgidriver(void (*driver)())
{
    if (!valid_driver(driver)) {
        last_result = grInvalidDriver;
        return grInvalidDriver;
    }
    return 0;
}

// The name is compared without regard to case. A second install replaces the detection callback,
// which is called only when initgraph gets DETECT.
int installuserdriver(const char* name, int (*detect)())
{
    if (!name || strcasecmp(name, "Svga256") != 0) {
        last_result = grFileNotFound;
        return grFileNotFound;
    }
    svga.installed = true;
    svga.detect = detect;
    return SVGA256_DRIVER;
}

// An open mode is closed first, so its closing frame is written before the new mode starts. For
// example, DETECT with a callback answering 2 opens 640x480x256, while an answer of 1 fails with
// grInvalidMode. *graphmode is written only on success.
void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/)
{
    if (state.open)
        closegraph();
    int driver = *graphdriver;
    int mode = *graphmode;
    if (driver == DETECT) {
        // No installed driver, no callback, or a negative answer all mean grNotDetected.
        int detected = svga.installed && svga.detect ? svga.detect() : -1;
        if (detected < 0)
            return fail(grNotDetected, graphdriver);
        driver = SVGA256_DRIVER;
        mode = detected;
    }
    int width = 640, height, colours;
    if (driver == EGA && mode == EGAHI) {
        height = 350;
        colours = 16;
    } else if (driver == SVGA256_DRIVER && svga.installed && mode == SVGA256_640x480) {
        height = 480;
        colours = 256;
    } else if (driver == EGA || (driver == SVGA256_DRIVER && svga.installed)) {
        return fail(grInvalidMode, graphdriver);
    } else {
        return fail(grInvalidDriver, graphdriver);
    }
    // The frame buffer is sized before the backend opens, and it is released again if the backend
    // fails.
    detail::graph_reset_mode(width, height, colours);
    int code = grOk;
    if (!open_backend(&code)) {
        release_frame_buffer();
        return fail(code, graphdriver);
    }
    state.open = true;
    *graphdriver = driver;
    *graphmode = mode;
    last_result = grOk;
}

// Reading the result clears it, so a second call answers grOk.
int graphresult()
{
    int r = last_result;
    last_result = grOk;
    return r;
}

const char* grapherrormsg(int errorcode)
{
    switch (errorcode) {
    case grOk:
        return "No error";
    case grNoInitGraph:
        return "Graphics are not open";
    case grNotDetected:
        return "No graphics driver detected";
    case grFileNotFound:
        return "Graphics driver not found";
    case grInvalidDriver:
        return "Invalid graphics driver";
    case grInvalidMode:
        return "Graphics mode not supported by the driver";
    case grError:
        return "Invalid graphics argument";
    case grWindowFailed:
    case grUnknownBackend:
    case grFrameFolder:
        // The three backend codes all share the text of the last such failure.
        return failure_text.empty() ? "Graphics error" : failure_text.c_str();
    default:
        return "Unknown graphics error";
    }
}

void closegraph()
{
    if (!state.open)
        return;
    // Only the headless backend writes a closing frame; reset_graphics closes without one.
    if (open_kind == BackendKind::headless) {
        detail::frames_write_closing();
        detail::frames_close();
    } else if (open_kind == BackendKind::window) {
        detail::window_close();
    }
    open_kind = BackendKind::unset;
    release_frame_buffer();
}

// Coordinates are absolute screen positions. While graphics are closed the call does nothing and
// sets no error. In 640x350, (0,0,639,349) is accepted but a right edge of 640 gives grError and
// keeps the old viewport.
void setviewport(int left, int top, int right, int bottom, int clip)
{
    if (!state.open)
        return;
    if (left < 0 || top < 0 || right >= state.fb.width || bottom >= state.fb.height ||
        left > right || top > bottom) {
        last_result = grError;
        return;
    }
    state.vp_left = left;
    state.vp_top = top;
    state.vp_right = right;
    state.vp_bottom = bottom;
    state.clip = clip != 0;
}

// Any value is stored; graph_colour masks it when drawing, so 17 draws as 1 in 16 colours.
void setcolor(int color) { state.color = color; }
int getcolor() { return state.color; }

void setwritemode(int mode)
{
    if (mode == COPY_PUT || mode == XOR_PUT)
        state.write_mode = mode;
    else
        last_result = grError;
}

// The user pattern and the thickness are ignored; any style other than solid or dotted gives
// grError and keeps the old pattern.
void setlinestyle(int linestyle, unsigned /*upattern*/, int /*thickness*/)
{
    if (linestyle == SOLID_LINE)
        state.line_pattern = 0xFFFF;
    else if (linestyle == DOTTED_LINE)
        state.line_pattern = 0xCCCC; // two pixels on, two off
    else
        last_result = grError;
}

void setfillstyle(int pattern, int color)
{
    // A refused pattern leaves both the pattern and the fill colour unchanged.
    if (pattern != EMPTY_FILL && pattern != SOLID_FILL) {
        last_result = grError;
        return;
    }
    state.fill_pattern = pattern;
    state.fill_color = color;
}

void set_dac_register(int reg, int red, int green, int blue)
{
    // Outside the 256-colour mode or the range 0..255 the call is ignored and no error is set. For
    // example, (63,0,21) becomes (255,0,85).
    if (!state.open || state.fb.colours != 256 || reg < 0 || reg > 255)
        return;
    state.fb.palette[reg] = Rgb{widen(red), widen(green), widen(blue)};
}

uint8_t* video_memory()
{
    if (!state.open || state.fb.colours != 256)
        return nullptr;
    // Points at width*height = 307200 colour indexes, the same storage that drawing calls write.
    return state.fb.pixels.data();
}

const FrameBuffer& graph_frame_buffer() { return state.fb; }

void graphics_use_headless(const std::string& folder)
{
    // Takes effect at the next initgraph; a backend already open stays as it is.
    choice = BackendChoice{BackendKind::headless, folder, {}};
}

void graphics_use_window()
{
    choice = BackendChoice{BackendKind::window, {}, {}};
}

void reset_graphics()
{
    // No closing frame is written here, unlike closegraph.
    if (open_kind == BackendKind::window)
        detail::window_close();
    else if (open_kind == BackendKind::headless)
        detail::frames_close();
    release_frame_buffer();
    // The choice goes back to unset, so the next opening reads the environment again; the user
    // driver and last result are forgotten too.
    graphics = GraphicsModule{};
    detail::frames_reset();
}

} // namespace platform
