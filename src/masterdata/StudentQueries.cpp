/*
 * Builds the statements that read tblStudent and runs the lookups, counts and score deletion the
 * student windows need. The builders return a StudentQuery whose parameters stand in the order of
 * its question marks, and the caller opens it. The result of ClassCondition feeds StudentsOfClass
 * and FindStudents, where null means no limit to a class.
 */
#include "StudentQueries.h"

#include "FormHelpers.h"
#include "ScoreWrite.h"
#include "Session.h"
#include "clsCurrentDb.h"

namespace {

const QString SelectStudents = QStringLiteral("Select * From tblStudent");

} // namespace

namespace StudentQueries {

StudentQuery AllStudents() {
    return {SelectStudents, {}};
}

StudentQuery StudentsNumbered(const QString& number) {
    return {SelectStudents + QStringLiteral(" Where 学号 = ?"), {number}};
}

QVariant ClassCondition(const QString& classText) {
    if (classText == QObject::tr("全部班级"))
        return {};
    return ClassId(classText);
}

StudentQuery StudentsOfClass(const QVariant& classId) {
    if (classId.isNull())
        return AllStudents();
    return {SelectStudents + QStringLiteral(" Where ClassID = ?"), {classId}};
}

// Each condition is added together with its parameter, so the two lists stay in step. Class 3 and
// number text "12" give "Where ClassID = ? And 学号 Like ? ESCAPE '\'" with 3 and "%12%".
StudentQuery FindStudents(const QVariant& classId, bool byNumber, const QString& text) {
    QStringList conditions;
    QVariantList parameters;
    if (!classId.isNull()) {
        conditions << QStringLiteral("ClassID = ?");
        parameters << classId;
    }
    if (byNumber) {
        conditions << QStringLiteral("学号 Like ? ESCAPE '\\'");
        parameters << ContainsPattern(text);
    } else {
        conditions << QStringLiteral("名字 = ?");
        parameters << text;
    }
    return {SelectStudents + QStringLiteral(" Where ") + conditions.join(QStringLiteral(" And ")), parameters};
}

QString ContainsPattern(const QString& text) {
    QString escaped = text;
    // The escape character must itself be doubled: "a\b" becomes "%a\\b%".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QVariant ClassId(const QString& className) {
    return LookupField(QStringLiteral("tblClass"), QStringLiteral("ID"), QStringLiteral("班级名称"), className);
}

int NumberCount(const QString& number, const QVariant& exceptId) {
    // Needs its own statement, since "ID <> NULL" is never true in SQL and would count nothing.
    if (exceptId.isNull())
        return QueryScalar(QStringLiteral("Select Count(*) From tblStudent Where 学号 = ?"), {number}).toInt();
    return QueryScalar(QStringLiteral("Select Count(*) From tblStudent Where 学号 = ? And ID <> ?"), {number, exceptId})
        .toInt();
}

int ScoreCount(const QVariant& studentId) {
    return QueryScalar(QStringLiteral("Select Count(*) From tblExam Where StudentID = ?"), {studentId}).toInt();
}

int DeleteScoresOf(const QVariant& studentId) {
    return DeleteStudentScores(CurrentDb(), {ScoreSource::DeleteStudent, CurrentUserName, {}}, studentId);
}

} // namespace StudentQueries
