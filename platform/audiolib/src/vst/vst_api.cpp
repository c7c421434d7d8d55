// Aims: the exported plugin-host functions: the table of plugin handles, applying a plugin as
// a DSP of a channel (or a probe load without one, channel 0), taking it off again, and the
// description, parameter, program and editor calls on a handle.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "audiolib/vst.h"
#include "common/last_error.h"
#include "common/shutdown.h"
#include "core/api.h"
#include "vst/editor_host.h"
#include "vst/plugin.h"

using namespace audiolib;
using audiolib::vst::Plugin;

namespace {

// A probe load without a channel runs at this format.
constexpr uint32_t kProbeRate = 44100;
constexpr uint32_t kProbeChans = 2;

// Maps the handles given to callers to loaded plugins, one table for the whole process. The map
// holds shared pointers, so an instance lives on while a call or a channel's chain still refers to
// it, even after its handle is gone.
class Table {
public:
    static Table &instance()
    {
        static Table table;
        return table;
    }
    uint32_t add(std::shared_ptr<Plugin> plugin)
    {
        std::lock_guard lock(mutex_);
        // Handles count up from the start value and nothing here winds the counter back, so the
        // first plugin gets 0x7E000001, the next 0x7E000002, and removing one does not free its
        // number for the next load.
        const uint32_t h = next_++;
        plugins_.emplace(h, std::move(plugin));
        return h;
    }
    std::shared_ptr<Plugin> find(uint32_t h)
    {
        std::lock_guard lock(mutex_);
        auto it = plugins_.find(h);
        // Returns a copy of the pointer, so the caller can use the plugin after the lock is
        // released while another thread removes the handle.
        return it == plugins_.end() ? nullptr : it->second;
    }
    std::shared_ptr<Plugin> take(uint32_t h)
    {
        std::lock_guard lock(mutex_);
        auto it = plugins_.find(h);
        if (it == plugins_.end())
            return nullptr;
        // Moved out before the erase, so dropping the map entry cannot destroy the plugin while
        // the table is locked.
        auto plugin = std::move(it->second);
        plugins_.erase(it);
        return plugin;
    }
    std::unordered_map<uint32_t, std::shared_ptr<Plugin>> takeAll()
    {
        std::lock_guard lock(mutex_);
        return std::move(plugins_);
    }

private:
    std::mutex mutex_;
    std::unordered_map<uint32_t, std::shared_ptr<Plugin>> plugins_;
    uint32_t next_ = 0x7E000001; // apart from channel and effect handles
};

void detachFromChannel(Plugin &plugin)
{
    // Zero means a probe load or a plugin already taken off, so a second call does nothing.
    if (!plugin.dspHandle)
        return;
    // The owner may no longer be found; the registry entry is then still removed below.
    if (auto ch = Registry::instance().subOwner(plugin.dspHandle))
        ch->removeChainEntry(plugin.dspHandle); // waits for a block in progress
    Registry::instance().removeSub(plugin.dspHandle);
    plugin.dspHandle = 0;
}

// BASS_Free: every plugin still applied is taken off and closed.
void freeAll()
{
    // Empties the table in one step, so its lock is not held while detaching waits for the audio
    // thread.
    auto plugins = Table::instance().takeAll();
    for (auto &[handle, plugin] : plugins) {
        detachFromChannel(*plugin);
        plugin->close();
    }
}

void registerShutdown()
{
    static std::once_flag once;
    std::call_once(once, [] { registerShutdownHook(freeAll); });
}

// Sets the error for an unknown handle itself, so callers only return their own failure value.
std::shared_ptr<Plugin> lookup(uint32_t handle)
{
    auto plugin = Table::instance().find(handle);
    if (!plugin)
        setLastError(BASS_ERROR_HANDLE);
    return plugin;
}

} // namespace

extern "C" {

uint32_t BASS_VST_ChannelSetDSP(uint32_t channel, const void *file, uint32_t, int priority)
{
    if (!file || !*static_cast<const char *>(file))
        return fail(BASS_ERROR_ILLPARAM, 0u);
    std::shared_ptr<Channel> ch;
    uint32_t freq = kProbeRate, chans = kProbeChans;
    // A real channel dictates the format the plugin is opened with; channel 0 keeps 44100 Hz and 2
    // channels.
    if (channel != 0) {
        ch = lookupChannel(channel);
        if (!ch)
            return 0;
        freq = ch->freq();
        chans = ch->chans();
    }
    int error = 0;
    // File names are UTF-8 on this platform, with or without BASS_UNICODE.
    auto plugin = Plugin::load(static_cast<const char *>(file), freq, chans, kChunkFrames, &error);
    if (!plugin)
        return fail(error, 0u);
    registerShutdown();
    plugin->channel = channel;
    if (ch) {
        // The chain entry carries the handle made here, so registration comes first. This handle
        // differs from the one returned to the caller, which comes from the table.
        plugin->dspHandle = Registry::instance().addSub(ch, plugin);
        ChainEntry entry;
        entry.handle = plugin->dspHandle;
        entry.priority = priority;
        entry.fx = plugin;
        ch->addChainEntry(std::move(entry));
    }
    return succeed(Table::instance().add(std::move(plugin)));
}

BOOL BASS_VST_ChannelRemoveDSP(uint32_t channel, uint32_t vst)
{
    auto plugin = lookup(vst);
    if (!plugin)
        return FALSE;
    // Checked before the plugin leaves the table, so a wrong channel changes nothing. A probe load
    // is removed with channel 0.
    if (plugin->channel != channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    // The order matters: first the handle stops resolving, then the chain lets go of the plugin,
    // and only then is it closed, so no block runs through a closed instance. The local pointer
    // keeps it alive throughout.
    Table::instance().take(vst);
    detachFromChannel(*plugin);
    plugin->close();
    return succeed(TRUE);
}

BOOL BASS_VST_GetInfo(uint32_t vst, BASS_VST_INFO *info)
{
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    auto plugin = lookup(vst);
    if (!plugin)
        return FALSE;
    plugin->info(info);
    return succeed(TRUE);
}

int BASS_VST_GetParamCount(uint32_t vst)
{
    auto plugin = lookup(vst);
    // Failure is -1 because 0 is a valid count for a plugin without parameters.
    if (!plugin)
        return -1;
    return succeed(plugin->paramCount());
}

float BASS_VST_GetParam(uint32_t vst, int index)
{
    auto plugin = lookup(vst);
    if (!plugin)
        return -1.0f;
    // Valid indices run from 0 to the count minus one: with 8 parameters, 7 passes and 8 is
    // refused before it reaches the plugin.
    if (index < 0 || index >= plugin->paramCount())
        return fail(BASS_ERROR_ILLPARAM, -1.0f);
    return succeed(plugin->param(index));
}

BOOL BASS_VST_SetParam(uint32_t vst, int index, float value)
{
    auto plugin = lookup(vst);
    if (!plugin)
        return FALSE;
    if (index < 0 || index >= plugin->paramCount())
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    plugin->setParam(index, value);
    return succeed(TRUE);
}

int BASS_VST_GetProgramCount(uint32_t vst)
{
    auto plugin = lookup(vst);
    if (!plugin)
        return -1;
    return succeed(plugin->programCount());
}

const char *BASS_VST_GetProgramName(uint32_t vst, int index)
{
    auto plugin = lookup(vst);
    if (!plugin)
        return nullptr;
    if (index < 0 || index >= plugin->programCount())
        return fail(BASS_ERROR_ILLPARAM, static_cast<const char *>(nullptr));
    return succeed(plugin->programName(index));
}

BOOL BASS_VST_SetProgram(uint32_t vst, int index)
{
    auto plugin = lookup(vst);
    if (!plugin)
        return FALSE;
    if (index < 0 || index >= plugin->programCount())
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    plugin->setProgram(index);
    return succeed(TRUE);
}

BOOL BASS_VST_EmbedEditor(uint32_t vst, void *parent)
{
    auto plugin = lookup(vst);
    if (!plugin)
        return FALSE;
    // A null parent is a request to take the editor out of its window, and it succeeds.
    if (!parent) {
        vst::editor::detach(*plugin);
        return succeed(TRUE);
    }
    int error = 0;
    // The pointer's value is itself the X11 window id; it is converted to a number and not
    // dereferenced here.
    if (!vst::editor::embed(*plugin, reinterpret_cast<unsigned long>(parent), &error))
        return fail(error, FALSE);
    return succeed(TRUE);
}

} // extern "C"
