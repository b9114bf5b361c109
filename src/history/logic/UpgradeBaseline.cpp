/*
 * Gives each existing score row a first history line during the database upgrade.
 * InstallHistoryUpgradeSteps registers WriteUpgradeBaseline as the step for the history version,
 * so it must run before a database is opened. The step reads tblExam in parts by id, turns each
 * row into a HistoryLine, links it to the line before by hash and inserts the lines in groups. The
 * previous hash and the pending values carry over from one part to the next, so the chain and the
 * groups run on across parts.
 */
#include "UpgradeBaseline.h"

#include "HistoryLine.h"
#include "Prompt.h"
#include "RowStream.h"
#include "Schema.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

namespace {

// The schema version that brought the score history.
constexpr int HistoryVersion = 2;

// Stores an empty text as null, so that a missing name or number and the first line's absent
// previous hash are null in the table.
QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Null stays null here; a plain toLongLong would turn it into 0 and so into an id.
QVariant integerOrNull(const QVariant& value) {
    return value.isNull() ? QVariant() : QVariant(value.toLongLong());
}

} // namespace

void InstallHistoryUpgradeSteps() {
    SetUpgradeStep(HistoryVersion, WriteUpgradeBaseline);
}

void WriteUpgradeBaseline(clsCurrentDb& db) {
    const QString columns = QStringLiteral("ChangedAt, ChangedLocal, Source, StudentID, 学号, 名字, SubjectID, 科目, "
                                           "NewPsRepair, NewMark, NewPer, NewRepairMark, PrevHash, Hash");
    // Must equal the number of names in the column list and of values appended for each line,
    // since flush divides by it to count lines.
    constexpr int columnCount = 14;
    // Many lines a statement: a large school's upgrade would otherwise wait on a statement per score.
    constexpr int linesPerInsert = 100;
    const auto insertOf = [&](int lines) {
        QStringList marks;
        marks.fill(QStringLiteral("?"), columnCount);
        QStringList rows;
        rows.fill(QStringLiteral("(%1)").arg(marks.join(QStringLiteral(", "))), lines);
        return std::make_unique<DbStatement>(
            db, QObject::tr("升级数据库"),
            QStringLiteral("Insert Into tblScoreHistory (%1) Values %2").arg(columns, rows.join(QStringLiteral(", "))));
    };
    // The statement for a full group is built once and reused; a shorter group gets a statement of
    // its own size.
    std::unique_ptr<DbStatement> fullInsert;
    QVariantList pending;
    const auto flush = [&] {
        const int lines = int(pending.size() / columnCount);
        if (lines == 0)
            return;
        if (lines == linesPerInsert) {
            if (!fullInsert)
                fullInsert = insertOf(linesPerInsert);
            fullInsert->Exec(pending);
        } else {
            insertOf(lines)->Exec(pending);
        }
        pending.clear();
    };

    // The inner Select sits in an outer one so that there is one row even when the history is
    // empty; its null then reads as an empty text.
    QString previousHash =
        db.OpenRecordset(QStringLiteral("Select (Select Hash From tblScoreHistory Order By id Desc Limit 1)"))
            ->Value(0)
            .toString();
    const QDateTime now = CurrentPrompt().now();
    HistoryLine line;
    line.changedAt = HistoryTimeText(now);
    line.changedLocal = HistoryLocalTimeText(now);
    line.source = ScoreSourceText(ScoreSource::Upgrade);
    // In parts by id: a part is read whole before its lines go in, as a server needs, and a large
    // school's rows are never all in memory at once.
    constexpr int part = 5000;
    qint64 lastId = 0;
    // A full part means that more rows may follow. With exactly 5000 scores a second part reads 0
    // rows and ends the loop.
    for (int read = part; read == part;) {
        read = 0;
        RowStream rows(
            db,
            QStringLiteral("Select tblExam.id, tblExam.StudentID, tblStudent.学号, tblStudent.名字, "
                           "tblExam.SubjectID, tblSubject.科目, tblExam.psRepair, tblExam.Mark, tblExam.Per, "
                           "tblExam.RepairMark From tblExam "
                           "Left Join tblStudent On tblStudent.ID = tblExam.StudentID "
                           "Left Join tblSubject On tblSubject.ID = tblExam.SubjectID "
                           "Where tblExam.id > ? Order By tblExam.id Limit %1")
                .arg(part),
            {lastId});
        std::vector<HistoryLine> lines;
        while (rows.next()) {
            ++read;
            lastId = rows.integer(0);
            line.studentId = integerOrNull(rows.value(1));
            line.studentNo = rows.value(2).toString();
            line.studentName = rows.value(3).toString();
            line.subjectId = integerOrNull(rows.value(4));
            line.subjectName = rows.value(5).toString();
            line.after = NormalizedScores({rows.value(6), rows.value(7), rows.value(8), rows.value(9)});
            lines.push_back(line);
        }
        for (HistoryLine& each : lines) {
            // The previous hash is set before HistoryLineHash is given the line, and the rows must
            // be taken in id order, as each line needs the finished hash of the one before.
            each.prevHash = previousHash;
            each.hash = HistoryLineHash(each);
            pending << each.changedAt << each.changedLocal << each.source << each.studentId
                    << textOrNull(each.studentNo) << textOrNull(each.studentName) << each.subjectId
                    << textOrNull(each.subjectName) << each.after.coursework << each.after.exam << each.after.ratio
                    << each.after.term << textOrNull(each.prevHash) << each.hash;
            previousHash = each.hash;
            if (pending.size() == linesPerInsert * columnCount)
                flush();
        }
    }
    // Writes the remainder: after 250 lines, two groups of 100 have gone in and 50 are still
    // pending.
    flush();
}
