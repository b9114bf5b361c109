/*
 * Runs score imports from end to end on a database built anew for each test. CSV text goes to a
 * file, a dry run turns it into a report without writing, WriteScoreImport stores that report as
 * one numbered batch, and UndoScoreImport takes a batch back by its number. The report carries
 * what the dry run saw, so several tests change the database between the two steps and expect the
 * write to stop. Results are checked through the stored scores, the history lines and, where
 * nothing may change, a text snapshot taken before and after.
 */
#include "../scores/logic/ScoreFixture.h"
#include "DbError.h"
#include "HistoryLines.h"
#include "ImportDryRun.h"
#include "ImportFixtures.h"
#include "Recordset.h"
#include "ScoreImport.h"
#include "ScoreVerify.h"
#include "ScoreWrite.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QTest>

namespace {

// The score rows, subjects and history lines, to show that nothing changed.
QString snapshot() {
    QStringList rows;
    // Each statement sorts by its ID because two snapshots are compared as plain text, and SQL
    // promises no row order without it.
    for (const QString& statement :
         {QStringLiteral("Select ID, 科目 From tblSubject Order By ID"),
          QStringLiteral("Select id, SubjectID, StudentID, psRepair, Mark, RepairMark, Per From tblExam Order By id"),
          QStringLiteral("Select id, Source, BatchNo, Hash From tblScoreHistory Order By id")}) {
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

// "平时/考试/比率/期评" of one score row, "-" for null; empty when there is no row.
QString scoreOf(const QString& studentNo, const QString& subject) {
    // The joins are inner joins, so an unknown student or subject gives no row, just like a
    // missing score.
    const auto row = CurrentDb().OpenRecordset(
        QStringLiteral("Select e.psRepair, e.Mark, e.Per, e.RepairMark From tblExam e "
                       "Join tblStudent s On s.ID = e.StudentID Join tblSubject j On j.ID = e.SubjectID "
                       "Where s.学号 = ? And j.科目 = ?"),
        {studentNo, subject});
    if (row->RecordCount() == 0)
        return {};
    QStringList parts;
    // The fields come in the order of the Select list, so 80, 70, 0.3 and 73 read "80/70/0.3/73".
    for (int field = 0; field < 4; ++field)
        parts << (row->ValueAt(0, field).isNull() ? QStringLiteral("-")
                                                  : QString::number(row->ValueAt(0, field).toDouble()));
    return parts.join(QLatin1Char('/'));
}

QVariant idOf(const QString& table, const QString& column, const QString& value) {
    // Table and column names cannot be bound as parameters and are put into the text; the value is
    // bound.
    return Scalar(QStringLiteral("Select ID From %1 Where %2 = ?").arg(table, column), {value});
}

} // namespace

// Writing the scores of a dry run as one batch of the history, and taking a batch back.
class tst_ScoreImport : public QObject {
    Q_OBJECT
private slots:
    // The two starting scores leave no history line. Expected line lists and batch numbers in the
    // tests count from an empty history.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        AddSmallSchool();
        AddScore("一班", "数学", "S001", 80, 70, 73);
        AddScore("一班", "语文", "S002", Empty(), Empty(), 90);
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void acceptedRowsAreWrittenAsOneBatch() {
        // An earlier import took batch 4.
        QVERIFY(WriteScore(CurrentDb(), {ScoreSource::Import, QStringLiteral("admin"), 4},
                           {idOf("tblStudent", "学号", "S004"), idOf("tblSubject", "科目", "数学"), std::nullopt,
                            ScoreValues{{}, {}, {}, 50}}));
        // Against the starting scores, S001 goes from 73 to 75 (changed), S002 stays at 90
        // (unchanged), both S003 lines have no row yet (new), and S404 matches no student (error).
        const ImportReport report = dryRun(QStringLiteral(
            "学号,科目,期评成绩\nS001,数学,75\nS002,语文,90\nS003,音乐,88\nS404,数学,50\nS003,数学,61\n"));
        QCOMPARE(CountsLine(report.counts), QStringLiteral("新增 2, 修改 1, 不变 1, 错误 1"));

        const ScoreImportResult written = WriteScoreImport(CurrentDb(), report, QStringLiteral("王老师"));
        // The number follows the highest batch in the history, 4, and is not a count of batches.
        QCOMPARE(written.batchNo, 5);
        // Two new and one changed score are written; the unchanged line and the faulty one are
        // passed over without stopping the rest.
        QCOMPARE(written.writtenScores, 3);
        QCOMPARE(written.addedSubjects, 1);
        // A value the file does not give keeps what the row held.
        QCOMPARE(scoreOf("S001", "数学"), QStringLiteral("80/70/0.3/75"));
        QCOMPARE(scoreOf("S002", "语文"), QStringLiteral("-/-/0.3/90"));
        QCOMPARE(scoreOf("S003", "音乐"), QStringLiteral("-/-/-/88"));
        QCOMPARE(scoreOf("S003", "数学"), QStringLiteral("-/-/-/61"));
        // Two starting scores, the one of batch 4 and two new ones make 5; the change to S001
        // updates its row in place.
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam")).toInt(), 5);
        // The first line belongs to batch 4 and is skipped. The others follow the order of the
        // file.
        QCOMPARE(HistoryLineTexts().mid(1),
                 (QStringList{"导入 王老师 S001 数学 80/70/0.3/73 → 80/70/0.3/75",
                              "导入 王老师 S003 音乐 -/-/-/- → -/-/-/88", "导入 王老师 S003 数学 -/-/-/- → -/-/-/61"}));
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblScoreHistory Where BatchNo = 5")).toInt(), 3);
        // Only the fixture's unchanged row, made beside the program, has no line.
        const VerifyResult verified = VerifyScoreHistory(CurrentDb());
        // The S001 row also began without a line, but the import has since written one that
        // matches it.
        QCOMPARE(verified.findings.size(), 1);
        QCOMPARE(verified.findings.first().kind, VerifyFinding::Kind::RowAdded);
        QCOMPARE(verified.findings.first().studentNo, QStringLiteral("S002"));

        // The same values read against the written database are unchanged, which also shows that
        // the new subject is found again by its name.
        const ImportReport again = dryRun(QStringLiteral("学号,科目,期评成绩\nS001,数学,75\nS003,音乐,88\n"));
        QCOMPARE(CountsLine(again.counts), QStringLiteral("新增 0, 修改 0, 不变 2, 错误 0"));
    }

    void wideRowsWriteEachSubject() {
        // Here the subjects are column headings. S001's 73 equals the stored score and its empty
        // 语文 cell gives nothing, so only S002's two cells are written: 60 as new, 91 over 90.
        const ImportReport report = dryRun(QStringLiteral("学号,数学,语文\nS001,73,\nS002,60,91\n"));
        const ScoreImportResult written = WriteScoreImport(CurrentDb(), report, QStringLiteral("admin"));
        QCOMPARE(written.batchNo, 1);
        QCOMPARE(written.writtenScores, 2);
        QCOMPARE(HistoryLineTexts(), (QStringList{"导入 admin S002 数学 -/-/-/- → -/-/-/60",
                                                  "导入 admin S002 语文 -/-/0.3/90 → -/-/0.3/91"}));
    }

    // Whatever changed since the dry run stops the whole import: no score, subject or line.
    void aChangeSinceTheDryRunWritesNothing_data() {
        QTest::addColumn<QString>("outside");
        QTest::addColumn<QString>("message");
        QTest::newRow("score changed") << "Update tblExam Set RepairMark = 60 Where RepairMark = 73"
                                       << "第 2 行的数学成绩在试导入之后已被修改";
        QTest::newRow("score added") << "Insert Into tblExam (StudentID, SubjectID, RepairMark) "
                                        "Select ID, (Select ID From tblSubject Where 科目 = '数学'), 50 "
                                        "From tblStudent Where 学号 = 'S002'"
                                     << "第 4 行的数学成绩在试导入之后已被修改";
    }
    void aChangeSinceTheDryRunWritesNothing() {
        QFETCH(QString, outside);
        QFETCH(QString, message);
        const ImportReport report =
            dryRun(QStringLiteral("学号,科目,期评成绩\nS001,数学,75\nS003,音乐,88\nS002,数学,66\n"));
        Exec(outside);
        // Taken after the outside change, so that the comparison covers only what the import did.
        const QString before = snapshot();
        try {
            WriteScoreImport(CurrentDb(), report, QStringLiteral("admin"));
            QFAIL("the import was written");
        } catch (const DbError& error) {
            QVERIFY2(error.userText().contains(message), qPrintable(error.userText()));
        }
        QCOMPARE(snapshot(), before);
    }

    // A file longer than one batch of the write path: the change found in its last batch names
    // its own row, and the batches written before it are taken back with it.
    void aChangeInALaterBatchWritesNothing() {
        // The recursive query counts from 1 to 2600 and makes the students T1 to T2600.
        Exec(QStringLiteral("Insert Into tblStudent (学号, 名字, ClassID) "
                            "With Recursive n(i) As (Select 1 Union All Select i + 1 From n Where i < 2600) "
                            "Select 'T' || i, '学生' || i, (Select ID From tblClass Where 班级名称 = '一班') From n"));
        QString csv = QStringLiteral("学号,科目,期评成绩\n");
        for (int i = 1; i <= 2600; ++i)
            csv += QStringLiteral("T%1,数学,%2\nT%1,语文,%2\n").arg(i).arg(i % 100);
        const ImportReport report = dryRun(csv);
        QCOMPARE(CountsLine(report.counts), QStringLiteral("新增 5200, 修改 0, 不变 0, 错误 0"));
        // The clash is placed on the very last line, so all earlier batches have been written by
        // the time it is found.
        Exec(QStringLiteral("Insert Into tblExam (StudentID, SubjectID, RepairMark) "
                            "Select ID, (Select ID From tblSubject Where 科目 = '语文'), 50 "
                            "From tblStudent Where 学号 = 'T2600'"));
        const QString before = snapshot();
        try {
            WriteScoreImport(CurrentDb(), report, QStringLiteral("admin"));
            QFAIL("the import was written");
        } catch (const DbError& error) {
            QVERIFY2(error.userText().contains(QStringLiteral("第 5201 行的语文成绩在试导入之后已被修改")),
                     qPrintable(error.userText()));
        }
        QCOMPARE(snapshot(), before);
    }

    void aFailureHalfwayLeavesNothing() {
        const ImportReport report =
            dryRun(QStringLiteral("学号,科目,期评成绩\nS001,数学,75\nS003,音乐,88\nS002,数学,66\n"));
        const QString before = snapshot();
        // The callback is called during the write with a running count. Throwing at 2 of 3 scores
        // breaks off in the middle, and the exception must reach the caller with the earlier
        // writes taken back.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 WriteScoreImport(CurrentDb(), report, QStringLiteral("admin"), [](int written) {
                                     if (written == 2)
                                         throw DbError(QStringLiteral("导入成绩"), QStringLiteral("test failure"));
                                 }));
        QCOMPARE(snapshot(), before);
    }

    void undoRestoresTheBatchAndLeavesLaterChanges() {
        const ImportReport report =
            dryRun(QStringLiteral("学号,科目,期评成绩\nS001,数学,75\nS002,数学,66\nS002,语文,95\nS003,音乐,70\n"));
        const qint64 batch = WriteScoreImport(CurrentDb(), report, QStringLiteral("王老师")).batchNo;
        // Entered by hand after the import.
        QVERIFY(WriteScore(CurrentDb(), {ScoreSource::Entry, QStringLiteral("admin"), {}},
                           {idOf("tblStudent", "学号", "S002"), idOf("tblSubject", "科目", "语文"),
                            ScoreValues{{}, {}, 0.3, 95}, ScoreValues{{}, {}, 0.3, 99}}));

        // A score is put back only while it still holds what the import wrote. S002's 语文 was
        // imported as 95 and is now 99, so it stays and is reported.
        const ImportUndoResult undone = UndoScoreImport(CurrentDb(), batch, QStringLiteral("admin"));
        QCOMPARE(undone.refusal, QString());
        QCOMPARE(undone.restored, 1);
        QCOMPARE(undone.deleted, 2);
        QCOMPARE(UndoReportLines(batch, undone),
                 (QStringList{"已撤销批次 1: 恢复 1, 删除 2, 未撤销 1", "未撤销: S002 李四 语文(导入后又被修改过)"}));
        QCOMPARE(scoreOf("S001", "数学"), QStringLiteral("80/70/0.3/73"));
        // Empty text means that the row itself is gone, not that its values were cleared.
        QCOMPARE(scoreOf("S002", "数学"), QString());
        QCOMPARE(scoreOf("S003", "音乐"), QString());
        QCOMPARE(scoreOf("S002", "语文"), QStringLiteral("-/-/0.3/99"));
        // Four import lines and the entry by hand come first. The undo works backwards, from the
        // last imported score to the first.
        QCOMPARE(HistoryLineTexts().mid(5), (QStringList{"撤销导入 admin S003 音乐 -/-/-/70 → -/-/-/-",
                                                         "撤销导入 admin S002 数学 -/-/-/66 → -/-/-/-",
                                                         "撤销导入 admin S001 数学 80/70/0.3/75 → 80/70/0.3/73"}));
        // The undo lines carry the number of the batch they take back: four imported and three
        // undone make 7. The entry by hand has no batch number.
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblScoreHistory Where BatchNo = ?"), {batch}).toInt(), 7);
        QVERIFY(VerifyScoreHistory(CurrentDb()).holds());

        const QList<ImportBatch> batches = ImportBatches(CurrentDb());
        QCOMPARE(batches.size(), 1);
        QCOMPARE(batches.first().batchNo, batch);
        // Only the import lines count as scores of the batch, and the user is the one who
        // imported, not the one who undid. The batch counts as undone although one score was left.
        QCOMPARE(batches.first().scores, 4);
        QCOMPARE(batches.first().userName, QStringLiteral("王老师"));
        QVERIFY(batches.first().undone);
    }

    void undoThatCannotBeDoneChangesNothing() {
        const ImportReport report = dryRun(QStringLiteral("学号,科目,期评成绩\nS001,数学,75\nS003,数学,66\n"));
        const qint64 batch = WriteScoreImport(CurrentDb(), report, QStringLiteral("admin")).batchNo;
        QCOMPARE(UndoScoreImport(CurrentDb(), batch, QStringLiteral("admin")).deleted, 1);
        // Taken after the first undo, because the two refused calls below must leave that state
        // alone.
        const QString before = snapshot();
        QCOMPARE(UndoScoreImport(CurrentDb(), batch, QStringLiteral("admin")).refusal,
                 QStringLiteral("批次 1 已经撤销过了,没有再改动"));
        QCOMPARE(UndoScoreImport(CurrentDb(), 9, QStringLiteral("admin")).refusal, QStringLiteral("没有批次 9 的导入"));
        QCOMPARE(snapshot(), before);
    }

private:
    // Each call gets a file name of its own, import1.csv, then import2.csv, so a second dry run in
    // one test does not overwrite the first file. If the file cannot be written, the report comes
    // back empty.
    ImportReport dryRun(const QString& text) {
        const QString file = m_folder->file(QStringLiteral("import%1.csv").arg(++m_files));
        if (!WriteText(file, text))
            return {};
        return DryRunImport(CurrentDb(), file, {});
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    int m_files = 0;
};

QTEST_GUILESS_MAIN(tst_ScoreImport)
#include "tst_ScoreImport.moc"
