#pragma once
// The database a command of quorvane-admin works on, chosen and opened without asking anyone.

#include <QString>
#include <memory>

class clsCurrentDb;

// `explicitPath` when one is given; otherwise what Quorvane would open from the tool's folder:
// "Data.mdb" beside the tool, else the stored DataBaseFilePath when that file exists. Empty, with
// the reason in `error`, when there is none; nothing is asked and the settings file is not written.
QString ChooseDatabase(const QString& explicitPath, QString* error);

// A session on `path`; nullptr, with the reason in `error`, when it cannot be opened.
std::unique_ptr<clsCurrentDb> OpenAdminDatabase(const QString& path, QString* error);
// The same for a school that must exist already: a missing file is not created (opening it would
// leave an empty database behind), and a database without our tables is refused.
std::unique_ptr<clsCurrentDb> OpenSchoolDatabase(const QString& path, QString* error);
