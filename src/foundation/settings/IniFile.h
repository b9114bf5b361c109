#pragma once
// The settings file UserDefault.ini in the program's folder (see DataFolder.h for an installed
// program), shared by Quorvane and plotwick. Plain C++17, no Qt: both programs link this one
// library. All texts are UTF-8 in memory and GB18030 on disk.

#include <functional>
#include <string>

// "The folder of the program" for its files (settings, database, backups, chart picture): the
// executable's folder, or the user's data folder where that is read-only (DataFolderFor). With
// exactly one trailing "/". Asked afresh on every call.
std::string AppFolder();

// The folder of the executable itself, where the programs Quorvane starts lie.
std::string ProgramFolder();

// The value of `key` in section "UserDefault", or `defaultValue` when the file, the section or
// the key is missing or the value is empty. Never throws.
std::string ReadIniValue(const std::string& key, const std::string& defaultValue = std::string());

// Stores `value` under `key` in section "UserDefault", replacing the file atomically. A failed
// write is silent and leaves the old file as it was.
void WriteIniValue(const std::string& key, const std::string& value);

// Starts the program file `path` without arguments and without waiting for it. Returns false
// when it could not be started (missing file, not executable).
bool ShellOpen(const std::string& path);

// Test seams. The override stands for both folders; an empty folder restores the real ones, an
// empty starter the real starter.
void SetAppFolderOverride(const std::string& folder);
using ProgramStarter = std::function<bool(const std::string& path)>;
void SetProgramStarter(ProgramStarter starter);
