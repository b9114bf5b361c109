#pragma once
// Passwords are kept as Argon2id hashes. Rows of older files may still hold the password as
// typed; those match only exactly and are rewritten as a hash at the next good login.

#include <QString>

QString HashPassword(const QString& password);
bool IsPasswordHash(const QString& stored);
bool PasswordMatches(const QString& stored, const QString& typed);
