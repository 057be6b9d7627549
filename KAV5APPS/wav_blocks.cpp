// KAV_WAV's block exchange with its target program: the header and the
// samples of a block go as raw words, each part after the strobe and the
// board's acknowledge, inside one claim of the port.
#include "KAV5APPS/wav_blocks.h"

#include "COMMON/link.h"

#include <algorithm>

using namespace common;

namespace kav_wav {

std::array<uint32_t, 8> XFER_HDR{};

namespace {

constexpr int kAckPolls = 100000;

// Asserts the strobe and waits for the board's acknowledge; the words go
// whether or not it came.
void strobe_and_wait()
{
    HPI_STRB(0);
    for (int round = 0; round < kAckPolls; ++round)
        for (int k = 0; k < 4; ++k)
            if (HPI_ACK())
                return;
}

// A transfer that fails ends the claim of the port.
MSGS Send_Words(int count, const uint32_t* words)
{
    strobe_and_wait();
    for (int i = 0; i < count; ++i) {
        const MSGS rc = xmit_long(words[i]);
        if (rc != NO_ERR) {
            enable_Mtask();
            return rc;
        }
    }
    return NO_ERR;
}

MSGS Recv_Words(int count, uint32_t* words)
{
    strobe_and_wait();
    for (int i = 0; i < count; ++i) {
        const MSGS rc = recv_long(&words[i]);
        if (rc != NO_ERR) {
            enable_Mtask();
            return rc;
        }
    }
    return NO_ERR;
}

} // namespace

void reset_wav_blocks()
{
    XFER_HDR = {};
}

int Block_Size()
{
    return WSHIFT == -8 ? MAX_BLOCK : MAX_BLOCK / 2;
}

void Start_Xfer_Hdr(int play, int32_t ta, int32_t tb, int32_t tim0, uint32_t control)
{
    XFER_HDR = {9,
                static_cast<uint32_t>(play),
                0,
                static_cast<uint32_t>(ta << 9 | ta << 2),
                static_cast<uint32_t>(tb << 9 | tb << 2 | 2),
                static_cast<uint32_t>(tim0),
                control,
                1};
}

MSGS Transfer_Block(int count, int play, int16_t* samples)
{
    const int words = std::min(count, MAX_BLOCK) / 2;
    XFER_HDR[2] = static_cast<uint32_t>(words);
    std::array<uint32_t, MAX_BLOCK / 2> block{};
    disable_Mtask();
    MSGS rc = Send_Words(8, XFER_HDR.data());
    if (rc != NO_ERR)
        return rc;
    if (play) {
        for (int k = 0; k < words; ++k)
            block[static_cast<std::size_t>(k)] = static_cast<uint16_t>(samples[2 * k]) |
                                                 static_cast<uint32_t>(static_cast<uint16_t>(samples[2 * k + 1])) << 16;
        rc = Send_Words(words, block.data());
    } else {
        rc = Recv_Words(words, block.data());
        for (int k = 0; rc == NO_ERR && k < words; ++k) {
            samples[2 * k] = static_cast<int16_t>(block[static_cast<std::size_t>(k)] & 0xFFFF);
            samples[2 * k + 1] = static_cast<int16_t>(block[static_cast<std::size_t>(k)] >> 16);
        }
    }
    if (rc != NO_ERR)
        return rc;
    enable_Mtask();
    return NO_ERR;
}

} // namespace kav_wav
