// Sections for the assembler: the .start, .sect, .text, .data and .brstart
// directives and the section-table operations behind them.
#include "asmcore/sections.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "COMMON/symbols.h"
#include "asmcore/directives_internal.h"
#include "asmcore/tokenizer.h"

namespace asmcore {

using namespace common;

namespace {

// A section name as the table holds it: at most 15 characters.
std::string table_name(const char* name)
{
    return std::string(name, strnlen(name, SEG_NAME - 1));
}

// The name between the double quotes of text; false when text does not
// begin with a quote or has no closing one.
bool quoted_name(const char* text, std::string& name)
{
    if (text[0] != '"')
        return false;
    const char* close = std::strchr(text + 1, '"');
    if (!close)
        return false;
    name.assign(text + 1, close);
    return true;
}

MSGS create_section(const std::string& name)
{
    std::int32_t start = 0;
    if (!directive_detail::eval_integer(ARGS[3], start))
        return d_start;
    if (find_section(name.c_str()) != -1)
        return d_err_sect2;
    if (add_section(name.c_str(), static_cast<std::uint32_t>(start)) == -1) {
        current_seg = 0;
        return d_sect_add;
    }
    return DIR_NO_ERR;
}

MSGS select_section(const std::string& name)
{
    int row = find_section(name.c_str());
    if (row == -1)
        return d_err_sect1;
    current_seg = row;
    return DIR_NO_ERR;
}

// .brstart "name",size: a new section at the first multiple of size at or
// after the location, selected at once.
MSGS bitrev_section(int n)
{
    if (n != 3)
        return d_bitrev;
    std::int32_t size = 0;
    if (!directive_detail::eval_integer(ARGS[3], size))
        return d_bitrev;
    const std::uint32_t l = static_cast<std::uint32_t>(location());
    const std::uint32_t s = static_cast<std::uint32_t>(size);
    const std::uint32_t start = ((l - 1) & (0u - s)) + s;
    std::snprintf(ARGS[3], ARG_SIZE, "0x%08lx", static_cast<unsigned long>(start));
    MSGS r = section_directive(SECT_CREATE, ARGS[2]);
    if (r != DIR_NO_ERR)
        return r;
    return section_directive(SECT_SELECT, ARGS[2]);
}

} // namespace

std::int32_t& location()
{
    return SEG[current_seg].offs;
}

void advance_location(std::uint32_t words)
{
    location() = static_cast<std::int32_t>(static_cast<std::uint32_t>(location()) + words);
}

MSGS section_directive(int kind, const char* text)
{
    std::string name;
    if (!quoted_name(text, name))
        return x_syntax;
    return kind == SECT_CREATE ? create_section(name) : select_section(name);
}

int find_section(const char* name)
{
    const std::string wanted = table_name(name);
    for (int i = 0; i < last_segment && i < SEG_ROWS; ++i)
        if (strexact(SEG[i].name, wanted.c_str()))
            return i;
    return -1;
}

int add_section(const char* name, std::uint32_t start)
{
    (void)xref_add(name, start, 1, 2);  // a repeated .start keeps its symbol
    const std::string cut = table_name(name);
    if (last_segment >= SEG_ROWS)
        return -1;
    segments& row = SEG[last_segment];
    std::memset(row.name, 0, sizeof row.name);
    std::memcpy(row.name, cut.data(), cut.size());
    row.start = static_cast<std::int32_t>(start);
    row.offs = static_cast<std::int32_t>(start);
    return last_segment++;
}

namespace directive_detail {

MSGS section_directives(MSGS code, int n)
{
    switch (code) {
    case d_start:
        return section_directive(SECT_CREATE, ARGS[2]);
    case d_sect:
        return section_directive(SECT_SELECT, ARGS[2]);
    case d_text:
        return select_section(".text");
    case d_data:
        return select_section(".data");
    default:
        return bitrev_section(n);
    }
}

} // namespace directive_detail

} // namespace asmcore
