// Loader state shared by the dispatcher, the readers and the writers.
#include "COMMON/loadstate.h"

namespace common {

LoadState load_state;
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
    load_state = LoadState{};
}

} // namespace common
