#include "ScoreVerify.h"

#include "HistoryLine.h"
#include "RowStream.h"
#include "clsCurrentDb.h"

#include <QFuture>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <exception>
#include <sodium.h>

namespace {

quint64 key(const QVariant& studentId, const QVariant& subjectId) {
    const auto part = [](const QVariant& id) { return id.isNull() ? quint64(0xffffffffu) : quint64(id.toUInt()); };
    return part(studentId) << 32 | part(subjectId);
}

// A keyed short hash: whoever edits a row cannot aim for the fingerprint of another value.
class Fingerprints {
public:
    Fingerprints() {
        if (sodium_init() < 0)
            qFatal("libsodium cannot be initialised");
        crypto_shorthash_keygen(m_key);
    }
    quint64 of(const ScoreValues& values) const {
        const QByteArray bytes = ScoreValueBytes(values);
        quint64 out = 0;
        crypto_shorthash(reinterpret_cast<unsigned char*>(&out), reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned long long>(bytes.size()), m_key);
        return out;
    }

private:
    unsigned char m_key[crypto_shorthash_KEYBYTES];
};

QString valuesText(const ScoreValues& values) {
    const ScoreValues normal = NormalizedScores(values);
    if (normal == ScoreValues{})
        return QObject::tr("没有成绩");
    const auto shown = [](const QVariant& value) { return value.isNull() ? QObject::tr("空") : value.toString(); };
    return QObject::tr("平时成绩 %1,考试成绩 %2,比率 %3,期评成绩 %4")
        .arg(shown(normal.coursework), shown(normal.exam), shown(normal.ratio), shown(normal.term));
}

// What a line or a row leaves for the comparison: the newest line of a student and subject is
// compared with that student's row of the subject.
struct Entry {
    quint64 key;
    qint64 id; // of the line or the row
    quint64 fingerprint;
};

// The ids (after, upTo] of a table, read as one piece.
struct IdRange {
    qint64 after;
    qint64 upTo;
};

// Where the scans read: in pieces on the thread pool, each on a connection of its own, where those
// see what the session sees (SeparateReadersAgree); otherwise all of it here, on the session.
class Scans {
public:
    Scans(clsCurrentDb& db, bool apart) : m_db(db), m_apart(apart) {}
    bool apart() const { return m_apart; }

    std::vector<IdRange> ranges(const QString& table, int pieces) const {
        const auto span = m_db.OpenRecordset(QStringLiteral("Select Min(id), Max(id) From %1").arg(table));
        if (span->Value(0).isNull())
            return {};
        const qint64 first = span->Value(0).toLongLong() - 1;
        const qint64 last = span->Value(1).toLongLong();
        if (!m_apart)
            return {{first, last}};
        const qint64 step = std::max<qint64>(1, (last - first + pieces - 1) / pieces);
        std::vector<IdRange> out;
        for (qint64 after = first; after < last; after += step)
            out.push_back({after, std::min(last, after + step)});
        return out;
    }

    std::unique_ptr<RowStream> open(const QString& statement, const QList<qint64>& parameters) const {
        return m_apart ? std::make_unique<RowStream>(m_db.DatabasePath(), statement, parameters)
                       : std::make_unique<RowStream>(m_db, statement, parameters);
    }

private:
    clsCurrentDb& m_db;
    bool m_apart;
};

// The lines and rows read so far, for the result and the progress. When the scans read here, the
// progress is reported as they read; otherwise the waiting thread reports it.
class ReadCount {
public:
    ReadCount(const std::function<void(qint64 read)>& progress, bool reportHere)
        : m_progress(progress), m_reportHere(reportHere && progress) {}
    void addLine() { add(m_lines); }
    void addRow() { add(m_rows); }
    qint64 lines() const { return m_lines; }
    qint64 rows() const { return m_rows; }
    void report() const {
        if (m_progress)
            m_progress(m_lines + m_rows);
    }

private:
    void add(std::atomic<qint64>& count) {
        count.fetch_add(1, std::memory_order_relaxed);
        if (m_reportHere && (m_lines + m_rows) % 10000 == 0)
            report();
    }

    const std::function<void(qint64 read)>& m_progress;
    bool m_reportHere;
    std::atomic<qint64> m_lines = 0;
    std::atomic<qint64> m_rows = 0;
};

struct CheckedLines {
    QVector<VerifyFinding> findings;
    std::vector<Entry> newest;
};

CheckedLines checkLines(const Scans& scans, const IdRange& range, const Fingerprints& fingerprints, ReadCount& read) {
    CheckedLines checked;
    // The line before the range, which its first line continues.
    QString previousHash;
    {
        const auto before = scans.open(
            QStringLiteral("Select Hash From tblScoreHistory Where id <= ? Order By id Desc Limit 1"), {range.after});
        if (before->next())
            previousHash = before->value(0).toString();
    }
    const auto stream = scans.open(
        QStringLiteral("Select %1 From tblScoreHistory Where id > ? And id <= ? Order By id").arg(HistoryColumns()),
        {range.after, range.upTo});
    while (stream->next()) {
        const HistoryLine line = HistoryLineFromFields([&](int field) { return stream->value(field); });
        VerifyFinding finding{VerifyFinding::Kind::LineAltered, line.id, line.studentNo, line.subjectName, {}, {}};
        if (line.prevHash != previousHash) {
            finding.kind = VerifyFinding::Kind::LineMissing;
            checked.findings << finding;
        } else if (HistoryLineHash(line) != line.hash) {
            checked.findings << finding;
        }
        previousHash = line.hash;
        if (!line.studentId.isNull() || !line.subjectId.isNull())
            checked.newest.push_back({key(line.studentId, line.subjectId), line.id, fingerprints.of(line.after)});
        read.addLine();
    }
    return checked;
}

std::vector<Entry> fingerprintRows(const Scans& scans, const IdRange& range, const Fingerprints& fingerprints,
                                   ReadCount& read) {
    std::vector<Entry> rows;
    const auto stream = scans.open(QStringLiteral("Select id, StudentID, SubjectID, psRepair, Mark, Per, RepairMark "
                                                  "From tblExam Where id > ? And id <= ? Order By id"),
                                   {range.after, range.upTo});
    while (stream->next()) {
        const auto value = [&](int field) { return stream->value(field); };
        rows.push_back(
            {key(value(1), value(2)), stream->integer(0), fingerprints.of({value(3), value(4), value(5), value(6)})});
        read.addRow();
    }
    return rows;
}

// The result of one piece, or why it failed.
template <typename Result> struct Piece {
    Result result;
    std::exception_ptr failure;
};

// Runs `work` for every range: on the thread pool when the scans read apart, else here, one after
// the other. The results come in the order of the ranges.
template <typename Result>
std::vector<QFuture<Piece<Result>>> runPieces(QThreadPool& pool, const Scans& scans, const std::vector<IdRange>& ranges,
                                              const std::function<Result(const IdRange&)>& work) {
    std::vector<QFuture<Piece<Result>>> pieces;
    for (const IdRange& range : ranges) {
        const auto piece = [work, range] {
            Piece<Result> done;
            try {
                done.result = work(range);
            } catch (...) {
                done.failure = std::current_exception();
            }
            return done;
        };
        pieces.push_back(scans.apart() ? QtConcurrent::run(&pool, piece) : QtFuture::makeReadyFuture(piece()));
    }
    return pieces;
}

template <typename Result> Result takeResult(QFuture<Piece<Result>>& future) {
    Piece<Result> piece = future.takeResult();
    if (piece.failure)
        std::rethrow_exception(piece.failure);
    return std::move(piece.result);
}

// A row the history does not explain, or a line whose row is gone.
struct Suspect {
    qint64 rowId;  // 0 when the row is gone
    qint64 lineId; // 0 when no line speaks of the row
};

// Walks both lists by student and subject; each list is in order of its ids within one key, so
// that the last line of a key is its newest.
QVector<Suspect> compare(std::vector<Entry>& lines, std::vector<Entry>& rows, quint64 noRow) {
    const auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    std::stable_sort(lines.begin(), lines.end(), byKey);
    std::stable_sort(rows.begin(), rows.end(), byKey);
    QVector<Suspect> suspects;
    auto line = lines.cbegin();
    auto row = rows.cbegin();
    while (line != lines.cend() || row != rows.cend()) {
        const quint64 current = line == lines.cend() ? row->key
                                : row == rows.cend() ? line->key
                                                     : std::min(line->key, row->key);
        const Entry* newest = nullptr;
        for (; line != lines.cend() && line->key == current; ++line)
            newest = &*line;
        bool rowSeen = false;
        for (; row != rows.cend() && row->key == current; ++row) {
            rowSeen = true;
            if (!newest)
                suspects.push_back({row->id, 0});
            else if (newest->fingerprint != row->fingerprint)
                suspects.push_back({row->id, newest->id});
        }
        if (newest && !rowSeen && newest->fingerprint != noRow)
            suspects.push_back({0, newest->id});
    }
    return suspects;
}

HistoryLine readLine(clsCurrentDb& db, qint64 id) {
    const auto row =
        db.OpenRecordset(QStringLiteral("Select %1 From tblScoreHistory Where id = ?").arg(HistoryColumns()), {id});
    QVariantList values;
    for (int field = 0; field < row->FieldCount(); ++field)
        values << row->ValueAt(0, field);
    return HistoryLineFromRow(values);
}

void nameRow(clsCurrentDb& db, VerifyFinding& finding, const QVariant& studentId, const QVariant& subjectId) {
    const auto names = db.OpenRecordset(QStringLiteral("Select (Select 学号 From tblStudent Where ID = ?), "
                                                       "(Select 科目 From tblSubject Where ID = ?)"),
                                        {studentId, subjectId});
    finding.studentNo = names->ValueAt(0, 0).toString();
    finding.subjectName = names->ValueAt(0, 1).toString();
}

VerifyFinding describe(clsCurrentDb& db, const Suspect& suspect) {
    QVariant studentId, subjectId;
    ScoreValues held;
    if (suspect.rowId != 0) {
        const auto row = db.OpenRecordset(
            QStringLiteral("Select StudentID, SubjectID, psRepair, Mark, Per, RepairMark From tblExam Where id = ?"),
            {suspect.rowId});
        if (row->RecordCount() > 0) {
            studentId = row->ValueAt(0, 0);
            subjectId = row->ValueAt(0, 1);
            held = {row->ValueAt(0, 2), row->ValueAt(0, 3), row->ValueAt(0, 4), row->ValueAt(0, 5)};
        }
    }
    VerifyFinding finding{VerifyFinding::Kind::RowAdded, suspect.lineId, {}, {}, valuesText(held), {}};
    if (suspect.lineId == 0) {
        finding.historySays = QObject::tr("没有记录");
        nameRow(db, finding, studentId, subjectId);
        return finding;
    }
    const HistoryLine line = readLine(db, suspect.lineId);
    finding.kind = suspect.rowId == 0 ? VerifyFinding::Kind::RowRemoved : VerifyFinding::Kind::RowChanged;
    finding.historySays = valuesText(line.after);
    nameRow(db, finding, line.studentId, line.subjectId);
    if (finding.studentNo.isEmpty())
        finding.studentNo = line.studentNo;
    if (finding.subjectName.isEmpty())
        finding.subjectName = line.subjectName;
    return finding;
}

} // namespace

// The history and the rows are read in pieces by id and hashed on the thread pool; the rows are then
// matched with the newest lines by sorting both, not through a map of every row.
VerifyResult VerifyScoreHistory(clsCurrentDb& db, const std::function<void(qint64 read)>& progress) {
    VerifyResult result;
    const Fingerprints fingerprints;
    const bool apart = SeparateReadersAgree(db);
    // One read transaction: on a file, the history and the rows are then of the same moment.
    DbTransaction snapshot(db);
    const Scans scans(db, apart);
    const int pieces = 2 * QThread::idealThreadCount();
    const std::vector<IdRange> lineRanges = scans.ranges(QStringLiteral("tblScoreHistory"), pieces);
    const std::vector<IdRange> rowRanges = scans.ranges(QStringLiteral("tblExam"), pieces);
    ReadCount read(progress, !scans.apart());
    QThreadPool pool;
    auto checked = runPieces<CheckedLines>(
        pool, scans, lineRanges, [&](const IdRange& range) { return checkLines(scans, range, fingerprints, read); });
    auto fingerprinted = runPieces<std::vector<Entry>>(pool, scans, rowRanges, [&](const IdRange& range) {
        return fingerprintRows(scans, range, fingerprints, read);
    });
    while (!pool.waitForDone(100))
        read.report();

    std::vector<Entry> lines;
    for (auto& piece : checked) {
        CheckedLines part = takeResult(piece);
        result.findings << part.findings;
        lines.insert(lines.end(), part.newest.cbegin(), part.newest.cend());
    }
    std::vector<Entry> rows;
    for (auto& piece : fingerprinted) {
        const std::vector<Entry> part = takeResult(piece);
        rows.insert(rows.end(), part.cbegin(), part.cend());
    }
    result.lines = read.lines();
    result.rows = read.rows();
    for (const Suspect& suspect : compare(lines, rows, fingerprints.of(ScoreValues{})))
        result.findings << describe(db, suspect);
    snapshot.commit();
    return result;
}

QString FindingText(const VerifyFinding& finding) {
    const QString who = QObject::tr("学号 %1,科目 %2").arg(finding.studentNo, finding.subjectName);
    switch (finding.kind) {
    case VerifyFinding::Kind::LineAltered:
        return QObject::tr("修改记录第 %1 条的内容在本程序之外被改动(%2)").arg(finding.lineId).arg(who);
    case VerifyFinding::Kind::LineMissing:
        return QObject::tr("修改记录第 %1 条之前的记录被删除或改动(%2)").arg(finding.lineId).arg(who);
    case VerifyFinding::Kind::RowChanged:
        return QObject::tr("%1:成绩在本程序之外被修改。现在是 %2;修改记录是 %3")
            .arg(who, finding.rowHolds, finding.historySays);
    case VerifyFinding::Kind::RowAdded:
        return QObject::tr("%1:成绩在本程序之外被添加。现在是 %2;修改记录是 %3")
            .arg(who, finding.rowHolds, finding.historySays);
    case VerifyFinding::Kind::RowRemoved:
        return QObject::tr("%1:成绩在本程序之外被删除。现在是 %2;修改记录是 %3")
            .arg(who, finding.rowHolds, finding.historySays);
    }
    return {};
}

QString VerifySummary(const VerifyResult& result) {
    if (result.holds())
        return QObject::tr("校验通过:%1 条修改记录完整,%2 条成绩都与修改记录一致。").arg(result.lines).arg(result.rows);
    return QObject::tr("校验发现 %1 处问题(共 %2 条修改记录,%3 条成绩)。")
        .arg(result.findings.size())
        .arg(result.lines)
        .arg(result.rows);
}
