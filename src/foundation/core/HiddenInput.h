#pragma once
// A line typed at the terminal without echo, for passwords. Ctrl+C, or any other signal that
// ends the program while it waits, gives the terminal its echo back first.

#include <QString>
#include <optional>
#include <string>

// Shows `prompt` on standard error and reads one line from standard input, without its line end.
// Nullopt when standard input is no terminal or has ended.
std::optional<std::string> ReadHiddenLine(const QString& prompt);

// One line of standard input without its line end; nullopt at its end.
std::optional<std::string> ReadInputLine();
