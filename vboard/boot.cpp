// The boot loader: after a reset the board takes the boot stream byte by
// byte. Loading the stream into memory is still to come; for now the bytes
// are only counted.
#include "vboard/internal.h"

namespace vboard {

void boot_byte(Board& board, uint8_t /*byte*/)
{
    ++board.boot_bytes;
}

} // namespace vboard
