#pragma once
// Failures of the database: what the program was doing and what the database said.

#include <QString>
#include <stdexcept>

class DbError : public std::runtime_error {
public:
    DbError(const QString& operation, const QString& databaseMessage);
    const QString& operation() const { return m_operation; }
    const QString& databaseMessage() const { return m_databaseMessage; }
    // The text shown to the user.
    QString userText() const;

private:
    QString m_operation;
    QString m_databaseMessage;
};

// Another user (or another window) changed or deleted the row since it was read.
class ConflictError : public DbError {
public:
    explicit ConflictError(const QString& operation);
};
