#include "DataFolder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : std::string();
}

// The base of the user's data files. A relative XDG_DATA_HOME is invalid and is ignored.
std::string userDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

// Creates each missing folder of `path` with mode 0700, as the data folders of a user should be.
void makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

// `folder` ends in "/".
bool holdsData(const std::string& folder) {
    return access(folder.c_str(), W_OK) == 0 && access((folder + InstalledMarkerName).c_str(), F_OK) != 0;
}

} // namespace

std::string DataFolderFor(const std::string& programFolder) {
    const std::string own = WithOneSlash(programFolder);
    if (holdsData(own))
        return own;
    const std::string base = userDataHome();
    // Without any home there is no other place; writing beside the program then fails visibly.
    if (base.empty())
        return own;
    const std::string folder = WithOneSlash(base) + "Quorvane";
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        makeFolders(folder);
    return folder + "/";
}

std::string WithOneSlash(std::string folder) {
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    folder.push_back('/');
    return folder;
}
