#pragma once
// The settings file UserDefault.ini in the program's folder, shared by Quorvane and plotwick.
// Plain C++17, no Qt: both programs link this one library. All texts are UTF-8 in memory; on
// disk a file keeps the encoding it has (GB18030, UTF-8 with or without a mark, UTF-16 with a
// mark), and a new file is GB18030.

#include <functional>
#include <string>

// The program's folder with exactly one trailing "/". Asked afresh on every call.
std::string AppFolder();

// The value of `key` in section "UserDefault", or `defaultValue` when the file, the section or
// the key is missing or the value is empty. Never throws.
std::string ReadIniValue(const std::string& key, const std::string& defaultValue = std::string());

// Stores `value` under `key` in section "UserDefault", replacing the file atomically (the file a
// symbolic link points to) while holding the lock file "UserDefault.ini.lock" beside it, so that
// concurrent writers lose nothing. Returns false when the value was not stored; the old file is
// then as it was.
bool WriteIniValue(const std::string& key, const std::string& value);

// Starts the program file `path` without arguments and without waiting for it. Returns false
// when it could not be started (missing file, not executable).
bool ShellOpen(const std::string& path);

// Test seams. An empty folder restores the executable's own folder; an empty starter restores
// the real one.
void SetAppFolderOverride(const std::string& folder);
using ProgramStarter = std::function<bool(const std::string& path)>;
void SetProgramStarter(ProgramStarter starter);
