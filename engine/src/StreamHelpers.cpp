// Aims: splitter and fade-in idioms shared by inputs, outputs and routes.
#include "StreamHelpers.h"

#include "velmora/engine/AudioDevice.h"

namespace velmora {

bool SameClock(const TAudioDeviceStream &input, const TAudioDeviceStream &output) {
  // Device types other than WASAPI and ASIO count as virtual here, and one virtual side is enough
  // for a shared clock.
  const auto real = [](TDeviceType t) { return t == dtWASAPI || t == dtASIO; };
  if (!real(input.DeviceType) || !real(output.DeviceType))
    return true;
  if (input.DeviceType != output.DeviceType)
    return false;
  if (input.DeviceType == dtWASAPI)
    return true; // one server for the whole process
  // The null test matters because two missing usage records would otherwise compare equal and pass
  // as one driver.
  return input.ASIODeviceUsage && input.ASIODeviceUsage == output.ASIODeviceUsage;
}

uint32_t RouteFlagsFor(const TAudioDeviceStream &input, const TAudioDeviceStream &output) {
  // For example, an ASIO input routed to a WASAPI output has two clocks and gets the clock-sync
  // flag.
  return RouteSourceFlags | (SameClock(input, output) ? 0u : uint32_t(BASS_MIXER_CHAN_CLOCKSYNC));
}

int32_t SplitterCount(HSTREAM source) {
  const int count = BASS_Split_StreamGetSplits(source, nullptr, 0);
  return count > 0 ? count : 0;
}

bool HasSplitters(HSTREAM source) {
  const int count = BASS_Split_StreamGetSplits(source, nullptr, 0);
  if (count < 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE)
    return false;
  return count > 0;
}

void MakeFirstSplitterPull(HSTREAM source) {
  HSTREAM first = 0;
  const int count = BASS_Split_StreamGetSplits(source, &first, 1);
  if (count < 0 && BASS_ErrorGetCode() == BASS_ERROR_HANDLE)
    return;
  // Flags 0 under this mask clears the slave bit and leaves the splitter's other flags alone.
  if (count > 0 && first != 0)
    BASS_ChannelFlags(first, 0, BASS_SPLIT_SLAVE);
}

void SetFadeIn(HSTREAM source, HSTREAM lengthOf) {
  BASS_MIXER_NODE nodes[2]{};
  nodes[0].pos = 0;
  nodes[0].value = 0.0f;
  // Envelope positions are in bytes, so the second depends on the format: 48000 Hz stereo float
  // gives 48000 * 2 * 4 = 384000.
  nodes[1].pos = BASS_ChannelSeconds2Bytes(lengthOf, 1.0);
  nodes[1].value = 1.0f;
  BASS_Mixer_ChannelSetEnvelope(source, BASS_MIXER_ENV_VOL, nodes, 2);
}

} // namespace velmora
