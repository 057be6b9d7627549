// EEBURN's image reader and burner over any file: an image is refused, or
// burned into the virtual board's EEPROM word by word, and every input ends
// with one of EEBURN's own codes; never more values than the file has lines.
// The first input byte picks where the burning starts; the rest is the file.
#include "fresh_board.h"
#include "fuzz_folder.h"
#include "KAV5APPS/eeburn.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/msgs.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/portio.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

// Images past this many bytes only repeat what shorter ones reach, and
// every word burned costs dozens of link transfers.
constexpr std::size_t MAX_IMAGE_BYTES = 600;

void require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = fuzz_folder("kav5_eeburn_fuzz") + "/IN.HEX";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    const std::size_t bytes = std::min(size - 1, MAX_IMAGE_BYTES);
    std::fwrite(data + 1, 1, bytes, f);
    std::fclose(f);

    platform::console_use_headless();
    vboard::Board* board = fresh_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    common::reset_link();
    common::reset_kernel();
    common::MAX_WAIT = 10; // a board that stops answering gives up quickly
    vboard::use_board(*board);
    common::DEBUG_CTXT = vboard::kContextAddress;
    require(common::get_buswidth() == common::NO_ERR);
    eeburn::reset_eeburn();
    eeburn::state.write_delay = 0;
    // Inside the device, near its end (the image runs past it), or in RAM.
    const uint32_t starts[] = {vboard::kEepromBase, vboard::kEepromBase + 4 * (vboard::kEepromWords - 8),
                               0x809800};
    eeburn::state.eeprom_address = starts[data[0] % 3] + 4u * ((data[0] >> 2) & 7);

    eeburn::BurnTally tally;
    const common::MSGS rc = eeburn::Burn_Hex_File(path, &tally);
    require(rc == common::NO_ERR || rc == common::OPEN_ERR || rc == common::VERIFY_ERR ||
            rc == common::EXT_MSG_ERR);
    require(tally.programmed <= static_cast<std::size_t>(std::count(data + 1, data + 1 + bytes, '\n')) + 1);
    platform::reset_portio();
    std::remove(path.c_str());
    return 0;
}
