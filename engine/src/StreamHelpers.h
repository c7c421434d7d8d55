// Aims: small library idioms the stream classes share.
#pragma once

#include <cstdint>

#include <audiolib/core.h>
#include <audiolib/mixer.h>

namespace velmora {

// Decoding splitter flags: a puller, and a slave that reads what the others pulled.
inline constexpr uint32_t SplitterPulls = BASS_STREAM_DECODE;                   // 0x200000
inline constexpr uint32_t SplitterSlave = BASS_STREAM_DECODE | BASS_SPLIT_SLAVE; // 0x201000
// A route's splitter starts at the newest data of its input when its output first reads it,
// however long the output took to start playing.
inline constexpr uint32_t RouteSplitterPulls = SplitterPulls | BASS_SPLIT_LIVE;
inline constexpr uint32_t RouteSplitterSlave = SplitterSlave | BASS_SPLIT_LIVE;
// Decoding float mixer that resumes stalled sources: WASAPI and NULL outputs.
inline constexpr uint32_t OutputMixerFlags = BASS_STREAM_DECODE | BASS_MIXER_POSEX | BASS_MIXER_RESUME | BASS_SAMPLE_FLOAT;
// Route sources: matrix mixing and buffered data for levels.
inline constexpr uint32_t RouteSourceFlags = BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER; // 0x12000

class TAudioDeviceStream;
// True when an input and an output run on one clock: the same sound server (every WASAPI
// device), the same ASIO driver, or a virtual side ("No output", record-all, test inputs).
bool SameClock(const TAudioDeviceStream &input, const TAudioDeviceStream &output);
// The flags of a route source from input to output: a route across clocks follows the input's
// clock, so that its queue neither grows nor runs dry.
uint32_t RouteFlagsFor(const TAudioDeviceStream &input, const TAudioDeviceStream &output);

// Number of splitters of the source; 0 when the call fails (closed source included).
int32_t SplitterCount(HSTREAM source);
// True when the source has splitters (a failure with an invalid handle counts as none).
bool HasSplitters(HSTREAM source);
// Clears the slave flag of the source's first splitter, so that it pulls from now on.
void MakeFirstSplitterPull(HSTREAM source);
// Sets the one-second fade-in envelope on a mixer source; `lengthOf` measures the second.
void SetFadeIn(HSTREAM source, HSTREAM lengthOf);

} // namespace velmora
