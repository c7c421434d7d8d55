// Aims: opening ASIO inputs and outputs over a shared driver: the driver is started once, by
// the first stream that opens, with every input and output channel enabled and joined to the
// first channel of its direction, and one callback for both directions. Inputs read the
// driver-wide input push stream through splitters; outputs are placed on the driver outputs
// through the driver-wide output mixer.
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

// Enables, joins and formats one direction of the driver.
void StartDirection(TAudioDeviceStream &stream, bool input, uint32_t count, bool startedByInput) {
  if (count == 0)
    return;
  const char *dir = input ? "input" : "output";
  if (!BASS_ASIO_ChannelEnable(input, 0, &ASIODeviceProc, stream.ASIODeviceUsage))
    RaiseASIO(std::string("Error: can't enable ASIO ") + dir + (startedByInput ? " device" : " channel"));
  const uint32_t format = ASIOFormatOf(stream.BitDepth);
  for (uint32_t i = 1; i < count; ++i) {
    if (!BASS_ASIO_ChannelJoin(input, i, 0))
      RaiseASIO(std::string("Error: can't join ASIO ") + dir + " channel no. " + std::to_string(i));
    if (!BASS_ASIO_ChannelSetFormat(input, i - 1, format))
      RaiseASIO(std::string("Error: can't set ASIO ") + dir + " channel format to " + FormatWords(stream.BitDepth));
    if (!BASS_ASIO_ChannelSetRate(input, i - 1, stream.SampleRate))
      RaiseASIO(std::string("Error: can't set ASIO ") + dir + (startedByInput ? " device" : " channel") +
                " sample rate to " + RateText(stream.SampleRate) + " Hz");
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

    if (usage->InChannel == 0) {
      const HSTREAM in = CreateInChannel(stream, info.inputs);
      if (in == 0)
        throw EAudioEngineError("Error while initializing ASIO input push stream, BASS error code: " +
                                std::to_string(BASS_ErrorGetCode()));
      usage->InChannel = in;
    }

    TInputAudioDeviceStream *root = usage->RootInputDevice;
    const HSTREAM rootChannel = root ? root->Channel : 0;
    // The first open pair or channel pulls from the root; later ones read along.
    uint32_t splitFlags = stream.BitDepth != abd16bit ? BASS_SAMPLE_FLOAT : 0u;
    if (HasSplitters(rootChannel))
      splitFlags |= BASS_SPLIT_SLAVE;

    if (auto *pair = dynamic_cast<TInputAudioDeviceStreamASIO *>(&stream)) {
      const std::array<int, 3> map = {pair->Channel1, pair->Channel2, -1};
      stream.SourceChannel = BASS_Split_StreamCreate(rootChannel, splitFlags | BASS_STREAM_DECODE, map.data());
    } else if (auto *mono = dynamic_cast<TInputAudioDeviceStreamASIOChannel *>(&stream)) {
      const std::array<int, 2> map = {mono->ChannelNumber, -1};
      stream.SourceChannel = BASS_Split_StreamCreate(rootChannel, splitFlags | BASS_STREAM_DECODE, map.data());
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

    const uint32_t mixerFlags =
        BASS_STREAM_DECODE | BASS_MIXER_POSEX | BASS_MIXER_RESUME | (stream.BitDepth != abd16bit ? BASS_SAMPLE_FLOAT : 0u);
    if (usage->OutMixer == 0) {
      // The driver reads this mixer's bytes as they are: while it runs (started by an input),
      // the mixer takes the rate and format the driver was started with.
      int32_t rate = stream.SampleRate;
      uint32_t flags = mixerFlags;
      if (running && usage->DriverSampleRate > 0) {
        rate = usage->DriverSampleRate;
        flags = BASS_STREAM_DECODE | BASS_MIXER_POSEX | BASS_MIXER_RESUME |
                (usage->DriverBitDepth != abd16bit ? BASS_SAMPLE_FLOAT : 0u);
      }
      const HSTREAM mixer = BASS_Mixer_StreamCreate(static_cast<uint32_t>(rate), info.outputs, flags);
      if (mixer == 0)
        throw EAudioEngineError("Error while initializing ASIO output mixer" + BASSErrorTail(BASS_ErrorGetCode()));
      usage->OutMixer = mixer;
    }
    // The driver starts with every channel, so an output start prepares the input side too.
    if (usage->InChannel == 0 && info.inputs > 0) {
      const HSTREAM in = CreateInChannel(stream, info.inputs);
      if (in == 0)
        throw EAudioEngineError("Error while initializing ASIO input push stream" + BASSErrorTail(BASS_ErrorGetCode()));
      usage->InChannel = in;
    }

    const auto addToDriverMixer = [&](uint32_t flags) {
      if (!BASS_Mixer_StreamAddChannel(usage->OutMixer, stream.Channel, flags))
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
      CreateMixingMatrix(placement, 2, static_cast<int>(info.outputs));
      if (pair->Channel1 >= 0 && static_cast<uint32_t>(pair->Channel1) < info.outputs)
        placement[static_cast<size_t>(pair->Channel1)][0] = 1.0f;
      if (pair->Channel2 >= 0 && static_cast<uint32_t>(pair->Channel2) < info.outputs)
        placement[static_cast<size_t>(pair->Channel2)][1] = 1.0f;
      addToDriverMixer(RouteSourceFlags);
      placeOnDriver(placement);
    } else if (auto *mono = dynamic_cast<TOutputAudioDeviceStreamASIOChannel *>(&stream)) {
      stream.SourceChannel = BASS_Mixer_StreamCreate(rate, 1, mixerFlags);
      stream.Channel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterPulls, nullptr);
      TBASSMixingMatrix placement;
      CreateMixingMatrix(placement, 1, static_cast<int>(info.outputs));
      if (mono->ChannelNumber >= 0 && static_cast<uint32_t>(mono->ChannelNumber) < info.outputs)
        placement[static_cast<size_t>(mono->ChannelNumber)][0] = 1.0f;
      addToDriverMixer(RouteSourceFlags);
      placeOnDriver(placement);
    } else {
      stream.SourceChannel = BASS_Mixer_StreamCreate(rate, info.outputs, mixerFlags);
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

uint32_t ASIODeviceProc(BOOL input, uint32_t /*channel*/, void *buffer, uint32_t length, void *user) {
  auto *usage = static_cast<TASIODeviceUsage *>(user);
  if (!usage)
    return 0;
  if (input) {
    const HSTREAM in = usage->InChannel.load();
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

  TAtomicPeaks &levels = usage->OutputLevels;
  levels.Fill(0.0f);
  const HSTREAM mixer = usage->OutMixer.load();
  if (mixer == 0)
    return 0; // the driver plays silence
  const uint32_t got = BASS_ChannelGetData(mixer, buffer, length);
  if (got == static_cast<uint32_t>(-1))
    return 0;
  BASS_CHANNELINFO info{};
  BASS_ChannelGetInfo(mixer, &info);
  GetChannelPeaks(buffer, got, (info.flags & BASS_SAMPLE_FLOAT) != 0, levels);
  if (usage->DriverStartedByOutput) {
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
