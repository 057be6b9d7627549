// The loader's one entry point: Load_File completes and checks a program
// file's name, records it in "DASMFILE.FIL", trims the symbol table as the
// task demands and hands the file to the HEX, list-file or COFF reader, or
// to the COFF writer. Save_File writes a block of target memory to a file.
#pragma once

#include "COMMON/loadstate.h"
#include "COMMON/msgs.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

// Longest file name the loader takes (after leading blanks).
constexpr std::size_t FILE_NAME_MAX = 115;

// The record of the file loaded last, read by the other programs.
extern const char* const DASM_RECORD; // "DASMFILE.FIL"

// Loads, boots, converts or reads the symbols of a program file.
// FILE_LEN and ACCESS_ERR are its own failures; any other code is the
// reader's or the writer's. A record that cannot be written stops nothing:
// the file is still loaded, and Take_Record_Notice says why.
MSGS Load_File(const char* name, TASK task);

// Why the record of the file loaded last could not be written
// ("DASMFILE.FIL could not be written: Permission denied"), for the program
// to show: given once for each reason (empty after, and while every record
// is written), so that loads from a folder the user may not write say it
// the first time only.
std::string Take_Record_Notice();

// Load_File for the kernel file that the start-up found, in the current
// folder or in the program's own: the length limit is for names a user
// types, so the path of the program's folder is taken whole.
MSGS Load_Kernel_File(const std::string& path, TASK task);

// Writes `count` words of target memory from `first` on as a COFF file
// (MEM2COFF) or a HEX boot image (MEM2HEX).
MSGS Save_File(const char* name, uint32_t first, uint32_t count, TASK task);

// The name of a file derived from `name`: the extension of its last path
// part (from the last "." after the last "\" or "/") replaced by "." and
// `ext`, or "." and `ext` appended when that part has none. A "." in a
// directory never counts.
std::string derived_name(const std::string& name, const char* ext);

// True when the last path part of `name` holds a ".".
bool has_extension(const std::string& name);

} // namespace common
