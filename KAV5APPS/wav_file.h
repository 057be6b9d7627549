// WAV files as KAV_WAV reads and writes them: the 44-byte header, the
// header of a file to play (plain PCM, or the extensible header with PCM
// samples read as its plain PCM fields), and a recording whose header
// tells the samples written so far at every moment, however it ends.
#pragma once

#include "COMMON/msgs.h"
#include "platform/dos.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kav_wav {

// The 44-byte WAV header, field by field (little-endian in the file).
struct WAVE_HDR {
    char riff[4];
    uint32_t riff_size;
    char wave[4];
    char fmt[4];
    uint32_t fmt_size;
    uint16_t format_tag;
    uint16_t channels;
    uint32_t fs;
    uint32_t bytes_per_second;
    uint16_t block_align;
    uint16_t bits_per_sample;
    char data[4];
    uint32_t data_size;
};

constexpr std::size_t kHeaderBytes = 44;

// The header to and from its 44 bytes.
void header_to_bytes(const WAVE_HDR& h, uint8_t* bytes);
WAVE_HDR header_from_bytes(const uint8_t* bytes);

// What the start of a file to play turned out to be.
enum class HeaderKind {
    pcm,       // samples to play: `header` and `data_at` tell them
    too_short, // the file ends inside its header
    not_wave,  // no "RIFF" and "WAVE"
    not_pcm,   // compressed or float samples: `format` is their tag
};

struct PlayHeader {
    HeaderKind kind = HeaderKind::too_short;
    bool read = false;     // the first 44 bytes were read into `header`
    WAVE_HDR header{};     // an extensible header's as its plain PCM fields
    long data_at = static_cast<long>(kHeaderBytes); // where the samples begin
    unsigned format = 0;
};

// Reads the header of an open file from its start. A plain header's
// samples begin at byte 44, whatever its chunks say; an extensible one's
// in its data chunk.
PlayHeader read_play_header(std::FILE* f);

// The refusal of a header that is no PCM WAV file: OPEN_ERR for a file
// without "RIFF" and "WAVE", else EXT_MSG_ERR with a text naming the file.
common::MSGS refuse_header(const PlayHeader& h, const std::string& name);

// A recording being written: its file and the header it holds.
struct Recording {
    platform::File file;
    std::string name; // as the user gave it, for messages
    std::string path; // where it lies
    WAVE_HDR header{};
};

// Creates the file and writes the header with no samples yet. OPEN_ERR
// when it cannot be created; a header that cannot be written is a write
// failure (EXT_MSG_ERR) and leaves no file.
common::MSGS recording_open(Recording& r, const std::string& name, const WAVE_HDR& header);

// Appends samples and makes the header count them. Termination signals
// wait until both are on disk, so that a recording they end keeps a true
// header. A write that fails cuts the file back to the samples the header
// counts, closes it and is reported (EXT_MSG_ERR).
common::MSGS recording_append(Recording& r, const uint8_t* bytes, std::size_t size);

// Closes the file; a failure is reported (EXT_MSG_ERR).
common::MSGS recording_close(Recording& r);

} // namespace kav_wav
