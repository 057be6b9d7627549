// WAV files as KAV_WAV reads and writes them: the 44-byte header, the
// header of a file to play (its fmt and data chunks wherever they stand,
// an extensible header with PCM samples read as its plain PCM fields), and
// a recording whose header tells the samples written so far at every
// moment, however it ends.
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
    pcm,        // samples to play: `header` and `data_at` tell them
    too_short,  // the file ends inside its first 44 bytes or inside a chunk's id and size
    not_wave,   // no "RIFF" and "WAVE"
    short_fmt,  // the fmt chunk is too short to hold a format: `header.fmt_size` is its size
    not_pcm,    // compressed or float samples: `format` is their tag
    unplayable, // PCM samples of other than 8 or 16 bits, or neither mono nor stereo
    no_fmt,     // the chunks end without a fmt chunk
    no_data,    // the chunks end without a data chunk
    cut_chunk,  // the file ends inside the chunk `chunk` (before the fmt or data chunk)
    no_pad,     // the chunk `chunk` is of odd size and the pad byte after it is missing
    too_many,   // the chunk `chunk` is not among the first 1024, all that are looked through
};

struct PlayHeader {
    HeaderKind kind = HeaderKind::too_short;
    WAVE_HDR header{};                              // the 44-byte layout of the fmt and data chunks found
    long data_at = static_cast<long>(kHeaderBytes); // where the samples begin
    unsigned format = 0;
    char chunk[4] = {}; // the chunk a cut_chunk, no_pad or too_many names
};

// Reads the header of an open file from its start: the format from its
// fmt chunk, the samples from its data chunk, in whatever order the chunks
// stand. An extensible header reads as its plain PCM fields.
PlayHeader read_play_header(std::FILE* f);

// The header the screen shows for a file read: its own numbers when its
// format could be read, else an empty header, nothing of that file.
WAVE_HDR panel_header(const PlayHeader& h);

// The refusal of a header that is no playable PCM WAV file: EXT_MSG_ERR,
// its text naming the file and what is wrong with it.
common::MSGS refuse_header(const PlayHeader& h, const std::string& name);

// A recording being written: its file and the header it holds.
struct Recording {
    platform::File file;
    std::string name; // as the user gave it, for messages
    WAVE_HDR header{};
};

// Creates the file and writes the header with no samples yet, as every
// output is made (a link at the name is replaced, never written through);
// from then on the file is written in place. A file that cannot be
// created or whose header cannot be written is a write failure
// (EXT_MSG_ERR, with the reason) and leaves the old file, or none, as it
// was.
common::MSGS recording_open(Recording& r, const std::string& name, const WAVE_HDR& header);

// Appends samples and makes the header count them. Termination signals
// wait until both are on disk, so that a recording they end keeps a true
// header. A write that fails cuts the file back to the samples the header
// counts, closes it and is reported (EXT_MSG_ERR).
common::MSGS recording_append(Recording& r, const uint8_t* bytes, std::size_t size);

// Closes the file; a failure is reported (EXT_MSG_ERR).
common::MSGS recording_close(Recording& r);

} // namespace kav_wav
