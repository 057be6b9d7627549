// The target data sink: every word the list-file and COFF readers produce
// goes through data2target, which by the task writes it into target memory,
// sends it to the board's boot loader, writes it as a HEX image line or
// into a COFF file, or drops it.
#include "COMMON/hexfile.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"

namespace common {

namespace {

// The K51 boot loader lives at these two words; a boot stream must not
// overwrite them.
bool k51_boot_refused(uint32_t address)
{
    return TARGET == 0 && (address == 0x809800u || address == 0x809801u);
}

} // namespace

MSGS data2target(uint32_t word, uint32_t address, TASK task, const char* comment, std::FILE* out)
{
    switch (task) {
    case LOAD:
        return putmem(address, 1, &word);
    case BOOT:
        if (k51_boot_refused(address))
            return BOOT_RNG;
        return xmit_long(word);
    case FILE2HEX:
        if (!out)
            return UNKN_ERR;
        std::fprintf(out, "0x%08lx  %s\n", static_cast<unsigned long>(word), comment ? comment : "");
        return NO_ERR;
    case KAV2COFF:
        if (!out)
            return UNKN_ERR;
        for (int i = 0; i < 4; ++i)
            std::fputc(static_cast<int>((word >> (8 * i)) & 0xFF), out);
        return NO_ERR;
    case SLOAD:
        return NO_ERR;
    default:
        return UNKN_ERR;
    }
}

} // namespace common
