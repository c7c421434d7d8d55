// Aims: opening and closing outputs, their routes in (inputs and monitors), and reopening an
// output with its inputs reconnected.
#include "velmora/engine/OutputAudioDeviceStream.h"

#include <algorithm>

#include <audiolib/fx.h>
#include <audiolib/mixer.h>
#include <audiolib/wasapi.h>

#include "velmora/engine/ASIODeviceUsage.h"
#include "velmora/engine/EngineError.h"
#include "velmora/engine/ErrorTexts.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/engine/OutputAudioDeviceStreamNULL.h"
#include "velmora/engine/WASAPIOptions.h"
#include "StreamHelpers.h"

namespace velmora {

namespace {
// Opens and closes outputs by device type and connects inputs and monitors to an output's
// SourceChannel mixer. For WASAPI and NULL outputs that mix is split three ways, with Channel as
// the splitter that pulls and the recorder and waveform splitters following it. A WASAPI output
// adds a render mixer fed by Channel, which the device callback reads. An input route gets its own
// splitter and is recorded on both the input and the output, so both sides must change together.
// Route methods lock the output first, then the input, and unlock in reverse.
template <typename T> void EraseFirst(std::vector<T *> &list, const T *item) {
  const auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end())
    list.erase(it);
}
} // namespace

TOutputAudioDeviceStream::~TOutputAudioDeviceStream() {
  // The lists hold plain pointers, so clearing them drops the links and leaves the inputs alive.
  InputMonitorDevicesAssigned.clear();
  InputDevicesAssigned.clear();
  // The common Disable of the base destructor frees the mixers; the WASAPI render mixer is
  // this class's own.
  if (DeviceType == dtWASAPI && BASS_WASAPI_SetDevice(static_cast<uint32_t>(DeviceNumber)))
    BASS_WASAPI_Free();
  // The device is released before its mixer, because the render callback reads from this handle.
  BASS_StreamFree(WASAPIOutputMixer);
  WASAPIOutputMixer = 0;
}

void TOutputAudioDeviceStream::Enable() {
  switch (DeviceType) {
  case dtUnknown:
    throw EAudioEngineError("Unknown output device type.");
  case dtWASAPI:
    EnableWASAPIOutput(*this);
    break;
  case dtASIO: {
    TOutputAudioDeviceStream *root = ASIODeviceUsage ? ASIODeviceUsage->RootOutputDevice : nullptr;
    // A child ASIO output opens a closed root first, and hands it its own sample rate and bit
    // depth so that the root starts with the child's settings.
    if (!IsASIORoot && root && !root->Initialized()) {
      root->SampleRate = SampleRate;
      root->BitDepth = BitDepth;
      root->Enable();
    }
    try {
      EnableASIOOutput(*this);
    } catch (const EAudioEngineError &) {
      // An engine error from the first attempt is swallowed and the open is tried once more; an
      // error from this second attempt reaches the caller.
      EnableASIOOutput(*this);
    }
    break;
  }
  case dtNULL:
    EnableNULLOutput(*this);
    break;
  default:
    break;
  }
}

void TOutputAudioDeviceStream::Disable() {
  if (IsASIORoot && ASIODeviceUsage) {
    // Each child closed below runs this same method, whose last part may close the root. The flag
    // stops a child from calling back into the root while the root is already closing.
    FClosingChildren = true;
    auto &streams = ASIODeviceUsage->OutputDevices;
    for (size_t i = streams.size(); i-- > 0;)
      if (streams[i]->Initialized()) {
        streams[i]->DisableAllSources();
        // The qualified call runs this class's version directly, without virtual dispatch.
        streams[i]->TOutputAudioDeviceStream::Disable();
      }
    FClosingChildren = false;
  }

  TAudioDeviceStream::Disable();

  if (DeviceType == dtASIO && !IsASIORoot && ASIODeviceUsage) {
    TOutputAudioDeviceStream *root = ASIODeviceUsage->RootOutputDevice;
    // The root closes with the driver's last open output pair or channel, and only when it has
    // no inputs of its own.
    const bool otherOpen = std::any_of(ASIODeviceUsage->OutputDevices.begin(), ASIODeviceUsage->OutputDevices.end(),
                                       [](const TOutputAudioDeviceStream *s) { return s->Initialized(); });
    if (root && root->Initialized() && !root->FClosingChildren && !otherOpen && root->InputDevicesAssigned.empty() &&
        root->InputMonitorDevicesAssigned.empty())
      root->Disable();
  }

  BASS_StreamFree(WASAPIOutputMixer);
  WASAPIOutputMixer = 0;
}

void TOutputAudioDeviceStream::ReInitialize() {
  // A copy is needed because the member list is emptied below, before the inputs are reconnected
  // from it.
  const std::vector<TInputAudioDeviceStream *> inputs = InputDevicesAssigned;
  for (TInputAudioDeviceStream *input : inputs)
    if (input->Initialized())
      input->Disable(this, false);

  // A NULL output also owns a pull mixer and a reading thread, which only its own Disable and
  // Enable handle. The calls in the other branch are bound to this class and would skip them.
  if (auto *nullOutput = dynamic_cast<TOutputAudioDeviceStreamNULL *>(this)) {
    nullOutput->Disable();
    nullOutput->Enable();
  } else {
    TOutputAudioDeviceStream::Disable();
    TOutputAudioDeviceStream::Enable();
  }
  // AddInputDeviceStream appends each input again, so entries left here would appear twice.
  InputDevicesAssigned.clear();

  for (TInputAudioDeviceStream *input : inputs) {
    // This also opens inputs that were already closed when the method was called.
    if (!input->Initialized())
      input->Enable();
    AddInputDeviceStream(input);
  }
}

void TOutputAudioDeviceStream::AddInputDeviceStream(TInputAudioDeviceStream *input) {
  if (!input)
    return;
  Lock();
  input->Lock();
  try {
    // The route is put together in a local copy, which also keeps the saved matrix as it was for
    // the comparison near the end.
    TOutputChannel prepared;
    const bool existing = input->IsOutputAssigned(this);
    if (existing) {
      // A record loaded from the state file names this output by ID: connect it.
      prepared = input->OutputChannels[static_cast<size_t>(input->GetOutputAssigned(this))];
      if (!prepared.OutputAudioDeviceStream)
        prepared.OutputAudioDeviceStream = this;
    } else {
      prepared.OutputDeviceID = ID;
      prepared.OutputAudioDeviceStream = this;
      // With the matrix off, a new route skips the restore step below and takes the default
      // matrix.
      prepared.MixingMatrixEnabled = false;
      prepared.MixingMatrixFaded = true;
    }
    // The first active route gets the splitter that pulls data from the input. Later routes get
    // slaves, which only receive what another splitter has already fetched.
    prepared.SplitterChannel = BASS_Split_StreamCreate(
        input->Channel, input->GetActiveOutputChannelsCount() == 0 ? RouteSplitterPulls : RouteSplitterSlave, nullptr);

    if (existing)
      *input->GetOutputAssignedRef(this) = prepared;
    else
      input->OutputChannels.push_back(prepared);

    // The route starts with fresh data, not with what piled up.
    if (input->ASIODeviceUsage)
      BASS_ChannelSetPosition(
          input->ASIODeviceUsage->InChannelOf(TASIODeviceUsage::GroupOfStream(*input)).load(), 0, BASS_POS_BYTE);
    BASS_ChannelSetPosition(input->Channel, 0, BASS_POS_BYTE);

    if (!BASS_Mixer_StreamAddChannel(SourceChannel, prepared.SplitterChannel, RouteFlagsFor(*input, *this))) {
      // The code is read at once, since a later BASS call could replace it.
      const int code = BASS_ErrorGetCode();
      throw EAudioEngineError("Error while adding input device " + input->Name + " to output device " + Name +
                              BASSErrorTail(code));
    }
    SetFadeIn(prepared.SplitterChannel, prepared.SplitterChannel);

    // The input is listed only after the mixer has accepted its splitter.
    InputDevicesAssigned.push_back(input);
    if (DeviceType == dtASIO && ASIODeviceUsage)
      ASIODeviceUsage->InputDevicesAssigned.push_back(input);

    input->GetDefaultMixingMatrix(this);
    POutputChannel stored = input->GetOutputAssignedRef(this);
    // A saved matrix is restored only if its size still fits the default one. Saved as 2 by 2
    // where the default is now 2 by 6, it is dropped, and the route takes the default with its
    // matrix switched off.
    if (prepared.MixingMatrixEnabled && SameMixingMatrixSize(prepared.MixingMatrix, stored->DefaultMixingMatrix)) {
      input->ApplyChannelMatrix(this, stored->MixingMatrix, false);
    } else {
      stored->MixingMatrixEnabled = false;
      CopyMixingMatrix(stored->DefaultMixingMatrix, stored->MixingMatrix);
    }
  } catch (...) {
    // Both locks must be released on the error path too, before the exception goes on to the
    // caller.
    input->UnLock();
    UnLock();
    throw;
  }
  input->UnLock();
  UnLock();
}

void TOutputAudioDeviceStream::AddInputMonitorDeviceStream(TInputAudioDeviceStream *input) {
  if (!input)
    return;
  Lock();
  input->Lock();
  try {
    // The monitor route uses the splitter the input already has, whereas a normal route creates
    // one.
    if (!BASS_Mixer_StreamAddChannel(SourceChannel, input->MonitorSplitChannel, RouteFlagsFor(*input, *this))) {
      const int code = BASS_ErrorGetCode();
      throw EAudioEngineError("Error while adding input monitor device " + input->Name + " to output device " + Name +
                              BASSErrorTail(code));
    }
    // The reset drops data buffered while the splitter was not being read, so the monitor starts
    // at the current position.
    BASS_Split_StreamReset(input->MonitorSplitChannel);
    SetFadeIn(input->MonitorSplitChannel, SourceChannel);
    InputMonitorDevicesAssigned.push_back(input);
    input->OutputMonitorDeviceID = ID;
    input->OutputMonitorAudioDeviceStream = this;
  } catch (...) {
    input->UnLock();
    UnLock();
    throw;
  }
  input->UnLock();
  UnLock();
}

void TOutputAudioDeviceStream::RemoveInputMonitorDeviceStream(TInputAudioDeviceStream *input) {
  if (!input)
    return;
  Lock();
  input->Lock();
  // The splitter is only taken out of the mixer, not freed, so the same handle can be added again
  // later.
  BASS_Mixer_ChannelRemove(input->MonitorSplitChannel);
  EraseFirst(InputMonitorDevicesAssigned, input);
  input->OutputMonitorDeviceID.clear();
  input->OutputMonitorAudioDeviceStream = nullptr;
  input->UnLock();
  UnLock();
}

void TOutputAudioDeviceStream::DisableAllSources() {
  // Removal shrinks the list during the loop, hence the backward walk and the second bounds check.
  // If one call took a list of 3 down to 1, index 1 would be skipped and index 0 still handled.
  for (size_t i = InputMonitorDevicesAssigned.size(); i-- > 0;)
    if (i < InputMonitorDevicesAssigned.size())
      RemoveInputMonitorDeviceStream(InputMonitorDevicesAssigned[i]);
  for (size_t i = InputDevicesAssigned.size(); i-- > 0;)
    if (i < InputDevicesAssigned.size())
      InputDevicesAssigned[i]->Disable(this, false);
}

// --- WASAPI render ---

void EnableWASAPIOutput(TOutputAudioDeviceStream &stream) {
  const auto device = static_cast<uint32_t>(stream.DeviceNumber);
  BASS_WASAPI_DEVICEINFO info{};
  BASS_WASAPI_GetDeviceInfo(device, &info);
  const std::string deviceName = info.name ? info.name : "";
  // Open already in this process (by another stream): this output stays closed, and says so.
  if (BASS_WASAPI_SetDevice(device))
    RaiseWASAPIInitError(deviceName, false, BASS_ERROR_ALREADY);

  uint32_t flags = BASS_WASAPI_AUTOFORMAT | BASS_WASAPI_BUFFER;
  if (WASAPIEventDriven)
    flags |= BASS_WASAPI_EVENT;
  if (WASAPIExclusive)
    flags |= BASS_WASAPI_EXCLUSIVE;
  // The buffer length is passed in seconds, so 30 ms becomes 0.03. The callback receives the
  // stream's address, so the stream must outlive the open device.
  if (!BASS_WASAPI_Init(stream.DeviceNumber, static_cast<uint32_t>(stream.SampleRate),
                        static_cast<uint32_t>(stream.Channels), flags, static_cast<float>(WASAPIBufferSizeMs) / 1000.0f,
                        0.0f, &WASAPIOutputProc, &stream))
    RaiseWASAPIInitError(deviceName, false);

  BASS_WASAPI_SetDevice(device);
  stream.ChannelInfo = BASS_CHANNELINFO{};
  // Autoformat lets the device open with another rate or channel count than requested, so both
  // mixers below are built from the granted values.
  BASS_WASAPI_INFO granted{};
  BASS_WASAPI_GetInfo(&granted);

  stream.SourceChannel = BASS_Mixer_StreamCreate(granted.freq, granted.chans, OutputMixerFlags);
  if (stream.SourceChannel == 0) {
    // The code is saved before freeing the device, which could overwrite it. Only the device
    // exists at this point, so nothing else needs releasing.
    const int code = BASS_ErrorGetCode();
    BASS_WASAPI_Free();
    throw EAudioEngineError("Error while initializing WASAPI " + deviceName + " output stream" + BASSErrorTail(code));
  }
  BASS_ChannelGetInfo(stream.SourceChannel, &stream.ChannelInfo);
  // Channel drives the mix; the two slaves below only see data that Channel has already pulled.
  stream.Channel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterPulls, nullptr);
  stream.RecorderSplitChannel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterSlave, nullptr);
  stream.VisualisationChannelWaveform = BASS_Split_StreamCreate(stream.SourceChannel, SplitterSlave, nullptr);
  stream.VolumeFX = BASS_ChannelSetFX(stream.SourceChannel, BASS_FX_BFX_VOLUME, 0);
  stream.ApplyVolume();

  // From here on a failed step releases everything made so far (the render mixer, the chain,
  // the device), so that the output is left closed and can be opened again.
  const auto fail = [&](const std::string &what) {
    // Read before Disable, whose own BASS calls could replace the code.
    const int code = BASS_ErrorGetCode();
    stream.TOutputAudioDeviceStream::Disable();
    throw EAudioEngineError(what + BASSErrorTail(code));
  };
  if (stream.Channel == 0)
    fail("Error while initializing WASAPI " + deviceName + " output stream");
  const HSTREAM render = BASS_Mixer_StreamCreate(granted.freq, granted.chans, OutputMixerFlags);
  if (render == 0)
    fail("Error while initializing WASAPI " + deviceName + " output render mixer");
  stream.WASAPIOutputMixer = render; // set before the render thread starts reading it
  if (!BASS_Mixer_StreamAddChannel(render, stream.Channel, RouteSourceFlags))
    fail("Error while adding WASAPI " + deviceName + " output stream to its render mixer");

  // Starting comes last because the callback may run at once and needs the whole chain connected.
  if (!BASS_WASAPI_Start())
    fail("Error while starting WASAPI " + deviceName + " output");
}

uint32_t WASAPIOutputProc(void *buffer, uint32_t length, void *user) {
  auto *stream = static_cast<TOutputAudioDeviceStream *>(user);
  const uint32_t got = BASS_ChannelGetData(stream->WASAPIOutputMixer, buffer, length);
  // An error arrives as -1, which as an unsigned length would be 4294967295 bytes, so it is
  // reported as no data.
  return got == static_cast<uint32_t>(-1) ? 0 : got;
}

// --- NULL output ---

void EnableNULLOutput(TOutputAudioDeviceStream &stream) {
  stream.ChannelInfo = BASS_CHANNELINFO{};
  // No device negotiates a format here, so the stream's own rate and channel count are used
  // directly.
  stream.SourceChannel = BASS_Mixer_StreamCreate(static_cast<uint32_t>(stream.SampleRate),
                                                 static_cast<uint32_t>(stream.Channels), OutputMixerFlags);
  if (stream.SourceChannel == 0) {
    const int code = BASS_ErrorGetCode();
    throw EAudioEngineError("Error while creating SourceChannel for NULL output device" + BASSErrorTail(code));
  }
  BASS_ChannelGetInfo(stream.SourceChannel, &stream.ChannelInfo);
  // Nothing plays this splitter; the NULL class adds it to its pull mixer after this function
  // returns.
  stream.Channel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterPulls, nullptr);
  stream.RecorderSplitChannel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterSlave, nullptr);
  stream.VisualisationChannelWaveform = BASS_Split_StreamCreate(stream.SourceChannel, SplitterSlave, nullptr);
  stream.VolumeFX = BASS_ChannelSetFX(stream.SourceChannel, BASS_FX_BFX_VOLUME, 0);
  stream.ApplyVolume();
}

} // namespace velmora
