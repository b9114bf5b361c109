#include "ConsoleOutput.h"

#include <cstdio>
#include <unistd.h>

namespace {

void printLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

void PrintOut(const QString& line) {
    printLine(stdout, line);
}

void PrintErr(const QString& line) {
    printLine(stderr, line);
}

void PrintProgress(const QString& line, bool last) {
    if (!isatty(STDERR_FILENO)) {
        PrintErr(line);
        return;
    }
    const QByteArray bytes = "\r" + line.toUtf8() + "\033[K";
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    if (last)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString UsageLine(const Command& command) {
    return QStringLiteral("quorvane-admin %1 %2")
        .arg(QString::fromUtf8(command.name), QString::fromUtf8(command.usage));
}
