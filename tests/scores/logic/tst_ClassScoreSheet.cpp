/*
 * Checks the score sheet of one class and subject, from reading through editing to the list of
 * rows to save. Read fills a sheet with the students and their stored scores, setCellText and
 * paste change cells, the term score follows, and changes() hands out the altered rows or a reason
 * for refusing. A row keeps its stored values beside the edited ones; changes are found by
 * comparing the two, and markSaved brings the stored side up to date. The tests edit sheets in
 * memory and write to the database only through Exec.
 */
#include "ClassScoreSheet.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QTest>

Q_DECLARE_METATYPE(SheetColumn)

// The whole-class sheet on the small school: 一班 holds S001 (with a 数学 row) and S002 (without).
class tst_ClassScoreSheet : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        // The school has to exist first, since the insert looks up the ids of 数学 and S001. The
        // stored term agrees with its parts: 80 × 0.3 + 90 × 0.7 = 24 + 63 = 87.
        AddSmallSchool();
        Exec("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) VALUES "
             "(?, (SELECT ID FROM tblStudent WHERE 学号 = 'S001'), 80, 90, 87, 0.3)",
             {subject()});
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void readsEveryStudentOfTheClassWithTheSubjectsRow() {
        const ClassScoreSheet sheet = read();
        QCOMPARE(sheet.rowCount(), 2);
        QCOMPARE(sheet.cellText(0, SheetColumn::StudentNo), QStringLiteral("S001"));
        QCOMPARE(sheet.cellText(0, SheetColumn::Name), QStringLiteral("张三"));
        QCOMPARE(sheet.cellText(0, SheetColumn::Coursework), QStringLiteral("80"));
        QCOMPARE(sheet.cellText(0, SheetColumn::Ratio), QStringLiteral("0.3"));
        QCOMPARE(sheet.cellText(0, SheetColumn::Term), QStringLiteral("87"));
        QVERIFY(sheet.row(0).stored.has_value());
        QCOMPARE(sheet.cellText(1, SheetColumn::StudentNo), QStringLiteral("S002"));
        // A student without a score row is still listed, with empty cells, so that first scores
        // can be typed. An empty stored is what tells such a row from one read with scores.
        QVERIFY(!sheet.row(1).stored.has_value());
        QCOMPARE(sheet.cellText(1, SheetColumn::Coursework), QString());
        QVERIFY(!sheet.hasChanges());
    }

    void termFollowsTheTypedScoresAndTheRatio() {
        ClassScoreSheet sheet = read();
        sheet.setDefaultRatio(0.4);
        QVERIFY(sheet.setCellText(1, SheetColumn::Coursework, "70"));
        // One score alone gives no term, so the cell stays empty until the exam score arrives.
        QCOMPARE(sheet.cellText(1, SheetColumn::Term), QString());
        QVERIFY(sheet.setCellText(1, SheetColumn::Exam, "85"));
        // 70 × 0.4 + 85 × 0.6 with the sheet's ratio for an empty ratio cell.
        QCOMPARE(sheet.cellText(1, SheetColumn::Term), QStringLiteral("79"));
        // A ratio typed in the row goes before the sheet's default: 70 × 0.5 + 85 × 0.5 = 77.5.
        QVERIFY(sheet.setCellText(1, SheetColumn::Ratio, "0.5"));
        QCOMPARE(sheet.cellText(1, SheetColumn::Term), QStringLiteral("77.5"));
        // With both scores present the term is computed, so its cell is locked and setCellText
        // reports the refusal by returning false.
        QVERIFY(!sheet.isEditable(1, SheetColumn::Term));
        QVERIFY(!sheet.setCellText(1, SheetColumn::Term, "60"));
        QVERIFY(!sheet.isEditable(1, SheetColumn::StudentNo));
    }

    void termMayBeTypedWhileBothScoresAreEmpty() {
        ClassScoreSheet sheet = read();
        QVERIFY(sheet.isEditable(1, SheetColumn::Term));
        QVERIFY(sheet.setCellText(1, SheetColumn::Term, "66"));
        QString problem;
        const auto changes = sheet.changes(&problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(changes.size(), std::size_t(1));
        // The values stand in the order coursework, exam, ratio, term. The ratio stays empty: no
        // default is filled in beside a term typed by hand.
        QCOMPARE(changes[0].values, (SheetScores{std::nullopt, std::nullopt, std::nullopt, 66.0}));
        // S002 had no row when the sheet was read, so there is nothing the change is based on.
        // This sets a new row apart from an altered one.
        QVERIFY(!changes[0].basedOn);
    }

    // The texts go into the row of S002, where both scores are empty, so the term cell takes input
    // too. An empty problem marks an accepted text; the full marks themselves and an emptied cell
    // are among these.
    void badCellsAreMarkedWithTheirReason_data() {
        QTest::addColumn<SheetColumn>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        QTest::newRow("fine") << SheetColumn::Coursework << "95.5"
                              << "";
        QTest::newRow("not a number") << SheetColumn::Exam << "8O"
                                      << "“8O”不是数字";
        QTest::newRow("below 0") << SheetColumn::Coursework << "-1"
                                 << "成绩不能小于0";
        QTest::newRow("above full marks") << SheetColumn::Exam << "100.5"
                                          << "成绩不能大于满分100";
        QTest::newRow("full marks") << SheetColumn::Exam << "100"
                                    << "";
        QTest::newRow("ratio above 1") << SheetColumn::Ratio << "30"
                                       << "比率必须是0到1之间的小数(例如30%请输入0.3)";
        QTest::newRow("ratio not a number") << SheetColumn::Ratio << "三成"
                                            << "“三成”不是数字";
        QTest::newRow("typed term above full marks") << SheetColumn::Term << "101"
                                                     << "成绩不能大于满分100";
        QTest::newRow("emptied") << SheetColumn::Coursework << ""
                                 << "";
    }
    void badCellsAreMarkedWithTheirReason() {
        QFETCH(SheetColumn, column);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        ClassScoreSheet sheet = read();
        sheet.setCellText(1, column, text);
        QCOMPARE(sheet.cellProblem(1, column), problem);
        // Only single cells are judged here. In the row "fine" coursework stands without an exam
        // score, which changes() refuses, yet hasProblems() is expected to be false.
        QCOMPARE(sheet.hasProblems(), !problem.isEmpty());
        QString why;
        const auto changes = sheet.changes(&why);
        if (!problem.isEmpty()) {
            // One bad cell holds back the whole list, and the reason names the student so that the
            // row can be found.
            QVERIFY(changes.empty());
            QVERIFY2(why.contains(problem), qPrintable(why));
            QVERIFY(why.contains("S002"));
        }
    }

    void fullMarksComeFromTheSubject() {
        ClassScoreSheet sheet = read();
        // Without this call the limit is 100, as the table of bad cells shows. With 150 set, 120
        // passes and 151 is refused with the new limit in the message.
        sheet.setFullMarks(150);
        sheet.setCellText(1, SheetColumn::Exam, "120");
        QCOMPARE(sheet.cellProblem(1, SheetColumn::Exam), QString());
        sheet.setCellText(1, SheetColumn::Exam, "151");
        QCOMPARE(sheet.cellProblem(1, SheetColumn::Exam), QStringLiteral("成绩不能大于满分150"));
    }

    void onlyRowsWhoseValuesChangedAreSaved() {
        ClassScoreSheet sheet = read();
        // The same value typed another way is no change.
        sheet.setCellText(0, SheetColumn::Coursework, "80.0");
        QVERIFY(!sheet.isChanged(0));
        sheet.setCellText(0, SheetColumn::Exam, "100");
        QVERIFY(sheet.isChanged(0));
        QString problem;
        const auto changes = sheet.changes(&problem);
        QCOMPARE(changes.size(), std::size_t(1));
        QCOMPARE(changes[0].row, 0);
        // basedOn carries the scores as they were read, values the ones to store. The term was
        // computed again: 80 × 0.3 + 100 × 0.7 = 94.
        QCOMPARE(changes[0].basedOn, (SheetScores{80.0, 90.0, 0.3, 87.0}));
        QCOMPARE(changes[0].values, (SheetScores{80.0, 100.0, 0.3, 94.0}));
        // Call this only after the rows were really stored: it makes the edited values the stored
        // ones, and from then on the sheet no longer reports them as changed.
        sheet.markSaved();
        QVERIFY(!sheet.hasChanges());
        QCOMPARE(sheet.row(0).stored, (SheetScores{80.0, 100.0, 0.3, 94.0}));
    }

    // Row 0 is S001 with stored scores, row 1 is S002 without. Emptying one score of a stored pair
    // is refused for the same reason as typing only one score into an empty row.
    void halfFilledOrEmptiedRowsAreRefused_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("coursework");
        QTest::addColumn<QString>("exam");
        QTest::addColumn<QString>("problem");
        QTest::newRow("coursework only") << 1 << "70"
                                         << ""
                                         << "只填了平时成绩和考试成绩中的一项";
        QTest::newRow("exam only") << 0 << ""
                                   << "75"
                                   << "只填了平时成绩和考试成绩中的一项";
        QTest::newRow("stored row emptied") << 0 << ""
                                            << ""
                                            << "成绩被清空了";
    }
    void halfFilledOrEmptiedRowsAreRefused() {
        QFETCH(int, row);
        QFETCH(QString, coursework);
        QFETCH(QString, exam);
        QFETCH(QString, problem);
        ClassScoreSheet sheet = read();
        sheet.setCellText(row, SheetColumn::Coursework, coursework);
        sheet.setCellText(row, SheetColumn::Exam, exam);
        // A term standing alone is a valid entry, so one left behind could keep the row from
        // counting as emptied. The ratio 0.3 of S001 is left alone and does not prevent the
        // refusal.
        if (sheet.isEditable(row, SheetColumn::Term))
            sheet.setCellText(row, SheetColumn::Term, QString());
        QString why;
        QVERIFY(sheet.changes(&why).empty());
        QVERIFY2(why.contains(problem), qPrintable(why));
    }

    void pasteFillsDownAndRightAndCountsWhatDidNotFit() {
        ClassScoreSheet sheet = read();
        const QList<QStringList> block = ParsePastedBlock("61\t71\r\n62\t72\r\n63\t73\r\n");
        // The line break after the last row does not add a fourth, empty row.
        QCOMPARE(block.size(), 3);
        // The result counts rows here, not cells: the third pasted row has two values but no
        // student left to take them, and 1 is returned.
        QCOMPARE(sheet.paste(0, SheetColumn::Coursework, block), 1);
        QCOMPARE(sheet.cellText(0, SheetColumn::Coursework), QStringLiteral("61"));
        QCOMPARE(sheet.cellText(0, SheetColumn::Exam), QStringLiteral("71"));
        QCOMPARE(sheet.cellText(1, SheetColumn::Coursework), QStringLiteral("62"));
        QCOMPARE(sheet.cellText(1, SheetColumn::Exam), QStringLiteral("72"));
        // One paste is one step of undo.
        QVERIFY(sheet.undo());
        QCOMPARE(sheet.cellText(0, SheetColumn::Coursework), QStringLiteral("80"));
        QCOMPARE(sheet.cellText(1, SheetColumn::Exam), QString());
        QVERIFY(!sheet.hasChanges());
        // The paste was the only step in the history, so a second undo finds nothing and returns
        // false.
        QVERIFY(!sheet.undo());
    }

    void pasteSkipsCellsThatAreNotEditable() {
        ClassScoreSheet sheet = read();
        // The block starts at the locked name, so 王 is dropped while the values after it keep
        // their columns. 50 and 60 with ratio 0.5 give 55, and the pasted 99 does not replace it.
        // Neither the skipped cells nor the surplus sixth value are counted, hence 0.
        QCOMPARE(sheet.paste(1, SheetColumn::Name, {{"王", "50", "60", "0.5", "99", "extra"}}), 0);
        QCOMPARE(sheet.cellText(1, SheetColumn::Name), QStringLiteral("李四"));
        QCOMPARE(sheet.cellText(1, SheetColumn::Coursework), QStringLiteral("50"));
        QCOMPARE(sheet.cellText(1, SheetColumn::Ratio), QStringLiteral("0.5"));
        QCOMPARE(sheet.cellText(1, SheetColumn::Term), QStringLiteral("55"));
    }

    void usualRatioIsTheMostUsedOne() {
        const QVariant classId = Scalar("SELECT ID FROM tblClass WHERE 班级名称 = '一班'");
        QCOMPARE(ClassScoreSheet::UsualRatio(CurrentDb(), classId, subject()), 0.3);
        Exec("UPDATE tblExam SET Per = 0.4");
        Exec("INSERT INTO tblExam (SubjectID, StudentID, Per) VALUES "
             "(?, (SELECT ID FROM tblStudent WHERE 学号 = 'S002'), 0.4)",
             {subject()});
        QCOMPARE(ClassScoreSheet::UsualRatio(CurrentDb(), classId, subject()), 0.4);
        const QVariant otherClass = Scalar("SELECT ID FROM tblClass WHERE 班级名称 = '二班'");
        // By now no row holds 0.3 any more, so this result cannot come from a stored ratio. It is
        // the fallback for a class that has none for the subject.
        QCOMPARE(ClassScoreSheet::UsualRatio(CurrentDb(), otherClass, subject()), 0.3);
    }

private:
    // The id is looked up by name on each call, because init makes the database anew for each
    // test.
    static QVariant subject() { return Scalar("SELECT ID FROM tblSubject WHERE 科目 = '数学'"); }
    // Each call builds a separate sheet from the database, so edits made in another sheet do not
    // show up in it.
    static ClassScoreSheet read() {
        return ClassScoreSheet::Read(CurrentDb(), Scalar("SELECT ID FROM tblClass WHERE 班级名称 = '一班'"), subject());
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_GUILESS_MAIN(tst_ClassScoreSheet)
#include "tst_ClassScoreSheet.moc"
