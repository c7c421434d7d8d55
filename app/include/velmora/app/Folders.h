// Aims: where the program keeps its files. Every folder path ends with "/" and is created with
// its missing parents each time it is asked for; a folder that cannot be found or made gives an
// empty string (nothing is reported).
#pragma once

#include <QString>

namespace velmora {

// The user's local application-data folder (XDG data home, else ~/.local/share) + "Quorvane/Velmora/".
QString GetAppDataFolder();
// The user's Music folder (XDG music dir, else ~/Music) + "Quorvane/Velmora/".
QString GetMusicDataFolder();
// The user's Music folder itself, with a trailing "/" (not created).
QString GetUserMusicFolder();
// The application-data folder + the executable's name + ".ini".
QString GetSettingsFileName();
// The folder of the executable, with a trailing "/".
QString GetProgramFolder();

// Name of the device state file in the music data folder.
inline constexpr const char *StateFileName = "Last state.inisf";

} // namespace velmora
