// Build-time tool: turns an 8x8 PSF1 console font with a Unicode table
// (Debian's Uni2-VGA8.psf.gz) into the graphics layer's table of the 256
// code page 437 characters, written as a C++ source file. A character the
// font has no glyph for stays blank.
//
//   font8x8_gen FONT.psf.gz OUTPUT.cpp
#include "platform/console.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint8_t PSF1_MAGIC0 = 0x36, PSF1_MAGIC1 = 0x04;
constexpr uint8_t PSF1_MODE512 = 0x01, PSF1_MODEHASTAB = 0x02;
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF, PSF1_STARTSEQ = 0xFFFE;

bool read_gzip(const char* path, std::vector<uint8_t>* out)
{
    gzFile f = gzopen(path, "rb");
    if (!f)
        return false;
    std::array<uint8_t, 4096> chunk{};
    int n;
    while ((n = gzread(f, chunk.data(), chunk.size())) > 0)
        out->insert(out->end(), chunk.begin(), chunk.begin() + n);
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "font8x8_gen: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: font8x8_gen FONT.psf.gz OUTPUT.cpp");
    std::vector<uint8_t> psf;
    if (!read_gzip(argv[1], &psf))
        return fail(std::string("cannot read ") + argv[1]);
    if (psf.size() < 4 || psf[0] != PSF1_MAGIC0 || psf[1] != PSF1_MAGIC1)
        return fail(std::string(argv[1]) + " is no PSF1 font");
    const uint8_t mode = psf[2];
    const size_t height = psf[3];
    const size_t glyphs = (mode & PSF1_MODE512) ? 512 : 256;
    if (height != 8 || !(mode & PSF1_MODEHASTAB))
        return fail(std::string(argv[1]) + " is no 8x8 font with a Unicode table");
    const size_t table = 4 + glyphs * height;
    if (psf.size() < table)
        return fail(std::string(argv[1]) + " is cut short");

    // Unicode table: per glyph, its code points up to a separator; after
    // a start-of-sequence mark come combining sequences, which we skip.
    std::map<char32_t, size_t> glyph_of;
    size_t pos = table;
    for (size_t g = 0; g < glyphs && pos + 1 < psf.size(); ++g) {
        bool in_sequence = false;
        while (pos + 1 < psf.size()) {
            uint16_t u = static_cast<uint16_t>(psf[pos] | (psf[pos + 1] << 8));
            pos += 2;
            if (u == PSF1_SEPARATOR)
                break;
            if (u == PSF1_STARTSEQ)
                in_sequence = true;
            else if (!in_sequence)
                glyph_of.emplace(u, g); // the first glyph to claim a code point keeps it
        }
    }

    // Written beside the target and renamed, so that a failed run leaves
    // no half table for the build to pick up.
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "w");
    if (!out)
        return fail(std::string("cannot write ") + argv[2]);
    std::fprintf(out, "// Generated at build time by font8x8_gen from %s: do not edit.\n", argv[1]);
    std::fprintf(out, "#include \"platform/graphics_font.h\"\n\nnamespace platform::detail {\n\n");
    std::fprintf(out, "const uint8_t FONT_8X8[256][8] = {\n");
    for (int c = 0; c < 256; ++c) {
        auto it = glyph_of.find(platform::cp437_to_unicode(static_cast<uint8_t>(c)));
        std::fprintf(out, "    {");
        for (size_t row = 0; row < 8; ++row) {
            unsigned bits = it == glyph_of.end() ? 0 : psf[4 + it->second * height + row];
            std::fprintf(out, "0x%02X%s", bits, row < 7 ? ", " : "");
        }
        std::fprintf(out, "}, // 0x%02X\n", c);
    }
    std::fprintf(out, "};\n\n} // namespace platform::detail\n");
    if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[2]) != 0)
        return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
