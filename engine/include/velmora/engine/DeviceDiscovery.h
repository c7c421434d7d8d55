// Aims: discovery of the WASAPI and ASIO devices into the two device trees, once at start:
// one device object per endpoint with its name, ID, device number and usage record, the
// "No compatible device found." children, and the expanded state the settings ask for.
//
// Threads: user-interface thread, after the audio library was started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <audiolib/wasapi.h>

#include "velmora/engine/DeviceTree.h"

namespace velmora {

// Image indices of the main window's image list used by the trees.
inline constexpr int ImageIndexRecordAll = 3;
inline constexpr int ImageIndexInputDevice = 6;
inline constexpr int ImageIndexOutputDevice = 7;

inline constexpr const char *RecordAllDeviceName = "Record all active input channels to a multi-channel audio file";
inline constexpr const char *NoOutputNodeText = "No output";
inline constexpr const char *NULLOutputName = "NULL output";
inline constexpr const char *NoCompatibleDeviceText = "No compatible device found.";

// The settings discovery reads; the program fills them from its settings.
struct TDiscoveryOptions {
  bool HideInputWASAPIDevices = false;
  bool HideInputASIODevices = false;
  bool HideOutputWASAPIDevices = false;
  bool HideOutputASIODevices = false;
  bool AutomaticallyExpandASIOChannelPairs = false;
  uint64_t WindowHandle = 0; // set on WASAPI devices and ASIO output roots
};

// Warnings to show as warning boxes (single Cancel button), in the order they arose.
struct TDiscoveryWarnings {
  std::vector<std::string> Messages;
};

void ListInputDevices(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings);
void ListOutputDevices(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings);

// Adds a WASAPI device node (with its device object) under a "WASAPI" group node.
TDeviceTreeNode *AddWASAPIDevice(TDeviceTreeNode &group, const BASS_WASAPI_DEVICEINFO &info, uint32_t number, bool inputs,
                                 const TDiscoveryOptions &options);

// Adds the pairs and single channels of an ASIO driver's channels beyond the ones listed (the
// usage record's count) up to `count`, under the driver's node; the current ASIO driver of the
// calling thread must be that driver.
void AddASIOChannels(TDeviceTrees &trees, TASIODeviceUsage &usage, bool inputs, uint32_t count,
                     const TDiscoveryOptions &options);

void ListInputDevicesWASAPI(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings);
void ListInputDevicesASIO(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings);
void ListOutputDevicesWASAPI(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings);
void ListOutputDevicesASIO(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings);

} // namespace velmora
