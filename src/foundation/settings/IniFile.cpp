#include "IniFile.h"

#include "DataFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <iconv.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* const kFileName = "UserDefault.ini";
const char* const kSection = "UserDefault";
const char* const kWhitespace = " \t\r\v\f";

std::mutex& seamMutex() {
    static std::mutex m;
    return m;
}

std::string& folderOverride() {
    static std::string folder;
    return folder;
}

ProgramStarter& starterOverride() {
    static ProgramStarter starter;
    return starter;
}

std::string overriddenFolder() {
    std::lock_guard<std::mutex> lock(seamMutex());
    return folderOverride();
}

std::string executableFolder() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return "./";
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos)
                return "./";
            return WithOneSlash(path.substr(0, slash));
        }
        buf.resize(buf.size() * 2);
    }
}

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(kWhitespace);
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(kWhitespace);
    return s.substr(first, last - first + 1);
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

void appendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Converts with iconv. A byte the source encoding cannot take is handed to `onInvalid`, which
// appends a replacement of its own to the output, so nothing is dropped silently.
template <typename OnInvalid>
bool convert(const char* to, const char* from, const std::string& in, std::string& out, OnInvalid onInvalid) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter the bytes pass unchanged: ASCII keys still work and nothing is lost.
        out = in;
        return false;
    }
    bool clean = true;
    std::vector<char> buf(in.size() * 4 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outPtr = buf.data();
        size_t outLeft = buf.size();
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buf.data(), static_cast<size_t>(outPtr - buf.data()));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        clean = false;
        onInvalid(out, static_cast<unsigned char>(*inPtr));
        ++inPtr;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return clean;
}

bool isValidUtf8(const std::string& s) {
    std::string ignored;
    return convert("UTF-8", "UTF-8", s, ignored, [](std::string&, unsigned char) {});
}

// Bytes that are not GB18030 (a file written by another editor) come through as UTF-8 when they
// are valid UTF-8, otherwise each stray byte becomes the Latin-1 character of the same number.
std::string decodeText(const std::string& bytes, bool preferUtf8) {
    if (preferUtf8 && isValidUtf8(bytes))
        return bytes;
    std::string text;
    if (convert("UTF-8", "GB18030", bytes, text, [](std::string& out, unsigned char b) { appendUtf8(out, b); }))
        return text;
    if (isValidUtf8(bytes))
        return bytes;
    return text;
}

// Bytes of `text` that are not UTF-8 are stored as the Latin-1 characters of the same number,
// the same choice the reader makes, so nothing is lost.
std::string encodeText(const std::string& text) {
    std::string bytes;
    convert("GB18030", "UTF-8", text, bytes, [](std::string& out, unsigned char b) {
        std::string latin;
        appendUtf8(latin, b);
        std::string encoded;
        convert("GB18030", "UTF-8", latin, encoded, [](std::string&, unsigned char) {});
        out += encoded;
    });
    return bytes;
}

struct Line {
    std::string raw; // the bytes as stored, without the line ending
    std::string eol; // "\r\n", "\n" or "" for a last line without ending
};

struct Document {
    std::vector<Line> lines;
    std::string eol = "\r\n";
};

Document splitLines(const std::string& bytes) {
    Document doc;
    bool styleKnown = false;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t nl = bytes.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.raw = bytes.substr(pos);
            pos = bytes.size();
        } else {
            line.raw = bytes.substr(pos, nl - pos);
            line.eol = "\n";
            if (!line.raw.empty() && line.raw.back() == '\r') {
                line.raw.pop_back();
                line.eol = "\r\n";
            }
            pos = nl + 1;
            if (!styleKnown) {
                doc.eol = line.eol;
                styleKnown = true;
            }
        }
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string name; // section name or key
    std::string value;
};

ParsedLine parseLine(const std::string& raw, bool preferUtf8) {
    ParsedLine parsed;
    std::string text = decodeText(raw, preferUtf8);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    const std::string t = trimmed(text);
    if (t.empty() || t[0] == ';')
        return parsed;
    if (t[0] == '[') {
        const size_t close = t.find(']');
        if (close != std::string::npos) {
            parsed.kind = LineKind::Section;
            parsed.name = trimmed(t.substr(1, close - 1));
        }
        return parsed;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos)
        return parsed;
    parsed.name = trimmed(t.substr(0, eq));
    if (parsed.name.empty())
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.value = trimmed(t.substr(eq + 1));
    return parsed;
}

bool hasUtf8Bom(const std::string& bytes) {
    return bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

struct Lookup {
    long keyLine = -1;    // first line holding the key inside the section
    long sectionEnd = -1; // last non-blank line of the first matching section (its header at least)
    bool sectionFound = false;
    std::string value;
};

// A file that starts with a UTF-8 mark was saved by another editor: its lines are read as UTF-8
// first and the mark is not part of the first line.
Lookup lookUp(const Document& doc, const std::string& key) {
    const bool preferUtf8 = !doc.lines.empty() && hasUtf8Bom(doc.lines[0].raw);
    Lookup result;
    bool inSection = false;
    bool inFirstSection = false;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const std::string& raw = doc.lines[i].raw;
        const ParsedLine parsed = parseLine(i == 0 && preferUtf8 ? raw.substr(3) : raw, preferUtf8);
        if (parsed.kind == LineKind::Section) {
            inSection = equalsNoCase(parsed.name, kSection);
            inFirstSection = inSection && !result.sectionFound;
            if (inSection && !result.sectionFound) {
                result.sectionFound = true;
                result.sectionEnd = static_cast<long>(i);
            }
            continue;
        }
        if (inFirstSection && !trimmed(raw).empty())
            result.sectionEnd = static_cast<long>(i);
        if (inSection && parsed.kind == LineKind::Key && result.keyLine < 0 && equalsNoCase(parsed.name, key)) {
            result.keyLine = static_cast<long>(i);
            result.value = parsed.value;
        }
    }
    return result;
}

// Reads the whole file. Returns false only when the file exists but cannot be read: a missing
// file is an empty one.
bool readFile(const std::string& path, std::string& bytes, bool& exists, struct stat& info) {
    bytes.clear();
    exists = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    exists = true;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return false;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes beside the target and renames over it, so another process reads either the old file or
// the new one, never a part; on any failure the old file stays untouched.
void replaceFile(const std::string& folder, const std::string& path, const std::string& bytes, bool exists,
                 const struct stat& old) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "." + kFileName + "." + std::to_string(getpid()) + "." + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return;
    }
    if (fd < 0)
        return;
    if (exists) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only root may hand the file back to its owner; the content matters more.
        }
        fchmod(fd, old.st_mode & 07777);
    }
    const bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
    if (close(fd) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return;
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

bool isRunnableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string ProgramFolder() {
    const std::string folder = overriddenFolder();
    return folder.empty() ? executableFolder() : folder;
}

std::string AppFolder() {
    const std::string folder = overriddenFolder();
    return folder.empty() ? DataFolderFor(executableFolder()) : folder;
}

std::string ReadIniValue(const std::string& key, const std::string& defaultValue) {
    std::string bytes;
    bool exists = false;
    struct stat info {};
    if (!readFile(AppFolder() + kFileName, bytes, exists, info) || !exists)
        return defaultValue;
    const Lookup found = lookUp(splitLines(bytes), trimmed(key));
    if (found.keyLine < 0 || found.value.empty())
        return defaultValue;
    return found.value;
}

void WriteIniValue(const std::string& key, const std::string& value) {
    const std::string cleanKey = trimmed(key);
    if (cleanKey.empty() || cleanKey[0] == '[' || cleanKey[0] == ';' ||
        cleanKey.find_first_of("=\r\n") != std::string::npos)
        return;
    // A line break inside a value would start a new line of the file and could forge another key.
    std::string cleanValue = value;
    for (char& c : cleanValue) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }

    const std::string folder = AppFolder();
    const std::string path = folder + kFileName;
    std::string bytes;
    bool exists = false;
    struct stat info {};
    if (!readFile(path, bytes, exists, info))
        return;

    Document doc = splitLines(bytes);
    const Lookup found = lookUp(doc, cleanKey);
    const std::string keyLine = encodeText(cleanKey + "=" + cleanValue);

    auto insertAfter = [&doc](long index, Line line) {
        Line& before = doc.lines[static_cast<size_t>(index)];
        if (before.eol.empty())
            before.eol = doc.eol;
        doc.lines.insert(doc.lines.begin() + index + 1, std::move(line));
    };

    if (found.keyLine >= 0) {
        doc.lines[static_cast<size_t>(found.keyLine)].raw = keyLine;
    } else if (found.sectionFound) {
        insertAfter(found.sectionEnd, Line{keyLine, doc.eol});
    } else {
        if (!doc.lines.empty() && doc.lines.back().eol.empty())
            doc.lines.back().eol = doc.eol;
        doc.lines.push_back(Line{std::string("[") + kSection + "]", doc.eol});
        doc.lines.push_back(Line{keyLine, doc.eol});
    }

    std::string out;
    out.reserve(bytes.size() + keyLine.size() + 32);
    for (const Line& line : doc.lines) {
        out += line.raw;
        out += line.eol;
    }
    replaceFile(folder, path, out, exists, info);
}

bool SpawnProgram(const ProgramLaunch& launch) {
    const std::string& path = launch.path;
    const bool onPath = path.find('/') == std::string::npos;
    if (!onPath && !isRunnableFile(path))
        return false;

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args;
    args.reserve(launch.arguments.size() + 1);
    args.push_back(path);
    args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = onPath ? posix_spawnp(&pid, path.c_str(), nullptr, &attr, argv.data(), environ)
                          : posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    // Nobody waits for the started program, so a thread of its own reaps it, no zombie stays, and
    // the run learns how it ended.
    std::thread([pid, run = launch.run] {
        int status = 0;
        int ended = 0;
        while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (run)
            run->setEnded(ended < 0 ? 255 : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
    }).detach();
    return true;
}

std::shared_ptr<ProgramRun> StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
    ProgramStarter starter;
    {
        std::lock_guard<std::mutex> lock(seamMutex());
        starter = starterOverride();
    }
    const ProgramLaunch launch{path, arguments, std::make_shared<ProgramRun>()};
    const bool started = starter ? starter(launch) : SpawnProgram(launch);
    return started ? launch.run : nullptr;
}

bool ShellOpen(const std::string& path) {
    return StartProgram(path) != nullptr;
}

void SetAppFolderOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(seamMutex());
    folderOverride() = folder.empty() ? std::string() : WithOneSlash(folder);
}

void SetProgramStarter(ProgramStarter starter) {
    std::lock_guard<std::mutex> lock(seamMutex());
    starterOverride() = std::move(starter);
}
