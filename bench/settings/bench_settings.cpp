// A settings file of MEGABYTES MiB (GB18030 lines of Chinese text in other sections, the key asked
// for at its end): the time of ReadIniValue and WriteIniValue against reading the file's bytes
// alone, and the peak memory of the process, in a process of its own.
//
// Usage: bench_settings MEGABYTES FOLDER
// Prints one line of key=value pairs: times in milliseconds, memory in KiB.

#include "IniFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

template <typename Work> double milliseconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MEGABYTES FOLDER\n", argv[0]);
        return 2;
    }
    const size_t size = std::strtoul(argv[1], nullptr, 10) << 20;
    SetAppFolderOverride(argv[2]);
    const std::string path = AppFolder() + "UserDefault.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // "张三的成绩" in GB18030
        const std::string chinese = "\xD5\xC5\xC8\xFD\xB5\xC4\xB3\xC9\xBC\xA8";
        size_t written = 0;
        for (int section = 0; written < size; ++section) {
            const std::string header = "[Section" + std::to_string(section) + "]\r\n";
            out << header;
            written += header.size();
            for (int key = 0; key < 100 && written < size; ++key) {
                const std::string line = "Key" + std::to_string(key) + "=" + chinese + chinese + "\r\n";
                out << line;
                written += line.size();
            }
        }
        out << "[UserDefault]\r\nUserName=admin\r\n";
    }
    const long before = peakKiB();
    std::string value;
    const double readMs = milliseconds([&] { value = ReadIniValue("UserName"); });
    if (value != "admin")
        return 1;
    const long afterRead = peakKiB();
    const double writeMs = milliseconds([&] { WriteIniValue("UserName", "teacher"); });
    if (ReadIniValue("UserName") != "teacher")
        return 1;
    std::string bytes;
    const double plainMs = milliseconds([&] {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const size_t fileBytes = bytes.size();
    bytes = std::string();
    std::printf(
        "file_bytes=%zu plain_ms=%.1f read_ms=%.1f write_ms=%.1f peak_before_kib=%ld peak_read_kib=%ld peak_kib=%ld\n",
        fileBytes, plainMs, readMs, writeMs, before, afterRead, peakKiB());
    return 0;
}
