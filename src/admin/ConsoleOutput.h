#pragma once
// What quorvane-admin prints: lines of UTF-8 text, progress and usage lines. Used by the command
// table and by every command, so it depends on neither.

#include "Command.h"

#include <QString>
#include <utility>

// One line of UTF-8 text on standard output / standard error.
void PrintOut(const QString& line);
void PrintErr(const QString& line);
// Progress that rewrites its own line on a terminal and prints whole lines elsewhere.
void PrintProgress(const QString& line, bool last);

// Progress of long work as a percentage, printed only when it has moved on by a step, so that
// a log gets a few lines rather than one per row.
class PercentProgress {
public:
    explicit PercentProgress(QString label) : m_label(std::move(label)) {}
    void update(double fraction);
    void finish();

private:
    QString m_label;
    int m_shown = -1;
};

// "quorvane-admin NAME USAGE".
QString UsageLine(const Command& command);
