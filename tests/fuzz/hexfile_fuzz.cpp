// Any file given as a HEX boot image, booted or smart-loaded into the
// virtual board, is refused or loaded: no crash, no hang, no stray access.
// The first input byte picks the board and the task; the rest is the file.
#include "fresh_board.h"
#include "fuzz_folder.h"
#include "COMMON/hexfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/reset.h"
#include "platform/portio.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = fuzz_folder("kav5_hexfile_fuzz") + "/in.hex";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    const bool k52 = data[0] & 1;
    vboard::Board* board = fresh_board(k52 ? vboard::BoardKind::K52 : vboard::BoardKind::K51);
    const common::TASK task = data[0] & 2 ? common::BOOTHEX : common::LOADHEX;
    if (task == common::LOADHEX)
        vboard::start_kernel(*board);
    common::reset_common();
    common::TARGET = k52 ? 1 : 0;
    common::MAX_WAIT = 10; // a board that stops answering gives up quickly
    vboard::use_board(*board);
    (void)common::Load_Hex_File(path.c_str(), task);
    platform::reset_portio();
    std::remove(path.c_str());
    return 0;
}
