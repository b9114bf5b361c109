#pragma once
// Score rows for the tests, on the shared session: classes, subjects and students are made as
// they are first named.

#include "TestFolder.h"

#include <QVariant>

inline void AddScore(const QString& className, const QString& subjectName, const QString& studentNo,
                     const QVariant& coursework, const QVariant& exam, const QVariant& term) {
    Exec(QStringLiteral("INSERT INTO tblClass (班级名称) SELECT ? WHERE NOT EXISTS "
                        "(SELECT 1 FROM tblClass WHERE 班级名称 = ?)"),
         {className, className});
    Exec(QStringLiteral(
             "INSERT INTO tblSubject (科目) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM tblSubject WHERE 科目 = ?)"),
         {subjectName, subjectName});
    Exec(QStringLiteral("INSERT INTO tblStudent (学号, 名字, ClassID) SELECT ?, ?, (SELECT ID FROM tblClass WHERE "
                        "班级名称 = ?) WHERE NOT EXISTS (SELECT 1 FROM tblStudent WHERE 学号 = ?)"),
         {studentNo, QStringLiteral("学生") + studentNo, className, studentNo});
    Exec(QStringLiteral("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) VALUES ("
                        "(SELECT ID FROM tblSubject WHERE 科目 = ?), (SELECT ID FROM tblStudent WHERE 学号 = ?), "
                        "?, ?, ?, 0.3)"),
         {subjectName, studentNo, coursework, exam, term});
}

// A score that was never entered.
inline QVariant Empty() {
    return QVariant(QMetaType(QMetaType::Double));
}
