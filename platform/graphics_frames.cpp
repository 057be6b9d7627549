// Headless graphics: no window; the screen is written as an indexed PNG
// (libpng) into a folder each time the program takes a key and at
// closegraph, numbered on after the frames already there.
//
// A key's frame shows the picture the user saw as the key arrived, before
// the program reacted to it (a program may erase what it drew before it
// reads the key). The frame at closegraph shows the screen as it closes;
// when nothing was drawn since the program took its last key (the closing
// answers that key), that is the picture the key arrived on.
#include "platform/console.h"
#include "platform/dos_output.h"
#include "platform/graphics.h"
#include "platform/graphics_backend.h"
#include "platform/key_hooks.h"
#include "platform/program_end.h"
#include "platform/temporaries.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct Frames {
    bool writing = false;      // open, with a folder to write into
    std::string folder;
    std::string numbered_folder; // the folder whose frames were counted
    int last_number = 0;
    std::string last_path;
    std::deque<FrameBuffer> arrivals; // the screen as each waiting key arrived
    bool answered = false;             // a key was taken: the two pictures below hold
    FrameBuffer arrival_taken;         // the picture the last key taken arrived on
    FrameBuffer as_taken;              // the screen as the program took it
};

Frames frames;

std::string frame_name(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    return name;
}

// The number of a frame's name exactly as frame_name makes them, else 0.
int frame_number(std::string_view name)
{
    int n = 0;
    const std::string text(name);
    return std::sscanf(text.c_str(), "frame-%d", &n) == 1 && n > 0 && frame_name(n) == text ? n : 0;
}

// The highest frame number already in the folder, 0 for none.
int highest_frame(const std::string& folder)
{
    int highest = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir))
        highest = std::max(highest, frame_number(e->d_name));
    closedir(dir);
    return highest;
}

bool same_picture(const FrameBuffer& a, const FrameBuffer& b)
{
    if (a.width != b.width || a.height != b.height || a.colours != b.colours || a.pixels != b.pixels)
        return false;
    for (int i = 0; i < a.colours; ++i)
        if (a.palette[i].r != b.palette[i].r || a.palette[i].g != b.palette[i].g ||
            a.palette[i].b != b.palette[i].b)
            return false;
    return true;
}

// The frames are the program's output: the first that cannot be written
// (a full disk, a file-size limit) ends the program with the reason, after
// the terminal is given back so that the reason stays readable.
void write_frame(const FrameBuffer& fb)
{
    const std::string path = frames.folder + "/" + frame_name(++frames.last_number);
    std::string why;
    if (detail::write_png(fb, path, &why)) {
        frames.last_path = path;
        return;
    }
    detail::frames_close();
    console_shutdown();
    std::fprintf(stderr, "graphics: %s\n", why.c_str());
    end_program(1);
}

void on_key_arrived()
{
    frames.arrivals.push_back(detail::graph().fb);
}

void on_key_taken()
{
    const FrameBuffer& now = detail::graph().fb;
    if (frames.arrivals.empty()) { // it came before graphics opened
        frames.arrival_taken = now;
    } else {
        frames.arrival_taken = std::move(frames.arrivals.front());
        frames.arrivals.pop_front();
    }
    frames.as_taken = now;
    frames.answered = true;
    write_frame(frames.arrival_taken);
}

struct PngError {
    std::jmp_buf jump;
    char text[200];
};

void png_fail(png_structp png, png_const_charp message)
{
    auto* err = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(err->text, sizeof err->text, "%s", message);
    std::longjmp(err->jump, 1);
}

void png_warn(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: this function holds no object
// with a destructor, so that the jump skips nothing.
bool write_png_file(const FrameBuffer& fb, std::FILE* f, PngError* err)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, png_fail, png_warn);
    if (!png) {
        std::snprintf(err->text, sizeof err->text, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(err->jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(fb.width), static_cast<png_uint_32>(fb.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < fb.colours; ++i)
        palette[i] = png_color{fb.palette[i].r, fb.palette[i].g, fb.palette[i].b};
    png_set_PLTE(png, info, palette, fb.colours);
    png_set_compression_level(png, 1); // frames are many and small: speed over size
    png_write_info(png, info);
    for (int y = 0; y < fb.height; ++y)
        png_write_row(png, fb.pixels.data() + static_cast<size_t>(y) * fb.width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

namespace detail {

bool write_png(const FrameBuffer& fb, const std::string& path, std::string* why)
{
    // Through the output helper, by the frame's own name: a reader never
    // finds half a frame, a link planted at the frame's name or beside it is
    // never written through, and no file of another name goes.
    OutputFile out;
    if (!out.open_exact(path)) {
        *why = "cannot create " + path + ": " + out.reason();
        return false;
    }
    PngError err{};
    if (!write_png_file(fb, out.get(), &err)) {
        // A failed write's own reason, rather than libpng's "Write Error".
        *why = "cannot write " + path + ": " + (out.error() != 0 ? std::strerror(out.error()) : err.text);
        return false;
    }
    if (!out.commit()) {
        *why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool frames_open(const std::string& folder, std::string* why)
{
    frames.writing = false;
    if (folder.empty())
        return true; // a test reads the frame buffer itself
    struct stat st {};
    const char* reason = nullptr;
    if (stat(folder.c_str(), &st) != 0)
        reason = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        reason = "not a folder";
    else if (access(folder.c_str(), W_OK) != 0)
        reason = std::strerror(errno);
    if (reason) {
        *why = "Cannot write graphics frames into " + folder + ": " + reason;
        return false;
    }
    // The folder is read at the first opening only (for the numbers, then
    // for the temporaries), not at every frame: frames pile up there run
    // after run, and a frame must cost the same in a full folder.
    if (frames.numbered_folder != folder) {
        frames.numbered_folder = folder;
        frames.last_number = highest_frame(folder);
        remove_dead_temporaries(folder, [](std::string_view output) { return frame_number(output) != 0; });
    }
    frames.folder = folder;
    frames.writing = true;
    frames.arrivals.clear();
    frames.answered = false;
    set_key_taken_hook(&on_key_taken);
    set_key_arrived_hook(&on_key_arrived);
    return true;
}

void frames_write_closing()
{
    if (!frames.writing)
        return;
    const FrameBuffer& now = graph().fb;
    const bool answers_key = frames.answered && same_picture(now, frames.as_taken);
    write_frame(answers_key ? frames.arrival_taken : now);
}

void frames_close()
{
    if (frames.writing) {
        set_key_taken_hook(nullptr);
        set_key_arrived_hook(nullptr);
    }
    frames.writing = false;
    frames.arrivals.clear();
    frames.answered = false;
    frames.arrival_taken = FrameBuffer{};
    frames.as_taken = FrameBuffer{};
}

void frames_reset()
{
    frames_close();
    frames = Frames{};
}

} // namespace detail

std::string last_frame_path() { return frames.last_path; }

} // namespace platform
