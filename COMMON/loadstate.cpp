// Loader state shared by the dispatcher, the readers and the writers.
#include "COMMON/loadstate.h"

namespace common {

uint32_t ENTRY = 0;
std::string DASM_file;
int CoffVer = 0;
uint32_t WSTATE = 7;
uint32_t IOSTRB = 0xF8;
uint32_t STRB0 = 0x10F8;
uint32_t STRB1 = 0x10F8;
const char* const KAVEXT = ".KAV";
const char* const OUTEXT = ".OUT";

void set_DASM_file(const std::string& name)
{
    DASM_file = name.substr(0, DASM_FILE_MAX);
}

uint32_t STRB(uint32_t address, int sign_ext, int mem_width, int data_size)
{
    uint32_t w = ((WSTATE << 5) | 0x10F8u) << 8;
    // The low byte names the bus-control register that serves the address:
    // 0x64 STRB0, 0x60 IOSTRB, 0x68 STRB1; on-chip and unserved space keep 0.
    if (address < 0x800000u)
        w |= 0x64;
    else if (address < 0x810000u)
        return w;
    else if (address < 0x830000u)
        w |= 0x60;
    else if (address < 0x880000u)
        return w;
    else if (address < 0x900000u)
        w |= 0x64;
    else
        w |= 0x68;

    if (sign_ext)
        w |= 1u << 28;
    if (data_size == 16)
        w |= 1u << 24;
    else if (data_size == 32)
        w |= 3u << 24;
    if (mem_width == 16)
        w |= 1u << 26;
    else if (mem_width == 32)
        w |= 3u << 26;
    return w;
}

void reset_loadstate()
{
    ENTRY = 0;
    DASM_file.clear();
    CoffVer = 0;
    WSTATE = 7;
    IOSTRB = 0xF8;
    STRB0 = 0x10F8;
    STRB1 = 0x10F8;
}

} // namespace common
