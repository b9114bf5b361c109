/*
 * Runs one query and hands out its rows one at a time, through SQLite's own interface where the
 * session has a SQLite handle and through the program's statement class elsewhere. RowStream picks
 * one of two sources when it is built and passes its calls on to it. The source prepares the
 * statement in its constructor, next() moves to a row, and the field readers then look at that row
 * alone. What bytes() returns is a view that lasts until the following next(), so a caller copies
 * what it keeps.
 */
#include "RowStream.h"

#include "SqliteStatement.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <algorithm>
#include <sqlite3.h>
#include <vector>

// Field numbers start at 0 and are not checked here; the readers may be called only after next()
// has returned true.
class RowStream::Source {
public:
    virtual ~Source() = default;
    virtual bool next() = 0;
    virtual int fieldCount() const = 0;
    virtual FieldKind kind(int field) const = 0;
    virtual qint64 integer(int field) const = 0;
    virtual double real(int field) const = 0;
    virtual QByteArrayView bytes(int field) const = 0;
    // The field as QtSql gives it.
    virtual QVariant value(int field) const = 0;
};

namespace {

class SqliteSource final : public RowStream::Source {
public:
    // `owned`: the connection is the source's own and closes with it.
    SqliteSource(sqlite3* handle, bool owned, const QString& statement, const QList<qint64>& parameters)
        : m_handle(handle), m_owned(owned) {
        const QByteArray text = statement.toUtf8();
        // A failed prepare leaves m_statement null. The destructor does not run when a constructor
        // throws, so an owned connection is still open then and whoever opened it has to close it.
        if (sqlite3_prepare_v2(m_handle, text.constData(), int(text.size()), &m_statement, nullptr) != SQLITE_OK)
            throw failure();
        // SQLite numbers parameters from 1, so parameters[0] is bound to parameter 1.
        for (int i = 0; i < parameters.size(); ++i)
            sqlite3_bind_int64(m_statement, i + 1, parameters[i]);
        m_fields = sqlite3_column_count(m_statement);
        m_values.resize(size_t(m_fields));
    }
    ~SqliteSource() override {
        // The statement goes first: sqlite3_close refuses to close a connection that still has an
        // unfinalized statement.
        sqlite3_finalize(m_statement);
        if (m_owned)
            sqlite3_close(m_handle);
    }

    bool next() override {
        const int step = sqlite3_step(m_statement);
        if (step == SQLITE_ROW) {
            // The value pointers do not outlive the step, so the cached ones are dropped before a
            // field of the new row is read.
            std::fill(m_values.begin(), m_values.end(), nullptr);
            return true;
        }
        if (step != SQLITE_DONE)
            throw failure();
        // The caller must stop here: the cached pointers belong to a row that is gone, and another
        // step would start the statement over.
        return false;
    }
    int fieldCount() const override { return m_fields; }
    // Each field's value is taken once, with one lock of the connection; its type and contents are
    // then read without a lock, safe since only this thread uses the connection meanwhile.
    FieldKind kind(int field) const override {
        // This is the type of the stored value, not of the column's declaration, so it can differ
        // from row to row.
        switch (sqlite3_value_type(held(field))) {
        case SQLITE_INTEGER:
            return FieldKind::Integer;
        case SQLITE_FLOAT:
            return FieldKind::Real;
        case SQLITE_TEXT:
            return FieldKind::Text;
        case SQLITE_BLOB:
            return FieldKind::Blob;
        default:
            return FieldKind::Null;
        }
    }
    qint64 integer(int field) const override { return sqlite3_value_int64(held(field)); }
    QVariant value(int field) const override { return QtSqlValue(held(field)); }
    double real(int field) const override { return sqlite3_value_double(held(field)); }
    QByteArrayView bytes(int field) const override {
        sqlite3_value* contents = held(field);
        // The pointer first: it fixes the encoding the size then counts.
        const auto* data = static_cast<const char*>(sqlite3_value_blob(contents));
        return {data, sqlite3_value_bytes(contents)};
    }

private:
    // The message is the connection's latest error, so this is called straight after the call that
    // failed.
    DbError failure() const { return DbError(QObject::tr("读取数据"), QString::fromUtf8(sqlite3_errmsg(m_handle))); }

    sqlite3_value* held(int field) const {
        // A null pointer means "not taken yet". An SQL NULL is still a non-null sqlite3_value, so
        // it is cached like the others.
        sqlite3_value*& taken = m_values[size_t(field)];
        if (!taken)
            taken = sqlite3_column_value(m_statement, field);
        return taken;
    }

    sqlite3* m_handle;
    bool m_owned;
    sqlite3_stmt* m_statement = nullptr;
    int m_fields = 0;
    // The values of the current row, taken when first asked for.
    mutable std::vector<sqlite3_value*> m_values;
};

class QuerySource final : public RowStream::Source {
public:
    QuerySource(clsCurrentDb& db, const QString& statement, const QList<qint64>& parameters)
        : m_statement(db, QObject::tr("读取数据"), statement) {
        QVariantList values;
        for (const qint64 parameter : parameters)
            values << parameter;
        m_statement.Exec(values);
    }

    // Copies the row out of the statement and encodes its texts and blobs at once, so that bytes()
    // can return a view into m_texts and not into a temporary. Entries for other kinds are not
    // touched, so bytes() is for Text and Blob fields.
    bool next() override {
        if (!m_statement.Next())
            return false;
        m_values.resize(m_statement.FieldCount());
        m_texts.resize(m_values.size());
        for (int field = 0; field < m_values.size(); ++field) {
            m_values[field] = m_statement.Value(field);
            const FieldKind held = kind(field);
            if (held == FieldKind::Text)
                m_texts[field] = m_values[field].toString().toUtf8();
            else if (held == FieldKind::Blob)
                m_texts[field] = m_values[field].toByteArray();
        }
        return true;
    }
    // Counted from the current row, so it is 0 until next() has returned true once.
    int fieldCount() const override { return int(m_values.size()); }
    FieldKind kind(int field) const override {
        const QVariant& value = m_values[field];
        // Tested before the type, because a null QVariant can still carry a type such as QString.
        if (value.isNull())
            return FieldKind::Null;
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return FieldKind::Integer;
        case QMetaType::Double:
        case QMetaType::Float:
            return FieldKind::Real;
        case QMetaType::QByteArray:
            return FieldKind::Blob;
        // Whatever is neither a listed number type nor a byte array, a date for example, is read
        // as its text.
        default:
            return FieldKind::Text;
        }
    }
    qint64 integer(int field) const override { return m_values[field].toLongLong(); }
    double real(int field) const override { return m_values[field].toDouble(); }
    QByteArrayView bytes(int field) const override { return m_texts[field]; }
    QVariant value(int field) const override { return m_values[field]; }

private:
    DbStatement m_statement;
    QVariantList m_values;
    // The texts and blobs of the row, as bytes.
    QList<QByteArray> m_texts;
};

} // namespace

RowStream::RowStream(clsCurrentDb& db, const QString& statement, const QList<qint64>& parameters) {
    // With a handle the stream shares the session's connection, hence owned is false and the
    // connection outlives the stream.
    if (sqlite3* handle = SqliteHandle(db))
        m_source = std::make_unique<SqliteSource>(handle, false, statement, parameters);
    else
        m_source = std::make_unique<QuerySource>(db, statement, parameters);
}

RowStream::RowStream(const QString& databaseFile, const QString& statement, const QList<qint64>& parameters) {
    sqlite3* handle = nullptr;
    // SQLite normally gives a handle even when opening fails. It holds the message and must still
    // be closed, so the message is copied first. Opened read-only, a missing file is an error and
    // is not created.
    if (sqlite3_open_v2(databaseFile.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_close(handle);
        throw DbError(QObject::tr("读取数据"), message);
    }
    // As patient with a writer as the session is.
    sqlite3_busy_timeout(handle, 5000);
    try {
        m_source = std::make_unique<SqliteSource>(handle, true, statement, parameters);
    } catch (...) {
        // Reached only when no source was built, so no destructor closes the connection a second
        // time.
        sqlite3_close(handle);
        throw;
    }
}

// Defined here, where Source is a complete type, as the unique_ptr needs to delete it.
RowStream::~RowStream() = default;

bool RowStream::next() {
    return m_source->next();
}

int RowStream::fieldCount() const {
    return m_source->fieldCount();
}

FieldKind RowStream::kind(int field) const {
    return m_source->kind(field);
}

qint64 RowStream::integer(int field) const {
    return m_source->integer(field);
}

double RowStream::real(int field) const {
    return m_source->real(field);
}

QByteArrayView RowStream::bytes(int field) const {
    return m_source->bytes(field);
}

QVariant RowStream::value(int field) const {
    return m_source->value(field);
}

bool SeparateReadersAgree(clsCurrentDb& db) {
    sqlite3* handle = SqliteHandle(db);
    // Autocommit is off inside a transaction, so a caller has to ask before it opens its own, as
    // VerifyScoreHistory does.
    if (!handle || !sqlite3_get_autocommit(handle))
        return false;
    return db.OpenRecordset(QStringLiteral("PRAGMA journal_mode"))->Value(0).toString().toLower() !=
           QLatin1String("wal");
}
