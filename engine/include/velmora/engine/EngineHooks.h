// Aims: the few places where the engine calls into libraries built on top of it. The recording
// library installs StartRecording/StopRecording, the main window CloseVSTEditors. A hook that is
// not installed does nothing (StartRecording then raises, since nothing could be started).
// Install them on the user-interface thread before devices are opened.
#pragma once

#include <functional>

namespace velmora {

class TAudioDeviceStream;
class TVSTDSPPlugin;

struct TEngineHooks {
  std::function<void(TAudioDeviceStream &)> StartRecording;
  std::function<void(TAudioDeviceStream &)> StopRecording;
  std::function<void(TVSTDSPPlugin &, TAudioDeviceStream &)> CloseVSTEditors;
};

TEngineHooks &EngineHooks();

} // namespace velmora
