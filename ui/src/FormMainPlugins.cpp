// Aims: the main window's steps that belong to the VST plugins: the plugin list inside its
// group box, discovery at start, the ticks of the edited device, closing a plugin's editors when
// a stream takes it off, and clearing the list at shut-down. The list's logic lives in
// velmora_vst_ui (dsp/vst/ui); these steps only bind it to the window.
#include "velmora/ui/FormMain.h"

#include "velmora/app/Folders.h"
#include "velmora/dsp/vst/ui/VSTPluginList.h"
#include "velmora/engine/EngineHooks.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/panels/DevicePanels.h"

namespace velmora {

void TFormMain::DiscoverVSTDSPPlugins(const QString &folder)
{
    if (!VSTPluginList) {
        VSTPluginList = new TVSTPluginList(GroupBoxVSTPlugins, this, NoVSTDSPPluginItemAssign, VSTHostForms,
                                           [this]() -> TAudioDeviceStream * { return EditInputAudioDeviceStream; });
        const QString appData = GetAppDataFolder();
        if (!appData.isEmpty())
            VSTPluginList->ScanOptions.CacheFileName = appData + QLatin1String(VSTScanCacheFileName);
        EngineHooks().CloseVSTEditors = [this](TVSTDSPPlugin &plugin, TAudioDeviceStream &stream) {
            if (VSTPluginList) VSTPluginList->CloseVSTEditors(plugin, stream);
        };
        if (DevicePanels)
            DevicePanels->Hooks.ShowPluginTicks = [this](TAudioDeviceStream &stream) {
                if (VSTPluginList) VSTPluginList->ShowPluginTicks(stream);
            };
    }
    VSTPluginList->DiscoverVSTDSPPlugins(folder);
}

void TFormMain::SizePluginList()
{
    if (VSTPluginList) VSTPluginList->SizePluginList();
}

void TFormMain::ClearPluginList()
{
    if (VSTPluginList) VSTPluginList->ClearPluginList();
    EngineHooks().CloseVSTEditors = nullptr;
}

} // namespace velmora
