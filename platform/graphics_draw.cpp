// Drawing into the frame buffer: lines (copy or XOR, solid or dotted,
// clipped exactly whatever their ends), pixels, the 8x8 text, bars,
// clearing, pie slices and circles. Coordinates are relative to the
// viewport and clipped to it when its clip flag is set, else to the screen.
#include "platform/graphics.h"
#include "platform/graphics_backend.h"
#include "platform/graphics_font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

using detail::graph;
using detail::graph_colour;

struct Rect {
    int64_t left, top, right, bottom; // absolute, inclusive
};

Rect clip_rect()
{
    const detail::GraphState& g = graph();
    if (g.clip)
        return {g.vp_left, g.vp_top, g.vp_right, g.vp_bottom};
    return {0, 0, g.fb.width - 1, g.fb.height - 1};
}

uint8_t& pixel_at(int64_t x, int64_t y)
{
    FrameBuffer& fb = graph().fb;
    return fb.pixels[static_cast<size_t>(y * fb.width + x)];
}

bool inside(const Rect& r, int64_t x, int64_t y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void fill_rect(Rect r, uint8_t colour)
{
    const Rect c = clip_rect();
    r.left = std::max(r.left, c.left);
    r.top = std::max(r.top, c.top);
    r.right = std::min(r.right, c.right);
    r.bottom = std::min(r.bottom, c.bottom);
    if (r.left > r.right || r.top > r.bottom)
        return;
    for (int64_t y = r.top; y <= r.bottom; ++y)
        std::fill(&pixel_at(r.left, y), &pixel_at(r.left, y) + (r.right - r.left + 1), colour);
}

// Rounded division towards plus infinity, for the clip bounds below.
__int128 ceil_div(__int128 a, __int128 b)
{
    __int128 q = a / b;
    return (a % b != 0 && ((a < 0) == (b < 0))) ? q + 1 : q;
}

// A line from absolute (x1,y1) to (x2,y2) in Bresenham's pixels: step i
// along the major axis moves the minor coordinate by
// m(i) = floor((2 i dmin + dmaj) / (2 dmaj)). The steps whose pixels lie in
// the clip rectangle are found by solving the bounds for i, so a line with
// an end far away costs only its visible part; the pattern counts steps
// from (x1,y1).
void draw_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t colour, bool xor_mode,
               uint16_t pattern)
{
    const Rect clip = clip_rect();
    const bool x_major = std::llabs(x2 - x1) >= std::llabs(y2 - y1);
    const int64_t p1 = x_major ? x1 : y1, p2 = x_major ? x2 : y2;
    const int64_t q1 = x_major ? y1 : x1, q2 = x_major ? y2 : x2;
    const int64_t plo = x_major ? clip.left : clip.top, phi = x_major ? clip.right : clip.bottom;
    const int64_t qlo = x_major ? clip.top : clip.left, qhi = x_major ? clip.bottom : clip.right;
    const int64_t sp = p2 >= p1 ? 1 : -1, sq = q2 >= q1 ? 1 : -1;
    const int64_t dmaj = std::llabs(p2 - p1), dmin = std::llabs(q2 - q1);

    // Steps whose major coordinate is visible.
    __int128 first = sp > 0 ? plo - p1 : p1 - phi;
    __int128 last = sp > 0 ? phi - p1 : p1 - plo;
    // Steps whose minor offset m(i) lies in [klo, khi].
    const int64_t klo = sq > 0 ? qlo - q1 : q1 - qhi;
    const int64_t khi = sq > 0 ? qhi - q1 : q1 - qlo;
    if (dmin == 0) {
        if (klo > 0 || khi < 0)
            return;
    } else {
        const __int128 two_dmin = 2 * static_cast<__int128>(dmin);
        first = std::max(first, ceil_div((2 * static_cast<__int128>(klo) - 1) * dmaj, two_dmin));
        last = std::min(last, ceil_div((2 * static_cast<__int128>(khi) + 1) * dmaj, two_dmin) - 1);
    }
    first = std::max<__int128>(first, 0);
    last = std::min<__int128>(last, dmaj);
    if (first > last)
        return;

    int64_t i = static_cast<int64_t>(first);
    const int64_t two_dmaj = 2 * dmaj;
    int64_t m = 0, rem = 0; // m(i) and the remainder of its division
    if (dmaj > 0) {
        const __int128 v = 2 * static_cast<__int128>(i) * dmin + dmaj;
        m = static_cast<int64_t>(v / two_dmaj);
        rem = static_cast<int64_t>(v % two_dmaj);
    }
    for (; i <= static_cast<int64_t>(last); ++i) {
        if (pattern & (0x8000u >> (i & 15))) {
            const int64_t p = p1 + sp * i, q = q1 + sq * m;
            uint8_t& px = x_major ? pixel_at(p, q) : pixel_at(q, p);
            px = xor_mode ? static_cast<uint8_t>(px ^ colour) : colour;
        }
        rem += 2 * dmin;
        if (rem >= two_dmaj) {
            rem -= two_dmaj;
            ++m;
        }
    }
}

void plot(int64_t x, int64_t y, uint8_t colour)
{
    if (inside(clip_rect(), x, y))
        pixel_at(x, y) = colour;
}

// The first quadrant (x, y >= 0) of an ellipse with radii rx and ry by the
// midpoint algorithm, from (0, ry) to (rx, 0). Decision values are kept
// four times larger, so that all arithmetic stays integral.
std::vector<std::pair<int64_t, int64_t>> ellipse_quadrant(int64_t rx, int64_t ry)
{
    std::vector<std::pair<int64_t, int64_t>> pts;
    if (rx == 0 || ry == 0) {
        for (int64_t x = 0; x <= rx; ++x)
            pts.emplace_back(x, 0);
        for (int64_t y = 1; y <= ry; ++y)
            pts.emplace_back(0, y);
        return pts;
    }
    const int64_t rx2 = rx * rx, ry2 = ry * ry;
    int64_t x = 0, y = ry;
    int64_t px = 0, py = 2 * rx2 * y;
    int64_t d = 4 * ry2 - 4 * rx2 * ry + rx2;
    while (px < py) {
        pts.emplace_back(x, y);
        ++x;
        px += 2 * ry2;
        if (d < 0) {
            d += 4 * (ry2 + px);
        } else {
            --y;
            py -= 2 * rx2;
            d += 4 * (ry2 + px - py);
        }
    }
    d = ry2 * (2 * x + 1) * (2 * x + 1) + 4 * rx2 * (y - 1) * (y - 1) - 4 * rx2 * ry2;
    while (y >= 0) {
        pts.emplace_back(x, y);
        --y;
        py -= 2 * rx2;
        if (d > 0) {
            d += 4 * (rx2 - py);
        } else {
            ++x;
            px += 2 * ry2;
            d += 4 * (rx2 - py + px);
        }
    }
    return pts;
}

// The vertical radius that makes a circle look round: 640x350 fills a 4:3
// screen, so its pixels are 35/48 as wide as they are tall.
int64_t vertical_radius(int64_t r)
{
    return graph().fb.height == 350 ? (r * 35 + 24) / 48 : r;
}

// Whether the direction (dx, dy) from the centre lies between the angles,
// counterclockwise from 3 o'clock with y growing downwards.
bool within_angles(int64_t dx, int64_t dy, double rx, double ry, int st, int end)
{
    if (dx == 0 && dy == 0)
        return true;
    double a = std::atan2(-static_cast<double>(dy) * rx / ry, static_cast<double>(dx)) * 180.0 / M_PI;
    if (a < 0)
        a += 360.0;
    return (a >= st && a <= end) || (a + 360.0 >= st && a + 360.0 <= end);
}

struct Ellipse {
    int64_t cx, cy, rx, ry;
    bool full;
    int st, end; // 0 <= st < 360, st <= end < st + 360 when not full
};

// Radii beyond this are refused: the screen is far smaller, and the
// ellipse arithmetic stays inside 64 bits.
constexpr int MAX_RADIUS = 16383;

Ellipse make_ellipse(int x, int y, int stangle, int endangle, int radius)
{
    const detail::GraphState& g = graph();
    Ellipse e{g.vp_left + static_cast<int64_t>(x), g.vp_top + static_cast<int64_t>(y), radius,
              vertical_radius(radius), true, 0, 360};
    if (static_cast<int64_t>(endangle) - stangle < 360) {
        e.full = false;
        e.st = ((stangle % 360) + 360) % 360;
        e.end = ((endangle % 360) + 360) % 360;
        if (e.end < e.st)
            e.end += 360;
    }
    return e;
}

bool in_pie(const Ellipse& e, int64_t dx, int64_t dy)
{
    return e.full || within_angles(dx, dy, static_cast<double>(std::max<int64_t>(e.rx, 1)),
                                   static_cast<double>(std::max<int64_t>(e.ry, 1)), e.st, e.end);
}

void outline(const Ellipse& e, uint8_t colour)
{
    for (auto [x, y] : ellipse_quadrant(e.rx, e.ry)) {
        const int64_t pts[4][2] = {{x, y}, {-x, y}, {x, -y}, {-x, -y}};
        for (const auto& p : pts)
            if (in_pie(e, p[0], p[1]))
                plot(e.cx + p[0], e.cy + p[1], colour);
    }
}

} // namespace

void line(int x1, int y1, int x2, int y2)
{
    const detail::GraphState& g = graph();
    if (!g.open)
        return;
    draw_line(g.vp_left + static_cast<int64_t>(x1), g.vp_top + static_cast<int64_t>(y1),
              g.vp_left + static_cast<int64_t>(x2), g.vp_top + static_cast<int64_t>(y2),
              graph_colour(g.color), g.write_mode == XOR_PUT, g.line_pattern);
}

void putpixel(int x, int y, int color)
{
    const detail::GraphState& g = graph();
    if (g.open)
        plot(g.vp_left + static_cast<int64_t>(x), g.vp_top + static_cast<int64_t>(y), graph_colour(color));
}

unsigned getpixel(int x, int y)
{
    const detail::GraphState& g = graph();
    if (!g.open)
        return 0;
    const int64_t ax = g.vp_left + static_cast<int64_t>(x), ay = g.vp_top + static_cast<int64_t>(y);
    if (ax < 0 || ay < 0 || ax >= g.fb.width || ay >= g.fb.height)
        return 0;
    return pixel_at(ax, ay);
}

void outtextxy(int x, int y, const char* text)
{
    const detail::GraphState& g = graph();
    if (!g.open || !text)
        return;
    const Rect clip = clip_rect();
    const uint8_t colour = graph_colour(g.color);
    const int64_t top = g.vp_top + static_cast<int64_t>(y);
    for (int64_t left = g.vp_left + static_cast<int64_t>(x); *text && left <= clip.right; ++text, left += 8) {
        const uint8_t* glyph = detail::FONT_8X8[static_cast<uint8_t>(*text)];
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                if ((glyph[row] & (0x80 >> col)) && inside(clip, left + col, top + row))
                    pixel_at(left + col, top + row) = colour;
    }
}

void bar(int left, int top, int right, int bottom)
{
    const detail::GraphState& g = graph();
    if (!g.open)
        return;
    const uint8_t colour = g.fill_pattern == EMPTY_FILL ? 0 : graph_colour(g.fill_color);
    fill_rect({g.vp_left + static_cast<int64_t>(std::min(left, right)),
               g.vp_top + static_cast<int64_t>(std::min(top, bottom)),
               g.vp_left + static_cast<int64_t>(std::max(left, right)),
               g.vp_top + static_cast<int64_t>(std::max(top, bottom))},
              colour);
}

void clearviewport()
{
    detail::GraphState& g = graph();
    if (!g.open)
        return;
    const bool clip = g.clip;
    g.clip = true; // the viewport itself, whatever its clip flag
    fill_rect({g.vp_left, g.vp_top, g.vp_right, g.vp_bottom}, 0);
    g.clip = clip;
}

void cleardevice()
{
    FrameBuffer& fb = graph().fb;
    if (graph().open)
        std::fill(fb.pixels.begin(), fb.pixels.end(), 0);
}

void pieslice(int x, int y, int stangle, int endangle, int radius)
{
    const detail::GraphState& g = graph();
    if (!g.open || radius < 0 || radius > MAX_RADIUS)
        return;
    const Ellipse e = make_ellipse(x, y, stangle, endangle, radius);
    // Fill: each row from the ellipse's left to its right edge, then the
    // outline in the current colour over it.
    const uint8_t fill = g.fill_pattern == EMPTY_FILL ? 0 : graph_colour(g.fill_color);
    std::vector<int64_t> half_width(static_cast<size_t>(e.ry) + 1, 0);
    for (auto [qx, qy] : ellipse_quadrant(e.rx, e.ry))
        half_width[static_cast<size_t>(qy)] = std::max(half_width[static_cast<size_t>(qy)], qx);
    const Rect clip = clip_rect(); // only the visible rows and columns are visited
    for (int64_t dy = std::max(-e.ry, clip.top - e.cy); dy <= std::min(e.ry, clip.bottom - e.cy); ++dy) {
        const int64_t w = half_width[static_cast<size_t>(std::llabs(dy))];
        for (int64_t dx = std::max(-w, clip.left - e.cx); dx <= std::min(w, clip.right - e.cx); ++dx)
            if (in_pie(e, dx, dy))
                pixel_at(e.cx + dx, e.cy + dy) = fill;
    }
    const uint8_t colour = graph_colour(g.color);
    outline(e, colour);
    if (!e.full) {
        for (int angle : {e.st, e.end}) {
            const double rad = angle * M_PI / 180.0;
            draw_line(e.cx, e.cy, e.cx + std::llround(e.rx * std::cos(rad)),
                      e.cy - std::llround(e.ry * std::sin(rad)), colour, false, 0xFFFF);
        }
    }
}

void circle(int x, int y, int radius)
{
    const detail::GraphState& g = graph();
    if (!g.open || radius < 0 || radius > MAX_RADIUS)
        return;
    outline(make_ellipse(x, y, 0, 360, radius), graph_colour(g.color));
}

} // namespace platform
