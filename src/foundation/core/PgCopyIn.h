#pragma once
// Rows streamed into one server table with COPY … FROM STDIN in the text format, inside the
// session's open transaction: far fewer round trips than one insert a row.

#include "TableWriter.h"

#include <QByteArray>
#include <QVariant>

struct pg_conn;

// Appends `value` to `line` as one field of COPY's text format: \N for NULL, a number in the
// shortest form that reads back as the same number, a text in UTF-8 with backslash, tab,
// newline and carriage return written as \\, \t, \n and \r.
void AppendCopyField(QByteArray& line, const QVariant& value);

class PgCopyIn : public TableWriter {
public:
    // Starts the copy into `columns` of `table` (names as our schema spells them). Throws DbError.
    PgCopyIn(clsCurrentDb& db, const QString& table, const QStringList& columns);
    // A copy that was not finished is ended as failed: the server keeps none of its rows.
    ~PgCopyIn() override;
    PgCopyIn(const PgCopyIn&) = delete;
    PgCopyIn& operator=(const PgCopyIn&) = delete;

    void addRow(const QVariantList& values) override;
    // Sends what is left and waits for the server's word on the whole copy. Throws DbError.
    void finish() override;

private:
    void send();
    // The server's failure of the last step, as a DbError to throw.
    [[noreturn]] void fail();

    pg_conn* m_connection = nullptr;
    QString m_operation;
    QByteArray m_buffer;
    bool m_open = false;
};
