/*
 * Follows an import file from its text to the report of a dry run, and for student lists on to the
 * written tables. A test writes a small file, DryRunImport compares it with the database of init,
 * and describe turns the report into one line for each row. WriteStudentImport takes that report
 * rather than the file, so the database may have changed in between. The tests of failed writes
 * compare a snapshot from before with one from after. Row numbers count the lines of the file,
 * with the title and header lines included.
 */
#include "../scores/logic/ScoreFixture.h"
#include "DbError.h"
#include "ImportDryRun.h"
#include "ImportFixtures.h"
#include "Recordset.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "StudentImport.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QTest>

// Lets a QTest data column hold a RowProblem, which addColumn and QFETCH below need.
Q_DECLARE_METATYPE(RowProblem)

namespace {

// "3 修改 姓名 李四 → 李四改" for every row of the report.
QStringList describe(const ImportReport& report) {
    // trimmed removes the space that an empty detail leaves at the end, so an unchanged row reads
    // "2 不变".
    QStringList lines;
    for (const RowResult& row : report.rows)
        lines.append(QStringLiteral("%1 %2 %3").arg(row.row).arg(OutcomeText(row.outcome), RowDetail(row)).trimmed());
    return lines;
}

// Every row of every table, to show that nothing changed.
QString snapshot() {
    // Covers classes, subjects, students and scores. The order by ID makes the texts of two
    // snapshots equal when the rows are, whatever order the database would return them in.
    QStringList rows;
    for (const QString& statement :
         {QStringLiteral("Select ID, 班级名称 From tblClass Order By ID"),
          QStringLiteral("Select ID, 科目 From tblSubject Order By ID"),
          QStringLiteral("Select ID, 学号, 名字, ClassID From tblStudent Order By ID"),
          QStringLiteral(
              "Select id, SubjectID, StudentID, psRepair, Mark, RepairMark, Per From tblExam Order By id")}) {
        const auto set = CurrentDb().OpenRecordset(statement);
        for (int r = 0; r < set->RecordCount(); ++r) {
            QStringList cells;
            for (int f = 0; f < set->FieldCount(); ++f)
                cells.append(set->ValueAt(r, f).toString());
            rows.append(cells.join(QLatin1Char('|')));
        }
    }
    return rows.join(QLatin1Char('\n'));
}

// A data column of type double cannot be empty, so a negative ratio stands for none given and
// leaves options.ratio as it was.
ImportOptions optionsWith(const QString& subject, double ratio) {
    ImportOptions options;
    options.subject = subject;
    if (ratio >= 0)
        options.ratio = ratio;
    return options;
}

} // namespace

class tst_ImportDryRun : public QObject {
    Q_OBJECT
private slots:
    // The tests build on two scores. S001 has 80, 70 and the term score 0.3 × 80 + 0.7 × 70 = 73
    // in 数学; S002 has a term score of 90 in 语文 and neither of the scores behind it.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_database = m_folder->createDatabase();
        AddSmallSchool();
        AddScore("一班", "数学", "S001", 80, 70, 73);
        AddScore("一班", "语文", "S002", Empty(), Empty(), 90);
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void eachLayoutGetsItsResults_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QStringList>("expected");
        // "s002" finds S002, so student numbers match without regard to case. 三班 does not exist
        // yet and is marked as a new class.
        QTest::newRow("students by 学号")
            << QStringLiteral("学号,姓名,班级\nS001,张三,一班\ns002,李四改,二班\nS009,新人,三班\n") << QString() << -1.0
            << QStringList{"2 不变", "3 修改 姓名 李四 → 李四改, 班级 一班 → 二班", "4 新增 S009 新人 三班(新班级)"};
        // Without a number, name and class together identify the student. 张三 is known in 一班 alone,
        // so the same name in 二班 counts as a new student.
        QTest::newRow("students by name and class") << QStringLiteral("姓名,班级\n张三,一班\n张三,二班\n") << QString()
                                                    << -1.0 << QStringList{"2 不变", "3 新增 张三 二班"};
        QTest::newRow("long form, term computed with the file's ratio")
            << QStringLiteral("名单\n学号,科目,平时成绩,考试成绩\nS001,数学,80,70\nS001,语文,90,80\nS002,数学,60,50\n")
            << QString() << 0.3
            << QStringList{"3 不变", "4 新增 语文: 平时成绩 90, 考试成绩 80, 比率 0.3, 期评成绩 83",
                           "5 新增 数学: 平时成绩 60, 考试成绩 50, 比率 0.3, 期评成绩 53"};
        // 比例 is taken as the ratio column. The new term score is 0.5 × 80 + 0.5 × 70 = 75.
        QTest::newRow("long form, ratio from its column")
            << QStringLiteral("学号,科目,平时成绩,考试成绩,比例\nS001,数学,80,70,0.5\n") << QString() << -1.0
            << QStringList{"2 修改 数学: 比率 0.3 → 0.5, 期评成绩 73 → 75"};
        QTest::newRow("long form, one subject for the file, by name and class")
            << QStringLiteral("姓名,班级,期评成绩\n李四,一班,95\n王五,二班,60\n") << QStringLiteral("语文") << -1.0
            << QStringList{"2 修改 语文: 期评成绩 90 → 95", "3 新增 语文: 期评成绩 60"};
        QTest::newRow("long form, a subject still to be created")
            << QStringLiteral("学号,科目,期评成绩\nS003,音乐,88\n") << QString() << -1.0
            << QStringList{"2 新增 音乐(新科目): 期评成绩 88"};
        // Tabs separate the cells here although the file is named import.csv. An empty cell means
        // nothing to import and does not clear a score: S002 gets one change and S003 none. The 73
        // of S001 equals the stored score and is not mentioned.
        QTest::newRow("wide form") << QStringLiteral("学号\t数学\t语文\nS001\t73\t88\nS002\t\t91\nS003\t\t\n")
                                   << QString() << -1.0
                                   << QStringList{"2 新增 语文: 期评成绩 88", "3 修改 语文: 期评成绩 90 → 91",
                                                  "4 不变"};
    }
    void eachLayoutGetsItsResults() {
        QFETCH(QString, text);
        QFETCH(QString, subject);
        QFETCH(double, ratio);
        QFETCH(QStringList, expected);
        const QString file = m_folder->file(QStringLiteral("import.csv"));
        QVERIFY(WriteText(file, text));
        const ImportReport report = DryRunImport(CurrentDb(), file, optionsWith(subject, ratio));
        QCOMPARE(report.failure, QString());
        QCOMPARE(describe(report), expected);
    }

    void workbookNumbersMatchTextNumbers() {
        // A number made of digits is written to the workbook as a numeric cell, and it still has
        // to match the text in the database. The half in the second row must not be rounded away,
        // or the row would find S001's new number.
        Exec(QStringLiteral("Update tblStudent Set 学号 = '20240101' Where 学号 = 'S001'"));
        const QString file = m_folder->file(QStringLiteral("import.xlsx"));
        QVERIFY(WriteXlsx(file, {{{"学号", "数学"}, {"20240101", "73"}, {"20240101.5", "80"}}}));
        const ImportReport report = DryRunImport(CurrentDb(), file, {});
        QCOMPARE(describe(report), (QStringList{"2 不变", "3 错误 没有学号是“20240101.5”的学生"}));
    }

    void eachErrorNamesRowColumnAndValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("row");
        QTest::addColumn<RowProblem>("problem");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("detail");
        // A title and a header line come first, so the first student of these cases is on row 3.
        // There is no column for 平时成绩.
        const QString header = QStringLiteral("成绩单\n学号,科目,考试成绩,比率,期评成绩\n");
        // The value is a 7 followed by the letter O.
        QTest::newRow("not a number") << header + "S001,数学,7O,0.3,80\n"
                                      << QString() << 3 << RowProblem::NotANumber << "考试成绩"
                                      << "7O"
                                      << "考试成绩“7O”不是数字";
        QTest::newRow("ratio above 1") << header + "S001,数学,70,30,80\n"
                                       << QString() << 3 << RowProblem::RatioOutOfRange << "比率"
                                       << "30"
                                       << "比率“30”不在 0 到 1 之间(30% 请写 0.3)";
        QTest::newRow("score above full marks") << header + "S001,数学,70,0.3,100.5\n"
                                                << QString() << 3 << RowProblem::ScoreOutOfRange << "期评成绩"
                                                << "100.5"
                                                << "期评成绩“100.5”不在 0 到 100 之间";
        // 满分 150 set for 数学: 120 is taken, 151 is not.
        QTest::newRow("score above the subject's full marks")
            << header + "S001,数学,70,0.3,151\nS002,数学,60,0.3,120\n"
            << "INSERT INTO tblSubjectRule (SubjectID, 满分) SELECT ID, 150 FROM tblSubject WHERE 科目 = '数学'" << 3
            << RowProblem::ScoreOutOfRange << "期评成绩"
            << "151"
            << "期评成绩“151”不在 0 到 150 之间";
        QTest::newRow("score below 0") << header + "S001,数学,-1,0.3,80\n"
                                       << QString() << 3 << RowProblem::ScoreOutOfRange << "考试成绩"
                                       << "-1"
                                       << "考试成绩“-1”不在 0 到 100 之间";
        QTest::newRow("unknown student") << header + "S001,数学,70,0.3,80\nS404,数学,70,0.3,80\n"
                                         << QString() << 4 << RowProblem::UnknownStudent << "学号"
                                         << "S404"
                                         << "没有学号是“S404”的学生";
        QTest::newRow("unknown by name and class") << QStringLiteral("姓名,班级,科目,期评成绩\n张三,二班,数学,80\n")
                                                   << QString() << 2 << RowProblem::UnknownStudent << "姓名"
                                                   << "张三"
                                                   << "班级“二班”中没有叫“张三”的学生";
        // The fixture adds a second 张三 to 一班, so name and class no longer point to one student.
        QTest::newRow("name twice in a class")
            << QStringLiteral("姓名,班级,科目,期评成绩\n张三,一班,数学,80\n")
            << "Insert Into tblStudent (学号, 名字, ClassID) Select 'S100', '张三', ClassID From tblStudent Where 学号 "
               "= 'S001'"
            << 2 << RowProblem::AmbiguousStudent << "姓名"
            << "张三"
            << "班级“一班”中有 2 个学生叫“张三”,请用学号区分";
        // Row 5 repeats row 3 although the number is written in lower case. The later row gets the
        // error, and its value keeps the spelling of the file.
        QTest::newRow("duplicate student and subject")
            << header + "S001,数学,70,0.3,80\nS002,数学,70,0.3,80\ns001,数学,71,0.3,81\n"
            << QString() << 5 << RowProblem::DuplicateRow << "学号"
            << "s001"
            << "与第 3 行是同一个学生和科目";
        // The number alone decides: the second row is a duplicate even though it names another
        // class.
        QTest::newRow("duplicate student in a list")
            << QStringLiteral("学号,姓名,班级\nS001,张三,一班\nS001,张三,二班\n") << QString() << 3
            << RowProblem::DuplicateRow << "学号"
            << "S001"
            << "与第 2 行是同一个学生";
        QTest::newRow("empty student number") << header + ",数学,70,0.3,80\n"
                                              << QString() << 3 << RowProblem::EmptyCell << "学号"
                                              << ""
                                              << "“学号”是空的";
        // The exam score is there, but the ratio is empty and 平时成绩 has no column, so the term
        // score cannot be computed in place of the empty cell.
        QTest::newRow("empty term without scores to compute it")
            << header + "S001,数学,70,,\n"
            << QString() << 3 << RowProblem::EmptyCell << "期评成绩"
            << ""
            << "“期评成绩”是空的";
        QTest::newRow("empty class in a list")
            << QStringLiteral("学号,姓名,班级\nS001,张三,\n") << QString() << 2 << RowProblem::EmptyCell << "班级"
            << ""
            << "“班级”是空的";
    }
    void eachErrorNamesRowColumnAndValue() {
        QFETCH(QString, text);
        QFETCH(QString, fixture);
        QFETCH(int, row);
        QFETCH(RowProblem, problem);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, detail);
        // The extra rows have to be in the database before the dry run reads it.
        if (!fixture.isEmpty())
            Exec(fixture);
        const QString file = m_folder->file(QStringLiteral("import.csv"));
        QVERIFY(WriteText(file, text));
        const ImportReport report = DryRunImport(CurrentDb(), file, {});
        QCOMPARE(report.failure, QString());
        QCOMPARE(report.counts.errors, 1);
        // The count above is 1, and a failed QCOMPARE leaves the test, so an error row is there to
        // be found before the iterator is used.
        const auto error = std::find_if(report.rows.begin(), report.rows.end(),
                                        [](const RowResult& r) { return r.outcome == RowOutcome::Error; });
        QCOMPARE(error->row, row);
        QCOMPARE(error->problem, problem);
        QCOMPARE(error->column, column);
        QCOMPARE(error->value, value);
        QCOMPARE(error->detail, detail);
        QCOMPARE(ErrorLine(*error), QStringLiteral("第 %1 行: %2").arg(row).arg(detail));
    }

    void fileThatCannotBeImportedSaysWhy_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no header") << QStringLiteral("a,b\n1,2\n") << QStringLiteral("文件中找不到标题行");
        QTest::newRow("no subject") << QStringLiteral("学号,期评成绩\nS001,80\n") << QStringLiteral("请指定一个科目");
    }
    // A failure concerns the file as a whole, unlike the errors of single rows, so the report has
    // no rows. The text is searched for a part of the message and not compared in full.
    void fileThatCannotBeImportedSaysWhy() {
        QFETCH(QString, text);
        QFETCH(QString, failure);
        const QString file = m_folder->file(QStringLiteral("import.csv"));
        QVERIFY(WriteText(file, text));
        const ImportReport report = DryRunImport(CurrentDb(), file, {});
        QVERIFY2(report.failure.contains(failure), qPrintable(report.failure));
        QVERIFY(report.rows.empty());
    }

    void changedColumnMeaningsAreUsed() {
        const QString file = m_folder->file(QStringLiteral("import.csv"));
        QVERIFY(WriteText(file, QStringLiteral("学号,数学,体育\nS001,75,88\n")));
        const auto plan = ReadImportPlan(CurrentDb(), file, {}, nullptr);
        QVERIFY(plan);
        QCOMPARE(plan->layout(), ImportLayout::WideScores);
        // Works on a copy of the roles that the plan suggests, indexed by the columns of the file.
        // The 75 in 数学 would change the stored 73; with an empty role in its place no such change
        // is reported. 体育 is no subject yet, so its role has to name it.
        QList<ColumnRole> columns = plan->columns;
        columns[1] = {};                                                   // 数学 not imported
        columns[2] = {ColumnMeaning::SubjectTerm, QStringLiteral("体育")}; // a subject to create
        const ImportReport report = DryRunImport(CurrentDb(), file, {}, columns);
        QCOMPARE(describe(report), QStringList{"2 新增 体育(新科目): 期评成绩 88"});
    }

    void dryRunChangesNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("students") << QStringLiteral("学号,姓名,班级\nS001,张三改,三班\nS010,新人,四班\n");
        QTest::newRow("scores") << QStringLiteral("学号,科目,期评成绩\nS001,数学,99\nS003,音乐,60\n");
    }
    void dryRunChangesNothing() {
        QFETCH(QString, text);
        const QString file = m_folder->file(QStringLiteral("import.csv"));
        QVERIFY(WriteText(file, text));
        const QString before = snapshot();
        const QByteArray bytesBefore = databaseBytes();
        const ImportReport report = DryRunImport(CurrentDb(), file, {});
        // In both files one row adds and one row changes something, so the dry run has real work
        // that could have reached the database.
        QCOMPARE(report.counts.added + report.counts.changed, 2);
        QCOMPARE(snapshot(), before);
        if (!TestsUseServer()) {
            // The connection is let go before the file is read again, so that anything written on
            // closing it would show in the bytes too. A server has no such file to compare.
            ReleaseDatabase();
            QCOMPARE(databaseBytes(), bytesBefore);
        }
    }

    void studentListIsWrittenAndReimportIsUnchanged() {
        const QString file = m_folder->file(QStringLiteral("import.csv"));
        // One row of each kind: S001 is unchanged, S002 gets a new name and class, S009 and S010
        // are new, and the last row has no number. 三班 is used by two rows but must be created
        // once, which makes 2 new classes with 四班.
        QVERIFY(WriteText(file, QStringLiteral("学号,姓名,班级\nS001,张三,一班\nS002,李四改,三班\nS009,新人,三班\n"
                                               "S010,又一人,四班\n,无号,一班\n")));
        const ImportReport report = DryRunImport(CurrentDb(), file, {});
        QCOMPARE(report.counts.errors, 1);
        const StudentImportResult written = WriteStudentImport(CurrentDb(), report);
        QCOMPARE(written.addedStudents, 2);
        QCOMPARE(written.changedStudents, 1);
        QCOMPARE(written.addedClasses, 2);
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblClass Where 班级名称 = '三班'")).toInt(), 1);
        QCOMPARE(Scalar(QStringLiteral("Select c.班级名称 From tblStudent s Join tblClass c On c.ID = s.ClassID "
                                       "Where s.学号 = 'S009'"))
                     .toString(),
                 QStringLiteral("三班"));
        QCOMPARE(Scalar(QStringLiteral("Select 名字 From tblStudent Where 学号 = 'S002'")).toString(),
                 QStringLiteral("李四改"));
        // The row with the error is left out while the others are written.
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblStudent Where 名字 = '无号'")).toInt(), 0);

        const ImportReport again = DryRunImport(CurrentDb(), file, {});
        // The four good rows now match the database; the fifth is still an error and is not
        // counted here.
        QCOMPARE(again.counts.unchanged, 4);
        QCOMPARE(again.counts.added + again.counts.changed, 0);
    }

    void failedWriteLeavesNothing() {
        const QString file = m_folder->file(QStringLiteral("import.csv"));
        QVERIFY(
            WriteText(file, QStringLiteral("学号,姓名,班级\nS009,新人,三班\nS001,张三改,一班\nS010,又一人,四班\n")));
        const ImportReport report = DryRunImport(CurrentDb(), file, {});
        const QString before = snapshot();
        // The callback receives the number of rows written so far. Throwing at 2 stops the import
        // in the middle, with a third row still to come, and the equal snapshots show that the
        // rows and classes already written were taken back.
        QVERIFY_THROWS_EXCEPTION(DbError, WriteStudentImport(CurrentDb(), report, [](int written) {
                                     if (written == 2)
                                         throw DbError(QStringLiteral("导入学生"), QStringLiteral("test failure"));
                                 }));
        QCOMPARE(snapshot(), before);
    }

    void studentChangedSinceDryRunStopsTheWrite() {
        const QString file = m_folder->file(QStringLiteral("import.csv"));
        // S009 stands before the row that conflicts, so the snapshot also shows that no earlier
        // row of the file stays behind.
        QVERIFY(WriteText(file, QStringLiteral("学号,姓名,班级\nS009,新人,三班\nS001,张三改,一班\n")));
        const ImportReport report = DryRunImport(CurrentDb(), file, {});
        // The report still holds the name 张三 that the dry run saw. Writing over 张三丰 would lose
        // this later change, so a ConflictError is expected.
        Exec(QStringLiteral("Update tblStudent Set 名字 = '张三丰' Where 学号 = 'S001'"));
        const QString before = snapshot();
        QVERIFY_THROWS_EXCEPTION(ConflictError, WriteStudentImport(CurrentDb(), report));
        QCOMPARE(snapshot(), before);
    }

private:
    // Useful for a file database; the result is empty when m_database cannot be opened as a file.
    QByteArray databaseBytes() const {
        QFile file(m_database);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QString m_database;
};

QTEST_GUILESS_MAIN(tst_ImportDryRun)
#include "tst_ImportDryRun.moc"
