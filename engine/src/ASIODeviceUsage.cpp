// Aims: the active-channel counts of an ASIO driver, which recordings of pairs and mono
// channels use, and the release of the driver when its last user closes.
#include "velmora/engine/ASIODeviceUsage.h"

#include "velmora/engine/InputAudioDeviceStreamASIO.h"
#include "velmora/engine/OutputAudioDeviceStreamASIO.h"

#include <algorithm>

#include <audiolib/audiolib.h>

namespace velmora {

// Counts two for each pair that has at least one route; a pair that is open but unrouted adds
// nothing.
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

// Unlike the input counts, which go by routes, an output counts as soon as it is open, even with
// no input playing into it.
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

// Rounds up, so with groups of 32 channels a driver with 40 gives (40 + 31) / 32 = 2 groups and
// one with 0 gives none. Channels past MaxGroups groups are left out.
size_t TASIODeviceUsage::GroupCount(uint32_t count) {
  return std::min<size_t>(MaxGroups, (count + GroupChannels - 1) / GroupChannels);
}

uint32_t TASIODeviceUsage::GroupSize(uint32_t count, size_t group) {
  const uint32_t first = static_cast<uint32_t>(group) * GroupChannels;
  // With 40 channels, group 0 has 32, group 1 has 8 and group 2 has 0. Testing count > first keeps
  // the unsigned subtraction from wrapping.
  return group < MaxGroups && count > first ? std::min(GroupChannels, count - first) : 0;
}

// A pair is placed by Channel1 alone. Driver roots match none of the casts and get group 0.
size_t TASIODeviceUsage::GroupOfStream(const TAudioDeviceStream &stream) {
  if (const auto *pair = dynamic_cast<const TInputAudioDeviceStreamASIO *>(&stream))
    return GroupOf(pair->Channel1);
  if (const auto *mono = dynamic_cast<const TInputAudioDeviceStreamASIOChannel *>(&stream))
    return GroupOf(mono->ChannelNumber);
  if (const auto *pair = dynamic_cast<const TOutputAudioDeviceStreamASIO *>(&stream))
    return GroupOf(pair->Channel1);
  if (const auto *mono = dynamic_cast<const TOutputAudioDeviceStreamASIOChannel *>(&stream))
    return GroupOf(mono->ChannelNumber);
  return 0;
}

uint32_t TASIODeviceUsage::InputSplitSourceOf(const TAudioDeviceStream &stream) {
  const size_t group = GroupOfStream(stream);
  // Group 0 splits from the root input's Channel, so without a root the result is 0; later groups
  // split straight from their push stream.
  if (group != 0)
    return group < MaxGroups ? InChannelOf(group).load() : 0u;
  return RootInputDevice ? RootInputDevice->Channel : 0u;
}

void TASIODeviceUsage::ReleaseDriver() {
  // The driver goes first, so that ASIODeviceProc no longer runs when its streams are freed.
  BASS_ASIO_Free();
  for (size_t g = 0; g < MaxGroups; ++g) {
    // Zeroing the handle matters for the next open, which makes streams only for groups whose
    // handle is 0.
    BASS_StreamFree(InChannelOf(g).exchange(0));
    BASS_StreamFree(OutMixerOf(g).exchange(0));
  }
}

} // namespace velmora
