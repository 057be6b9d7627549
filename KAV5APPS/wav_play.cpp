// KAV_WAV's play and record: a WAV file's frames made into 16-bit mono
// samples and sent to the board block by block, or the board's blocks
// written into a 16-bit mono WAV file, with the converter's rate taken from
// the file or snapped to a standard one.
#include "KAV5APPS/kav_wav.h"

#include "COMMON/coff.h"
#include "KAV5APPS/wav_blocks.h"
#include "platform/console.h"
#include "platform/dos.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

using namespace common;

namespace kav_wav {

namespace {

constexpr uint32_t kRecordLimit = 10000000; // bytes of samples a recording may reach

// The recording's header: a 16-bit mono file at the converter's rate.
WAVE_HDR recording_header()
{
    WAVE_HDR h{};
    std::memcpy(h.riff, "RIFF", 4);
    std::memcpy(h.wave, "WAVE", 4);
    std::memcpy(h.fmt, "fmt ", 4);
    h.fmt_size = 16;
    h.format_tag = 1;
    h.channels = 1;
    h.fs = static_cast<uint32_t>(static_cast<int32_t>(Converter_Rate(state.TIM0, state.TA, state.TB)));
    h.bytes_per_second = h.fs * 2;
    h.block_align = 2;
    h.bits_per_sample = 16;
    std::memcpy(h.data, "data", 4);
    return h;
}

// Sends the file's frames block by block, until they end, a transfer fails
// or a key waits; *last is the last transfer's code (KEY_HIT when a key
// ended the wait for the board).
MSGS play_file(const std::string& name, MSGS* last)
{
    platform::gotoxy(1, 1);
    platform::cprintf("Playing %s ->", name.c_str());
    platform::File f = platform::dos_fopen(name, "rb");
    if (!f)
        return OPEN_ERR;
    const PlayHeader h = read_play_header(f.get());
    if (h.kind != HeaderKind::pcm)
        return refuse_header(h, name); // changed since it was checked
    state.wave_hdr = h.header;
    if (std::fseek(f.get(), h.data_at, SEEK_SET) != 0)
        return OPEN_ERR;
    state.wave_hdr.data_size /= static_cast<uint32_t>(state.frame_size);
    const uint32_t frames = state.wave_hdr.data_size;
    const int block = Block_Size();
    std::array<uint8_t, MAX_BLOCK * 4> file_data{};
    std::array<int16_t, MAX_BLOCK> samples{};
    uint32_t sent = 0;
    while (sent < frames) {
        platform::gotoxy(40, 1);
        platform::cprintf("%ld bytes", static_cast<long>(sent) * state.frame_size);
        const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(block), frames - sent);
        const std::size_t got = std::fread(file_data.data(), static_cast<std::size_t>(state.frame_size), want, f.get());
        Wave_To_Samples(file_data.data(), static_cast<int>(got), block, state.format_code, samples.data());
        *last = Transfer_Block(block, 1, samples.data());
        if (*last != NO_ERR || got == 0 || platform::kbhit())
            break;
        XFER_HDR[7] = 0;
        sent += static_cast<uint32_t>(block);
    }
    return NO_ERR;
}

// Records into the file until the limit, a key or a failed transfer. The
// file's header counts the samples written after every block, so that the
// file is whole however the recording ends; a write that fails ends it.
MSGS record_file(const std::string& name, MSGS* last)
{
    const int block = Block_Size();
    std::array<int16_t, MAX_BLOCK> samples{};
    *last = Transfer_Block(block, 0, samples.data()); // the first block is stale: dropped
    if (*last != NO_ERR && *last != KEY_HIT)
        return NO_ERR; // nothing will come: the file is left as it is
    platform::gotoxy(1, 1);
    platform::cprintf("Recording to %s ->", name.c_str());
    Recording rec;
    MSGS rc = recording_open(rec, name, recording_header());
    if (rc != NO_ERR) {
        state.write_failed = 1; // not created, or its header not written
        return rc;
    }
    state.wave_hdr = rec.header;
    state.frame_size = 2;
    uint32_t written = 0;
    while (written < kRecordLimit / 2) {
        platform::gotoxy(40, 1);
        platform::cprintf("%ld bytes", static_cast<long>(written) * 2);
        *last = Transfer_Block(block, 0, samples.data());
        if (*last != NO_ERR)
            break;
        uint8_t bytes[MAX_BLOCK * 2];
        for (int k = 0; k < block; ++k)
            put_u16(bytes + 2 * k, static_cast<uint16_t>(samples[static_cast<std::size_t>(k)]));
        rc = recording_append(rec, bytes, static_cast<std::size_t>(block) * 2);
        state.wave_hdr = rec.header;
        if (rc != NO_ERR) {
            state.write_failed = 1;
            return rc;
        }
        written += static_cast<uint32_t>(block);
        if (platform::kbhit())
            break;
        XFER_HDR[7] = 0;
    }
    rc = recording_close(rec);
    if (rc != NO_ERR)
        state.write_failed = 1;
    return rc;
}

} // namespace

void Wave_To_Samples(const uint8_t* data, int frames, int block, int code, int16_t* out)
{
    for (int i = 0; i < frames; ++i) {
        int32_t s = 0;
        switch (code) {
        case 0:
            s = (data[i] - 128) * 256;
            break;
        case 1:
            s = ((data[2 * i] - 128) * 256 + (data[2 * i + 1] - 128) * 256) >> 1;
            break;
        case 2:
            s = static_cast<int16_t>(get_u16(data + 2 * i));
            break;
        default:
            s = (static_cast<int16_t>(get_u16(data + 4 * i)) + static_cast<int16_t>(get_u16(data + 4 * i + 2))) >> 1;
            break;
        }
        out[i] = static_cast<int16_t>(s);
    }
    for (int i = frames; i < block; ++i)
        out[i] = 0;
}

MSGS Read_Wave_Header(const std::string& name)
{
    platform::File f = platform::dos_fopen(name, "rb");
    if (!f)
        return OPEN_ERR;
    const PlayHeader h = read_play_header(f.get());
    state.wave_hdr = panel_header(h);
    if (h.kind != HeaderKind::pcm)
        return refuse_header(h, name);
    const bool wide = state.wave_hdr.bits_per_sample == 16;
    const bool stereo = state.wave_hdr.channels == 2;
    state.format_code = (wide ? 2 : 0) + (stereo ? 1 : 0);
    state.frame_size = (wide ? 2 : 1) * (stereo ? 2 : 1);
    return NO_ERR;
}

void Autoset_Rate(bool record)
{
    if (record) {
        int32_t fs = static_cast<int32_t>(Converter_Rate(state.TIM0, state.TA, state.TB));
        if (fs > 25000)
            fs = 44100;
        else if (fs > 12000 && fs < 25000)
            fs = 22050;
        else if (fs < 12000)
            fs = 11025;
        state.wave_hdr.fs = static_cast<uint32_t>(fs);
    }
    const int32_t fs = static_cast<int32_t>(state.wave_hdr.fs);
    if (fs <= 0)
        return; // no rate to take: the settings stay
    state.TA = 4;
    state.TB = 18;
    state.TIM0 = fs > 92610 ? 1 : static_cast<int32_t>(92610.0 / fs);
}

MSGS Play_Record(const std::string& name, int play)
{
    const int block = Block_Size();
    if (play) {
        const MSGS rc = Read_Wave_Header(name);
        if (rc != NO_ERR)
            return rc;
    }
    if (state.Autoset)
        Autoset_Rate(!play);
    Start_Xfer_Hdr(play, state.TA, state.TB, state.TIM0, state.control_word);
    std::array<int16_t, MAX_BLOCK> silence{};
    MSGS last = NO_ERR;
    MSGS rc = NO_ERR;
    if (play) {
        platform::clrscr();
        last = Transfer_Block(block, 1, silence.data());
        rc = play_file(name, &last);
    } else {
        platform::clrscr();
        if (!state.WRITE_EN) {
            platform::cprintf("ERROR - WRITE MODE IS NOT ENABLED FOR %s!\r\n", name.c_str());
            platform::bioskey(0);
            return NO_ERR;
        }
        rc = record_file(name, &last);
    }
    XFER_HDR[1] = 1;
    if (rc != NO_ERR)
        return rc;
    if (last != NO_ERR && last != KEY_HIT)
        return last;
    // The closing silent block, also after a key that stopped the transfer:
    // it waits for a converter still busy (the wait is bounded), and the
    // board ends on silence. Esc alone skips it: the board is reset anyway.
    last = Transfer_Block(block, 1, silence.data(), WaitEnd::Esc);
    platform::clrscr();
    return last == KEY_HIT ? NO_ERR : last;
}

} // namespace kav_wav
