// Aims: loading, opening, describing and closing a VST 2 plugin instance, its parameters and
// programs, and its processing on a channel's float frames (see plugin.h for the channel
// mapping and the thread contract).
#include "vst/plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "vst/editor_host.h"
#include "vst/fpu_state.h"

namespace audiolib::vst {

namespace {

// Hosts one VST 2 plugin from loading to unloading. load() maps the library, checks the effect
// structure the plugin returns and calls open(), which sizes the buffers and starts processing.
// Control calls are serialised by the control_ mutex and shield the caller's floating-point state,
// while process() runs on interleaved frames without that mutex. The plugin calls back through
// hostCallback(), which finds its Plugin in the effect's hostReserved1 field. close() undoes the
// steps of open() in reverse and leaves effect_ null, which the other methods treat as closed.
constexpr int kNameLength = 80; // BASS_VST_INFO's text fields

// Copies at most 79 characters, so the zeroed last byte always ends the string; longer names are
// cut.
void copyName(char (&dst)[kNameLength], const char *src)
{
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, src, strnlen(src, kNameLength - 1));
}

} // namespace

// Returns null with *error set on failure. The Plugin exists before the library is opened, so each
// early return destroys it and runs close(), which does nothing while effect_ is null.
std::shared_ptr<Plugin> Plugin::load(const std::string &path, uint32_t freq, uint32_t chans, uint32_t maxBlock,
                                     int *error)
{
    std::shared_ptr<Plugin> plugin(new Plugin());
    {
        FpuGuard fpu; // loading may change the thread's floating-point state
        // NODELETE: a plugin's code must stay mapped after its last instance closes, since
        // some plugins leave threads running.
        plugin->library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!plugin->library_) {
            *error = BASS_ERROR_FILEOPEN;
            return nullptr;
        }
        // The standard entry name is tried first, and "main" is the older name that some plugins
        // still export.
        auto entry = reinterpret_cast<vst2::EntryPoint>(dlsym(plugin->library_, "VSTPluginMain"));
        if (!entry)
            entry = reinterpret_cast<vst2::EntryPoint>(dlsym(plugin->library_, "main"));
        if (!entry) {
            *error = BASS_ERROR_FILEFORM;
            return nullptr;
        }
        plugin->effect_ = entry(&Plugin::hostCallback);
    }
    vst2::AEffect *e = plugin->effect_;
    // The magic number shows that the pointer really is an effect structure; the two function
    // pointers are the ones called later without a check.
    if (!e || e->magic != vst2::kEffectMagic || !e->dispatcher || !e->processReplacing) {
        // Cleared so that close(), run by the destructor, sends no opcodes through a rejected
        // structure.
        plugin->effect_ = nullptr;
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    // The counts size buffers and vectors in open(), where a negative number cast to size_t would
    // be enormous. Up to 64 channels each way are accepted; 65 is refused.
    if (e->numInputs < 0 || e->numOutputs < 0 || e->numInputs > 64 || e->numOutputs > 64 || e->numParams < 0 ||
        e->numPrograms < 0) {
        plugin->effect_ = nullptr;
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    // Must be set before open(), since the plugin may call the host during the opcodes sent there
    // and hostCallback() finds this object through the field.
    e->hostReserved1 = reinterpret_cast<intptr_t>(plugin.get());
    if (!plugin->open(freq, chans, maxBlock)) {
        *error = BASS_ERROR_CREATE;
        return nullptr;
    }
    return plugin;
}

// Prepares everything the host callback can hand out (rate, block size, time info) and the audio
// buffers before the first opcode, because the plugin may ask for them while handling it.
bool Plugin::open(uint32_t freq, uint32_t chans, uint32_t maxBlock)
{
    (void)chans;
    freq_ = freq;
    // At least one frame: with zero, the loop in process() would never advance.
    maxBlock_ = std::max<uint32_t>(maxBlock, 1);
    time_.sampleRate = freq;
    time_.tempo = 120.0;
    time_.timeSigNumerator = 4;
    time_.timeSigDenominator = 4;
    time_.flags = vst2::kTimeTransportPlaying | vst2::kTimeTempoValid | vst2::kTimeSigValid;

    // A plugin without inputs or outputs still gets one buffer, so the pointer arrays passed to it
    // are not empty.
    const size_t ins = size_t(std::max(effect_->numInputs, 1));
    const size_t outs = size_t(std::max(effect_->numOutputs, 1));
    // One allocation holds all channels, one after another. With 2 inputs and blocks of 1024
    // frames it has 2048 floats, and the channel pointers start at 0 and 1024.
    inStore_.assign(ins * maxBlock_, 0.0f);
    outStore_.assign(outs * maxBlock_, 0.0f);
    for (size_t i = 0; i < ins; ++i)
        inPtrs_.push_back(inStore_.data() + i * maxBlock_);
    for (size_t i = 0; i < outs; ++i)
        outPtrs_.push_back(outStore_.data() + i * maxBlock_);
    programNames_.resize(size_t(effect_->numPrograms));
    programNameRead_.assign(size_t(effect_->numPrograms), false);

    dispatch(vst2::effOpen);
    open_ = true;
    // Rate and block size are set while the plugin is still suspended; only then is it switched on
    // and told that processing starts.
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, float(freq));
    dispatch(vst2::effSetBlockSize, 0, intptr_t(maxBlock_));
    dispatch(vst2::effMainsChanged, 0, 1);
    dispatch(vst2::effStartProcess);
    resumed_ = true;
    // Some plugins set their latency only when resumed.
    initialDelay_.store(effect_->initialDelay, std::memory_order_relaxed);
    return true;
}

Plugin::~Plugin() { close(); }

// Runs from the destructor and may be called more than once: after the first time effect_ is null
// and it returns early.
void Plugin::close()
{
    // The editor thread takes the control mutex itself: detach before taking it.
    if (effect_ && editorParent.load())
        editor::detach(*this);
    // dispatch() locks control_ again on the same thread, here and in info() and programName(), so
    // the mutex has to be recursive.
    std::lock_guard lock(control_);
    if (!effect_)
        return;
    if (resumed_) {
        dispatch(vst2::effStopProcess);
        dispatch(vst2::effMainsChanged, 0, 0);
        resumed_ = false;
    }
    if (open_) {
        dispatch(vst2::effClose); // the plugin frees its effect structure here
        open_ = false;
    }
    // Dropped before the library is released, so a later dispatch() returns 0 instead of calling
    // into the plugin.
    effect_ = nullptr;
    if (library_) {
        FpuGuard fpu;
        dlclose(library_);
        library_ = nullptr;
    }
}

// Every opcode goes through here. The lock keeps control threads and the editor thread from
// entering the dispatcher together. A result of 0 can mean either a closed plugin or the plugin's
// own answer.
intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
{
    std::lock_guard lock(control_);
    if (!effect_)
        return 0;
    FpuGuard fpu;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// Replaces the interleaved frames in place: each block is split into the plugin's per-channel
// inputs, processed, and merged back. It takes no lock, so the effect must stay open for the whole
// call.
void Plugin::process(float *frames, uint32_t count, uint32_t chans)
{
    vst2::AEffect *e = effect_;
    if (!e || chans == 0)
        return;
    AudioFpuGuard fpu;
    const int ins = e->numInputs, outs = e->numOutputs;
    for (uint32_t done = 0; done < count;) {
        // No more frames than announced in open() are passed at once. With a maximum of 1024, a
        // request for 2500 frames runs as 1024, 1024 and 452.
        const uint32_t n = std::min(count - done, maxBlock_);
        float *block = frames + size_t(done) * chans;
        // Plugin inputs from the stream.
        if (ins == 2 && chans == 2) { // the common case in one pass
            float *__restrict l = inPtrs_[0];
            float *__restrict r = inPtrs_[1];
            for (uint32_t f = 0; f < n; ++f) {
                l[f] = block[2 * f];
                r[f] = block[2 * f + 1];
            }
        } else if (ins == 1 && chans > 1) {
            float *in = inPtrs_[0];
            // A mono plugin gets the average of the channels rather than the sum, so 0.5 and 0.3
            // give 0.4 and full-scale input stays in range.
            const float scale = 1.0f / float(chans);
            for (uint32_t f = 0; f < n; ++f) {
                float sum = 0.0f;
                for (uint32_t c = 0; c < chans; ++c)
                    sum += block[f * chans + c];
                in[f] = sum * scale;
            }
        } else {
            // Inputs take stream channels in turn and wrap around: a mono stream feeds both inputs
            // of a stereo plugin, and four inputs on stereo get channels 0, 1, 0, 1. With more
            // channels than inputs, the extra channels are not fed in.
            for (int i = 0; i < ins; ++i) {
                float *in = inPtrs_[size_t(i)];
                const uint32_t c = uint32_t(i) % chans;
                for (uint32_t f = 0; f < n; ++f)
                    in[f] = block[f * chans + c];
            }
        }
        e->processReplacing(e, inPtrs_.data(), outPtrs_.data(), int32_t(n));
        // Plugin outputs back into the stream.
        if (outs == 2 && chans == 2) {
            const float *__restrict l = outPtrs_[0];
            const float *__restrict r = outPtrs_[1];
            for (uint32_t f = 0; f < n; ++f) {
                block[2 * f] = l[f];
                block[2 * f + 1] = r[f];
            }
        } else if (outs > 0) {
            // A plugin without outputs skips this branch, so the stream passes through unchanged.
            if (chans == 1 && outs > 1) {
                // Several outputs are averaged into a mono stream, matching the scaling of the
                // mono input case.
                const float scale = 1.0f / float(outs);
                for (uint32_t f = 0; f < n; ++f) {
                    float sum = 0.0f;
                    for (int o = 0; o < outs; ++o)
                        sum += outPtrs_[size_t(o)][f];
                    block[f] = sum * scale;
                }
            } else {
                // A single output is copied to every channel. With two or more, channels beyond
                // the last output keep their original samples: 2 outputs on a 6-channel stream
                // replace channels 0 and 1 and leave 2 to 5 alone.
                for (uint32_t c = 0; c < chans; ++c) {
                    const float *out = nullptr;
                    if (int(c) < outs)
                        out = outPtrs_[c];
                    else if (outs == 1)
                        out = outPtrs_[0];
                    else
                        continue;
                    for (uint32_t f = 0; f < n; ++f)
                        block[f * chans + c] = out[f];
                }
            }
        }
        // Moves on after each block, so a plugin that asks for the time inside a long request sees
        // the start of its current block. It counts frames, not single samples of each channel.
        time_.samplePos += n;
        done += n;
    }
}

void Plugin::info(BASS_VST_INFO *out)
{
    // The editor thread takes the control mutex itself: ask it for the rectangle first.
    if (effect_ && hasEditor() && editorWidth.load() <= 0)
        editor::queryRect(*this); // only asks when an X server answers
    // Held for the whole fill, so close() cannot free the effect between two reads. A closed
    // plugin yields an all-zero structure.
    std::lock_guard lock(control_);
    std::memset(out, 0, sizeof *out);
    if (!effect_)
        return;
    char text[vst2::kStringBuffer];
    auto readText = [&](int32_t opcode, char (&dst)[kNameLength]) {
        // Cleared before each query, so a plugin that ignores the opcode gives an empty string and
        // not the previous text.
        std::memset(text, 0, sizeof text);
        dispatch(opcode, 0, 0, text);
        text[sizeof text - 1] = 0;
        copyName(dst, text);
    };
    out->channelHandle = channel;
    out->uniqueID = uint32_t(effect_->uniqueID);
    readText(vst2::effGetEffectName, out->effectName);
    out->effectVersion = uint32_t(effect_->version);
    out->effectVstVersion = uint32_t(dispatch(vst2::effGetVstVersion));
    out->hostVstVersion = vst2::kHostVstVersion;
    readText(vst2::effGetProductString, out->productName);
    readText(vst2::effGetVendorString, out->vendorName);
    out->vendorVersion = uint32_t(dispatch(vst2::effGetVendorVersion));
    out->chansIn = uint32_t(effect_->numInputs);
    out->chansOut = uint32_t(effect_->numOutputs);
    // Read again because the plugin may have changed its latency since open().
    initialDelay_.store(effect_->initialDelay, std::memory_order_relaxed);
    // Negative values become 0 before the cast; -1 would otherwise read as 4294967295.
    out->initialDelay = uint32_t(std::max(effect_->initialDelay, 0));
    out->hasEditor = hasEditor() ? 1 : 0;
    out->editorWidth = uint32_t(std::max(editorWidth.load(), 0));
    out->editorHeight = uint32_t(std::max(editorHeight.load(), 0));
    out->aeffect = effect_;
    out->isInstrument = (effect_->flags & vst2::kFlagIsSynth) ? 1 : 0;
    out->dspHandle = dspHandle;
}

float Plugin::param(int index)
{
    // Parameters have their own function pointers outside the dispatcher, so the lock and the
    // floating-point guard of dispatch() are repeated here and in setParam().
    std::lock_guard lock(control_);
    if (!effect_ || !effect_->getParameter)
        return 0.0f;
    FpuGuard fpu;
    return effect_->getParameter(effect_, index);
}

void Plugin::setParam(int index, float value)
{
    std::lock_guard lock(control_);
    if (!effect_ || !effect_->setParameter)
        return;
    FpuGuard fpu;
    effect_->setParameter(effect_, index, value);
}

// Asks the plugin once per program and then answers from the cache, so a later rename inside the
// plugin does not show. The pointer stays valid while the Plugin lives, because a stored name is
// not assigned again. The index must lie from 0 to numPrograms - 1.
const char *Plugin::programName(int index)
{
    std::lock_guard lock(control_);
    const size_t i = size_t(index);
    if (!programNameRead_[i]) {
        char text[vst2::kStringBuffer] = {};
        // A plugin that returns 0 does not support lookup by index. The plain name opcode covers
        // only the current program, so it is used only when that is the one wanted; the program is
        // never switched to find a name.
        if (dispatch(vst2::effGetProgramNameIndexed, index, -1, text) == 0 &&
            dispatch(vst2::effGetProgram) == index) {
            std::memset(text, 0, sizeof text);
            dispatch(vst2::effGetProgramName, 0, 0, text);
        }
        text[sizeof text - 1] = 0;
        programNames_[i].assign(text, strnlen(text, kNameLength - 1));
        programNameRead_[i] = true;
    }
    return programNames_[i].c_str();
}

void Plugin::setProgram(int index) { dispatch(vst2::effSetProgram, 0, index); }

// Answers the plugin's questions to the host. It can be entered while load() is still inside the
// entry function, with a null effect, so cases that need the Plugin fall back to a default. It
// takes no lock, since the plugin may call it from within process() or an opcode.
intptr_t Plugin::hostCallback(vst2::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                              float opt)
{
    (void)opt;
    Plugin *self = effect ? reinterpret_cast<Plugin *>(effect->hostReserved1) : nullptr;
    switch (opcode) {
    case vst2::audioMasterVersion:
        return vst2::kHostVstVersion;
    case vst2::audioMasterCurrentId:
        return effect ? effect->uniqueID : 0;
    case vst2::audioMasterGetTime:
        // Hands out the address of the live structure, not a copy; process() updates its position.
        return self ? reinterpret_cast<intptr_t>(&self->time_) : 0;
    case vst2::audioMasterIOChanged:
        // Only the latency is taken over. Buffers keep the channel counts they were sized for in
        // open().
        if (self && effect)
            self->initialDelay_.store(effect->initialDelay, std::memory_order_relaxed);
        return 1;
    case vst2::audioMasterSizeWindow:
        // The width arrives in index and the height in value; a size that is not positive is
        // refused and the stored one stays.
        if (!self || index <= 0 || value <= 0)
            return 0;
        editor::resized(*self, int(index), int(value));
        return 1;
    case vst2::audioMasterGetSampleRate:
        // The default serves calls made before the effect is tied to a Plugin.
        return self ? intptr_t(self->freq_) : 44100;
    case vst2::audioMasterGetBlockSize:
        return self ? intptr_t(self->maxBlock_) : intptr_t(2048);
    case vst2::audioMasterGetInputLatency:
    case vst2::audioMasterGetOutputLatency:
        return 0;
    case vst2::audioMasterGetCurrentProcessLevel:
        return 0; // unknown
    case vst2::audioMasterGetAutomationState:
        return 1; // off
    case vst2::audioMasterGetVendorString:
        if (ptr)
            std::strcpy(static_cast<char *>(ptr), "Quorvane");
        // Reports success only when there was a buffer to write to.
        return ptr ? 1 : 0;
    case vst2::audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char *>(ptr), "Velmora");
        return ptr ? 1 : 0;
    case vst2::audioMasterGetVendorVersion:
        return 1000;
    case vst2::audioMasterCanDo: {
        const char *what = static_cast<const char *>(ptr);
        if (!what)
            return 0;
        // Feature names must match exactly, including case; anything else is answered with 0.
        for (const char *yes : {"sizeWindow", "sendVstTimeInfo", "startStopProcess", "supplyIdle"})
            if (std::strcmp(what, yes) == 0)
                return 1;
        return 0;
    }
    case vst2::audioMasterGetLanguage:
        return 1; // English
    // Accepted without any action, with the same answer as an unknown opcode.
    case vst2::audioMasterAutomate:
    case vst2::audioMasterIdle:
    case vst2::audioMasterProcessEvents:
    case vst2::audioMasterUpdateDisplay:
    case vst2::audioMasterBeginEdit:
    case vst2::audioMasterEndEdit:
        return 0;
    default:
        return 0;
    }
}

} // namespace audiolib::vst
