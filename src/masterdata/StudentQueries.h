#pragma once
// The statements of the student window and the student finder, without widgets.

#include <QString>
#include <QVariant>
#include <QVariantList>

struct StudentQuery {
    QString statement;
    QVariantList parameters;
};

namespace StudentQueries {

// "Select * From tblStudent".
StudentQuery AllStudents();
StudentQuery StudentsNumbered(const QString& number);

// The class the finder's class box names: null for "全部班级" and for a name that is no class.
QVariant ClassCondition(const QString& classText);
StudentQuery StudentsOfClass(const QVariant& classId);
// The number contains `text`, or with `byNumber` false the name equals it; within the class
// when `classId` is not null.
StudentQuery FindStudents(const QVariant& classId, bool byNumber, const QString& text);
// The LIKE pattern of "number contains": the user's "%" and "_" stay wildcards, every other
// character stands for itself (the pattern is used with ESCAPE '\').
QString ContainsPattern(const QString& text);

// The ID of the class named `className`; null when there is none.
QVariant ClassId(const QString& className);
// How many students other than `exceptId` (null: none excepted) have the number `number`.
int NumberCount(const QString& number, const QVariant& exceptId = {});
// How many score rows one student has.
int ScoreCount(const QVariant& studentId);
// Deletes the score rows of one student through the score write path, a history line for each;
// returns how many there were.
int DeleteScoresOf(const QVariant& studentId);

} // namespace StudentQueries
