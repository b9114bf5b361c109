// Writes two values of one key in turn into the settings file of a folder until a stop file
// appears there, so a test can read the file from another process meanwhile.
// Usage: tst_IniFile_writer <folder> <key> <first value> <second value>

#include "IniFile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s folder key value1 value2\n", argv[0]);
        return 2;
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
