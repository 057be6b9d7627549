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

// KAV_WAV's settings and what its screen shows, as at start-up.
struct KavWavState {
    int32_t TA = 4;                         // MEK divider A, 4..31 after a key
    int32_t TB = 18;                        // MEK divider B, 14..63 after a key
    int32_t TIM0 = 1;                       // timer-0 period of the sampling clock, 1..20
    int frame_size = 1;                     // bytes per sample frame of the current file
    int Autoset = 1;                        // the rate from the file, or snapped when recording
    int WRITE_EN = 0;                       // recording into the current file is allowed
    int format_code = 0;                    // sample format of the current file, 0..3
    int write_failed = 0;                   // a recording could not be written: status 1 at the end
    uint32_t control_word = 32;             // MEK_CTRL of every block header
    std::string file_name = "THEFORCE.WAV"; // the current WAV file
    WAVE_HDR wave_hdr{};                    // the header read or written last
    uint8_t spinner = 0;                    // the activity mark's position
};

extern KavWavState state;

// The settings as at start-up, and a fresh block header.
void reset_kav_wav();

// The typed name upper-cased (platform::dos_upper_name: a part that names
// another file or folder upper-cased keeps its case), with ".WAV" in place
// of everything from the first "." of its last path part.
std::string wav_name(const std::string& typed);

// Frames of the file data converted to 16-bit samples, the rest of the
// block filled with 0.
void Wave_To_Samples(const uint8_t* data, int frames, int block_size, int code, int16_t* samples);

// Checks the header of a file to play and takes its sample format: OPEN_ERR
// when it cannot be opened, EXT_MSG_ERR with a text saying what is wrong
// for one that cannot be played (no RIFF WAVE file, too short, not PCM,
// samples of a width or channel count the board is not given).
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
