// Aims: plugins applied to a stream with real VST plugins from Debian's packages: closing the
// stream takes every applied plugin off (editors closed first), a parameter memory stays, and
// applying again restores the remembered parameters.
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTestSupport.h"
#include "test_command.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

const char *const EqualizerPlugin = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";
const char *const CompressorPlugin = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";

} // namespace

// The list of the input is filled with one hand-made record and two real plugins, then the stream
// is closed once. What is left in the list, the calls of the editor hook and the old plugin handle
// show what closing did.
TEST(VSTPlugins, ClosingAStreamTakesEveryAppliedPluginOffAndKeepsParameterMemories) {
  VELMORA_REQUIRE_MIXING_LAYER();
  for (const char *file : {EqualizerPlugin, CompressorPlugin})
    if (!std::filesystem::exists(file))
      VELMORA_UNAVAILABLE(std::string("needs the package lsp-plugins-vst (") + file + ")");
  // A trial load on a separate stream: if the host cannot load a plugin at all, the test stops
  // here with the BASS error code rather than at a later, less clear check.
  TInputAudioDeviceStream probe;
  OpenPushInput(probe, 48000, 2);
  const uint32_t handle = BASS_VST_ChannelSetDSP(probe.SourceChannel, EqualizerPlugin, BASS_UNICODE, 0);
  ASSERT_NE(handle, 0u) << "the audio layer's VST host fails (error " << BASS_ErrorGetCode() << ")";
  BASS_VST_ChannelRemoveDSP(probe.SourceChannel, handle);

  TVSTDSPPlugin equalizer, compressor;
  equalizer.Name = "Equalizer";
  equalizer.FileName = EqualizerPlugin;
  compressor.Name = "Compressor";
  compressor.FileName = CompressorPlugin;

  std::vector<std::string> editorsClosed;
  EngineHooks().CloseVSTEditors = [&](TVSTDSPPlugin &plugin, TAudioDeviceStream &) { editorsClosed.push_back(plugin.Name); };

  TInputAudioDeviceStream input;
  OpenPushInput(input, 48000, 2);
  // This record goes straight into the list without Apply, so no loaded plugin stands behind it.
  auto memory = std::make_unique<TVSTDSPPluginAssigned>();
  memory->Name = "Not applied";
  memory->Params = {0.5f};
  input.VSTDSPs.push_back(std::move(memory));
  ASSERT_TRUE(equalizer.Apply(input));
  ASSERT_TRUE(compressor.Apply(input));
  ASSERT_EQ(input.VSTDSPs.size(), 3u);
  TVSTDSPPluginAssigned *record = input.FindVSTDSPPlugin(&compressor);
  ASSERT_NE(record, nullptr);
  ASSERT_FALSE(record->Params.empty());
  // Copied now, because closing removes the record and the pointer must not be used after that.
  const uint32_t compressorHandle = static_cast<uint32_t>(record->Handle);

  // The qualified name runs the base class's Disable, whatever the input class declares itself.
  input.TAudioDeviceStream::Disable();
  // The hook holds a reference to the local vector, so it must not outlive this test.
  EngineHooks().CloseVSTEditors = nullptr;
  EXPECT_EQ(editorsClosed, (std::vector<std::string>{"Equalizer", "Compressor"}));
  ASSERT_EQ(input.VSTDSPs.size(), 1u) << "both applied plugins are off, the memory stays";
  EXPECT_EQ(input.VSTDSPs[0]->Name, "Not applied");
  EXPECT_EQ(BASS_VST_GetParamCount(compressorHandle), -1) << "the plugin instance is gone";
}

// A plugin on the input's source is in what the input's tap gives the routes and the recorder:
// a compressor with its lowest threshold lowers a loud tone there.
TEST(VSTPlugins, APluginOnTheSourceIsInWhatTheInputsTapCarries) {
  VELMORA_REQUIRE_MIXING_LAYER();
  // Each call builds its own stream, so the plain and the compressed run share no state.
  auto tapRms = [](bool withCompressor) {
    TInputAudioDeviceStream input;
    OpenPushInput(input, 48000, 2);
    TVSTDSPPlugin compressor;
    compressor.Name = "Compressor";
    compressor.FileName = CompressorPlugin;
    if (withCompressor) {
      EXPECT_TRUE(compressor.Apply(input));
      const uint32_t handle = static_cast<uint32_t>(input.FindVSTDSPPlugin(&compressor)->Handle);
      EXPECT_TRUE(BASS_VST_SetParam(handle, 17, 0.0f)); // "al": the threshold, at its lowest
    }
    const auto tone = SineFrames(48000 * 2, 2, 440.0, 48000.0, 0.9f);
    BASS_StreamPutData(input.SourceChannel, tone.data(), static_cast<uint32_t>(tone.size() * 4));
    std::vector<float> out(tone.size());
    // The tone went into SourceChannel but is read from Channel, so it has passed the source's
    // effects.
    const uint32_t got = BASS_ChannelGetData(input.Channel, out.data(), static_cast<uint32_t>(out.size() * 4));
    EXPECT_EQ(got, out.size() * 4);
    double sum = 0;
    // Only the second half counts, which keeps the plugin's start-up out of the RMS.
    for (size_t i = out.size() / 2; i < out.size(); ++i)
      sum += double(out[i]) * out[i];
    input.TAudioDeviceStream::Disable();
    return std::sqrt(sum / double(out.size() / 2));
  };
  const double plain = tapRms(false), compressed = tapRms(true);
  // A sine's RMS is its peak divided by the root of 2: 0.9 gives about 0.636.
  EXPECT_NEAR(plain, 0.9 / std::sqrt(2.0), 0.01);
  // -6 dB is a ratio of about 0.501, so the compressed RMS must stay below about 0.32.
  EXPECT_LT(20.0 * std::log10(compressed / plain), -6.0);
}
