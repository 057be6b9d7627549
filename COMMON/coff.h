// COFF object files of the DSP: the records of the format, decoded and
// encoded field by field (little-endian, unaligned), the reader that loads,
// boots, converts or takes the symbols of a COFF file (LOADCOFF) with the
// source-line table it builds (HLL), and the writer that turns a list file
// or a block of target memory into a COFF file (CVT2COFF).
#pragma once

#include "COMMON/loadstate.h"
#include "COMMON/msgs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace common {

// ---- The format -------------------------------------------------------------

constexpr uint16_t COFF_MAGIC = 0x93;       // this DSP family
constexpr uint16_t COFF_MAGIC_FIX = 0x92;   // a fixed-point family: refused
constexpr uint16_t COFF_VERSION0 = 0xC0;    // version word 0xC0 + n, n 0..5
constexpr int COFF_MAX_VERSION = 5;
constexpr uint16_t OPTN_MAGIC_DOS = 0x108;
constexpr uint16_t OPTN_MAGIC_UNIX = 0x801;
constexpr uint16_t F_LNNO = 4;              // file header flag: no line numbers
constexpr uint32_t STYP_COPY = 0x10;        // section flag: copy section
constexpr int COFF_MAX_SECTIONS = 64;

constexpr std::size_t FILE_HDR_SIZE = 20;
constexpr std::size_t VERSION_HDR_SIZE = 22; // version word, fields, magic
constexpr std::size_t OPTN_HDR_SIZE = 28;
constexpr std::size_t SECT_HDR0_SIZE = 40;
constexpr std::size_t SECT_HDR1_SIZE = 48;
constexpr std::size_t SYMB_SIZE = 18;        // a symbol entry, and an aux entry
constexpr std::size_t LINE_SIZE = 6;

constexpr int C_EXT = 2;     // storage classes the symbol filter looks at
constexpr int C_STAT = 3;
constexpr int C_LABEL = 6;
constexpr int C_FCN = 101;
constexpr int C_FILE = 103;

struct FILE_HDR0 {
    uint16_t mgc = 0;  // magic, or the version word
    uint16_t sect = 0; // number of section headers
    uint32_t date = 0;
    uint32_t symb = 0; // file offset of the symbol table
    uint32_t nsym = 0; // symbol-table entries, aux entries included
    uint16_t optn = 0; // size of the optional header: 28 or 0
    uint16_t flag = 0;
};

struct OPTN_HDR {
    uint16_t mgc = 0;
    uint16_t vers = 0;
    uint32_t text_sz = 0;
    uint32_t data_sz = 0;
    uint32_t bss_sz = 0;
    uint32_t entry = 0;
    uint32_t text_ad = 0;
    uint32_t data_ad = 0;
};

// A section header in its 48-byte form; 40-byte headers are widened into it.
struct SECT_HDR1 {
    char name[8] = {}; // terminated unless 8 characters long
    uint32_t radd = 0; // load address, in words
    uint32_t vadd = 0;
    uint32_t size = 0; // in words
    uint32_t fptr = 0; // file offset of the raw data; 0: none in the file
    uint32_t rent = 0;
    uint32_t lent = 0; // file offset of the line-number entries
    uint32_t nrel = 0;
    uint32_t nlin = 0;
    uint32_t flag = 0;
    int16_t resv = 0;
    uint16_t page = 0;
};

struct SYMB_TBL {
    char sname[8] = {}; // first 4 bytes 0: the name lies in the string table
    int32_t svalu = 0;
    int16_t sectn = 0;  // from 1; 0 undefined, negative absolute or debugging
    uint16_t stype = 0; // bits 0-3 base type, bits 4-5 first derived type
    int8_t sclass = 0;
    int8_t s_aux = 0;   // aux entries that follow
};

using AUX_ENT = std::array<uint8_t, SYMB_SIZE>; // read through the accessors below

// A row of the source-line table. In the file, a line number 0 marks a
// function and the 32-bit field is then the function's symbol index.
struct LINE_TBL {
    uint32_t DSP_addr = 0;
    uint16_t HLL_line = 0;
};

// Little-endian fields at any byte offset.
uint16_t get_u16(const uint8_t* p);
uint32_t get_u32(const uint8_t* p);
void put_u16(uint8_t* p, uint16_t v);
void put_u32(uint8_t* p, uint32_t v);

FILE_HDR0 decode_file_hdr(const uint8_t* p);            // 20 bytes
void encode_file_hdr(const FILE_HDR0& h, uint8_t* p);
OPTN_HDR decode_optn_hdr(const uint8_t* p);             // 28 bytes
void encode_optn_hdr(const OPTN_HDR& h, uint8_t* p);
SECT_HDR1 decode_sect_hdr0(const uint8_t* p);           // 40 bytes, widened
SECT_HDR1 decode_sect_hdr1(const uint8_t* p);           // 48 bytes
void encode_sect_hdr0(const SECT_HDR1& h, uint8_t* p);  // 40 bytes
SYMB_TBL decode_symb(const uint8_t* p);                 // 18 bytes
void encode_symb(const SYMB_TBL& e, uint8_t* p);
LINE_TBL decode_line(const uint8_t* p);                 // 6 bytes

// An 8-byte name field as text: up to its first NUL, at most 8 characters.
std::string name8(const char* field);

// Aux entries: the file name of a file symbol (at most 14 characters) and
// the first source line of a ".bf" symbol.
std::string aux_fname(const AUX_ENT& a);
uint16_t aux_cline(const AUX_ENT& a);
bool aux_head_zero(const AUX_ENT& a); // its first 4 bytes are all 0

// ---- The reader -------------------------------------------------------------

constexpr int HLL_ROWS = 512;    // rows of HLL; row 0 is never used
constexpr int HLL_LAST = 511;    // the last row lastHLL can reach
// The symbol index of a function row whose function's own symbol was not
// loaded (its name lies in the string table): it names no symbol rather
// than another one.
constexpr uint32_t HLL_NO_SYMBOL = 0xFFFFFFFFu;

// The reader's state, one record per program.
struct CoffState {
    FILE_HDR0 f_hdr0;                  // the file header being read
    SYMB_TBL s;                        // the symbol entry being worked on
    AUX_ENT aux{};                     // its aux entry
    std::string HLL_file;              // source file of the last file symbol met
    std::array<LINE_TBL, HLL_ROWS> HLL{}; // the source-line table
    int lastHLL = 0;                   // last row of HLL in use, 0 for none
    int COFF_OS = -1;                  // DOS_OS, UNIX_OS, INV_COFF_MGC; -1 before a read
};
extern CoffState coff_state;

// The state by its own names.
inline constexpr FILE_HDR0& f_hdr0 = coff_state.f_hdr0;
inline constexpr SYMB_TBL& s = coff_state.s;
inline constexpr AUX_ENT& aux = coff_state.aux;
inline constexpr std::string& HLL_file = coff_state.HLL_file;
inline constexpr std::array<LINE_TBL, HLL_ROWS>& HLL = coff_state.HLL;
inline constexpr int& lastHLL = coff_state.lastHLL;
inline constexpr int& COFF_OS = coff_state.COFF_OS;

// Loads (LOAD), boots (BOOT), converts into a HEX image (FILE2HEX) or takes
// only the symbols (SLOAD) of a COFF file; builds HLL on the way, every
// line entry taking a row (a function two), and a line entry that finds
// the table full ends the load with ACCESS_ERR. A
// name without "." gets OUTEXT. An image replaces an old one only whole.
MSGS LOADCOFF(const char* name, TASK task);

// Passes `count` words of a section from the current position of `f` to the
// word sink from `first` on; with `record` set the section holds ".cinit"
// records (count, address, data) instead. `magic` 0x92 reads 2-byte words.
MSGS Read_Secn(uint32_t first, uint32_t count, std::FILE* f, uint16_t magic, TASK task,
               int record, std::FILE* out);

// Turns the entry in `s` into a symbol-table row or skips it; reads its aux
// entry from `f` (positioned after the entry) and advances *counter for it.
MSGS loadsymbol(std::FILE* f, int* counter);

// A fresh record: the reader state back to its initial values.
void reset_coff();

// ---- The writer -------------------------------------------------------------

// Writes a COFF file named after `name` with the extension "out": the list
// file's sections and labels (KAV2COFF; first and count 0), or `count`
// words of target memory from `first` on (MEM2COFF).
MSGS CVT2COFF(const char* name, uint32_t first, uint32_t count, TASK task);

} // namespace common
