// The records of a COFF file, read and written one field at a time: the
// file's entries are little-endian and the 18-byte symbol and 6-byte line
// entries are unaligned, so no buffer is ever viewed as a struct.
#include "COMMON/coff.h"

#include <cstring>

namespace common {

// Low byte first: bytes 0x34 0x12 give 0x1234. Each byte is read on its own, so p needs no
// alignment, which the 18-byte symbol and 6-byte line entries require.
uint16_t get_u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get_u32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more lands in
    // bit 31 of an unsigned value; bytes 78 56 34 12 give 0x12345678.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Low byte first, the inverse of get_u32: get_u32 of what this wrote returns v.
void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fields sit at offsets 0, 2, 4, 8, 12, 16 and 18; the caller must supply all 20 bytes.
FILE_HDR0 decode_file_hdr(const uint8_t* p)
{
    FILE_HDR0 h;
    h.mgc = get_u16(p);
    h.sect = get_u16(p + 2);
    h.date = get_u32(p + 4);
    h.symb = get_u32(p + 8);
    h.nsym = get_u32(p + 12);
    h.optn = get_u16(p + 16);
    h.flag = get_u16(p + 18);
    return h;
}

void encode_file_hdr(const FILE_HDR0& h, uint8_t* p)
{
    put_u16(p, h.mgc);
    put_u16(p + 2, h.sect);
    put_u32(p + 4, h.date);
    put_u32(p + 8, h.symb);
    put_u32(p + 12, h.nsym);
    put_u16(p + 16, h.optn);
    put_u16(p + 18, h.flag);
}

OPTN_HDR decode_optn_hdr(const uint8_t* p)
{
    OPTN_HDR h;
    h.mgc = get_u16(p);
    h.vers = get_u16(p + 2);
    h.text_sz = get_u32(p + 4);
    h.data_sz = get_u32(p + 8);
    h.bss_sz = get_u32(p + 12);
    h.entry = get_u32(p + 16);
    h.text_ad = get_u32(p + 20);
    h.data_ad = get_u32(p + 24);
    return h;
}

void encode_optn_hdr(const OPTN_HDR& h, uint8_t* p)
{
    put_u16(p, h.mgc);
    put_u16(p + 2, h.vers);
    put_u32(p + 4, h.text_sz);
    put_u32(p + 8, h.data_sz);
    put_u32(p + 12, h.bss_sz);
    put_u32(p + 16, h.entry);
    put_u32(p + 20, h.text_ad);
    put_u32(p + 24, h.data_ad);
}

namespace {

// The fields both header sizes share, at the same offsets.
void decode_sect_common(const uint8_t* p, SECT_HDR1& h)
{
    // The 8 name bytes are copied as they are, with no terminator added; name8 stops at the first
    // NUL or after 8 characters.
    std::memcpy(h.name, p, sizeof h.name);
    h.radd = get_u32(p + 8);
    h.vadd = get_u32(p + 12);
    h.size = get_u32(p + 16);
    h.fptr = get_u32(p + 20);
    h.rent = get_u32(p + 24);
    h.lent = get_u32(p + 28);
}

} // namespace

// The 40-byte form holds nrel, nlin and flag in 16 bits and resv and page in one byte each; here
// they are widened into the 48-byte layout.
SECT_HDR1 decode_sect_hdr0(const uint8_t* p)
{
    SECT_HDR1 h;
    decode_sect_common(p, h);
    h.nrel = get_u16(p + 32);
    h.nlin = get_u16(p + 34);
    h.flag = get_u16(p + 36);
    h.resv = p[38];
    h.page = p[39];
    return h;
}

SECT_HDR1 decode_sect_hdr1(const uint8_t* p)
{
    SECT_HDR1 h;
    decode_sect_common(p, h);
    h.nrel = get_u32(p + 32);
    h.nlin = get_u32(p + 36);
    h.flag = get_u32(p + 40);
    h.resv = static_cast<int16_t>(get_u16(p + 44));
    h.page = get_u16(p + 46);
    return h;
}

// Narrows to 40 bytes: nrel, nlin and flag keep their low 16 bits, and resv and page their low
// byte, so a flag of 0x10010 is written as 0x0010.
void encode_sect_hdr0(const SECT_HDR1& h, uint8_t* p)
{
    std::memcpy(p, h.name, sizeof h.name);
    put_u32(p + 8, h.radd);
    put_u32(p + 12, h.vadd);
    put_u32(p + 16, h.size);
    put_u32(p + 20, h.fptr);
    put_u32(p + 24, h.rent);
    put_u32(p + 28, h.lent);
    put_u16(p + 32, static_cast<uint16_t>(h.nrel));
    put_u16(p + 34, static_cast<uint16_t>(h.nlin));
    put_u16(p + 36, static_cast<uint16_t>(h.flag));
    p[38] = static_cast<uint8_t>(h.resv);
    p[39] = static_cast<uint8_t>(h.page);
}

// sectn is read as signed, so 0xFFFF becomes -1, a negative section that loadsymbol never keeps.
SYMB_TBL decode_symb(const uint8_t* p)
{
    SYMB_TBL e;
    std::memcpy(e.sname, p, sizeof e.sname);
    e.svalu = static_cast<int32_t>(get_u32(p + 8));
    e.sectn = static_cast<int16_t>(get_u16(p + 12));
    e.stype = get_u16(p + 14);
    e.sclass = static_cast<int8_t>(p[16]);
    e.s_aux = static_cast<int8_t>(p[17]);
    return e;
}

// The signed fields are cast back to their raw bit patterns, so decode_symb returns the same
// entry.
void encode_symb(const SYMB_TBL& e, uint8_t* p)
{
    std::memcpy(p, e.sname, sizeof e.sname);
    put_u32(p + 8, static_cast<uint32_t>(e.svalu));
    put_u16(p + 12, static_cast<uint16_t>(e.sectn));
    put_u16(p + 14, e.stype);
    p[16] = static_cast<uint8_t>(e.sclass);
    p[17] = static_cast<uint8_t>(e.s_aux);
}

LINE_TBL decode_line(const uint8_t* p)
{
    // A 4-byte address, or a symbol index when the line is 0, then a 2-byte line.
    return LINE_TBL{get_u32(p), get_u16(p + 4)};
}

std::string name8(const char* field)
{
    // strnlen stops at 8, so a full name with no NUL gives 8 characters and nothing past the field
    // is read.
    return std::string(field, strnlen(field, 8));
}

std::string aux_fname(const AUX_ENT& a)
{
    // The name starts at byte 0 and is cut at 14 characters, inside the 18-byte entry.
    const char* text = reinterpret_cast<const char*>(a.data());
    return std::string(text, strnlen(text, 14));
}

uint16_t aux_cline(const AUX_ENT& a)
{
    // The first source line is taken from bytes 4 and 5 of the aux entry.
    return get_u16(a.data() + 4);
}

bool aux_head_zero(const AUX_ENT& a)
{
    // For C_EXT and C_STAT entries, loadsymbol keeps the symbol when this head is not all zero.
    return a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
}

} // namespace common
