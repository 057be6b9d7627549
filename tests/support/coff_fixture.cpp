// COFF files built byte by byte from the format's description.
#include "support/coff_fixture.h"

#include <cstring>

namespace coff_fixture {

// Values are written little-endian and cut to the width: u16 writes the low byte first, and u32
// writes two u16 halves, low half first.
void u8(Bytes& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }

void u16(Bytes& b, uint32_t v)
{
    u8(b, v);
    u8(b, v >> 8);
}

void u32(Bytes& b, uint32_t v)
{
    u16(b, v);
    u16(b, v >> 16);
}

// Names are padded with zero bytes to 8 characters, and longer names are cut to 8.
void name8(Bytes& b, const std::string& name)
{
    for (std::size_t i = 0; i < 8; ++i)
        u8(b, i < name.size() ? uint8_t(name[i]) : 0);
}

void set_u16(Bytes& b, std::size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void set_u32(Bytes& b, std::size_t at, uint32_t v)
{
    set_u16(b, at, v);
    set_u16(b, at + 2, v >> 16);
}

uint32_t get_u32(const Bytes& b, std::size_t at)
{
    // The top byte is widened to uint32_t before the shift by 24, so the result never passes
    // through a negative int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

Bytes aux_file(const std::string& fname)
{
    Bytes a(18, 0);
    // Up to 14 bytes of the name are copied; the rest of the 18-byte entry stays zero.
    std::memcpy(a.data(), fname.data(), fname.size() < 14 ? fname.size() : 14);
    return a;
}

Bytes aux_bf(uint16_t cline)
{
    Bytes a(18, 0);
    // The line number lies little-endian at bytes 4 and 5.
    a[4] = uint8_t(cline);
    a[5] = uint8_t(cline >> 8);
    return a;
}

Bytes aux_zero() { return Bytes(18, 0); }

// Each symbol takes one entry plus one for each aux. In the sample ".file" is 0, "_main" 2, the
// first ".bf" 4 and "_sub" 6; an unknown name gives 0xFFFFFF.
uint32_t symbol_index(const Program& p, const std::string& name)
{
    uint32_t index = 0;
    for (const Symbol& s : p.symbols) {
        if (s.name == name)
            return index;
        index += 1 + uint32_t(s.auxes.size());
    }
    return 0xFFFFFF;
}

uint32_t entry_count(const Program& p)
{
    uint32_t n = 0;
    for (const Symbol& s : p.symbols)
        n += 1 + uint32_t(s.auxes.size());
    return n;
}

Bytes build(const Program& p, Layout* layout)
{
    // Version -1 gives a 20-byte header with no version word; version 0 or more gives 22 bytes;
    // version 1 or more also makes section headers 48 bytes instead of 40.
    const bool wide = p.version >= 1;
    const std::size_t header = p.version >= 0 ? 22 : 20;
    const std::size_t optn = p.optional_header ? 28 : 0;
    const std::size_t sect_size = wide ? 48 : 40;
    // The first pass lays out the file: raw data follows the headers at 4 bytes a word, and
    // sections without data get pointer 0. The line tables follow all the data at 6 bytes an
    // entry, and the symbols come last. For `sample()` at version -1: 20 + 28 + 4 × 40 = 208 for
    // .text, 224 for .cinit, 256 for the empty .data, and 5 lines end at 286, the symbol table's
    // offset.
    std::size_t at = header + optn + sect_size * p.sections.size();
    std::vector<uint32_t> fptr, lent;
    for (const Section& s : p.sections) {
        fptr.push_back(s.in_file ? uint32_t(at) : 0);
        if (s.in_file)
            at += 4 * s.data.size();
    }
    for (const Section& s : p.sections) {
        lent.push_back(s.lines.empty() ? 0 : uint32_t(at));
        at += 6 * s.lines.size();
    }
    const uint32_t symb = uint32_t(at);

    Bytes b;
    if (p.version >= 0)
        u16(b, 0xC0 + p.version);
    else
        u16(b, 0x93);
    u16(b, uint32_t(p.sections.size()));
    u32(b, 0x12345678); // time stamp
    u32(b, symb);
    u32(b, entry_count(p));
    u16(b, uint32_t(optn));
    u16(b, p.flags);
    if (p.version >= 0)
        u16(b, 0x93);
    if (layout)
        layout->optional_header = b.size();
    // Magic, 0x100, three zero words, entry, then two zero words: 2 + 2 + 12 + 4 + 8 = 28 bytes,
    // matching `optn`.
    if (p.optional_header) {
        u16(b, p.optn_magic);
        u16(b, 0x100);
        u32(b, 0);
        u32(b, 0);
        u32(b, 0);
        u32(b, p.entry);
        u32(b, 0);
        u32(b, 0);
    }
    if (layout)
        layout->section_headers = b.size();
    for (std::size_t i = 0; i < p.sections.size(); ++i) {
        const Section& s = p.sections[i];
        name8(b, s.name);
        // `radd` fills both address words.
        u32(b, s.radd);
        u32(b, s.radd);
        u32(b, s.size);
        u32(b, fptr[i]);
        u32(b, 0);
        u32(b, lent[i]);
        // The relocation count, line count and flags take 32 bits each in the wide form and 16 in
        // the narrow one, followed by 4 or 2 padding bytes, which gives 48 and 40 bytes.
        if (wide) {
            u32(b, s.nrel);
            u32(b, uint32_t(s.lines.size()));
            u32(b, s.flag);
            u16(b, 0);
            u16(b, 0);
        } else {
            u16(b, s.nrel);
            u16(b, uint32_t(s.lines.size()));
            u16(b, s.flag);
            u8(b, 0);
            u8(b, 0);
        }
    }
    for (const Section& s : p.sections)
        if (s.in_file)
            for (uint32_t w : s.data)
                u32(b, w);
    for (const Section& s : p.sections)
        for (const Line& l : s.lines) {
            u32(b, l.function.empty() ? l.address : symbol_index(p, l.function));
            u16(b, l.function.empty() ? l.line : 0);
        }
    if (layout)
        layout->symbols = b.size();
    for (const Symbol& s : p.symbols) {
        // With no short name, four zero bytes and then the string-table offset take the 8 name
        // bytes.
        if (s.name.empty()) {
            u32(b, 0);
            u32(b, s.string_offset);
        } else {
            name8(b, s.name);
        }
        u32(b, uint32_t(s.value));
        u16(b, uint16_t(s.sectn));
        u16(b, s.stype);
        u8(b, uint8_t(s.sclass));
        // Each aux is copied as given; `entry_count` counts one entry per aux whatever its length.
        u8(b, uint8_t(s.auxes.size()));
        for (const Bytes& a : s.auxes)
            b.insert(b.end(), a.begin(), a.end());
    }
    if (layout)
        layout->strings = b.size();
    if (!p.strings.empty()) {
        // The size word counts itself, the text and its final zero: "a_very_long_name" gives 4 +
        // 16 + 1 = 21. With no strings, no table is written.
        u32(b, uint32_t(4 + p.strings.size() + 1));
        b.insert(b.end(), p.strings.begin(), p.strings.end());
        u8(b, 0);
    }
    return b;
}

Program sample(int version)
{
    Program p;
    p.version = version;
    p.entry = 0x809900;
    // Fields in order: name, address, size in words, in file, data, relocation count, flags,
    // lines.
    Section text{".text", 0x809900, 4, true, {0x11111111, 0x22222222, 0x33333333, 0x44444444}, 0, 0, {}};
    text.lines = {{"_main", 0, 0}, {"", 0x809900, 1}, {"", 0x809901, 2},
                  {"_sub", 0, 0},  {"", 0x809903, 3}};
    Section bss{".bss", 0x809A00, 3, false, {}, 0, 0, {}};
    Section cinit{".cinit", 0x809B00, 8, true,
                  {2, 0x809A00, 0xAAAA, 0xBBBB, 1, 0x809A02, 0xCCCC, 0}, 0, 0x10, {}};
    Section data{".data", 0x809C00, 0, true, {}, 0, 0, {}};
    p.sections = {text, bss, cinit, data};
    // Fields in order: name, string offset, value, section, type, class, auxes. The unnamed
    // symbol's offset 4 points just past the size word, at "a_very_long_name".
    p.symbols = {
        {".file", 0, 0, -2, 0, 103, {aux_file("prog.c")}},
        {"_main", 0, 0x809900, 1, 0x24, 2, {aux_zero()}},
        {".bf", 0, 0x809900, 1, 0, 101, {aux_bf(10)}},
        {"_sub", 0, 0x809903, 1, 0x24, 3, {aux_zero()}},
        {".bf", 0, 0x809903, 1, 0, 101, {aux_bf(20)}},
        {"_count", 0, 0x809A00, 2, 4, 2, {}},
        {"_gain", 0, 0x809A01, 2, 6, 2, {aux_zero()}},
        {"_ptr", 0, 0x809A02, 2, 0x14, 2, {aux_zero()}},
        {"", 4, 0x809A02, 2, 4, 2, {aux_zero()}},
        {"loop", 0, 0x809902, 1, 0, 6, {}},
        {"_ext", 0, 0x1234, 0, 0x24, 2, {aux_zero()}},
        {"abs", 0, 0x55, -1, 0, 2, {}},
    };
    p.strings = "a_very_long_name";
    return p;
}

} // namespace coff_fixture
