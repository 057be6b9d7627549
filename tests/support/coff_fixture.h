// COFF files built byte by byte from the format's description, independently
// of the reader's own record codecs, so that a reader and a writer sharing one
// mistake are still caught: a program description goes in, the file's bytes
// come out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace coff_fixture {

using Bytes = std::vector<uint8_t>;

void u8(Bytes& b, uint32_t v);
void u16(Bytes& b, uint32_t v);
void u32(Bytes& b, uint32_t v);
void name8(Bytes& b, const std::string& name);
void set_u16(Bytes& b, std::size_t at, uint32_t v);
void set_u32(Bytes& b, std::size_t at, uint32_t v);
uint32_t get_u32(const Bytes& b, std::size_t at);

// A line-number entry: a function marker (line 0, the function's symbol
// named) or a line of code.
struct Line {
    std::string function; // non-empty: a function marker
    uint32_t address = 0;
    uint16_t line = 0;
};

struct Section {
    std::string name;
    uint32_t radd = 0;
    uint32_t size = 0;         // in words
    bool in_file = true;       // false: fptr 0 (".bss")
    std::vector<uint32_t> data; // the raw words
    uint32_t nrel = 0;
    uint32_t flag = 0;
    std::vector<Line> lines;
};

struct Symbol {
    std::string name;            // up to 8 characters
    uint32_t string_offset = 0;  // with `name` empty: the name lies in the string table
    int32_t value = 0;
    int16_t sectn = 0;
    uint16_t stype = 0;
    int8_t sclass = 0;
    std::vector<Bytes> auxes;    // 18 bytes each
};

struct Program {
    int version = -1;            // -1: no version word, else 0xC0 + version
    bool optional_header = true;
    uint16_t optn_magic = 0x108;
    uint32_t entry = 0;
    uint16_t flags = 0;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    std::string strings;         // string-table text after its size word
};

Bytes aux_file(const std::string& fname);

Bytes aux_bf(uint16_t cline);

Bytes aux_zero();

// Index of a symbol's entry in the table, aux entries counted.
uint32_t symbol_index(const Program& p, const std::string& name);

uint32_t entry_count(const Program& p);

// Where the parts of the file lie, for tests that cut or patch it.
struct Layout {
    std::size_t optional_header = 0;
    std::size_t section_headers = 0;
    std::size_t symbols = 0;
    std::size_t strings = 0;
};

Bytes build(const Program& p, Layout* layout = nullptr);

// The sample program: code with two functions and their line numbers, a
// ".bss" without data, ".cinit" records for it, an empty section with a
// data pointer, a file symbol, variables, a pointer, a label, a symbol of
// section 0 kept by its type, and a name in the string table.
Program sample(int version = -1);

} // namespace coff_fixture
