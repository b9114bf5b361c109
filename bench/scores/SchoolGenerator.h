#pragma once
// A generated school for the benchmarks: classes of students, each student scored in every subject.

#include <QString>

struct SchoolSize {
    int classes = 2000;
    int subjects = 10;
    int studentsPerClass = 50;
    qint64 scoreRows() const { return qint64(classes) * studentsPerClass * subjects; }
};

// Class names "高一(0001)班" …, subject names from a fixed list, students "S000001" …
QString ClassName(int index);
QString SubjectName(int index);

// The database file of a school of this size in `folder`, generated on the first call and reused
// afterwards. Generation writes to a temporary file first, so an interrupted run leaves no
// half-made school behind. Throws DbError.
QString SchoolDatabase(const QString& folder, const SchoolSize& size);
