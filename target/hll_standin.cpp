// Makes HLLDEMO.OUT, the COFF file of the source-line program that KAV_HLL
// follows on the virtual board, from its description (vboard/hll_program.h)
// with the common library's COFF records: one code section whose words
// branch to themselves, the stand-in's tag after the idle loop at the entry,
// a line table per function and the file, function and .bf symbols.
// Usage: hll_standin OUTPUT
#include "COMMON/coff.h"
#include "platform/dos_output.h"
#include "vboard/hll_program.h"
#include "vboard/models.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace common;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBranchToSelf = 0x60000000; // BR with the address in bits 23-0
constexpr uint16_t kTypeFunction = 0x24;       // a function returning int
constexpr uint32_t kTextSection = 0x20;        // the section flag of code
constexpr uint32_t kTimeStamp = 0x12345678;    // fixed, so that every build makes the same file
constexpr std::size_t kHeadersSize = FILE_HDR_SIZE + OPTN_HDR_SIZE + SECT_HDR0_SIZE;

// The code: the idle loop's branches, the tag in words 1 to 4.
Bytes code()
{
    const uint32_t tag[4] = {vboard::kTagMarker, static_cast<uint32_t>(vboard::ModelId::Hll),
                             vboard::kHllLength, 0};
    Bytes out(4 * vboard::kHllLength);
    for (uint32_t i = 0; i < vboard::kHllLength; ++i)
        put_u32(&out[4 * i], i >= 1 && i <= 4 ? tag[i - 1] : kBranchToSelf | (vboard::kHllEntry + i));
    return out;
}

// A line entry: a source line at an address, or with line 0 the start of
// the function whose symbol has the given index.
void add_line(Bytes& out, uint32_t address_or_symbol, uint16_t line)
{
    uint8_t b[LINE_SIZE];
    put_u32(b, address_or_symbol);
    put_u16(b + 4, line);
    out.insert(out.end(), b, b + sizeof b);
}

// A symbol and its one aux entry.
void add_symbol(Bytes& out, const char* name, int32_t value, int16_t section, uint16_t type, int sclass,
                const AUX_ENT& aux)
{
    SYMB_TBL e;
    std::memcpy(e.sname, name, strnlen(name, sizeof e.sname));
    e.svalu = value;
    e.sectn = section;
    e.stype = type;
    e.sclass = static_cast<int8_t>(sclass);
    e.s_aux = 1;
    uint8_t b[SYMB_SIZE];
    encode_symb(e, b);
    out.insert(out.end(), b, b + sizeof b);
    out.insert(out.end(), aux.begin(), aux.end());
}

AUX_ENT aux_file(const char* fname)
{
    AUX_ENT a{};
    std::memcpy(a.data(), fname, strnlen(fname, 14));
    return a;
}

AUX_ENT aux_bf(uint16_t cline)
{
    AUX_ENT a{};
    put_u16(a.data() + 4, cline);
    return a;
}

Bytes program()
{
    const Bytes words = code();
    Bytes lines, symbols;
    add_symbol(symbols, ".file", 0, -2, 0, C_FILE, aux_file(vboard::kHllSource));
    for (const vboard::HllFunction& f : vboard::kHllFunctions) {
        add_line(lines, static_cast<uint32_t>(symbols.size() / SYMB_SIZE), 0);
        for (const vboard::HllRow& row : f.rows)
            add_line(lines, row.address, static_cast<uint16_t>(row.line - f.begin));
        const auto start = static_cast<int32_t>(f.start);
        add_symbol(symbols, f.name, start, 1, kTypeFunction, C_EXT, AUX_ENT{});
        add_symbol(symbols, ".bf", start, 1, 0, C_FCN, aux_bf(f.begin));
    }

    FILE_HDR0 file;
    file.mgc = COFF_MAGIC;
    file.sect = 1;
    file.date = kTimeStamp;
    file.symb = static_cast<uint32_t>(kHeadersSize + words.size() + lines.size());
    file.nsym = static_cast<uint32_t>(symbols.size() / SYMB_SIZE);
    file.optn = OPTN_HDR_SIZE;
    OPTN_HDR optional;
    optional.mgc = OPTN_MAGIC_DOS;
    optional.vers = 0x100;
    optional.entry = vboard::kHllEntry;
    SECT_HDR1 text;
    std::memcpy(text.name, ".text", 5);
    text.radd = text.vadd = vboard::kHllEntry;
    text.size = vboard::kHllLength;
    text.fptr = kHeadersSize;
    text.lent = static_cast<uint32_t>(kHeadersSize + words.size());
    text.nlin = static_cast<uint32_t>(lines.size() / LINE_SIZE);
    text.flag = kTextSection;

    Bytes out(kHeadersSize);
    encode_file_hdr(file, &out[0]);
    encode_optn_hdr(optional, &out[FILE_HDR_SIZE]);
    encode_sect_hdr0(text, &out[FILE_HDR_SIZE + OPTN_HDR_SIZE]);
    out.insert(out.end(), words.begin(), words.end());
    out.insert(out.end(), lines.begin(), lines.end());
    out.insert(out.end(), symbols.begin(), symbols.end());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hll_standin OUTPUT\n");
        return 2;
    }
    const Bytes bytes = program();
    platform::OutputFile out;
    if (!out.open(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    (void)std::fwrite(bytes.data(), 1, bytes.size(), out.get()); // a short write fails the commit
    if (!out.commit()) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
