// Aims: opening ASIO inputs and outputs over a shared driver: the driver is started once, by
// the first stream that opens, with every input and output channel enabled and joined to the
// first channel of its group, and one callback for all groups of both directions. A stream
// carries at most 32 channels, so each group of up to 32 channels of a direction has its own push
// stream or output mixer (see TASIODeviceUsage). Inputs read their group's push stream through
// splitters; outputs are placed on the driver outputs through their group's output mixer. The
// root streams cover the first group.
#include <algorithm>
#include <array>

#include <audiolib/asio.h>
#include <audiolib/fx.h>
#include <audiolib/mixer.h>

#include "velmora/engine/ASIODeviceUsage.h"
#include "velmora/engine/EngineError.h"
#include "velmora/engine/ErrorTexts.h"
#include "velmora/engine/InputAudioDeviceStreamASIO.h"
#include "velmora/engine/MatrixMixing.h"
#include "velmora/engine/OutputAudioDeviceStreamASIO.h"
#include "StreamHelpers.h"

namespace velmora {

namespace {

// The driver exchanges its buffers with the driver-wide input stream and output mixer, which
// hold 16-bit or float samples: every depth other than 16 bit is exchanged as float (the
// driver's own conversion serves the device), so that the callback's bytes always match them.
uint32_t ASIOFormatOf(TAudioBitDepth depth) { return depth == abd16bit ? BASS_ASIO_FORMAT_16BIT : BASS_ASIO_FORMAT_FLOAT; }

const char *FormatWords(TAudioBitDepth depth) { return depth == abd16bit ? "16 bit" : "32 bit float"; }

[[noreturn]] void RaiseASIO(const std::string &text) {
  const int code = BASS_ASIO_ErrorGetCode();
  throw EAudioEngineError(text + BASSASIOErrorTail(code));
}

std::string RateText(int32_t rate) { return std::to_string(rate); }

// Enables, joins and formats one direction of the driver: each group's channels are joined to
// the group's first channel, which the callback is then called with.
void StartDirection(TAudioDeviceStream &stream, bool input, uint32_t count, bool startedByInput) {
  const char *dir = input ? "input" : "output";
  const uint32_t format = ASIOFormatOf(stream.BitDepth);
  const auto setFormat = [&](uint32_t channel) {
    if (!BASS_ASIO_ChannelSetFormat(input, channel, format))
      RaiseASIO(std::string("Error: can't set ASIO ") + dir + " channel format to " + FormatWords(stream.BitDepth));
    if (!BASS_ASIO_ChannelSetRate(input, channel, stream.SampleRate))
      RaiseASIO(std::string("Error: can't set ASIO ") + dir + (startedByInput ? " device" : " channel") +
                " sample rate to " + RateText(stream.SampleRate) + " Hz");
  };
  for (size_t group = 0; group < TASIODeviceUsage::GroupCount(count); ++group) {
    const uint32_t first = static_cast<uint32_t>(group) * TASIODeviceUsage::GroupChannels;
    const uint32_t end = first + TASIODeviceUsage::GroupSize(count, group);
    if (!BASS_ASIO_ChannelEnable(input, first, &ASIODeviceProc, stream.ASIODeviceUsage))
      RaiseASIO(std::string("Error: can't enable ASIO ") + dir + (startedByInput ? " device" : " channel"));
    setFormat(first);
    for (uint32_t i = first + 1; i < end; ++i) {
      if (!BASS_ASIO_ChannelJoin(input, i, static_cast<int>(first)))
        RaiseASIO(std::string("Error: can't join ASIO ") + dir + " channel no. " + std::to_string(i));
      setFormat(i);
    }
  }
}

// The driver start, by the stream that opens the driver first.
void StartDriver(TAudioDeviceStream &stream, const BASS_ASIO_INFO &info, bool startedByInput) {
  stream.ASIODeviceUsage->DriverStartedByOutput = !startedByInput;
  stream.ASIODeviceUsage->DriverSampleRate = stream.SampleRate;
  stream.ASIODeviceUsage->DriverBitDepth = stream.BitDepth;
  if (!BASS_ASIO_SetDSD(FALSE))
    RaiseASIO(std::string("Error: can't set DSD to false for ASIO ") + (startedByInput ? "input" : "output") + " device");
  if (startedByInput) {
    StartDirection(stream, true, info.inputs, true);
    StartDirection(stream, false, info.outputs, true);
  } else {
    StartDirection(stream, false, info.outputs, false);
    StartDirection(stream, true, info.inputs, false);
  }
  BASS_ASIO_SetRate(stream.SampleRate);
  if (!BASS_ASIO_Start(0, 8))
    RaiseASIO(startedByInput ? "Error: can't start ASIO device " + stream.ASIODeviceUsage->Name
                             : std::string("Error: can't start ASIO device"));
}

// Initializes the driver; true when it was running already for another stream.
bool InitDriver(const TAudioDeviceStream &stream) {
  if (BASS_ASIO_Init(stream.DeviceNumber, BASS_ASIO_THREAD))
    return false;
  const int code = BASS_ASIO_ErrorGetCode();
  if (code == BASS_ERROR_ALREADY)
    return true;
  throw EAudioEngineError("Error: can't initialize selected ASIO device" + BASSASIOErrorTail(code));
}

HSTREAM CreateInChannel(const TAudioDeviceStream &stream, uint32_t inputs) {
  uint32_t flags = BASS_STREAM_DECODE;
  if (stream.BitDepth != abd16bit)
    flags |= BASS_SAMPLE_FLOAT;
  return BASS_StreamCreate(static_cast<uint32_t>(stream.SampleRate), inputs, flags, STREAMPROC_PUSH, nullptr);
}

// Makes the push streams of every input group that has none yet.
void CreateInChannels(TAudioDeviceStream &stream, uint32_t inputs, const std::string &failure) {
  TASIODeviceUsage &usage = *stream.ASIODeviceUsage;
  for (size_t group = 0; group < TASIODeviceUsage::GroupCount(inputs); ++group) {
    if (usage.InChannelOf(group) != 0)
      continue;
    const HSTREAM in = CreateInChannel(stream, TASIODeviceUsage::GroupSize(inputs, group));
    if (in == 0)
      throw EAudioEngineError(failure + BASSErrorTail(BASS_ErrorGetCode()));
    usage.InChannelOf(group) = in;
  }
}

// A pair or mono channel beyond the groups the driver can carry cannot open.
void CheckGroup(const TAudioDeviceStream &stream) {
  if (TASIODeviceUsage::GroupOfStream(stream) >= TASIODeviceUsage::MaxGroups)
    throw EAudioEngineError("Error: ASIO device " + stream.Name + " is beyond the " +
                            std::to_string(TASIODeviceUsage::MaxGroups * TASIODeviceUsage::GroupChannels) +
                            " channels this program can use of one driver");
}

void ClearChain(TAudioDeviceStream &stream) {
  BASS_StreamFree(stream.SourceChannel);
  stream.SourceChannel = 0;
  stream.Channel = 0;
  stream.VisualisationChannelWaveform = 0;
  stream.RecorderSplitChannel = 0;
  stream.VolumeFX = 0;
  stream.ChannelInfo = BASS_CHANNELINFO{};
}

} // namespace

void EnableASIOInput(TInputAudioDeviceStream &stream) {
  stream.ChannelInfo = BASS_CHANNELINFO{};
  TASIODeviceUsage *usage = stream.ASIODeviceUsage;
  if (!usage)
    throw EAudioEngineError("Error: can't initialize selected ASIO device" + BASSASIOErrorTail(BASS_ERROR_HANDLE));
  const bool running = InitDriver(stream);

  try {
    BASS_ASIO_SetDevice(static_cast<uint32_t>(stream.DeviceNumber));
    BASS_ASIO_INFO info{};
    BASS_ASIO_GetInfo(&info);

    CheckGroup(stream);
    CreateInChannels(stream, info.inputs, "Error while initializing ASIO input push stream");

    // A pair or channel of the first group splits from the root, one of a later group from its
    // group's push stream, with the channels counted within the group. The first open pair or
    // channel of a source pulls from it; later ones read along.
    const HSTREAM splitSource = usage->InputSplitSourceOf(stream);
    const int groupFirst = static_cast<int>(TASIODeviceUsage::GroupOfStream(stream) * TASIODeviceUsage::GroupChannels);
    uint32_t splitFlags = stream.BitDepth != abd16bit ? BASS_SAMPLE_FLOAT : 0u;
    if (HasSplitters(splitSource))
      splitFlags |= BASS_SPLIT_SLAVE;

    if (auto *pair = dynamic_cast<TInputAudioDeviceStreamASIO *>(&stream)) {
      const std::array<int, 3> map = {pair->Channel1 - groupFirst, pair->Channel2 - groupFirst, -1};
      stream.SourceChannel = BASS_Split_StreamCreate(splitSource, splitFlags | BASS_STREAM_DECODE, map.data());
    } else if (auto *mono = dynamic_cast<TInputAudioDeviceStreamASIOChannel *>(&stream)) {
      const std::array<int, 2> map = {mono->ChannelNumber - groupFirst, -1};
      stream.SourceChannel = BASS_Split_StreamCreate(splitSource, splitFlags | BASS_STREAM_DECODE, map.data());
    } else {
      stream.SourceChannel = BASS_Split_StreamCreate(usage->InChannel, SplitterPulls, nullptr);
    }
    if (stream.SourceChannel == 0)
      throw EAudioEngineError("Error while initializing ASIO input device " + stream.Name + " channel" +
                              BASSErrorTail(BASS_ErrorGetCode()));
    BASS_ChannelGetInfo(stream.SourceChannel, &stream.ChannelInfo);
    stream.Channel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterPulls, nullptr);
    stream.VisualisationChannelWaveform = BASS_Split_StreamCreate(stream.SourceChannel, SplitterSlave, nullptr);
    stream.VolumeFX = BASS_ChannelSetFX(stream.SourceChannel, BASS_FX_BFX_VOLUME, 0);
    stream.ApplyVolume();

    if (!running)
      StartDriver(stream, info, true);
  } catch (...) {
    ClearChain(stream);
    if (usage->RefCount == 0)
      usage->ReleaseDriver();
    throw;
  }
  ++usage->RefCount;
  if (stream.Channel != 0)
    ++usage->InChannelRefCount;
}

void EnableASIOOutput(TOutputAudioDeviceStream &stream) {
  stream.ChannelInfo = BASS_CHANNELINFO{};
  TASIODeviceUsage *usage = stream.ASIODeviceUsage;
  if (!usage)
    throw EAudioEngineError("Error: can't initialize selected ASIO device" + BASSASIOErrorTail(BASS_ERROR_HANDLE));
  const bool running = InitDriver(stream);

  // Everything made from here on is released again when a step fails, so that a failed open
  // never leaves the driver initialized without a user.
  try {
    BASS_ASIO_SetDevice(static_cast<uint32_t>(stream.DeviceNumber));
    BASS_ASIO_INFO info{};
    BASS_ASIO_GetInfo(&info);

    if (usage->OutputLevels.size() != info.outputs) {
      // The driver thread writes the levels: resize only while it is held.
      const bool locked = running && BASS_ASIO_Lock(TRUE);
      usage->OutputLevels.assign(info.outputs, 0.0f);
      if (locked)
        BASS_ASIO_Lock(FALSE);
    }

    CheckGroup(stream);
    const uint32_t mixerFlags =
        BASS_STREAM_DECODE | BASS_MIXER_POSEX | BASS_MIXER_RESUME | (stream.BitDepth != abd16bit ? BASS_SAMPLE_FLOAT : 0u);
    for (size_t group = 0; group < TASIODeviceUsage::GroupCount(info.outputs); ++group) {
      if (usage->OutMixerOf(group) != 0)
        continue;
      // The driver reads this mixer's bytes as they are: while it runs (started by an input),
      // the mixer takes the rate and format the driver was started with.
      int32_t rate = stream.SampleRate;
      uint32_t flags = mixerFlags;
      if (running && usage->DriverSampleRate > 0) {
        rate = usage->DriverSampleRate;
        flags = BASS_STREAM_DECODE | BASS_MIXER_POSEX | BASS_MIXER_RESUME |
                (usage->DriverBitDepth != abd16bit ? BASS_SAMPLE_FLOAT : 0u);
      }
      const HSTREAM mixer = BASS_Mixer_StreamCreate(static_cast<uint32_t>(rate),
                                                    TASIODeviceUsage::GroupSize(info.outputs, group), flags);
      if (mixer == 0)
        throw EAudioEngineError("Error while initializing ASIO output mixer" + BASSErrorTail(BASS_ErrorGetCode()));
      usage->OutMixerOf(group) = mixer;
    }
    // The driver starts with every channel, so an output start prepares the input side too.
    CreateInChannels(stream, info.inputs, "Error while initializing ASIO input push stream");

    // A pair or mono channel plays into its group's mixer, on the channels counted within the
    // group; the root covers the first group.
    const size_t group = TASIODeviceUsage::GroupOfStream(stream);
    const int groupFirst = static_cast<int>(group * TASIODeviceUsage::GroupChannels);
    const uint32_t groupSize = TASIODeviceUsage::GroupSize(info.outputs, group);
    const auto addToDriverMixer = [&](uint32_t flags) {
      if (!BASS_Mixer_StreamAddChannel(usage->OutMixerOf(group), stream.Channel, flags))
        throw EAudioEngineError("Error while adding ASIO output stream to ASIO output mixer " + stream.Name +
                                BASSErrorTail(BASS_ErrorGetCode()));
    };
    const auto placeOnDriver = [&](const TBASSMixingMatrix &matrix) {
      const std::vector<float> flat = FlattenMixingMatrix(matrix);
      if (!BASS_Mixer_ChannelSetMatrix(stream.Channel, flat.data()))
        throw EAudioEngineError("Error setting mixing matrix for ASIO output" + BASSErrorTail(BASS_ErrorGetCode()));
    };
    const auto rate = static_cast<uint32_t>(stream.SampleRate);
    if (auto *pair = dynamic_cast<TOutputAudioDeviceStreamASIO *>(&stream)) {
      stream.SourceChannel = BASS_Mixer_StreamCreate(rate, 2, mixerFlags);
      stream.Channel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterPulls, nullptr);
      TBASSMixingMatrix placement;
      CreateMixingMatrix(placement, 2, static_cast<int>(groupSize));
      const int first = pair->Channel1 - groupFirst;
      const int second = pair->Channel2 - groupFirst;
      if (first >= 0 && static_cast<uint32_t>(first) < groupSize)
        placement[static_cast<size_t>(first)][0] = 1.0f;
      if (second >= 0 && static_cast<uint32_t>(second) < groupSize)
        placement[static_cast<size_t>(second)][1] = 1.0f;
      addToDriverMixer(RouteSourceFlags);
      placeOnDriver(placement);
    } else if (auto *mono = dynamic_cast<TOutputAudioDeviceStreamASIOChannel *>(&stream)) {
      stream.SourceChannel = BASS_Mixer_StreamCreate(rate, 1, mixerFlags);
      stream.Channel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterPulls, nullptr);
      TBASSMixingMatrix placement;
      CreateMixingMatrix(placement, 1, static_cast<int>(groupSize));
      const int channel = mono->ChannelNumber - groupFirst;
      if (channel >= 0 && static_cast<uint32_t>(channel) < groupSize)
        placement[static_cast<size_t>(channel)][0] = 1.0f;
      addToDriverMixer(RouteSourceFlags);
      placeOnDriver(placement);
    } else {
      stream.SourceChannel = BASS_Mixer_StreamCreate(rate, groupSize, mixerFlags);
      stream.Channel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterPulls, nullptr);
      addToDriverMixer(BASS_MIXER_CHAN_BUFFER); // output k plays on driver output k
    }

    BASS_ChannelGetInfo(stream.SourceChannel, &stream.ChannelInfo);
    stream.RecorderSplitChannel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterSlave, nullptr);
    stream.VisualisationChannelWaveform = BASS_Split_StreamCreate(stream.SourceChannel, SplitterSlave, nullptr);
    stream.VolumeFX = BASS_ChannelSetFX(stream.SourceChannel, BASS_FX_BFX_VOLUME, 0);
    stream.ApplyVolume();

    if (!running)
      StartDriver(stream, info, false);
  } catch (...) {
    ClearChain(stream);
    if (usage->RefCount == 0)
      usage->ReleaseDriver();
    throw;
  }
  ++usage->RefCount;
}

uint32_t ASIODeviceProc(BOOL input, uint32_t channel, void *buffer, uint32_t length, void *user) {
  auto *usage = static_cast<TASIODeviceUsage *>(user);
  // Called with the first channel of a group.
  const size_t group = TASIODeviceUsage::GroupOf(static_cast<int32_t>(channel));
  if (!usage || group >= TASIODeviceUsage::MaxGroups)
    return 0;
  if (input) {
    const HSTREAM in = usage->InChannelOf(group).load();
    if (in == 0)
      return 0;
    const uint32_t queued = BASS_StreamPutData(in, nullptr, 0);
    if (queued != static_cast<uint32_t>(-1) && queued > BASS_ChannelSeconds2Bytes(in, 2.0))
      BASS_ChannelSetPosition(in, 0, BASS_POS_BYTE); // nobody reads: drop what waits
    if (usage->InChannelRefCount.load() <= 0)
      return 0;
    const uint32_t pushed = BASS_StreamPutData(in, buffer, length);
    return pushed == static_cast<uint32_t>(-1) ? 0 : pushed;
  }

  // This group's range of the levels.
  TAtomicPeaks &levels = usage->OutputLevels;
  const size_t firstLevel = group * TASIODeviceUsage::GroupChannels;
  const HSTREAM mixer = usage->OutMixerOf(group).load();
  BASS_CHANNELINFO info{};
  const uint32_t got = mixer != 0 ? BASS_ChannelGetData(mixer, buffer, length) : static_cast<uint32_t>(-1);
  if (got == static_cast<uint32_t>(-1) || !BASS_ChannelGetInfo(mixer, &info)) {
    for (size_t i = firstLevel; i < std::min(levels.size(), firstLevel + TASIODeviceUsage::GroupChannels); ++i)
      levels.Store(i, 0.0f);
    return 0; // the driver plays silence
  }
  GetChannelPeaks(buffer, got, (info.flags & BASS_SAMPLE_FLOAT) != 0, levels, firstLevel, info.chans);
  if (usage->DriverStartedByOutput && group == 0) {
    for (TInputAudioDeviceStream *routed : usage->InputDevicesAssigned) {
      TASIODeviceUsage *inputUsage = routed->ASIODeviceUsage;
      if (routed->DeviceType != dtASIO || !inputUsage || inputUsage->InChannelRefCount.load() <= 0)
        continue;
      const uint32_t waiting = BASS_StreamPutData(inputUsage->InChannel.load(), nullptr, 0);
      routed->InputBufferSize = waiting == 0 ? static_cast<int32_t>(got) - static_cast<int32_t>(length)
                                             : static_cast<int32_t>(waiting);
    }
  }
  return got;
}

} // namespace velmora
