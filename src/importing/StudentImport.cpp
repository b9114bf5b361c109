/*
 * Applies the accepted rows of a student list: it resolves each row's class, creating it if
 * needed, then inserts the student or updates the existing one. Classes are loaded once and looked
 * up in memory. A student who no longer matches what the dry run saw raises a ConflictError, and
 * since commit() comes last, the classes and students written before it are dropped too.
 */
#include "StudentImport.h"

#include "DbError.h"
#include "ImportDryRun.h"
#include "Recordset.h"
#include "clsCurrentDb.h"

#include <QHash>
#include <QObject>

namespace {

QString operation() {
    return QObject::tr("导入学生");
}

// A class created here goes into the hash, so later rows with the same name, whatever its case,
// reuse its id.
qint64 classIdFor(clsCurrentDb& db, QHash<QString, qint64>& classIds, const QString& name,
                  StudentImportResult& result) {
    const QString key = name.toCaseFolded();
    if (const auto found = classIds.constFind(key); found != classIds.constEnd())
        return found.value();
    db.ExeSql(QStringLiteral("Insert Into tblClass (班级名称) Values (?)"), {name});
    const qint64 id = db.OpenRecordset(QStringLiteral("Select Max(ID) From tblClass Where 班级名称 = ?"), {name})
                          ->Value(0)
                          .toLongLong();
    ++result.addedClasses;
    classIds.insert(key, id);
    return id;
}

} // namespace

StudentImportResult WriteStudentImport(clsCurrentDb& db, const ImportReport& report,
                                       const std::function<void(int written)>& afterRow) {
    StudentImportResult result;
    DbTransaction transaction(db);
    QHash<QString, qint64> classIds;
    const auto classes = db.OpenRecordset(QStringLiteral("Select ID, 班级名称 From tblClass Order By ID"));
    // Later entries replace earlier ones, so among names that differ only in case the class with
    // the highest ID is used.
    for (int i = 0; i < classes->RecordCount(); ++i)
        classIds.insert(classes->ValueAt(i, 1).toString().toCaseFolded(), classes->ValueAt(i, 0).toLongLong());

    int written = 0;
    for (const RowResult& row : report.rows) {
        if (row.outcome == RowOutcome::Error || !row.student)
            continue;
        const PlannedStudent& student = *row.student;
        const qint64 classId = classIdFor(db, classIds, student.className, result);
        // Id 0 marks a new student. One without a number is inserted without the duplicate check,
        // as there is nothing to compare.
        if (student.id == 0) {
            // Someone may have added the same student since the dry run.
            if (!student.number.isEmpty() &&
                db.OpenRecordset(QStringLiteral("Select Count(*) From tblStudent Where 学号 = ?"), {student.number})
                        ->Value(0)
                        .toInt() > 0)
                throw ConflictError(operation());
            db.ExeSql(QStringLiteral("Insert Into tblStudent (学号, 名字, ClassID) Values (?, ?, ?)"),
                      {student.number, student.name, classId});
            ++result.addedStudents;
        } else {
            // The old name and class in the Where clause make check and change one statement. If
            // either was edited or the student was deleted, no row matches and the count is 0.
            const int updated = db.ExeSql(QStringLiteral("Update tblStudent Set 名字 = ?, ClassID = ? "
                                                         "Where ID = ? And 名字 = ? And ClassID = ?"),
                                          {student.name, classId, student.id, student.oldName, student.oldClassId});
            if (updated != 1)
                throw ConflictError(operation());
            ++result.changedStudents;
        }
        if (afterRow)
            afterRow(++written);
    }
    transaction.commit();
    return result;
}
