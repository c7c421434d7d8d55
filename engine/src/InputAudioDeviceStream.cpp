// Aims: opening and closing inputs, their route records and route matrices, the WASAPI
// capture path and the peak helpers of the driver callback.
#include "velmora/engine/InputAudioDeviceStream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <audiolib/asio.h>
#include <audiolib/fx.h>
#include <audiolib/mixer.h>
#include <audiolib/wasapi.h>

#include "velmora/engine/ASIODeviceUsage.h"
#include "velmora/engine/EngineError.h"
#include "velmora/engine/ErrorTexts.h"
#include "velmora/engine/InputAudioDeviceStreamASIO.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/engine/OutputAudioDeviceStream.h"
#include "velmora/engine/OutputAudioDeviceStreamNULL.h"
#include "velmora/engine/WASAPIOptions.h"
#include "StreamHelpers.h"

namespace velmora {

namespace {

// Opens, routes and closes capture devices. Captured data enters SourceChannel; splitters on it
// supply Channel, the waveform view, the monitor and the recorder, and each route is a further
// splitter on Channel that feeds an output's mixer. One splitter pulls new data while the slaves
// read along, so removing a route may mean handing the pull to another. For WASAPI the blocks
// arrive in WASAPIInputProc. The outputs' lists of inputs are edited under the streams' locks. A
// route matches by stream pointer or by device ID, so a record loaded from a file is found before
// it has a pointer.
bool RouteMatches(const TOutputChannel &record, const TOutputAudioDeviceStream *output) {
  return record.OutputAudioDeviceStream == output || record.OutputDeviceID == output->ID;
}

// Removes one entry at most and accepts an item that is not in the list, so callers need not check
// first.
template <typename T> void EraseFirst(std::vector<T *> &list, const T *item) {
  const auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end())
    list.erase(it);
}

} // namespace

TInputAudioDeviceStream::~TInputAudioDeviceStream() {
  OutputChannels.clear();
  // The driver thread reads the routed inputs of its record: leave that list while it is held,
  // since the driver may keep running for the driver's other streams.
  if (ASIODeviceUsage) {
    // The lock acts on the currently selected device, so selecting comes first. Its result is kept
    // so that the lock is released only if it was really taken.
    const bool locked = BASS_ASIO_SetDevice(static_cast<uint32_t>(DeviceNumber)) && BASS_ASIO_Lock(TRUE);
    // Done even when the lock failed: a pointer left behind would outlive this object.
    std::erase(ASIODeviceUsage->InputDevicesAssigned, this);
    if (locked)
      BASS_ASIO_Lock(FALSE);
  }
}

bool TInputAudioDeviceStreamRecordAll::IsInputDeviceAssigned(const TInputAudioDeviceStream *stream) const {
  return std::find(InputDevicesAssigned.begin(), InputDevicesAssigned.end(), stream) != InputDevicesAssigned.end();
}

void TInputAudioDeviceStream::Enable() {
  // Held until everything is set up; the catch below releases it before passing an exception on,
  // since a lock left behind would block the stream for good.
  Lock();
  try {
    switch (DeviceType) {
    case dtUnknown:
      throw EAudioEngineError("Unknown input device type.");
    case dtWASAPI:
      EnableWASAPIInput(*this);
      break;
    case dtASIO: {
      TInputAudioDeviceStream *root = ASIODeviceUsage ? ASIODeviceUsage->RootInputDevice : nullptr;
      if (!IsASIORoot && root && !root->Initialized()) {
        // A pair or single channel reads from its root: open the root first, in this format.
        root->SampleRate = SampleRate;
        root->BitDepth = BitDepth;
        root->Enable();
      }
      try {
        EnableASIOInput(*this);
      } catch (const EAudioEngineError &) {
        // One retry only: an exception from here goes to the outer catch, which unlocks and
        // rethrows.
        EnableASIOInput(*this); // the first try released what it made; a second failure leaves
      }
      break;
    }
    default:
      break;
    }
    // Both read SourceChannel as slaves, beside Channel, so monitoring and recording do not depend
    // on any route being there.
    MonitorSplitChannel = BASS_Split_StreamCreate(SourceChannel, RouteSplitterSlave, nullptr);
    RecorderSplitChannel = BASS_Split_StreamCreate(SourceChannel, SplitterSlave, nullptr);
  } catch (...) {
    UnLock();
    throw;
  }
  UnLock();
}

bool TInputAudioDeviceStream::Enabled(const TOutputAudioDeviceStream *output) const {
  // A matching record is not enough: routes loaded from a file exist while the input is still
  // closed.
  return Initialized() && IsOutputAssigned(output);
}

void TInputAudioDeviceStream::Disable(TOutputAudioDeviceStream *output, bool DoNotDisableRoot) {
  if (IsASIORoot && ASIODeviceUsage) {
    auto &streams = ASIODeviceUsage->InputDevices;
    // Children close before their root. Passing true keeps a child from closing the root in the
    // middle of this call. With a null output Enabled is false for every stream, so the loop
    // closes none.
    for (size_t i = streams.size(); i-- > 0;)
      if (streams[i]->Enabled(output))
        streams[i]->Disable(output, true);
  }

  // A null output means closing the stream without removing a route, as for an input that is open
  // but feeds nothing.
  if (output) {
    // The input is locked before the output, the same order as in SwapOutputDeviceStream; taking
    // them the other way round in one place could deadlock.
    Lock();
    output->Lock();
    EraseFirst(output->InputDevicesAssigned, this);
    // The record being removed is still in OutputChannels, so a size of 1 means this is the
    // input's last route. With others left, the input stays in the driver's list.
    if (output->DeviceType == dtASIO && output->ASIODeviceUsage && OutputChannels.size() == 1)
      EraseFirst(output->ASIODeviceUsage->InputDevicesAssigned, this);
    output->UnLock();
    UnLock();

    for (auto it = OutputChannels.begin(); it != OutputChannels.end(); ++it)
      if (it->OutputAudioDeviceStream == output) {
        BASS_StreamFree(it->SplitterChannel);
        OutputChannels.erase(it);
        break;
      }
    // The freed route splitter may have been the one that pulled from Channel.
    if (HasSplitters(Channel))
      MakeFirstSplitterPull(Channel);
  }

  if (GetActiveOutputChannelsCount() != 0)
    return; // still feeds other routes (a root: open pairs or channels)
  if (!Initialized())
    return; // nothing open to close

  TAudioDeviceStream::Disable();
  MonitorSplitChannel = 0; // gone with SourceChannel

  if (OutputMonitorAudioDeviceStream)
    OutputMonitorAudioDeviceStream->RemoveInputMonitorDeviceStream(this);

  // The count drops with each input closed. With the root and two pairs counted, 3, closing one
  // pair leaves 2 and the root stays open; closing the other leaves 1, and the root closes too
  // unless routes of its own still read it.
  if (DeviceType == dtASIO && ASIODeviceUsage) {
    --ASIODeviceUsage->InChannelRefCount;
    TInputAudioDeviceStream *root = ASIODeviceUsage->RootInputDevice;
    if (!IsASIORoot && !DoNotDisableRoot && ASIODeviceUsage->InChannelRefCount <= 1 && root && root->Initialized() &&
        root->GetActiveOutputChannelsCount() == 0)
      root->Disable(output, false);
  }
}

void TInputAudioDeviceStream::DisableAll() {
  for (size_t i = OutputChannels.size(); i-- > 0;) {
    // Disable may remove more than one record, so the index is tested again before use. A record
    // without a stream pointer passes null and stays in the list.
    if (i >= OutputChannels.size())
      continue;
    Disable(OutputChannels[i].OutputAudioDeviceStream, false);
  }
}

// Counts live splitters, not route records, so routes that were only loaded do not keep the device
// open.
int32_t TInputAudioDeviceStream::GetActiveOutputChannelsCount() const { return SplitterCount(Channel); }

bool TInputAudioDeviceStream::IsOutputAssigned(const TOutputAudioDeviceStream *output) const {
  return GetOutputAssigned(output) >= 0;
}

int32_t TInputAudioDeviceStream::GetOutputAssigned(const TOutputAudioDeviceStream *output) const {
  // Null would otherwise match a record whose stream pointer is still empty, and then its ID would
  // be read through null.
  if (!output)
    return -1;
  for (size_t i = 0; i < OutputChannels.size(); ++i)
    if (RouteMatches(OutputChannels[i], output))
      return static_cast<int32_t>(i);
  return -1;
}

int32_t TInputAudioDeviceStream::GetOutputAssigned(const std::string &deviceID) const {
  for (size_t i = 0; i < OutputChannels.size(); ++i)
    if (OutputChannels[i].OutputDeviceID == deviceID)
      return static_cast<int32_t>(i);
  return -1;
}

// Points into the vector, so the result must not be kept across adding or erasing a route. Null
// means no such route.
POutputChannel TInputAudioDeviceStream::GetOutputAssignedRef(const TOutputAudioDeviceStream *output) {
  const int32_t index = GetOutputAssigned(output);
  return index < 0 ? nullptr : &OutputChannels[static_cast<size_t>(index)];
}

void TInputAudioDeviceStream::SwapOutputDeviceStream(TOutputAudioDeviceStream *oldOutput,
                                                     TOutputAudioDeviceStream *newOutput) {
  // Leaves silently when there is nothing to move; past this test the lookup of the old output's
  // record cannot give null.
  if (!oldOutput || !newOutput || !IsOutputAssigned(oldOutput))
    return;
  Lock();
  oldOutput->Lock();
  newOutput->Lock();
  try {
    POutputChannel record = GetOutputAssignedRef(oldOutput);
    record->OutputDeviceID = newOutput->ID;
    record->OutputAudioDeviceStream = newOutput;
    // The matrices are shaped for the old output's channel count, so they are dropped and built
    // anew once the route is attached.
    record->DefaultMixingMatrix.clear();
    record->MixingMatrix.clear();
    record->MixingMatrixEnabled = false;
    record->MixingMatrixFaded = true;

    // Freed before the count below, so that only the other routes are counted: a single route
    // leaves 0 and the new splitter pulls, while two leave 1 and the new one becomes a slave.
    BASS_StreamFree(record->SplitterChannel);
    // With other routes left, one of them keeps pulling and the moved route reads along.
    uint32_t flags = RouteSplitterPulls;
    if (GetActiveOutputChannelsCount() > 0) {
      MakeFirstSplitterPull(Channel);
      flags = RouteSplitterSlave;
    }
    record->SplitterChannel = BASS_Split_StreamCreate(Channel, flags, nullptr);
    if (!BASS_Mixer_StreamAddChannel(newOutput->SourceChannel, record->SplitterChannel,
                                    RouteFlagsFor(*this, *newOutput))) {
      // Read at once, because a later library call would replace the error code.
      const int code = BASS_ErrorGetCode();
      throw EAudioEngineError("Error while adding input device " + Name + " to output device " + newOutput->Name +
                              BASSErrorTail(code));
    }
    SetFadeIn(record->SplitterChannel, Channel);

    EraseFirst(oldOutput->InputDevicesAssigned, this);
    newOutput->InputDevicesAssigned.push_back(this);

    // Possible only now that the splitter is attached to the new mixer, since the matrix is read
    // back from there.
    GetDefaultMixingMatrix(newOutput);
    // Looked up by the new output, because the record was given its ID and pointer above.
    record = GetOutputAssignedRef(newOutput);
    CopyMixingMatrix(record->DefaultMixingMatrix, record->MixingMatrix);
  } catch (...) {
    newOutput->UnLock();
    oldOutput->UnLock();
    UnLock();
    throw;
  }
  newOutput->UnLock();
  oldOutput->UnLock();
  UnLock();
}

bool TInputAudioDeviceStream::GetDefaultMixingMatrix(TOutputAudioDeviceStream *output) {
  if (!output)
    return false;
  POutputChannel record = GetOutputAssignedRef(output);
  if (!record)
    return false;
  BASS_CHANNELINFO inputInfo{}, outputInfo{};
  BASS_ChannelGetInfo(Channel, &inputInfo);
  BASS_ChannelGetInfo(output->SourceChannel, &outputInfo);
  const int columns = static_cast<int>(inputInfo.chans);
  const int rows = static_cast<int>(outputInfo.chans);
  CreateMixingMatrix(record->DefaultMixingMatrix, columns, rows);
  // The library writes the matrix row by row into one block: 2 inputs and 6 outputs take 12
  // floats, and output 1, input 0 sits at 1 * 2 + 0 = 2. The extra element keeps the buffer
  // non-empty when a channel count is 0.
  std::vector<float> buffer(static_cast<size_t>(rows) * static_cast<size_t>(columns) + 1, 0.0f);
  if (!BASS_Mixer_ChannelGetMatrix(record->SplitterChannel, buffer.data())) {
    const int code = BASS_ErrorGetCode();
    throw EAudioEngineError("Error getting mixing matrix" + BASSErrorTail(code));
  }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      record->DefaultMixingMatrix[static_cast<size_t>(r)][static_cast<size_t>(c)] =
          buffer[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)];
  return true;
}

bool TInputAudioDeviceStream::ApplyChannelMatrix(TOutputAudioDeviceStream *output, const TBASSMixingMatrix &matrix,
                                                 bool Faded) {
  // A closed input or missing route gives false; an exception is kept for a matrix that the
  // library refuses. This test also guarantees the record used below.
  if (!Enabled(output))
    return false;
  if (matrix.empty() || !output)
    return false;
  const std::vector<float> flat = FlattenMixingMatrix(matrix);
  POutputChannel record = GetOutputAssignedRef(output);
  // The faded form moves to the new levels over 1.0 second, the other sets them at once.
  const BOOL done = Faded ? BASS_Mixer_ChannelSetMatrixEx(record->SplitterChannel, flat.data(), 1.0f)
                          : BASS_Mixer_ChannelSetMatrix(record->SplitterChannel, flat.data());
  if (!done) {
    const int code = BASS_ErrorGetCode();
    throw EAudioEngineError("Error setting mixing matrix" + BASSErrorTail(code));
  }
  // Only the flag is set; the matrix is not copied into the record, so storing it is up to the
  // caller.
  record->MixingMatrixEnabled = true;
  return true;
}

// --- WASAPI capture ---

void EnableWASAPIInput(TInputAudioDeviceStream &stream) {
  const auto device = static_cast<uint32_t>(stream.DeviceNumber);
  BASS_WASAPI_DEVICEINFO info{};
  BASS_WASAPI_GetDeviceInfo(device, &info);
  // The info stays zeroed if the query fails, so the name may be null and must not go straight
  // into a string.
  const std::string deviceName = info.name ? info.name : "";
  // Open already in this process (by another stream): this stream stays closed, and says so.
  if (BASS_WASAPI_SetDevice(device))
    RaiseWASAPIInitError(deviceName, true, BASS_ERROR_ALREADY);
  stream.ChannelInfo = BASS_CHANNELINFO{};

  uint32_t flags = BASS_WASAPI_AUTOFORMAT | BASS_WASAPI_BUFFER;
  if ((info.flags & BASS_DEVICE_LOOPBACK) == 0) {
    // Loopback capture is always shared and without event-driven buffering.
    if (WASAPIEventDriven)
      flags |= BASS_WASAPI_EVENT;
    if (WASAPIExclusive)
      flags |= BASS_WASAPI_EXCLUSIVE;
  }
  // The stream's address goes to the callback, so the object must stay in place for as long as the
  // device is open.
  if (!BASS_WASAPI_Init(stream.DeviceNumber, static_cast<uint32_t>(stream.SampleRate),
                        static_cast<uint32_t>(stream.Channels), flags, static_cast<float>(WASAPIBufferSizeMs) / 1000.0f,
                        0.1f, &WASAPIInputProc, &stream))
    RaiseWASAPIInitError(deviceName, true);

  // Calls that take no device number act on the selected device, so this one is selected before
  // its info is read.
  BASS_WASAPI_SetDevice(device);
  // With automatic format choice the device may grant another rate or channel count than
  // requested; the push stream must use the granted values to match the blocks that arrive.
  BASS_WASAPI_INFO granted{};
  BASS_WASAPI_GetInfo(&granted);

  stream.SourceChannel =
      BASS_StreamCreate(granted.freq, granted.chans, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  if (stream.SourceChannel == 0) {
    // Saved before the device is released, which could replace the code that the message needs.
    const int code = BASS_ErrorGetCode();
    BASS_WASAPI_Free();
    throw EAudioEngineError("Error while initializing WASAPI " + deviceName + " input device channel" +
                            BASSErrorTail(code));
  }
  BASS_ChannelGetInfo(stream.SourceChannel, &stream.ChannelInfo);
  stream.Channel = BASS_Split_StreamCreate(stream.SourceChannel, SplitterPulls, nullptr);
  stream.VisualisationChannelWaveform = BASS_Split_StreamCreate(stream.SourceChannel, SplitterSlave, nullptr);
  // Set on SourceChannel, ahead of the splitters, so the volume reaches routes, monitor, recorder
  // and waveform alike.
  stream.VolumeFX = BASS_ChannelSetFX(stream.SourceChannel, BASS_FX_BFX_VOLUME, 0);
  stream.ApplyVolume();

  // Started last, because the callback writes to SourceChannel as soon as blocks arrive.
  if (!BASS_WASAPI_Start()) {
    const int code = BASS_ErrorGetCode();
    // The splitters go with their source, so all the handles are set to 0 to leave no stale one
    // behind.
    BASS_StreamFree(stream.SourceChannel);
    stream.SourceChannel = 0;
    stream.Channel = 0;
    stream.VisualisationChannelWaveform = 0;
    stream.VolumeFX = 0;
    stream.ChannelInfo = BASS_CHANNELINFO{};
    // Release the device too, so that the next switch-on really opens it again.
    if (BASS_WASAPI_SetDevice(device))
      BASS_WASAPI_Free();
    throw EAudioEngineError("Error while starting WASAPI input" + BASSErrorTail(code));
  }
}

uint32_t WASAPIInputProc(void *buffer, uint32_t length, void *user) {
  auto *stream = static_cast<TInputAudioDeviceStream *>(user);
  const HSTREAM push = stream->SourceChannel;
  // A null buffer with length 0 adds nothing and only returns the number of bytes queued.
  const uint32_t queued = BASS_StreamPutData(push, nullptr, 0);
  // The error value -1 is the largest unsigned number and would pass as a huge queue, so it is
  // ruled out first. At 48000 Hz, stereo and 4-byte floats, the limit is 768000 bytes.
  if (queued != static_cast<uint32_t>(-1) && queued > BASS_ChannelSeconds2Bytes(push, 2.0))
    BASS_ChannelSetPosition(push, 0, BASS_POS_BYTE); // nobody reads: drop what waits
  BASS_StreamPutData(push, buffer, length);
  // The block moves on at once: an open "No output" reads it here instead of waking for it.
  TOutputAudioDeviceStreamNULL::PullFromCapture();
  // Nonzero keeps the capture running; 0 would stop the device.
  return 1;
}

std::string WASAPIInitErrorHint(int32_t code) {
  switch (code) {
  case 3: return "The driver could not be initialized.";
  case 6:
    return "The specified format is not supported by the device. If the BASS_WASAPI_AUTOFORMAT flag was specified, no "
           "other format could be found either.";
  case 8: return "The BASS \"no sound\" device has not been initialized.";
  case 14: return "The device is already open.";
  case 20: return "A WASAPIPROC must be provided for an input device.";
  case 23: return "Device number is invalid.";
  case 37: return "Exclusive mode is not available with this sound server.";
  case 46: return "The device is busy on the sound server.";
  case -1: return "Unknown mystery problem!";
  default: return "";
  }
}

void RaiseWASAPIInitError(const std::string &deviceName, bool isInput) {
  // Reads the last error, so call it directly after the failing call; with another call in
  // between, use the form that takes a code.
  RaiseWASAPIInitError(deviceName, isInput, BASS_ErrorGetCode());
}

void RaiseWASAPIInitError(const std::string &deviceName, bool isInput, int32_t code) {
  std::string message = std::string(isInput ? "Error while initializing WASAPI input device "
                                            : "Error while initializing WASAPI output device ") +
                        deviceName + BASSErrorTail(code);
  const std::string hint = WASAPIInitErrorHint(code);
  // The hint is added only when it says something that the general text does not.
  if (!hint.empty() && hint != GetBASSErrorText(code))
    message += "\r\n" + hint;
  // Only a refused format, option or buffer can be mended in the settings; a server that is
  // down, a device that is gone or busy cannot.
  switch (code) {
  case BASS_ERROR_FORMAT:
  case BASS_ERROR_ILLPARAM:
  case BASS_ERROR_FREQ:
  case BASS_ERROR_NOTAVAIL:
  case BASS_ERROR_WASAPI_BUFFER:
    message += "\r\nAdjusting the channel parameters and/or WASAPI options in settings may fix the error.";
    break;
  default:
    break;
  }
  throw EAudioEngineError(message);
}

// --- peaks ---

void GetChannelPeaksFloat(const void *buffer, uint32_t bytes, TChannelsPeaks &levels) {
  const size_t channels = levels.size();
  if (channels == 0)
    return;
  std::fill(levels.begin(), levels.end(), 0.0f);
  const auto *samples = static_cast<const float *>(buffer);
  // Whole frames only: 100 bytes of stereo floats are 12 frames, and the 4 bytes left over are
  // ignored.
  const size_t frames = bytes / 4 / channels;
  for (size_t f = 0; f < frames; ++f)
    for (size_t k = 0; k < channels; ++k) {
      const float value = std::fabs(samples[f * channels + k]);
      if (value > levels[k])
        levels[k] = value;
    }
}

void GetChannelPeaks16Bit(const void *buffer, uint32_t bytes, TChannelsPeaks &levels) {
  const size_t channels = levels.size();
  if (channels == 0)
    return;
  std::fill(levels.begin(), levels.end(), 0.0f);
  const auto *samples = static_cast<const int16_t *>(buffer);
  const size_t frames = bytes / 2 / channels;
  for (size_t f = 0; f < frames; ++f)
    for (size_t k = 0; k < channels; ++k) {
      // Widened to int before abs, since 32768, the size of the lowest sample, does not fit in 16
      // bits. That sample gives a peak slightly above 1.
      const int value = std::abs(static_cast<int>(samples[f * channels + k]));
      if (static_cast<float>(value) > levels[k] * 32767.0f)
        levels[k] = static_cast<float>(value) / 32767.0f;
    }
}

void GetChannelPeaks(const void *buffer, uint32_t bytes, bool isFloat, TAtomicPeaks &levels) {
  GetChannelPeaks(buffer, bytes, isFloat, levels, 0, levels.size());
}

// Writes the peaks of an interleaved block to the slots from first on: first 2 with 2 channels
// fills slots 2 and 3 and leaves the others alone.
void GetChannelPeaks(const void *buffer, uint32_t bytes, bool isFloat, TAtomicPeaks &levels, size_t first,
                     size_t channels) {
  if (channels == 0)
    return;
  const size_t frames = bytes / (isFloat ? 4u : 2u) / channels;
  // Each channel is scanned to its end and stored once, so a reader on another thread sees a
  // finished peak, never a reset or a half-made value.
  for (size_t k = 0; k < channels; ++k) {
    float peak = 0.0f;
    if (isFloat) {
      const auto *samples = static_cast<const float *>(buffer);
      for (size_t f = 0; f < frames; ++f)
        peak = std::max(peak, std::fabs(samples[f * channels + k]));
    } else {
      const auto *samples = static_cast<const int16_t *>(buffer);
      int top = 0;
      for (size_t f = 0; f < frames; ++f)
        top = std::max(top, std::abs(static_cast<int>(samples[f * channels + k])));
      peak = static_cast<float>(top) / 32767.0f;
    }
    // Channels beyond the end of the level array are still used to step through the frames, but
    // their peaks are dropped.
    if (first + k < levels.size())
      levels.Store(first + k, peak);
  }
}

} // namespace velmora
