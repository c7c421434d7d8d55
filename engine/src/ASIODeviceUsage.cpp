// Aims: the active-channel counts of an ASIO driver, which recordings of pairs and mono
// channels use, and the release of the driver when its last user closes.
#include "velmora/engine/ASIODeviceUsage.h"

#include "velmora/engine/InputAudioDeviceStreamASIO.h"
#include "velmora/engine/OutputAudioDeviceStreamASIO.h"

#include <audiolib/audiolib.h>

namespace velmora {

int32_t TASIODeviceUsage::GetActiveInputChannelCount() const {
  int32_t count = 0;
  for (const auto *stream : InputDevices)
    if (dynamic_cast<const TInputAudioDeviceStreamASIO *>(stream) && !stream->OutputChannels.empty())
      count += 2;
  return count;
}

int32_t TASIODeviceUsage::GetActiveInputChannelCountMono() const {
  int32_t count = 0;
  for (const auto *stream : InputDevices)
    if (dynamic_cast<const TInputAudioDeviceStreamASIOChannel *>(stream) && !stream->OutputChannels.empty())
      ++count;
  return count;
}

int32_t TASIODeviceUsage::GetActiveOutputChannelCount() const {
  int32_t count = 0;
  for (const auto *stream : OutputDevices)
    if (dynamic_cast<const TOutputAudioDeviceStreamASIO *>(stream) && stream->Initialized())
      count += 2;
  return count;
}

int32_t TASIODeviceUsage::GetActiveOutputChannelCountMono() const {
  int32_t count = 0;
  for (const auto *stream : OutputDevices)
    if (dynamic_cast<const TOutputAudioDeviceStreamASIOChannel *>(stream) && stream->Initialized())
      ++count;
  return count;
}

void TASIODeviceUsage::ReleaseDriver() {
  BASS_ASIO_Free();
  BASS_StreamFree(InChannel.exchange(0));
  BASS_StreamFree(OutMixer.exchange(0));
}

} // namespace velmora
