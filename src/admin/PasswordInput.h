#pragma once
// The password of a new super administrator: typed twice at the terminal without echo, read
// from standard input, or generated.

#include <QString>

struct PasswordOutcome {
    bool ok = false;
    QString password;
    QString error;    // why there is none, in Chinese
    int exitCode = 1; // ExitFailed, or ExitBadArguments when the way of input cannot work
};

// `fromStdin`: the first line of standard input; a second line, if given, must match it.
// Otherwise the terminal asks "密码:" and "再输入一次:" without echo. An empty password is refused.
PasswordOutcome ReadNewPassword(bool fromStdin);

// Twelve characters that cannot be mistaken for one another (no 0/O, 1/l/I), with upper- and
// lower-case letters and digits, from the system's random source.
QString GeneratePassword();
