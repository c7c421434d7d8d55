// Aims: plugin discovery. Lists the "*.so" files of the plugin folder and its sub-folders
// (following links, every real folder once), probes each file in a child process of its own
// (the scanner program beside Velmora) with a time limit, so that a plugin that crashes, hangs
// or ends its process is left out and the program goes on, and keeps the probes' results in a
// scan cache keyed by path, size and modification time, so that a later start probes only new
// and changed files. Probes run in parallel.
//
// Thread: the caller's (the user-interface thread at start-up); the probes run in child
// processes watched by worker threads for the duration of the call.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <audiolib/vst.h>

#include "velmora/engine/VSTDSPPlugin.h"

namespace velmora {

struct TVSTScanOptions {
  QString ScannerProgram;  // empty: "velmora-vst-scan" in the program's folder
  QString CacheFileName;   // empty: no cache
  int TimeLimitMs = 10000; // per probe
  int Parallel = 0;        // probes at once; 0: one per core, at most 8
};

struct TVSTScanStats {
  int Files = 0;
  int Probed = 0;    // child processes started
  int FromCache = 0; // results taken from the cache
  int Failed = 0;    // files left out (failed now or in the cached probe)
};

struct TVSTScanEntry {
  QString FileName;
  bool Ok = false;
  BASS_VST_INFO Info{};
};

// Name of the scan cache in the application-data folder.
inline constexpr const char *VSTScanCacheFileName = "VST DSP scan cache.json";

// Every "*.so" file in folder and its sub-folders, sorted by path within each folder, files
// before sub-folders. Links are followed; a folder reached twice (a link loop, or two links to
// one folder) is walked once.
QStringList ListVSTPluginFiles(const QString &folder);

// The description of each file, in the order given: from the cache when its path, size and
// modification time match, else probed. Updates the cache file.
std::vector<TVSTScanEntry> ScanVSTPluginFiles(const QStringList &files, const TVSTScanOptions &options,
                                              TVSTScanStats *stats = nullptr);

// Discovery: empties plugins, then adds one TVSTDSPPlugin per file that probed well (a missing
// folder gives an empty list). Name is the effect name, or the file name without its path and
// extension when the plugin reports none.
void DiscoverVSTDSPPlugins(const QString &folder, std::vector<std::unique_ptr<TVSTDSPPlugin>> &plugins,
                           const TVSTScanOptions &options, TVSTScanStats *stats = nullptr);

// The list caption: Name + " by " + vendor, or Name alone without a vendor.
QString VSTDSPPluginCaption(const TVSTDSPPlugin &plugin);

// 8-bit text of a plugin's description (at most 80 bytes, NUL-terminated or not).
QString VSTInfoText(const char *text);

} // namespace velmora
