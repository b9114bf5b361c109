// Writes into the settings file of a folder from another process, for the tests of concurrent use.
// Usage: tst_IniFile_writer <folder> <key> <first value> <second value>
//          writes the two values of one key in turn until a stop file appears in the folder;
//        tst_IniFile_writer keys <folder> <prefix> <count>
//          writes the keys <prefix>0 … <prefix><count - 1>, each once; fails when a write failed.

#include "IniFile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

int writeKeys(const std::string& prefix, int count) {
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (!WriteIniValue(prefix + std::to_string(i), std::to_string(i)))
            ++failed;
    }
    std::printf("%d\n", failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s folder key value1 value2 | keys folder prefix count\n", argv[0]);
        return 2;
    }
    if (std::string(argv[1]) == "keys") {
        SetAppFolderOverride(argv[2]);
        return writeKeys(argv[3], std::stoi(argv[4]));
    }
    SetAppFolderOverride(argv[1]);
    const std::string stopFile = AppFolder() + "stop";
    const std::string values[2] = {argv[3], argv[4]};
    unsigned long count = 0;
    while (access(stopFile.c_str(), F_OK) != 0) {
        WriteIniValue(argv[2], values[count % 2]);
        ++count;
    }
    std::printf("%lu\n", count);
    return 0;
}
