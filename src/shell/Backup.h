#pragma once
// The main window's backup of the database: a consistent copy beside it, named after it and the
// moment taken; for a server, a pg_dump file beside the program.

#include "BackupFiles.h"

#include <QString>

// Copies the shared database to BackupFileName(its path, the prompt's clock), replacing a file
// of that name, and tells the user how it went. The connection is opened afresh in every case.
// Returns the path of the copy, empty when it failed.
QString BackupDatabase();
