/*
 * Lets statements written for SQLite run on PostgreSQL too, and hides other differences between
 * the two. For PostgreSQL, translate separates quoted text and comments from code, rewrites the
 * code piece by piece, then passes the joined text to rewriteStructure for changes that span
 * parentheses. Around this, the code parses and prints server addresses, restores the schema's
 * spelling of column names, starts transactions and turns driver errors into messages for the
 * user. The column lookup is built once from SchemaTables, on first use.
 */
#include "Dialect.h"

#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Options a school may need to reach its server; each goes to libpq as it is.
const QStringList AllowedOptions = {QStringLiteral("sslmode"),
                                    QStringLiteral("connect_timeout"),
                                    QStringLiteral("application_name"),
                                    QStringLiteral("sslrootcert"),
                                    QStringLiteral("sslcert"),
                                    QStringLiteral("sslkey"),
                                    QStringLiteral("target_session_attrs")};

// A null pointer is allowed: the caller then learns only that the parse failed, not why.
bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

// Our columns as the SQLite schema spells them, by table (lower case).
const QHash<QString, QHash<QString, QString>>& canonicalColumns() {
    // Outer key: the table in lower case; inner key: the column in lower case; value: the schema's
    // spelling. A function-local static, so it is built once, on the first call.
    static const QHash<QString, QHash<QString, QString>> columns = [] {
        QHash<QString, QHash<QString, QString>> byTable;
        QHash<QString, QString> anyTable;
        for (const auto& [table, names] : Dialect::SchemaTables())
            for (const QString& name : names) {
                byTable[table.toLower()].insert(name.toLower(), name);
                // Tables disagree on this one name: tblClass has ID, tblExam has id. The merged
                // list leaves it out rather than let the last table win.
                if (name.toLower() != QLatin1String("id"))
                    anyTable.insert(name.toLower(), name);
            }
        // The empty name holds the columns of all tables together, for fields whose table is not
        // known.
        byTable.insert(QString(), anyTable);
        return byTable;
    }();
    return columns;
}

// Applies the word-level rewrites to a piece of statement that holds no quoted text.
QString rewriteCode(const QString& code) {
    // SQLite's IS compares a column with a bound value and treats two nulls as equal; PostgreSQL
    // needs DISTINCT FROM for that. So Mark IS ? becomes Mark IS NOT DISTINCT FROM ?, and IS NOT ?
    // becomes IS DISTINCT FROM ?. Note that the NOT swaps sides.
    static const QRegularExpression isNotParameter(QStringLiteral(R"(\bIS\s+NOT\s+\?)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression isParameter(QStringLiteral(R"(\bIS\s+\?)"),
                                                QRegularExpression::CaseInsensitiveOption);
    // PostgreSQL has no built-in NOCASE collation, so the clause is removed with the blanks before
    // it; how case counts is then up to the column's own type and collation.
    static const QRegularExpression nocase(QStringLiteral(R"(\s+COLLATE\s+NOCASE\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString text = code;
    text.replace(isNotParameter, QStringLiteral("IS DISTINCT FROM ?"));
    text.replace(isParameter, QStringLiteral("IS NOT DISTINCT FROM ?"));
    text.replace(nocase, QString());
    return text;
}

bool isWordChar(QChar ch) {
    return ch.isLetterOrNumber() || ch == QLatin1Char('_');
}

// The index just past a quoted text or comment that starts at `i`; `i` itself when none does.
qsizetype skipQuoted(const QString& t, qsizetype i) {
    const qsizetype n = t.size();
    const QChar ch = t[i];
    if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
        qsizetype end = i + 1;
        while (end < n && t[end] != ch)
            ++end;
        // An unclosed quote leaves end at n, and the clamp keeps the result inside the text.
        return std::min(end + 1, n); // a doubled quote closes and reopens: the same as going on
    }
    if (ch == QLatin1Char('-') && i + 1 < n && t[i + 1] == QLatin1Char('-')) {
        const qsizetype end = t.indexOf(QLatin1Char('\n'), i);
        // The line break is not part of the comment; the caller meets it next as ordinary white
        // space.
        return end < 0 ? n : end;
    }
    if (ch == QLatin1Char('/') && i + 1 < n && t[i + 1] == QLatin1Char('*')) {
        const qsizetype end = t.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? n : end + 2;
    }
    return i;
}

// Expects open to be the index of an opening parenthesis and returns the index of its partner, or
// -1 when the text ends first. Parentheses in quotes or comments do not count: in (a, ')', (b))
// the last character is the match.
qsizetype matchingParen(const QString& t, qsizetype open) {
    int depth = 0;
    for (qsizetype i = open; i < t.size();) {
        const qsizetype skipped = skipQuoted(t, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (t[i] == QLatin1Char('('))
            ++depth;
        else if (t[i] == QLatin1Char(')') && --depth == 0)
            return i;
        ++i;
    }
    return -1;
}

// What may follow a subquery in FROM that has no name of its own.
bool endsFromItem(const QString& word) {
    // Without this list the WHERE in FROM (SELECT ...) WHERE would pass for the subquery's name.
    // AS is absent on purpose of the test: it introduces a name, so the subquery counts as named.
    static const QStringList words = {"WHERE",     "GROUP",   "ORDER", "HAVING", "LIMIT",  "OFFSET", "UNION",
                                      "INTERSECT", "EXCEPT",  "JOIN",  "INNER",  "LEFT",   "RIGHT",  "FULL",
                                      "CROSS",     "NATURAL", "ON",    "USING",  "WINDOW", "FETCH",  "FOR"};
    return words.contains(word.toUpper());
}

// Rewrites that need the shape of the statement: a subquery in FROM gets the name PostgreSQL
// wants, and CAST(… AS INTEGER) cuts toward zero as in SQLite (PostgreSQL would round).
QString rewriteStructure(const QString& statement) {
    // The greedy group takes everything up to the final AS INTEGER, even across line breaks, so an
    // inner cast stays inside the captured expression. Casts to other types do not match and are
    // left as they are.
    static const QRegularExpression asInteger(QStringLiteral(R"(^(.*\S)\s+AS\s+INTEGER\s*$)"),
                                              QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression startsQuery(QStringLiteral(R"(^\s*(SELECT|WITH|VALUES)\b)"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString t = statement;
    // Numbers the generated names, so that two unnamed subqueries in one statement do not share
    // one.
    int names = 0;
    for (qsizetype i = 0; i < t.size();) {
        const qsizetype skipped = skipQuoted(t, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        // Words are read whole from their first character, so the FROM in a name like VALID_FROM
        // is not taken for the keyword.
        if (!isWordChar(t[i]) || (i > 0 && isWordChar(t[i - 1]))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < t.size() && isWordChar(t[end]))
            ++end;
        const QString word = t.mid(i, end - i).toUpper();
        qsizetype open = end;
        while (open < t.size() && t[open].isSpace())
            ++open;
        // Stays -1 unless the word is followed by a parenthesis, with only blanks between, that is
        // also closed; both rewrites below depend on it.
        const qsizetype close = open < t.size() && t[open] == QLatin1Char('(') ? matchingParen(t, open) : -1;
        if (close > 0 && word == QLatin1String("CAST")) {
            // CAST(a / b AS INTEGER) becomes CAST(trunc(a / b) AS INTEGER). A quotient of 7.9 then
            // gives 7 and -7.9 gives -7, where PostgreSQL alone would give 8 and -8.
            const auto cast = asInteger.match(t.mid(open + 1, close - open - 1));
            if (cast.hasMatch())
                t.replace(open + 1, close - open - 1, QStringLiteral("trunc(%1) AS INTEGER").arg(cast.captured(1)));
        } else if (close > 0 && (word == QLatin1String("FROM") || word == QLatin1String("JOIN")) &&
                   startsQuery.match(t.mid(open + 1, close - open - 1)).hasMatch()) {
            // Looks at the word behind the closing parenthesis. In FROM (SELECT 1) t it is t, a
            // name; in FROM (SELECT 1) WHERE it is a keyword, and AS quorvane_subquery1 is
            // inserted. At the end of the text the word is empty, which also counts as unnamed.
            qsizetype next = close + 1;
            while (next < t.size() && t[next].isSpace())
                ++next;
            qsizetype nextEnd = next;
            while (nextEnd < t.size() && isWordChar(t[nextEnd]))
                ++nextEnd;
            const bool named = nextEnd > next && !endsFromItem(t.mid(next, nextEnd - next));
            if (!named)
                t.insert(close + 1, QStringLiteral(" AS quorvane_subquery%1").arg(++names));
        }
        // Goes on behind the word, not behind its parentheses, so casts and subqueries nested
        // inside are visited too. The edits above all lie beyond end, which therefore still points
        // to the right place.
        i = end;
    }
    return t;
}

} // namespace

// The password is left out, so parsing the result again gives an address without one.
QString PgUrl::toString() const {
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    // The slash separates host and database; ParsePgUrl takes it off again.
    url.setPath(QLatin1Char('/') + database);
    if (!options.isEmpty())
        url.setQuery(options.join(QLatin1Char('&')));
    return url.toString();
}

QString PgUrl::displayName() const {
    return QStringLiteral("%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

// Looks at the scheme alone; whether the rest of the address is usable is settled by ParsePgUrl.
bool LooksLikeServerUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           trimmed.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// Checks run from the scheme to the options and stop at the first failure, whose reason goes to
// error; a result is returned only when every part has passed.
std::optional<PgUrl> ParsePgUrl(const QString& text, QString* error) {
    const QString example = QStringLiteral("postgresql://用户名@服务器:5432/数据库名");
    if (!LooksLikeServerUrl(text)) {
        fail(error, QObject::tr("数据库服务器地址应写成 %1").arg(example));
        return std::nullopt;
    }
    // Strict mode reports malformed characters as an error, where Qt's tolerant mode would try to
    // repair them.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) {
        fail(error, QObject::tr("数据库服务器地址不正确(应写成 %1)").arg(example));
        return std::nullopt;
    }
    PgUrl parsed;
    parsed.user = url.userName(QUrl::FullyDecoded);
    parsed.host = url.host(QUrl::FullyDecoded);
    parsed.port = url.port(5432);
    // The path starts with a slash: /school gives school. A path of /a/b gives a/b, which the
    // check for a further slash below refuses.
    parsed.database = url.path(QUrl::FullyDecoded).mid(1);
    // An address written as user:@host counts as having no password, the same as user@host.
    if (!url.password(QUrl::FullyDecoded).isEmpty())
        parsed.password = url.password(QUrl::FullyDecoded);
    if (parsed.user.isEmpty() || parsed.host.isEmpty() || parsed.database.isEmpty() ||
        parsed.database.contains(QLatin1Char('/'))) {
        fail(error, QObject::tr("数据库服务器地址缺少用户名、服务器或数据库名(应写成 %1)").arg(example));
        return std::nullopt;
    }
    if (parsed.port < 1 || parsed.port > 65535) {
        fail(error, QObject::tr("数据库服务器地址中的端口不正确"));
        return std::nullopt;
    }
    // Leaves out blanks, quotes, semicolons, ampersands and equals signs, so a value cannot run
    // into a neighbouring option when the key=value pairs are joined. An empty value is accepted.
    static const QRegularExpression plainValue(QStringLiteral(R"(^[A-Za-z0-9_./:+-]*$)"));
    // Keys must match the allowed list exactly, including case. One refused option rejects the
    // whole address instead of being dropped silently.
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!AllowedOptions.contains(key) || !plainValue.match(value).hasMatch()) {
            fail(error, QObject::tr("数据库服务器地址中的选项“%1”不能使用").arg(key));
            return std::nullopt;
        }
        parsed.options << key + QLatin1Char('=') + value;
    }
    return parsed;
}

namespace Dialect {

QString translate(DbBackend backend, const QString& statement) {
    if (backend == DbBackend::Sqlite)
        return statement;
    QString result;
    QString code;
    result.reserve(statement.size() + 16);
    // Must run before a quoted piece or comment is appended, or the pieces would change order. It
    // also means that a word-level pattern cannot reach across such a piece.
    const auto flush = [&] {
        result += rewriteCode(code);
        code.clear();
    };
    const qsizetype n = statement.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = statement[i];
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            flush();
            qsizetype end = i + 1;
            for (; end < n; ++end) {
                if (statement[end] != ch)
                    continue;
                // A doubled quote is an escaped one and belongs to the text: 'it''s' is copied as
                // a single piece.
                if (end + 1 < n && statement[end + 1] == ch) {
                    ++end;
                    continue;
                }
                break;
            }
            result += statement.mid(i, end - i + 1);
            i = end;
        } else if (ch == QLatin1Char('-') && i + 1 < n && statement[i + 1] == QLatin1Char('-')) {
            flush();
            const qsizetype end = statement.indexOf(QLatin1Char('\n'), i);
            result += statement.mid(i, end < 0 ? -1 : end - i);
            // The loop's own increment then lands on the line break, which is kept as code and
            // still ends the comment.
            i = end < 0 ? n : end - 1;
        } else if (ch == QLatin1Char('/') && i + 1 < n && statement[i + 1] == QLatin1Char('*')) {
            flush();
            const qsizetype end = statement.indexOf(QLatin1String("*/"), i + 2);
            result += statement.mid(i, end < 0 ? -1 : end + 2 - i);
            // Points at the closing slash; the loop's increment steps past it.
            i = end < 0 ? n : end + 1;
        } else if (ch == QLatin1Char('[')) {
            // A bracketed name becomes a quoted one in lower case, the form PostgreSQL gives
            // unquoted names: [Mark] turns into "mark". A bracket that is never closed is copied
            // as an ordinary character.
            const qsizetype end = statement.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0) {
                code += ch;
                continue;
            }
            QString name = statement.mid(i + 1, end - i - 1).toLower();
            name.replace(QLatin1Char('"'), QLatin1String("\"\""));
            // Added to code rather than to result, so a pattern that follows the name, such as IS
            // ?, is still seen in one piece with it.
            code += QLatin1Char('"') + name + QLatin1Char('"');
            i = end;
        } else {
            code += ch;
        }
    }
    flush();
    // Needs the whole statement, because a pair of parentheses may enclose quoted text that was
    // copied separately.
    return rewriteStructure(result);
}

// True only when something other than blanks, comments or semicolons follows a semicolon. SELECT
// 1; -- done is one statement, SELECT 1; SELECT 2 is several, and a semicolon inside quotes does
// not count.
bool hasSeveralStatements(const QString& statement) {
    const qsizetype n = statement.size();
    bool ended = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = statement[i];
        if (ch.isSpace())
            continue;
        if (ch == QLatin1Char(';')) {
            ended = true;
            continue;
        }
        if (ch == QLatin1Char('-') && i + 1 < n && statement[i + 1] == QLatin1Char('-')) {
            const qsizetype end = statement.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
            continue;
        }
        if (ch == QLatin1Char('/') && i + 1 < n && statement[i + 1] == QLatin1Char('*')) {
            const qsizetype end = statement.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        // Comes after the tests for blanks, semicolons and comments, so whatever reaches this
        // point is real statement text.
        if (ended)
            return true;
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            qsizetype end = i + 1;
            while (end < n && statement[end] != ch)
                ++end;
            i = end; // a doubled quote closes and reopens: the same as going on
        }
    }
    return false;
}

// The column goes into the SQL as it stands, so the caller must pass it ready quoted where needed.
// The result holds one placeholder, to be bound even when the value is null.
QString nullSafeEquals(DbBackend backend, const QString& column) {
    return column +
           (backend == DbBackend::Postgres ? QStringLiteral(" IS NOT DISTINCT FROM ?") : QStringLiteral(" IS ?"));
}

QString exactlyEquals(DbBackend backend, const QString& column, bool text) {
    if (!text)
        return nullSafeEquals(backend, column);
    // Makes upper and lower case count: BINARY overrides a NOCASE column in SQLite, and the cast
    // to text sets aside a case-insensitive type such as citext in PostgreSQL.
    return backend == DbBackend::Postgres ? column + QStringLiteral("::text IS NOT DISTINCT FROM ?")
                                          : column + QStringLiteral(" IS ? COLLATE BINARY");
}

bool insertReturnsRow(DbBackend backend) {
    return backend == DbBackend::Postgres;
}

// PostgreSQL folds unquoted names to lower case, so its catalog lists tblExam as tblexam.
QString catalogName(DbBackend backend, const QString& table) {
    return backend == DbBackend::Postgres ? table.toLower() : table;
}

// Expects the field in lower case, as PostgreSQL reports it: repairmark of tblExam gives
// RepairMark. A name not found comes back unchanged.
QString canonicalFieldName(const QString& table, const QString& field) {
    const auto& columns = canonicalColumns();
    const auto byTable = columns.constFind(table.toLower());
    // The const lookup of the empty name returns a copy, so the conditional yields a temporary;
    // binding it to a const reference keeps it alive to the end of the function.
    const auto& names = byTable == columns.cend() ? columns[QString()] : *byTable;
    return names.value(field, field);
}

QString errorText(DbBackend backend, const QSqlError& error) {
    enum class Kind { Other, Busy, Full, ReadOnly, Corrupt };
    // The driver's code is first sorted into a kind common to both databases, so the messages
    // below are written once. A code that fits none, or is empty, stays Other.
    const QString code = error.nativeErrorCode();
    Kind kind = Kind::Other;
    if (backend == DbBackend::Postgres) {
        // SQLSTATE: lock not available, deadlock, serialization failure; disk full; read-only
        // transaction; data or index corrupted.
        if (code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("40001"))
            kind = Kind::Busy;
        else if (code == QLatin1String("53100"))
            kind = Kind::Full;
        else if (code == QLatin1String("25006"))
            kind = Kind::ReadOnly;
        else if (code == QLatin1String("XX001") || code == QLatin1String("XX002"))
            kind = Kind::Corrupt;
    } else {
        // The primary result code is the low byte of an extended one.
        switch (code.toInt() & 0xff) {
        // An extended code such as 517 is 2 * 256 + 5, so its low byte 5 lands here.
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            kind = Kind::Busy;
            break;
        case 13: // SQLITE_FULL
            kind = Kind::Full;
            break;
        case 8: // SQLITE_READONLY
            kind = Kind::ReadOnly;
            break;
        case 11: // SQLITE_CORRUPT
        case 26: // SQLITE_NOTADB
            kind = Kind::Corrupt;
            break;
        default:
            break;
        }
    }
    const QString own = error.text().trimmed();
    QString told;
    switch (kind) {
    case Kind::Other:
        // With no known kind, the driver's own words are all there is to show.
        return own;
    case Kind::Busy:
        told = QObject::tr("数据库正被其他用户或程序占用,请稍后再试");
        break;
    case Kind::Full:
        told = QObject::tr("磁盘已满,数据库无法写入");
        break;
    case Kind::ReadOnly:
        told = QObject::tr("数据库是只读的,无法写入(请检查文件和文件夹的写入权限)");
        break;
    case Kind::Corrupt:
        told = QObject::tr("数据库文件已损坏,请用备份恢复");
        break;
    }
    // The driver's text follows in brackets for whoever has to find the cause; when it is empty
    // the brackets are dropped too.
    return own.isEmpty() ? told : told + QStringLiteral("(") + own + QStringLiteral(")");
}

// Unlike in ParsePgUrl, error must not be null: it is written without a test when the start fails.
bool beginTransaction(DbBackend backend, QSqlDatabase db, QString* error) {
    if (backend == DbBackend::Postgres) {
        if (db.transaction())
            return true;
        *error = errorText(backend, db.lastError());
        return false;
    }
    // IMMEDIATE takes SQLite's write lock at once, so a competing writer shows up here, before any
    // work is done. The driver's transaction() sends a plain BEGIN, which would put that off until
    // the first write.
    QSqlQuery begin(db);
    if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    *error = errorText(backend, begin.lastError());
    return false;
}

const QList<SchemaTable>& SchemaTables() {
    // The spelling here is what canonicalFieldName hands back; a column missing from the list
    // would keep the lower-case form PostgreSQL reports.
    static const QList<SchemaTable> tables = {
        {"tblUser", {"UserName", "Password", "UserID", "UserLevel"}},
        {"tblClass", {"ID", "班级名称"}},
        {"tblSubject", {"ID", "科目"}},
        {"tblStudent", {"ID", "学号", "名字", "ClassID"}},
        {"tblExam", {"id", "SubjectID", "StudentID", "psRepair", "Mark", "RepairMark", "Per"}},
        {"tblPy", {"id", "Note"}},
        {"tblScoreHistory",
         {"id",      "ChangedAt", "ChangedLocal",  "UserName",    "Source",   "BatchNo", "StudentID",     "学号",
          "名字",    "SubjectID", "科目",          "OldPsRepair", "OldMark",  "OldPer",  "OldRepairMark", "NewPsRepair",
          "NewMark", "NewPer",    "NewRepairMark", "Note",        "PrevHash", "Hash"}},
        {"tblSubjectRule", {"SubjectID", "满分", "优秀线", "及格线", "低分线"}},
        {"tblLoginFailure", {"UserName", "Failures", "LockedUntil"}},
        {"tblTerm", {"ID", "学期名称", "ArchivedAt", "ArchivedBy"}},
        {"tblTermScore",
         {"TermID", "StudentID", "学号", "名字", "ClassID", "班级名称", "SubjectID", "科目", "psRepair", "Mark", "Per",
          "RepairMark"}},
        {"tblTermComment", {"TermID", "id", "Note"}},
        {"tblTermSubjectRule", {"TermID", "SubjectID", "满分", "优秀线", "及格线", "低分线"}},
        {"tblTermRank", {"TermID", "StudentID", "总分", "班名次", "年级名次", "密集班名次", "密集年级名次"}},
    };
    return tables;
}

// The leading colon marks a Qt resource: the script is read from the program itself, not from a
// file on disk.
QString schemaResource(DbBackend backend) {
    return backend == DbBackend::Postgres ? QStringLiteral(":/schema/postgresql.sql")
                                          : QStringLiteral(":/schema/sqlite.sql");
}

} // namespace Dialect
