// The file loader's dispatch: name completion, the "DASMFILE.FIL" record,
// the symbol-table trim by task and the choice of reader or writer.
#include "COMMON/loadfile.h"

#include "COMMON/coff.h"
#include "COMMON/hexfile.h"
#include "COMMON/kavfile.h"
#include "COMMON/startup.h"
#include "COMMON/symbols.h"
#include "platform/dos.h"
#include "platform/dos_output.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace common {

const char* const DASM_RECORD = "DASMFILE.FIL";

namespace {

std::size_t base_start(const std::string& name)
{
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// A name without an extension gets the first of ".KAV", ".out" and ".hex"
// for which a file exists (".hex" when none does).
std::string complete_name(std::string name)
{
    if (has_extension(name))
        return name;
    const std::size_t bare = name.size();
    name += KAVEXT;
    if (platform::dos_exists(name))
        return name;
    name.replace(bare, std::string::npos, ".out");
    if (platform::dos_exists(name))
        return name;
    name.replace(bare, std::string::npos, ".hex");
    return name;
}

// The kernel is loaded by every program's start-up; it must not overwrite
// the record of the user's own program, whichever directory it came from.
bool is_kernel_file(const std::string& upper_name)
{
    return upper_name.compare(base_start(upper_name), std::string::npos, upper(KernelName)) == 0;
}

// Rewrites the record; one that cannot be written whole leaves the old
// record as it was, and the reason is kept for the program to show. The
// load goes on: the record is for KAV_HLL, and a folder the user may read
// but not write (or a file-size limit, or a folder of the record's name)
// is no reason to refuse a program that is there.
void write_record(const std::string& name)
{
    const char* text = contains(upper(name), ".OUT") ? "   Last COFF file loaded into KAV5D\n"
                                                     : "   Last KAV file loaded into KAV5D\n";
    platform::OutputFile f;
    if (f.open(DASM_RECORD)) {
        std::fputs(name.c_str(), f.get());
        std::fputs(text, f.get());
        if (f.commit())
            return;
    }
    load_state.record_notice = std::string(DASM_RECORD) + " could not be written: " + std::strerror(errno);
}

void trim_symbols(TASK task)
{
    switch (task) {
    case LOAD:
    case SLOAD:
    case BOOTHEX:
    case LOADHEX:
        Symbol_Clear(1); // keep the kernel's symbols and the register names
        break;
    case BOOT:
        Symbol_Clear(0); // the booted program replaces the kernel
        break;
    default:
        break; // conversions leave the table alone
    }
}

// Hands `name` to its reader or writer by the extension tests, which look
// at the name upper-cased. The image of BOOTHEX and LOADHEX is looked up by
// the typed stem first, so that the image beside the file typed is taken.
MSGS dispatch(const std::string& name, const std::string& typed, TASK task)
{
    if (task == BOOTHEX || task == LOADHEX)
        return Load_Hex_File(derived_name(typed, "hex").c_str(), task);
    const std::string upper_name = upper(name);
    const bool hex = contains(upper_name, ".HEX");
    if (hex && task == LOAD)
        return Load_Hex_File(name.c_str(), LOAD);
    if (task == KAV2COFF)
        return CVT2COFF(name.c_str(), 0, 0, KAV2COFF);
    if (hex && task == BOOT)
        return Load_Hex_File(name.c_str(), BOOTHEX);
    if (contains(upper_name, ".KAV"))
        return LOADKAVA(name.c_str(), task);
    return LOADCOFF(name.c_str(), task);
}

} // namespace

std::string derived_name(const std::string& name, const char* ext)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t base = base_start(name);
    const std::string stem = dot == std::string::npos || dot < base ? name : name.substr(0, dot);
    return stem + "." + ext;
}

bool has_extension(const std::string& name)
{
    return name.find('.', base_start(name)) != std::string::npos;
}

namespace {

MSGS load_named(const std::string& given, TASK task)
{
    const std::string completed = complete_name(given);
    if (!platform::dos_exists(completed))
        return ACCESS_ERR;
    // Upper-cased as DOS showed names, but never so far that the name
    // leads to another file than the one typed: it is recorded, and the
    // readers open it and keep it as the file loaded last.
    const std::string fname = platform::dos_upper_name(completed);
    if (!is_kernel_file(upper(fname)))
        write_record(fname);
    DASM_file.clear();
    trim_symbols(task);
    return dispatch(fname, completed, task);
}

} // namespace

MSGS Load_File(const char* name, TASK task)
{
    CoffVer = -1;
    Output_file.clear();
    while (*name == ' ' || *name == '\t')
        ++name;
    const std::string given(name);
    if (given.size() > FILE_NAME_MAX)
        return FILE_LEN;
    return load_named(given, task);
}

MSGS Load_Kernel_File(const std::string& path, TASK task)
{
    CoffVer = -1;
    return load_named(path, task);
}

std::string Take_Record_Notice()
{
    std::string notice = std::exchange(load_state.record_notice, std::string());
    if (notice.empty() || notice == load_state.record_told)
        return "";
    load_state.record_told = notice;
    return notice;
}

MSGS Save_File(const char* name, uint32_t first, uint32_t count, TASK task)
{
    Output_file.clear();
    std::string fname(name);
    if (fname.size() > FILE_NAME_MAX)
        return FILE_LEN;
    if (task != MEM2COFF && task != MEM2HEX)
        return ACCESS_ERR;
    if (!has_extension(fname))
        fname += task == MEM2COFF ? ".OUT" : ".HEX";
    // Upper-cased, but written into the folders typed, never a case twin.
    fname = platform::dos_upper_name(fname);
    if (task == MEM2COFF)
        return CVT2COFF(fname.c_str(), first, count, MEM2COFF);
    return Save_Mem_HEX(fname.c_str(), first, count);
}

} // namespace common
