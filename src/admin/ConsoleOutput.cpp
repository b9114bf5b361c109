/*
 * Writes command output as UTF-8, flushed line by line, and shows progress in two ways: one line
 * rewritten in place when standard error is a terminal, whole lines otherwise. PercentProgress
 * decides when a new percentage is worth printing and leaves the printing to PrintProgress.
 */
#include "ConsoleOutput.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

void printLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Asked once: progress of a long copy is updated for every row.
bool stderrIsTerminal() {
    static const bool terminal = isatty(STDERR_FILENO);
    return terminal;
}

} // namespace

void PrintOut(const QString& line) {
    printLine(stdout, line);
}

void PrintErr(const QString& line) {
    printLine(stderr, line);
}

void PrintProgress(const QString& line, bool last) {
    if (!stderrIsTerminal()) {
        PrintErr(line);
        return;
    }
    // The carriage return goes back to the line start, and the escape sequence erases what an
    // earlier, longer text would leave behind.
    const QByteArray bytes = "\r" + line.toUtf8() + "\033[K";
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    if (last)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

void PercentProgress::update(double fraction) {
    const int step = stderrIsTerminal() ? 1 : 10;
    // Rounded down to the step: 0.375 shows as 37 on a terminal and as 30 in a log.
    const int percent = std::clamp(int(fraction * 100), 0, 100) / step * step;
    if (percent <= m_shown)
        return;
    m_shown = percent;
    PrintProgress(QStringLiteral("%1 %2%").arg(m_label).arg(percent), false);
}

void PercentProgress::finish() {
    // On a terminal the line is written once more to end it; a log has its 100 % already.
    if (m_shown < 0 || (m_shown == 100 && !stderrIsTerminal()))
        return;
    m_shown = 100;
    PrintProgress(QStringLiteral("%1 100%").arg(m_label), true);
}

// Both texts go into one arg call, so a percent sign in the name could not be taken for a
// placeholder.
QString UsageLine(const Command& command) {
    return QStringLiteral("quorvane-admin %1 %2")
        .arg(QString::fromUtf8(command.name), QString::fromUtf8(command.usage));
}
