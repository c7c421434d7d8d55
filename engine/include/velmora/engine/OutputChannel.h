// Aims: one route of an input to an output, as the input keeps it (a value type).
#pragma once

#include <string>

#include <audiolib/core.h>

#include "velmora/engine/MatrixMixing.h"

namespace velmora {

class TOutputAudioDeviceStream;

struct TOutputChannel {
  std::string OutputDeviceID;                                // the output's ID
  TOutputAudioDeviceStream *OutputAudioDeviceStream = nullptr; // not owned; nil until connected
  HSTREAM SplitterChannel = 0; // splitter of the input's Channel, a source of the output's mixer
  TBASSMixingMatrix DefaultMixingMatrix;
  TBASSMixingMatrix MixingMatrix;
  bool MixingMatrixEnabled = false;
  bool MixingMatrixFaded = true;
};

using POutputChannel = TOutputChannel *;

} // namespace velmora
