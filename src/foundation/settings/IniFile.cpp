#include "IniFile.h"

#include "DataFolder.h"
#include "FileLock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <iconv.h>
#include <mutex>
#include <spawn.h>
#include <string_view>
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
const char* const kGb18030Note = "; 本文件以 GB18030 编码保存";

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

// The length of the UTF-8 sequence at `i`, or 0 when it is not a valid one (overlong forms,
// surrogates and code points past U+10FFFF included).
size_t utf8SequenceAt(const std::string& s, size_t i) {
    const auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

bool isAscii(const char* data, size_t size) {
    return std::all_of(data, data + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes that are not UTF-8 become the Latin-1 characters of the same number.
std::string validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceAt(text, i);
        if (length == 0) {
            appendUtf8(out, static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

bool isValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const size_t length = utf8SequenceAt(s, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// One iconv conversion, opened once and used for every line of a file.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Appends the converted bytes to `out`. A byte the source encoding cannot take is handed to
    // `onInvalid`, which appends a replacement of its own, so nothing is dropped silently. Without
    // the converter the bytes pass unchanged: ASCII keys still work and nothing is lost.
    template <typename OnInvalid> void run(const char* data, size_t size, std::string& out, OnInvalid onInvalid) {
        if (!valid()) {
            out.append(data, size);
            return;
        }
        char buf[16384];
        char* inPtr = const_cast<char*>(data);
        size_t inLeft = size;
        while (inLeft > 0) {
            char* outPtr = buf;
            size_t outLeft = sizeof buf;
            const size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buf, static_cast<size_t>(outPtr - buf));
            if (rc != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            onInvalid(out, static_cast<unsigned char>(*inPtr));
            ++inPtr;
            --inLeft;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buf, static_cast<size_t>(outPtr - buf));
    }

private:
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    iconv_t m_cd;
};

// Bytes of `text` that are not UTF-8 are stored as the Latin-1 characters of the same number,
// the same choice the reader makes, so nothing is lost.
std::string encodeGb18030(const std::string& text) {
    std::string bytes;
    Converter("GB18030", "UTF-8").run(text.data(), text.size(), bytes, [](std::string& out, unsigned char b) {
        std::string latin;
        appendUtf8(latin, b);
        Converter("GB18030", "UTF-8").run(latin.data(), latin.size(), out, [](std::string&, unsigned char) {});
    });
    return bytes;
}

// How the file on disk was written, so that a write gives it back in the same encoding.
enum class Encoding { Gb18030, Utf8, Utf8Bom, Utf16Le, Utf16Be };

const char* const kUtf8Bom = "\xEF\xBB\xBF";

// The file's text without its byte-order mark; lines are GB18030 bytes in a GB18030 file and
// UTF-8 in every other.
struct Document {
    Encoding encoding = Encoding::Gb18030;
    std::string text;
};

bool startsWith(const std::string& bytes, const char* prefix, size_t length) {
    return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

// A mark decides; without one, valid UTF-8 that holds other than ASCII is UTF-8 (what the text
// editors here save), anything else GB18030 (the profile functions' own).
Document decodeDocument(std::string&& bytes) {
    Document doc;
    const auto fromUtf16 = [&doc, &bytes](Encoding encoding, const char* name) {
        doc.encoding = encoding;
        Converter("UTF-8", name).run(bytes.data() + 2, bytes.size() - 2, doc.text, [](std::string& out, unsigned char) {
            out += "\xEF\xBF\xBD";
        });
    };
    if (startsWith(bytes, kUtf8Bom, 3)) {
        doc.encoding = Encoding::Utf8Bom;
        bytes.erase(0, 3);
        doc.text = validUtf8(bytes);
    } else if (startsWith(bytes, "\xFF\xFE", 2)) {
        fromUtf16(Encoding::Utf16Le, "UTF-16LE");
    } else if (startsWith(bytes, "\xFE\xFF", 2)) {
        fromUtf16(Encoding::Utf16Be, "UTF-16BE");
    } else {
        doc.encoding = !isAscii(bytes.data(), bytes.size()) && isValidUtf8(bytes) ? Encoding::Utf8 : Encoding::Gb18030;
        doc.text = std::move(bytes);
    }
    return doc;
}

// The bytes to store for `text`, the whole file's UTF-8 text when the document is not GB18030.
std::string encodeDocument(Encoding encoding, std::string text) {
    switch (encoding) {
    case Encoding::Gb18030:
    case Encoding::Utf8:
        return text;
    case Encoding::Utf8Bom:
        return text.insert(0, kUtf8Bom);
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        const bool little = encoding == Encoding::Utf16Le;
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        Converter(little ? "UTF-16LE" : "UTF-16BE", "UTF-8")
            .run(text.data(), text.size(), bytes, [](std::string&, unsigned char) {});
        return bytes;
    }
    }
    return text;
}

// Bytes that are not GB18030 (a file written by another editor) become the Latin-1 characters of
// the same number.
class LineDecoder {
public:
    explicit LineDecoder(Encoding encoding) : m_gb18030(encoding == Encoding::Gb18030) {}
    const std::string& decode(const char* data, size_t size) {
        m_text.clear();
        if (!m_gb18030 || isAscii(data, size))
            m_text.assign(data, size);
        else
            m_converter.run(data, size, m_text, [](std::string& out, unsigned char b) { appendUtf8(out, b); });
        return m_text;
    }

private:
    bool m_gb18030;
    Converter m_converter{"UTF-8", "GB18030"};
    std::string m_text;
};

// One line: its text is [begin, end), its line end [end, next): "\r\n", "\n", "\r" or none.
struct LineSpan {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
};

// Calls `visit` for each line until it returns false.
template <typename Visit> void forEachLine(const std::string& text, Visit visit) {
    size_t pos = 0;
    while (pos < text.size()) {
        LineSpan line{pos, text.find_first_of("\r\n", pos), 0};
        if (line.end == std::string::npos)
            line.end = line.next = text.size();
        else if (text[line.end] == '\r' && line.end + 1 < text.size() && text[line.end + 1] == '\n')
            line.next = line.end + 2;
        else
            line.next = line.end + 1;
        if (!visit(line))
            return;
        pos = line.next;
    }
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string name; // section name or key
    std::string value;
};

ParsedLine parseLine(std::string text) {
    ParsedLine parsed;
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

struct Lookup {
    bool keyFound = false;
    LineSpan keyLine; // the first line holding the key inside the section
    bool sectionFound = false;
    LineSpan sectionEnd;      // last non-blank line of the first matching section (its header at least)
    std::string eol = "\r\n"; // the file's first line end
    std::string value;
};

// One pass over the text that stops at the key.
Lookup lookUp(const Document& doc, const std::string& key) {
    Lookup result;
    LineDecoder decoder(doc.encoding);
    bool eolKnown = false;
    bool inSection = false;
    bool inFirstSection = false;
    forEachLine(doc.text, [&](const LineSpan& line) {
        if (!eolKnown && line.next > line.end) {
            result.eol = doc.text.substr(line.end, line.next - line.end);
            eolKnown = true;
        }
        const char* raw = doc.text.data() + line.begin;
        const size_t size = line.end - line.begin;
        const ParsedLine parsed = parseLine(decoder.decode(raw, size));
        if (parsed.kind == LineKind::Section) {
            inSection = equalsNoCase(parsed.name, kSection);
            inFirstSection = inSection && !result.sectionFound;
            if (inFirstSection) {
                result.sectionFound = true;
                result.sectionEnd = line;
            }
            return true;
        }
        if (inFirstSection && std::any_of(raw, raw + size, [](char c) {
                return std::string_view(kWhitespace).find(c) == std::string_view::npos;
            }))
            result.sectionEnd = line;
        if (inSection && parsed.kind == LineKind::Key && equalsNoCase(parsed.name, key)) {
            result.keyFound = true;
            result.keyLine = line;
            result.value = parsed.value;
            return false;
        }
        return true;
    });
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
    // One buffer of the file's size; a file that grows meanwhile is read to its end all the same.
    bytes.resize(static_cast<size_t>(info.st_size) + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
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

// The file a chain of symbolic links ends in; the path itself when it is no link.
std::string followLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size())
            return path;
        std::string next(target.data(), static_cast<size_t>(n));
        if (next.empty() || next[0] != '/')
            next = path.substr(0, path.rfind('/') + 1) + next;
        path = next;
    }
    return path;
}

// Writes beside the target and renames over it, so another process reads either the old file or
// the new one, never a part; on any failure the old file stays untouched.
bool replaceFile(const std::string& path, const std::string& bytes, bool exists, const struct stat& old) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "." + name + "." + std::to_string(getpid()) + "." + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    if (exists) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only root may hand the file back to its owner; the content matters more.
        }
        fchmod(fd, old.st_mode & 07777);
    }
    const bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
    if (close(fd) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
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
    const Lookup found = lookUp(decodeDocument(std::move(bytes)), trimmed(key));
    if (!found.keyFound || found.value.empty())
        return defaultValue;
    return found.value;
}

bool WriteIniValue(const std::string& key, const std::string& value) {
    const std::string cleanKey = trimmed(key);
    if (cleanKey.empty() || cleanKey[0] == '[' || cleanKey[0] == ';' ||
        cleanKey.find_first_of("=\r\n") != std::string::npos)
        return false;
    // A line break inside a value would start a new line of the file and could forge another key.
    std::string cleanValue = value;
    for (char& c : cleanValue) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }

    const std::string folder = AppFolder();
    // Read, change and write back under the lock, so that two writers never lose each other's keys.
    FileLock lock(folder + kFileName + ".lock");
    if (!lock.lock())
        return false;
    const std::string path = followLinks(folder + kFileName);
    std::string bytes;
    bool exists = false;
    struct stat info {};
    if (!readFile(path, bytes, exists, info))
        return false;

    const Document doc = decodeDocument(std::move(bytes));
    const Lookup found = lookUp(doc, cleanKey);
    const std::string keyText = cleanKey + "=" + cleanValue;
    const std::string keyLine = doc.encoding == Encoding::Gb18030 ? encodeGb18030(keyText) : validUtf8(keyText);
    const std::string& text = doc.text;

    std::string out;
    out.reserve(text.size() + keyLine.size() + 32);
    if (found.keyFound) {
        out.append(text, 0, found.keyLine.begin);
        out += keyLine;
        out.append(text, found.keyLine.end, std::string::npos);
    } else if (found.sectionFound) {
        const LineSpan& last = found.sectionEnd;
        out.append(text, 0, last.next);
        if (last.next == last.end)
            out += found.eol;
        out += keyLine + found.eol;
        out.append(text, last.next, std::string::npos);
    } else {
        out = text;
        if (!out.empty() && out.back() != '\n' && out.back() != '\r')
            out += found.eol;
        out += std::string("[") + kSection + "]" + found.eol + keyLine + found.eol;
    }
    // GB18030 text can happen to be valid UTF-8 ("学校" is), which the reader would take for UTF-8;
    // a comment line that no UTF-8 text can hold keeps such a file GB18030.
    if (doc.encoding == Encoding::Gb18030 && !isAscii(out.data(), out.size()) && isValidUtf8(out))
        out.insert(0, encodeGb18030(kGb18030Note) + found.eol);
    return replaceFile(path, encodeDocument(doc.encoding, std::move(out)), exists, info);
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
