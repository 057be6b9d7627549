// KAV_WAV's steps, for its program and its tests: WAV files played through
// the board's analog output and recorded from its input, in blocks of
// 16-bit samples moved as word-9 requests.
#pragma once

#include "COMMON/msgs.h"

#include <array>
#include <cstdint>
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

extern int32_t TA, TB, TIM0;
extern int frame_size, Autoset, WRITE_EN, format_code;
extern uint32_t control_word;
extern std::string file_name;
extern WAVE_HDR wave_hdr;
extern std::array<uint32_t, 8> XFER_HDR;

void reset_kav_wav();

// The header to and from its 44 bytes.
void header_to_bytes(const WAVE_HDR& h, uint8_t* bytes);
WAVE_HDR header_from_bytes(const uint8_t* bytes);

// The typed name upper-cased, with ".WAV" in place of everything from the
// first "." of its last path part.
std::string wav_name(const std::string& typed);

// Frames of the file data converted to 16-bit samples, the rest of the
// block filled with 0.
void Wave_To_Samples(const uint8_t* data, int frames, int block_size, int code, int16_t* samples);

common::MSGS Read_Wave_Header(const std::string& name);

// The rate autoset gives: record mode snaps the converter's rate to a
// standard one first; both modes then set TA, TB and TIM0 from it.
void Autoset_Rate(bool record);

common::MSGS Play_Record(const std::string& name, int play);
common::MSGS WAV_Keys();
void Draw_Screen();

int kav_wav_main(int argc, char** argv);

} // namespace kav_wav
