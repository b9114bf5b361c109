#pragma once
// The settings file UserDefault.ini in the program's folder (see DataFolder.h for an installed
// program), shared by Quorvane and plotwick. Plain C++17, no Qt: both programs link this one
// library. All texts are UTF-8 in memory; on disk a file keeps the encoding it has (GB18030,
// UTF-8 with or without a mark, UTF-16 with a mark), and a new file is GB18030.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// "The folder of the program" for its files (settings, database, backups, chart picture): the
// executable's folder, or the user's data folder where that is read-only (DataFolderFor). With
// exactly one trailing "/". Asked afresh on every call.
std::string AppFolder();

// The folder of the executable itself, where the programs Quorvane starts lie.
std::string ProgramFolder();

// The value of `key` in section "UserDefault", or `defaultValue` when the file, the section or
// the key is missing or the value is empty. Never throws.
std::string ReadIniValue(const std::string& key, const std::string& defaultValue = std::string());

// Stores `value` under `key` in section "UserDefault", replacing the file atomically (the file a
// symbolic link points to) while holding the lock file "UserDefault.ini.lock" beside it, so that
// concurrent writers lose nothing. Returns false when the value was not stored; the old file is
// then as it was.
bool WriteIniValue(const std::string& key, const std::string& value);

// What is known of a program started without waiting. The starter records its end; whoever
// started it may look at any time, from any thread.
class ProgramRun {
public:
    bool hasEnded() const { return m_status.load() >= 0; }
    // The exit code once it has ended; 128 + the signal's number when a signal ended it.
    int exitStatus() const { return m_status.load(); }
    void setEnded(int exitStatus) { m_status.store(exitStatus < 0 ? 255 : exitStatus); }

private:
    std::atomic<int> m_status{-1};
};

// Starts the program file `path` (a name without a folder is looked up on PATH) with `arguments`,
// without waiting for it. Returns the run to watch, or null when it could not be started
// (missing file, not executable).
std::shared_ptr<ProgramRun> StartProgram(const std::string& path, const std::vector<std::string>& arguments = {});

// StartProgram without arguments, for whoever only needs to know that the program started.
bool ShellOpen(const std::string& path);

// One start as a starter sees it. A starter that never calls run->setEnded leaves the program
// running for as long as anyone watches.
struct ProgramLaunch {
    std::string path;
    std::vector<std::string> arguments;
    std::shared_ptr<ProgramRun> run;
};

// The real starter: what StartProgram does without a test seam, for seams that let some
// programs through.
bool SpawnProgram(const ProgramLaunch& launch);

// A replacement for the real starter; built from a callable that takes the whole launch, or only
// the path when that is all it needs.
class ProgramStarter {
public:
    ProgramStarter() = default;
    ProgramStarter(std::nullptr_t) {}
    template <class F, std::enable_if_t<std::is_invocable_r_v<bool, F&, const std::string&>, int> = 0>
    ProgramStarter(F starter)
        : m_start(
              [starter = std::move(starter)](const ProgramLaunch& launch) mutable { return starter(launch.path); }) {}
    template <class F, std::enable_if_t<std::is_invocable_r_v<bool, F&, const ProgramLaunch&> &&
                                            !std::is_invocable_v<F&, const std::string&>,
                                        int> = 0>
    ProgramStarter(F starter) : m_start(std::move(starter)) {}

    explicit operator bool() const { return static_cast<bool>(m_start); }
    bool operator()(const ProgramLaunch& launch) const { return m_start(launch); }

private:
    std::function<bool(const ProgramLaunch&)> m_start;
};

// Test seams. The override stands for both folders; an empty folder restores the real ones, an
// empty starter the real starter.
void SetAppFolderOverride(const std::string& folder);
void SetProgramStarter(ProgramStarter starter);
