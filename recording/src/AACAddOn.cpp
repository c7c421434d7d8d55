// Aims: run-time loading of the AAC encoder add-on.
#include "velmora/recording/AACAddOn.h"

#include <dlfcn.h>

#include <filesystem>

namespace velmora::recording {

namespace {

// Both pointers are set together, and only once the entry point has been found, so a non-null
// Library implies a usable EntryPoint.
void *Library = nullptr;
BASS_Encode_AAC_StartFile_t *EntryPoint = nullptr;

} // namespace

// Resolves the running program's own link, so "/opt/app/player" gives "/opt/app/". The trailing
// slash matters because callers append a file name directly; a failed lookup gives an empty
// string.
std::string ExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return exe.parent_path().string() + "/";
}

void LoadAACAddOn(const std::string &programFolder)
{
    if (Library)
        return;
    const std::string folder = programFolder.empty() ? ExecutableFolder() : programFolder;
    void *library = nullptr;
    if (!folder.empty())
        library = dlopen((folder + AACAddOnFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    // With no folder, or no loadable library in it, the bare name leaves the search to the dynamic
    // loader.
    if (!library)
        library = dlopen(AACAddOnFileName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    auto *entry = reinterpret_cast<BASS_Encode_AAC_StartFile_t *>(dlsym(library, "BASS_Encode_AAC_StartFile"));
    if (!entry) {
        dlclose(library);
        return;
    }
    Library = library;
    EntryPoint = entry;
}

// Pointers handed out earlier by AACStartFile must not be called after this, since dlclose may
// unmap their code.
void FreeAACAddOn()
{
    if (!Library)
        return;
    EntryPoint = nullptr;
    dlclose(Library);
    Library = nullptr;
}

bool AACAddOnPresent()
{
    return Library != nullptr;
}

BASS_Encode_AAC_StartFile_t *AACStartFile()
{
    return EntryPoint;
}

} // namespace velmora::recording
