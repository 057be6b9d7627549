// KAV_WAV's steps, for its program and its tests: WAV files played through
// the board's analog output and recorded from its input, in blocks of
// 16-bit samples moved as word-9 requests (wav_blocks.h). The settings,
// screen and keys are kav_wav.cpp's, playing and recording wav_play.cpp's.
#pragma once

#include "COMMON/msgs.h"
#include "KAV5APPS/wav_file.h"

#include <cstdint>
#include <string>

namespace kav_wav {

extern int32_t TA, TB, TIM0;
extern int frame_size, Autoset, WRITE_EN, format_code;
extern int write_failed; // a recording could not be written: the program ends with status 1
extern uint32_t control_word;
extern std::string file_name;
extern WAVE_HDR wave_hdr;

void reset_kav_wav();

// The typed name upper-cased, with ".WAV" in place of everything from the
// first "." of its last path part.
std::string wav_name(const std::string& typed);

// Frames of the file data converted to 16-bit samples, the rest of the
// block filled with 0.
void Wave_To_Samples(const uint8_t* data, int frames, int block_size, int code, int16_t* samples);

// Checks the header of a file to play and takes its sample format: OPEN_ERR
// when it cannot be opened or is no RIFF/WAVE file, EXT_MSG_ERR with a text
// of its own for one that cannot be played (too short, not PCM).
common::MSGS Read_Wave_Header(const std::string& name);

// The rate autoset gives: record mode snaps the converter's rate to a
// standard one first; both modes then set TA, TB and TIM0 from it.
void Autoset_Rate(bool record);

// Plays the file (play 1) or records into it (play 0), with a silent block
// before and after.
common::MSGS Play_Record(const std::string& name, int play);

// One key of the main loop: COM_ERR after Esc, else NO_ERR; Q ends the
// program.
common::MSGS WAV_Keys();
void Draw_Screen();

int kav_wav_main(int argc, char** argv);

} // namespace kav_wav
