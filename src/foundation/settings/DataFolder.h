#pragma once
// Where the programs keep Data.mdb, UserDefault.ini, backups and the chart picture: the program's
// own folder, as always, unless the programs are installed there read-only; then the user's data
// folder. Quorvane, plotwick and quorvane-admin all decide by this one rule, so they meet in one
// folder. Plain C++17, no Qt.

#include <string>

// A package puts this file into its program folder: root could write there, but a package's
// folder is never a place for data.
inline constexpr const char* InstalledMarkerName = "installed";

// `programFolder` when the user may write there and it holds no InstalledMarkerName; otherwise
// $XDG_DATA_HOME/Quorvane (~/.local/share/Quorvane when XDG_DATA_HOME is unset or relative),
// created with mode 0700 when missing. Always with exactly one trailing "/".
std::string DataFolderFor(const std::string& programFolder);

// `folder` with exactly one trailing "/" ("/" stays "/").
std::string WithOneSlash(std::string folder);
