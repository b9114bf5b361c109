/*
 * Writes scores through WriteScore, WriteScores and DeleteStudentScores, then compares the rows of
 * tblExam and the lines of the history with what was expected. A change carries the values it was
 * based on and the values to store, and a missing set of values on either side means no row. Each
 * test starts from the small school with no scores and usually stores Held first through write(),
 * so that first write already accounts for one history line. Changes from outside are made with
 * Exec, which bypasses the history, and VerifyScoreHistory closes the tests that extend the chain.
 */
#include "HistoryLine.h"
#include "HistoryLines.h"
#include "ScoreVerify.h"
#include "ScoreWrite.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QTest>

// The one score write path: the row and its line together or neither, a conflict instead of an
// overwrite, and a chain of hashes that verify accepts.
class tst_ScoreWrite : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        AddSmallSchool();
        // The ids are looked up by number and name, so the tests do not depend on the order in
        // which AddSmallSchool adds its rows.
        m_student = Scalar(QStringLiteral("Select ID From tblStudent Where 学号 = 'S001'"));
        m_subject = Scalar(QStringLiteral("Select ID From tblSubject Where 科目 = '数学'"));
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    // The row column is in the format of storedRow(). A line reads source, user, student, subject,
    // then the old and new values as coursework/exam/ratio/term, with a dash for each value that
    // is missing.
    void writesTheRowAndOneLine_data() {
        QTest::addColumn<bool>("rowBefore");
        QTest::addColumn<bool>("rowAfter");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("line");
        QTest::newRow("new row") << false << true << "50 40 0.5 45"
                                 << "导入 王老师 S001 数学 -/-/-/- → 50/40/0.5/45";
        QTest::newRow("overwrite") << true << true << "50 40 0.5 45"
                                   << "导入 王老师 S001 数学 80/90/0.3/87 → 50/40/0.5/45";
        QTest::newRow("delete") << true << false << ""
                                << "导入 王老师 S001 数学 80/90/0.3/87 → -/-/-/-";
    }
    void writesTheRowAndOneLine() {
        QFETCH(bool, rowBefore);
        QFETCH(bool, rowAfter);
        QFETCH(QString, row);
        QFETCH(QString, line);
        if (rowBefore)
            QVERIFY(write(std::nullopt, Held));
        // The setup write has left a line of its own, so the count starts at 1 for overwrite and
        // delete and at 0 for a new row.
        const int linesBefore = int(HistoryLineTexts().size());
        const ScoreValues changed{50, 40, 0.5, 45};
        // Both optionals decide the kind of change: none and values adds, values and values
        // overwrites, values and none deletes.
        QVERIFY(WriteScore(CurrentDb(), {ScoreSource::Import, QStringLiteral("王老师"), 7},
                           {m_student, m_subject, rowBefore ? std::optional(Held) : std::nullopt,
                            rowAfter ? std::optional(changed) : std::nullopt}));
        QCOMPARE(storedRow(), row);
        QCOMPARE(HistoryLineTexts().size(), linesBefore + 1);
        QCOMPARE(HistoryLineTexts().last(), line);
        // The batch number given as 7 above is not part of the line's text, so it is read from the
        // table.
        QCOMPARE(Scalar(QStringLiteral("Select BatchNo From tblScoreHistory Order By id Desc Limit 1")).toInt(), 7);
        QVERIFY(VerifyScoreHistory(CurrentDb()).holds());
    }

    // What the change was based on no longer holds: nothing is written, neither row nor line.
    void aConflictWritesNothing_data() {
        QTest::addColumn<bool>("rowThere");
        QTest::addColumn<QString>("outside");
        QTest::addColumn<bool>("basedOnRow");
        // Held has an exam mark of 90, so 91 no longer matches what the change was based on. In
        // the last case the change expects no row and finds one.
        QTest::newRow("changed meanwhile") << true << "Update tblExam Set Mark = 91" << true;
        QTest::newRow("deleted meanwhile") << true << "Delete From tblExam" << true;
        QTest::newRow("added meanwhile") << false
                                         << "Insert Into tblExam (StudentID, SubjectID, Mark) "
                                            "Select ID, (Select ID From tblSubject Where 科目 = '数学'), 60 "
                                            "From tblStudent Where 学号 = 'S001'"
                                         << false;
    }
    void aConflictWritesNothing() {
        QFETCH(bool, rowThere);
        QFETCH(QString, outside);
        QFETCH(bool, basedOnRow);
        if (rowThere)
            QVERIFY(write(std::nullopt, Held));
        // Changes the table the way another tool would, with no history line, so the state to be
        // preserved is taken after it.
        Exec(outside);
        const QString rowBefore = storedRow();
        const QStringList linesBefore = HistoryLineTexts();
        // The values differ from both Held and the outside change, so a write that slipped through
        // would show in the row.
        QVERIFY_THROWS_EXCEPTION(ConflictError,
                                 write(basedOnRow ? std::optional(Held) : std::nullopt, ScoreValues{1, 2, 0.5, 1.5}));
        QCOMPARE(storedRow(), rowBefore);
        QCOMPARE(HistoryLineTexts(), linesBefore);
    }

    // The transaction ends without a commit and is rolled back. WriteScore must therefore join the
    // caller's transaction and not commit by itself, or the row or its line would survive.
    void aRolledBackChangeLeavesNoLine() {
        {
            DbTransaction transaction(CurrentDb());
            QVERIFY(write(std::nullopt, Held));
        }
        QCOMPARE(storedRow(), QString());
        QVERIFY(HistoryLineTexts().isEmpty());
    }

    void anUnchangedRowWritesNoLine() {
        QVERIFY(write(std::nullopt, Held));
        // The exam mark is the text "90" here and the number 90 in Held. The two count as equal,
        // so WriteScore returns false and the first write's line stays the only one.
        QVERIFY(!write(Held, ScoreValues{80.0, QStringLiteral("90"), 0.3, 87}));
        QCOMPARE(HistoryLineTexts().size(), 1);
    }

    // Each line's hash covers its content and the line before it.
    void linesFormAChain() {
        QVERIFY(write(std::nullopt, Held));
        QVERIFY(write(Held, ScoreValues{81, 90, 0.3, 87.3}));
        // A note has no score but takes its place in the same chain, here as the third line.
        WriteHistoryNote(CurrentDb(), {ScoreSource::Restore, QStringLiteral("admin"), {}}, QStringLiteral("b.mdb"));
        // HistoryColumns() gives the columns in the order HistoryLineFromRow expects, so the
        // values must be handed over in the order they are read.
        const auto rows = CurrentDb().OpenRecordset(
            QStringLiteral("Select %1 From tblScoreHistory Order By id").arg(HistoryColumns()));
        QCOMPARE(rows->RecordCount(), 3);
        // Starts empty because the first line has none before it; after that it holds the hash of
        // the line just checked.
        QString previous;
        for (int row = 0; row < rows->RecordCount(); ++row) {
            QVariantList values;
            for (int field = 0; field < rows->FieldCount(); ++field)
                values << rows->ValueAt(row, field);
            const HistoryLine line = HistoryLineFromRow(values);
            QCOMPARE(line.prevHash, previous);
            // Computed again from the values as read back, so a value that storage returned in
            // another form would break the match.
            QCOMPARE(HistoryLineHash(line), line.hash);
            QCOMPARE(line.hash.size(), 64);
            previous = line.hash;
        }
        QCOMPARE(rows->ValueAt(2, rows->FieldIndex(QStringLiteral("Note"))).toString(), QStringLiteral("b.mdb"));
        QVERIFY(VerifyScoreHistory(CurrentDb()).holds());
    }

    void deletingAStudentsScoresWritesALineForEach() {
        QVERIFY(write(std::nullopt, Held));
        const QVariant chinese = Scalar(QStringLiteral("Select ID From tblSubject Where 科目 = '语文'"));
        QVERIFY(WriteScore(CurrentDb(), {ScoreSource::Entry, QStringLiteral("admin"), {}},
                           {m_student, chinese, std::nullopt, ScoreValues{70, 60, 0.5, 65}}));
        // The two scores stored above are deleted in one call, which returns their number. mid(2)
        // below skips the lines those writes left.
        QCOMPARE(DeleteStudentScores(CurrentDb(), {ScoreSource::DeleteStudent, QStringLiteral("admin"), {}}, m_student),
                 2);
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam")).toInt(), 0);
        QCOMPARE(HistoryLineTexts().mid(2), QStringList({"删除学生 admin S001 数学 80/90/0.3/87 → -/-/-/-",
                                                         "删除学生 admin S001 语文 70/60/0.5/65 → -/-/-/-"}));
        QVERIFY(VerifyScoreHistory(CurrentDb()).holds());
    }

    // A batch writes new, changed and deleted rows of several students and subjects, skips the
    // unchanged, and continues the chain the earlier lines began.
    void aBatchWritesEachChangeWithAChainedLine() {
        QVERIFY(write(std::nullopt, Held));
        const QVariant chinese = Scalar(QStringLiteral("Select ID From tblSubject Where 科目 = '语文'"));
        const QVariant second = Scalar(QStringLiteral("Select ID From tblStudent Where 学号 = 'S002'"));
        QVERIFY(WriteScore(CurrentDb(), {ScoreSource::Entry, QStringLiteral("admin"), {}},
                           {second, m_subject, std::nullopt, ScoreValues{70, 60, 0.5, 65}}));
        // Changes, in order: one overwrite, one new row, one that differs only by holding 60 as a
        // text, another new row, and a deletion of the row the third entry left unchanged. One
        // batch may thus name the same row twice.
        const std::vector<ScoreChange> changes = {
            {m_student, m_subject, Held, ScoreValues{81, 90, 0.3, 87.3}},
            {m_student, chinese, std::nullopt, ScoreValues{50, 40, 0.5, 45}},
            {second, m_subject, ScoreValues{70, 60, 0.5, 65}, ScoreValues{70.0, QStringLiteral("60"), 0.5, 65}},
            {second, chinese, std::nullopt, ScoreValues{1, 2, 0.5, 1.5}},
            {second, m_subject, ScoreValues{70, 60, 0.5, 65}, std::nullopt},
        };
        DbTransaction transaction(CurrentDb());
        const ScoreBatchResult result =
            WriteScores(CurrentDb(), {ScoreSource::QuickEntry, QStringLiteral("王老师"), {}}, changes);
        // Without the commit the batch would be rolled back when the transaction goes out of
        // scope.
        transaction.commit();
        QVERIFY(result.conflicts.isEmpty());
        // Four of the five, since the third changes nothing. The lines follow the order of the
        // changes, not that of students or subjects.
        QCOMPARE(result.written, 4);
        QCOMPARE(HistoryLineTexts().mid(2), QStringList({"成绩快速录入 王老师 S001 数学 80/90/0.3/87 → 81/90/0.3/87.3",
                                                         "成绩快速录入 王老师 S001 语文 -/-/-/- → 50/40/0.5/45",
                                                         "成绩快速录入 王老师 S002 语文 -/-/-/- → 1/2/0.5/1.5",
                                                         "成绩快速录入 王老师 S002 数学 70/60/0.5/65 → -/-/-/-"}));
        // Two rows before, two added and one deleted leave three.
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam")).toInt(), 3);
        QVERIFY(VerifyScoreHistory(CurrentDb()).holds());
    }

    // A batch large enough to be read and written a few rows a statement stores exactly what the
    // same changes written one at a time store: the same rows and the same lines in the same order.
    void aBatchWritesWhatSingleWritesWrite() {
        const QVariant chinese = Scalar(QStringLiteral("Select ID From tblSubject Where 科目 = '语文'"));
        // Adds students T00 to T29, which with two subjects each makes for more than 60 changes.
        for (int i = 0; i < 30; ++i)
            Exec(QStringLiteral("Insert Into tblStudent (学号, 名字, ClassID) Values ('T%1', '学生%1', 1)")
                     .arg(i, 2, 10, QLatin1Char('0')));
        QVariantList students;
        const auto ids = CurrentDb().OpenRecordset(QStringLiteral("Select ID From tblStudent Order By ID"));
        for (int row = 0; row < ids->RecordCount(); ++row)
            students << ids->ValueAt(row, 0);
        // A row whose student another tool has deleted.
        students << 9999;
        // Gives each student values of their own, with the term mark as the mean of the first two:
        // i = 10 gives 10, 60, 0.5 and 35. The second subject differs only in the term mark, here
        // 35.5.
        const auto scores = [](int i, int subject) {
            return ScoreValues{double(i), double(50 + i), 0.5, 25 + i + subject * 0.5};
        };
        std::vector<ScoreChange> existing;
        std::vector<ScoreChange> changes;
        for (int i = 0; i < students.size(); ++i) {
            for (const auto& [subject, number] : {std::pair{m_subject, 0}, std::pair{chinese, 1}}) {
                // Leaves out every third combination: student 0 has a row in the second subject
                // only, student 2 in the first only. Taken together with the four cases of i % 4,
                // each kind of change meets both a stored row and a missing one.
                const bool stored = (i + number) % 3 != 0;
                if (stored)
                    existing.push_back({students[i], subject, std::nullopt, scores(i, number)});
                // Exactly what the setup stores, so no change below runs into a conflict.
                const std::optional<ScoreValues> held = stored ? std::optional(scores(i, number)) : std::nullopt;
                switch (i % 4) {
                case 0: // deleted, or left without a row
                    changes.push_back({students[i], subject, held, std::nullopt});
                    break;
                case 1: // unchanged: the same values, one of them as a text
                    changes.push_back({students[i], subject, held,
                                       held ? std::optional(ScoreValues{held->coursework, held->exam.toString(),
                                                                        held->ratio, held->term})
                                            : std::nullopt});
                    break;
                // Student numbers with a remainder of 2 or 3. Adding 100 to i moves the values
                // away from the stored ones: for i = 2 the coursework goes from 2 to 102.
                default: // changed or added
                    changes.push_back({students[i], subject, held, scores(i + 100, number)});
                }
            }
        }
        QVERIFY(
            WriteScores(CurrentDb(), {ScoreSource::Import, QStringLiteral("admin"), 3}, existing).conflicts.isEmpty());
        const qsizetype linesBefore = HistoryLineTexts().size();
        const ScoreWriteContext context{ScoreSource::QuickEntry, QStringLiteral("王老师"), {}};

        QString singleRows;
        QStringList singleLines;
        int singlyWritten = 0;
        {
            // The changes are made one at a time, their result is read while the transaction is
            // still open, and the rollback at the end of the block returns the database to where
            // it was. The batch then starts from the same rows and the same last line.
            DbTransaction transaction(CurrentDb());
            for (const ScoreChange& change : changes)
                singlyWritten += WriteScore(CurrentDb(), context, change);
            singleRows = allRows();
            singleLines = HistoryLineTexts().mid(linesBefore);
        }
        // Keeps the comparison from passing on a set of changes that wrote next to nothing.
        QVERIFY(singlyWritten > 16);

        DbTransaction transaction(CurrentDb());
        const ScoreBatchResult batch = WriteScores(CurrentDb(), context, changes);
        transaction.commit();
        QVERIFY(batch.conflicts.isEmpty());
        QCOMPARE(batch.written, singlyWritten);
        QCOMPARE(allRows(), singleRows);
        // The lines written by the setup are cut off on both sides, so only those of the changes
        // themselves are compared, in order.
        QCOMPARE(HistoryLineTexts().mid(linesBefore), singleLines);
        QVERIFY(VerifyScoreHistory(CurrentDb()).holds());
    }

    // Every row that no longer holds what its change was based on is named, and none is written.
    void aBatchNamesEveryConflictAndWritesNothing() {
        QVERIFY(write(std::nullopt, Held));
        const QVariant chinese = Scalar(QStringLiteral("Select ID From tblSubject Where 科目 = '语文'"));
        const QVariant second = Scalar(QStringLiteral("Select ID From tblStudent Where 学号 = 'S002'"));
        // One row is stored so far, so this alters the mark of S001 in 数学 from 90 to 91. The next
        // statement adds a row for S002 in 语文.
        Exec(QStringLiteral("Update tblExam Set Mark = 91"));
        Exec(QStringLiteral("Insert Into tblExam (StudentID, SubjectID, Mark) Select ID, (Select ID From tblSubject "
                            "Where 科目 = '语文'), 60 From tblStudent Where 学号 = 'S002'"));
        const QString rowsBefore = allRows();
        const QStringList linesBefore = HistoryLineTexts();
        // Entries 0 and 2 fit the database; 1 was based on a mark of 90 that is now 91, and 3
        // expects no row where there is one.
        const std::vector<ScoreChange> changes = {
            {second, m_subject, std::nullopt, ScoreValues{70, 60, 0.5, 65}},
            {m_student, m_subject, Held, ScoreValues{81, 90, 0.3, 87.3}},
            {m_student, chinese, std::nullopt, ScoreValues{50, 40, 0.5, 45}},
            {second, chinese, std::nullopt, ScoreValues{1, 2, 0.5, 1.5}},
        };
        const ScoreBatchResult result =
            WriteScores(CurrentDb(), {ScoreSource::QuickEntry, QStringLiteral("王老师"), {}}, changes);
        // Conflicts are positions in the list of changes, counted from 0. Unlike WriteScore, which
        // throws at a conflict, the batch returns them all, and entries 0 and 2 stay unwritten as
        // well.
        QCOMPARE(result.conflicts, QList<int>({1, 3}));
        QCOMPARE(result.written, 0);
        QCOMPARE(allRows(), rowsBefore);
        QCOMPARE(HistoryLineTexts(), linesBefore);
    }

private:
    // In the order coursework, exam, ratio, term: 80 × 0.3 + 90 × 0.7 = 87.
    inline static const ScoreValues Held{80, 90, 0.3, 87};

    // Writes the score of S001 in 数学 as a manual entry by admin. std::nullopt as basedOn says that
    // no row is expected; the result is false when nothing had to be written.
    bool write(const std::optional<ScoreValues>& basedOn, const std::optional<ScoreValues>& values) {
        return WriteScore(CurrentDb(), {ScoreSource::Entry, QStringLiteral("admin"), {}},
                          {m_student, m_subject, basedOn, values});
    }
    // Reads the first row found, in no set order, so it suits tests that keep at most one score.
    // Going through double makes 50 and 50.0 read alike, and a null reads as 0.
    QString storedRow() const {
        const auto rows =
            CurrentDb().OpenRecordset(QStringLiteral("Select psRepair, Mark, Per, RepairMark From tblExam"));
        if (rows->RecordCount() == 0)
            return {};
        QStringList fields;
        for (int field = 0; field < 4; ++field)
            fields << QString::number(rows->ValueAt(0, field).toDouble());
        return fields.join(QLatin1Char(' '));
    }

    // Sorted by student and subject, so two runs compare equal whatever order they inserted rows
    // in. A null becomes an empty field and stays distinct from 0, unlike in storedRow().
    QString allRows() const {
        const auto rows = CurrentDb().OpenRecordset(QStringLiteral(
            "Select StudentID, SubjectID, psRepair, Mark, Per, RepairMark From tblExam Order By StudentID, SubjectID"));
        QStringList lines;
        for (int row = 0; row < rows->RecordCount(); ++row) {
            QStringList fields;
            for (int field = 0; field < rows->FieldCount(); ++field)
                fields << rows->ValueAt(row, field).toString();
            lines << fields.join(QLatin1Char(' '));
        }
        return lines.join(QLatin1Char('\n'));
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    // The id of S001, and below it that of 数学, looked up again for each test because each has a
    // new database.
    QVariant m_student;
    QVariant m_subject;
};

QTEST_GUILESS_MAIN(tst_ScoreWrite)
#include "tst_ScoreWrite.moc"
