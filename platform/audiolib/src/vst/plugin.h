// Aims: one loaded VST 2 plugin instance: loading and opening (dlopen, entry point, effOpen,
// sample rate, block size, resume), the description BASS_VST_GetInfo reports, parameters and
// programs, the host callback's view of the instance, and processing as an effect in a
// channel's chain.
//
// Channel mapping between the stream's C channels and the plugin's I inputs and O outputs:
//   inputs:  a mono plugin (I = 1) on a multichannel stream gets the mean of all channels;
//            otherwise plugin input i reads stream channel i mod C (a mono stream feeds every
//            input of a stereo plugin).
//   outputs: a mono stream takes the mean of all O outputs; otherwise stream channel c takes
//            output c when c < O, output 0 when O = 1 (a mono plugin's result on every
//            channel), and stays as it was when c >= O > 1. A plugin without outputs leaves
//            the stream unchanged.
//
// Thread contract. Every dispatcher call from a control thread (the caller's, or the editor
// thread's) runs under the instance's control mutex with the floating-point state saved and
// every exception masked. process() runs on the pulling thread under the channel's lock, takes
// no lock, allocates nothing (the buffers are made at load) and runs with exceptions masked and
// denormals flushed. The host callback is real-time safe: it reads atomics and fixed fields
// only.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audiolib/vst.h"
#include "core/effect.h"
#include "vst/vst2_abi.h"

namespace audiolib::vst {

class Plugin final : public Effect {
public:
    // Loads the plugin file and opens an instance for the given rate, channel count and
    // largest block. Null with *error set when the file cannot be loaded or is no VST 2 plugin.
    static std::shared_ptr<Plugin> load(const std::string &path, uint32_t freq, uint32_t chans, uint32_t maxBlock,
                                        int *error);
    ~Plugin() override;

    // Suspends and closes the instance (idempotent). The library's code stays mapped: plugins
    // may leave threads of their own running after effClose.
    void close();

    // Effect: the audio path.
    void process(float *frames, uint32_t count, uint32_t chans) override;
    bool setParameters(const void *) override { return false; }
    bool getParameters(void *) override { return false; }

    // Control calls (any thread but the audio one).
    void info(BASS_VST_INFO *out);
    int paramCount() const { return effect_->numParams; }
    float param(int index);
    void setParam(int index, float value);
    int programCount() const { return effect_->numPrograms; }
    const char *programName(int index);
    void setProgram(int index);
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr, float opt = 0.0f);

    vst2::AEffect *effect() const { return effect_; }
    bool hasEditor() const { return (effect_->flags & vst2::kFlagHasEditor) != 0; }
    uint32_t channel = 0;   // the channel it is a DSP of, 0 for a probe load
    uint32_t dspHandle = 0; // the channel chain entry, 0 for a probe load

    // Editor size as last known (effEditGetRect or audioMasterSizeWindow); 0 when unknown.
    std::atomic<int> editorWidth{0};
    std::atomic<int> editorHeight{0};
    std::atomic<unsigned long> editorParent{0}; // X11 window the editor is embedded in, 0 for none

    // The host callback's answers.
    static intptr_t hostCallback(vst2::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                                 float opt);

private:
    Plugin() = default;
    bool open(uint32_t freq, uint32_t chans, uint32_t maxBlock);

    void *library_ = nullptr;
    vst2::AEffect *effect_ = nullptr;
    std::recursive_mutex control_;
    bool open_ = false;
    bool resumed_ = false;

    uint32_t freq_ = 44100;
    uint32_t maxBlock_ = 0;
    std::atomic<int32_t> initialDelay_{0};
    vst2::TimeInfo time_{};

    // Audio buffers: one block per plugin input and output.
    std::vector<float> inStore_, outStore_;
    std::vector<float *> inPtrs_, outPtrs_;

    std::vector<std::string> programNames_;
    std::vector<bool> programNameRead_;
};

} // namespace audiolib::vst
