// Aims: the device state file "Last state.inisf": what the user set on every input device,
// written when the program ends and read back at the next start. One section "Global" with
// "Version" 2 and one section per device of the input tree, named by its ID. Output devices
// are not kept. Keys and sections that a run does not write stay as they were.
//
// User-interface thread only.
#pragma once

#include <QString>
#include <functional>

namespace velmora {

class TDeviceTree;
class TDeviceTreeNode;
class TIniFile;

inline constexpr int StateFileVersion = 2;

// Writes "Global" "Version" and every device of the tree, in tree order. The file is replaced
// atomically (a crash while writing leaves the old one). False when it could not be written;
// error then says why.
bool SaveDeviceStateFile(const QString &fileName, const TDeviceTree &inputTree, bool SaveConnections = false,
                         QString *error = nullptr);

// Reads every device of the tree from the file. A file of a newer version is read only when
// askFutureVersion (may be empty: read) answers true. afterDevice runs for every node after its
// device was read (the window sets the node's text there). False when nothing was read.
bool LoadDeviceStateFile(const QString &fileName, const TDeviceTree &inputTree, bool LoadConnections,
                         const std::function<bool()> &askFutureVersion,
                         const std::function<void(TDeviceTreeNode &)> &afterDevice = {});

} // namespace velmora
