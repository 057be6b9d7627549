// The core's side of the section table: creating, finding and selecting the
// sections that the .start, .sect, .text, .data and .brstart directives name.
#pragma once

#include <cstdint>

#include "COMMON/msgs.h"

namespace asmcore {

// Kinds of section_directive.
constexpr int SECT_SELECT = 1;
constexpr int SECT_CREATE = 3;

// The text must be a double-quoted name. SECT_CREATE adds a section whose
// start is field 3 of ARGS (not selected); SECT_SELECT makes an existing one
// the current section. Names are cut to 15 characters, the same way here
// and in find_section and add_section.
common::MSGS section_directive(int kind, const char* text);

// The first row of SEG in use whose name is the name, or -1.
int find_section(const char* name);

// Defines the name as a label at start and appends a section row; answers
// its index, or -1 when all 32 rows are in use.
int add_section(const char* name, std::uint32_t start);

// The location counter: offs of the current row of SEG.
std::int32_t& location();

// Moves the location counter on by a number of words, wrapping at 32 bits
// as the target's addresses do.
void advance_location(std::uint32_t words);

} // namespace asmcore
