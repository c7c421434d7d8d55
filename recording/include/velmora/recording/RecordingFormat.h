// Aims: what each output format needs from the recording: its file extension, the limits the
// panel checks before a start, the encoder's flag word and option string, and the command line
// of the external AAC/MP4 encoder program. Pure functions.
#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <string>

#include "velmora/engine/AudioDeviceRecording.h"
#include "velmora/engine/DeviceTypes.h"

namespace velmora::recording {

// ".wav", ".flac", ".mp3", ".ogg", ".opus", ".aac", ".mp4"; empty for kinds never recorded.
QString FormatExtension(TEncodingPresetType type);

// The message of the first limit the settings break, or an empty string when they are fine:
// Opus needs 48000 Hz; FLAC takes at most 24 bit; MP3 takes at most 48000 Hz, 2 channels and
// 320 kbps (tested in that order); AAC/MP4 takes at most 96000 Hz.
QString CheckFormatLimits(const TAudioDeviceRecording &recording);

// The flag word handed to the encoder start.
uint32_t EncoderFlags(TEncodingPresetType type, TAudioBitDepth bitDepth);

// The option string of the file-starting encoders (FLAC, MP3, Ogg Vorbis, Opus, AAC); `today`
// is the Opus DATE tag. Empty for WAV and AAC/MP4.
std::string EncoderOptions(const TAudioDeviceRecording &recording, const QDate &today);

// The external encoder program inside the program folder.
inline constexpr const char *ExternalAACEncoder = "Encoders/faac";

// The command line that starts the external AAC/MP4 encoder on headerless samples from its
// standard input. `mixerChannels` is the recording mixer's channel count. The program path and
// the output path are quoted with the audio library's own quoting, so that blanks, quotes,
// backslashes and '$' in them stay part of the one argument when the library splits the line.
std::string ExternalEncoderCommandLine(const std::string &programFolder, const TAudioDeviceRecording &recording,
                                       uint32_t mixerChannels);

} // namespace velmora::recording
