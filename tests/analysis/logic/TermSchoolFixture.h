#pragma once
// A hand-worked school of three terms for the tests across terms, on the shared session: two
// closed terms in the archive and the current scores, subjects 数学 and 语文, classes 一班 and 二班.
//
//              2025-2026学年第一学期     2025-2026学年第二学期       当前成绩
//   S01 一班   90 + 80 = 170            85 + 80 = 165               80 + 80 = 160
//   S02 一班   90 + 70 = 160            95 + 90 = 185               80 + 80 = 160
//   S03        一班 80 + 80 = 160       二班 90 + 90 = 180          二班 100 + 95 = 195
//   S04 二班   95 + 75 = 170            70 + 70 = 140               90 + 80 = 170
//   S05 二班   60 + 60 = 120            (not in the term)           35 + 55 = 90
//   S06 一班   (not in the term)        75, no 语文                 70 + 70 = 140
//
// The second term was closed with the 数学 rule 优秀线 90; the others have no rules. The terms
// are inserted later one first, so that only ArchivedAt puts them in order.

#include "ScoreFixture.h"
#include "TermTrend.h"
#include "clsCurrentDb.h"

#include <QStringList>

inline const QString FirstTerm = QStringLiteral("2025-2026学年第一学期");
inline const QString SecondTerm = QStringLiteral("2025-2026学年第二学期");

inline int AddTerm(const QString& name, const QString& archivedAt) {
    Exec(QStringLiteral("INSERT INTO tblTerm (学期名称, ArchivedAt, ArchivedBy) VALUES (?, ?, 'admin')"),
         {name, archivedAt});
    return Scalar(QStringLiteral("SELECT ID FROM tblTerm WHERE 学期名称 = ?"), {name}).toInt();
}

// One archived score row; the IDs are the ones the term had, the names as they stood then.
inline void AddTermScore(int termId, const QString& number, const QString& className, const QString& subject,
                         const QVariant& score) {
    const int studentId = number.mid(1).toInt();
    const int classId = className == QStringLiteral("一班") ? 1 : 2;
    const int subjectId = subject == QStringLiteral("数学") ? 1 : 2;
    Exec(QStringLiteral("INSERT INTO tblTermScore (TermID, StudentID, 学号, 名字, ClassID, 班级名称, SubjectID, 科目, "
                        "psRepair, Mark, Per, RepairMark) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0.3, ?)"),
         {termId, studentId, number, QStringLiteral("学生") + number, classId, className, subjectId, subject, score,
          score, score});
}

inline void AddThreeTermSchool() {
    const int second = AddTerm(SecondTerm, QStringLiteral("2026-07-10 09:00:00"));
    const int first = AddTerm(FirstTerm, QStringLiteral("2026-01-20 09:00:00"));
    const struct {
        int term;
        const char* number;
        const char* className;
        QVariant math, chinese;
    } rows[] = {
        {first, "S01", "一班", 90, 80},  {first, "S02", "一班", 90, 70},  {first, "S03", "一班", 80, 80},
        {first, "S04", "二班", 95, 75},  {first, "S05", "二班", 60, 60},  {second, "S01", "一班", 85, 80},
        {second, "S02", "一班", 95, 90}, {second, "S03", "二班", 90, 90}, {second, "S04", "二班", 70, 70},
        {second, "S06", "一班", 75, {}},
    };
    for (const auto& row : rows) {
        AddTermScore(row.term, row.number, row.className, QStringLiteral("数学"), row.math);
        if (row.chinese.isValid())
            AddTermScore(row.term, row.number, row.className, QStringLiteral("语文"), row.chinese);
    }
    // As closing a term stores them.
    StoreTermRanks(CurrentDb(), first);
    StoreTermRanks(CurrentDb(), second);
    Exec(QStringLiteral("INSERT INTO tblTermSubjectRule (TermID, SubjectID, 满分, 优秀线, 及格线, 低分线) "
                        "VALUES (?, 1, 100, 90, NULL, NULL)"),
         {second});
    const struct {
        const char* number;
        const char* className;
        double math, chinese;
    } current[] = {{"S01", "一班", 80, 80}, {"S02", "一班", 80, 80}, {"S03", "二班", 100, 95},
                   {"S04", "二班", 90, 80}, {"S05", "二班", 35, 55}, {"S06", "一班", 70, 70}};
    for (const auto& row : current) {
        AddScore(row.className, QStringLiteral("数学"), row.number, row.math, row.math, row.math);
        AddScore(row.className, QStringLiteral("语文"), row.number, row.chinese, row.chinese, row.chinese);
    }
}
