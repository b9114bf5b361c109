/*
 * Fills a SQLite database with a school computed from its size alone, without randomness, and
 * keeps it as a cached file. A request looks for a file named after the generator version and the
 * three sizes, and builds one under a partial name if there is none. Classes, subjects and
 * students go in first with explicit IDs from 1, because the score rows are selected from the
 * students and subjects already there.
 */
#include "SchoolGenerator.h"

#include "Schema.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace {

// Raised whenever the generated content changes, so that old cached files are not reused; raised
// to 2 because whole-class entry used to save into the cached file itself.
constexpr int GeneratorVersion = 2;

const QStringList BaseSubjects = {"语文", "数学", "英语", "物理", "化学", "生物", "历史", "地理", "政治", "体育"};

void generate(const QString& path, const SchoolSize& size) {
    // A partial file left by an interrupted run would already hold tables and rows, so each build
    // starts from nothing.
    QFile::remove(path);
    {
        QFile empty(path);
        if (!empty.open(QIODevice::WriteOnly))
            throw DbError(QStringLiteral("生成测试学校"), QStringLiteral("无法创建 ") + path);
    }
    clsCurrentDb db(path);
    // Without a journal SQLite cannot roll back, so a failed build is discarded as a file, not
    // repaired.
    db.ExeSql("PRAGMA journal_mode = OFF");
    db.ExeSql("PRAGMA synchronous = OFF");
    CreateSchema(db);
    AddStandardComments(db);

    DbTransaction transaction(db);
    db.ExeSql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
              "INSERT INTO tblClass (ID, 班级名称) SELECT i, printf('高一(%04d)班', i) FROM n",
              {size.classes});
    for (int s = 0; s < size.subjects; ++s)
        db.ExeSql("INSERT INTO tblSubject (ID, 科目) VALUES (?, ?)", {s + 1, SubjectName(s)});
    // Integer division fills the classes in order: with 50 a class, students 1 to 50 get ClassID 1
    // and student 51 gets (51 - 1) / 50 + 1 = 2.
    db.ExeSql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
              "INSERT INTO tblStudent (ID, 学号, 名字, ClassID) "
              "SELECT i, printf('S%06d', i), printf('学生%06d', i), (i - 1) / ? + 1 FROM n",
              {size.classes * size.studentsPerClass, size.studentsPerClass});
    // Scores spread over 0 … 100 with halves; the term score weighs them 0.3 and 0.7 as entered.
    db.ExeSql("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
              "SELECT SubjectID, StudentID, c, e, c * 0.3 + e * (1 - 0.3), 0.3 FROM ("
              "SELECT tblSubject.ID AS SubjectID, tblStudent.ID AS StudentID, "
              "((tblStudent.ID * 7919 + tblSubject.ID * 104729) % 201) / 2.0 AS c, "
              "((tblStudent.ID * 3571 + tblSubject.ID * 15485863) % 161 + 40) / 2.0 + 20 AS e "
              "FROM tblStudent CROSS JOIN tblSubject ORDER BY tblStudent.ID, tblSubject.ID)");
    transaction.commit();
}

} // namespace

QString ClassName(int index) {
    // The index counts from 0 and the IDs from 1; the format must match the one in the tblClass
    // insert.
    return QString::asprintf("高一(%04d)班", index + 1);
}

QString SubjectName(int index) {
    const QString base = BaseSubjects[index % BaseSubjects.size()];
    // Past the base list the names repeat with a number: index 9 is 体育, index 10 is 语文2.
    return index < BaseSubjects.size() ? base : base + QString::number(index / BaseSubjects.size() + 1);
}

QString SchoolDatabase(const QString& folder, const SchoolSize& size) {
    QDir().mkpath(folder);
    const QString name = QStringLiteral("school-v%1-%2x%3x%4.mdb")
                             .arg(GeneratorVersion)
                             .arg(size.classes)
                             .arg(size.studentsPerClass)
                             .arg(size.subjects);
    const QString path = QDir(folder).filePath(name);
    if (QFile::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".partial");
    QElapsedTimer timer;
    timer.start();
    std::printf("generating %s (%lld score rows) ...\n", qPrintable(name), static_cast<long long>(size.scoreRows()));
    std::fflush(stdout);
    generate(partial, size);
    // generate has returned, so its connection is out of scope before the file gets its final
    // name. QFile::rename does not overwrite an existing file.
    if (!QFile::rename(partial, path))
        throw DbError(QStringLiteral("生成测试学校"), QStringLiteral("无法改名为 ") + path);
    std::printf("  done in %.1f s\n", timer.elapsed() / 1000.0);
    return path;
}
