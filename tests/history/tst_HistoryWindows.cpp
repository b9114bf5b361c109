/*
 * Drives the verify, history and restore windows through their named child widgets and compares
 * what they show with what the database holds. init writes three history lines for two scores
 * under the test administrator's name, and Exec then makes edits that leave no history line.
 * ScriptedPrompt takes the place of the user: it records the messages, gives the answers queued in
 * it and supplies the clock. Tests in which no message should appear check that its list stayed
 * empty.
 */
#include "BackupFiles.h"
#include "HistoryLines.h"
#include "ScoreWrite.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "Session.h"
#include "TestFolder.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"
#include "frmHistory.h"
#include "frmRestore.h"
#include "frmVerify.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

// The windows of the score history, driven on the offscreen platform.
class tst_HistoryWindows : public QObject {
    Q_OBJECT
private slots:
    // The first and third writes concern the same score, so there are 3 history lines but 2
    // scores. The imported one has the term score 0.5 × 60 + 0.5 × 70 = 65.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_database = m_folder->createDatabase();
        AddSmallSchool();
        CurrentUserName = TestAdminName;
        write("S001", "数学", ScoreSource::Entry, std::nullopt, ScoreValues{80, 90, 0.3, 87});
        write("S003", "语文", ScoreSource::Import, std::nullopt, ScoreValues{60, 70, 0.5, 65});
        write("S001", "数学", ScoreSource::Entry, ScoreValues{80, 90, 0.3, 87}, ScoreValues{85, 90, 0.3, 88.5});
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
        CurrentUserName.clear();
        // The hook is static and outlives the window. The export test sets it to a lambda that
        // refers to a local list, so it must not stay set for a later test.
        frmHistory::openWorkbook = nullptr;
    }

    void verifyShowsTheResultAndFindsAnEditedRow() {
        frmVerify window;
        QVERIFY(ShowActive(&window));
        auto* summary = Child<QLabel>(&window, "lblSummary");
        // The first result appears without a click, at some time after the window is shown, so the
        // check waits for it. After the click below the result is there at once.
        QTRY_COMPARE(summary->text(), QStringLiteral("校验通过:3 条修改记录完整,2 条成绩都与修改记录一致。"));
        // 70 is the exam score of S003 in 语文 and of no other row, so this gives one finding. The
        // history still has 3 lines, since Exec bypasses WriteScore.
        Exec(QStringLiteral("Update tblExam Set Mark = 10 Where Mark = 70"));
        Click(&window, "cmdVerify");
        QCOMPARE(summary->text(), QStringLiteral("校验发现 1 处问题(共 3 条修改记录,2 条成绩)。"));
        QVERIFY2(Child<QPlainTextEdit>(&window, "txtFindings")
                     ->toPlainText()
                     .startsWith(QStringLiteral("学号 S003,科目 语文:成绩在本程序之外被修改。")),
                 qPrintable(Child<QPlainTextEdit>(&window, "txtFindings")->toPlainText()));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    // S001 is in 一班 and S003 in 二班. The last row joins 一班 with S003 to show that the filters
    // narrow each other: no line meets both, and the grid stays empty.
    void historyFiltersNewestFirst_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("studentNo");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all") << "全部班级"
                             << ""
                             << "全部来源" << QStringList({"S001 成绩录入", "S003 导入", "S001 成绩录入"});
        QTest::newRow("class") << "二班"
                               << ""
                               << "全部来源" << QStringList({"S003 导入"});
        QTest::newRow("student") << "全部班级"
                                 << "S001"
                                 << "全部来源" << QStringList({"S001 成绩录入", "S001 成绩录入"});
        QTest::newRow("source") << "全部班级"
                                << ""
                                << "导入" << QStringList({"S003 导入"});
        QTest::newRow("nothing") << "一班"
                                 << "S003"
                                 << "全部来源" << QStringList();
    }
    void historyFiltersNewestFirst() {
        QFETCH(QString, className);
        QFETCH(QString, studentNo);
        QFETCH(QString, source);
        QFETCH(QStringList, shown);
        frmHistory window;
        QVERIFY(ShowActive(&window));
        Child<QComboBox>(&window, "comClass")->setCurrentText(className);
        TypeInto(Child<QLineEdit>(&window, "txtStudentNo"), studentNo);
        Child<QComboBox>(&window, "comSource")->setCurrentText(source);
        Click(&window, "cmdQuery");
        QCOMPARE(gridLines(window), shown);
        // With no lines shown there is nothing to export, so the button has to be disabled.
        QCOMPARE(Child<QPushButton>(&window, "cmdExport")->isEnabled(), !shown.isEmpty());
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void historyExportsTheLinesShown() {
        QStringList opened;
        // Takes the place of opening the workbook in another program. It keeps the path, which the
        // test needs to check the file and to delete it afterwards.
        frmHistory::openWorkbook = [&opened](const QString& path) {
            opened << path;
            return true;
        };
        frmHistory window;
        QVERIFY(ShowActive(&window));
        Click(&window, "cmdExport");
        QCOMPARE(opened.size(), 1);
        QVERIFY(QFileInfo(opened[0]).size() > 0);
        QVERIFY(opened[0].endsWith(QStringLiteral(".xlsx")));
        QFile::remove(opened[0]);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void restoreListsTheBackupsAndBringsOneBack() {
        const QString backup = BackupFileName(m_database, QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
        WriteBackup(CurrentDb(), backup);
        Exec(QStringLiteral("Delete From tblExam"));
        // The safety copy is named after this clock. A day later than the backup gives it a name
        // of its own and a place above the backup in the list.
        m_prompt->clock = QDateTime(QDate(2024, 1, 3), QTime(9, 0));
        frmRestore window;
        auto* list = Child<QTableWidget>(&window, "lstBackups");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 2)->text(), QStringLiteral("4"));
        QCOMPARE(list->item(0, 3)->text(), QStringLiteral("2"));
        m_prompt->messageAnswers << AnswerYes;
        Click(&window, "cmdRestore");
        // The first message is the question answered with AnswerYes, the second the outcome.
        QCOMPARE(m_prompt->messageTexts().size(), 2);
        QVERIFY2(m_prompt->messageTexts()[1].startsWith(QStringLiteral("恢复成功!")),
                 qPrintable(m_prompt->messageTexts()[1]));
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam")).toInt(), 2);
        // The backup brings back the 3 lines of init, and the restore adds its own.
        QCOMPARE(HistoryLineTexts().size(), 4);
        QCOMPARE(Scalar(QStringLiteral("Select Source From tblScoreHistory Order By id Desc")).toString(),
                 QStringLiteral("恢复"));
        // The safety copy sorts with the other backups.
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(0, 4)->text(), QFileInfo(BackupFileName(m_database, m_prompt->clock)).fileName());
        // Column 3 counts the scores. The safety copy was taken after the Delete, so it shows 0
        // where the backup showed 2.
        QCOMPARE(list->item(0, 3)->text(), QStringLiteral("0"));
    }

    void restoreRefusesABrokenBackup() {
        const QString backup = m_folder->file(QStringLiteral("broken.mdb"));
        QFile file(backup);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These 15 bytes begin like an SQLite file, whose header is 100 bytes long, so a look at
        // the opening text alone would not be enough to refuse it. The close below flushes them
        // before the window reads the file.
        file.write("SQLite format 3");
        file.close();
        frmRestore window;
        QVERIFY(!window.restoreFrom(backup));
        // One message means that the file was refused before any question was asked.
        QCOMPARE(m_prompt->messageTexts().size(), 1);
        QVERIFY2(m_prompt->messageTexts()[0].endsWith(QStringLiteral("数据库没有任何改动。")),
                 qPrintable(m_prompt->messageTexts()[0]));
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam")).toInt(), 2);
    }

private:
    void write(const QString& number, const QString& subject, ScoreSource source,
               const std::optional<ScoreValues>& basedOn, const std::optional<ScoreValues>& values) {
        WriteScore(CurrentDb(), {source, TestAdminName, {}},
                   {Scalar(QStringLiteral("Select ID From tblStudent Where 学号 = ?"), {number}),
                    Scalar(QStringLiteral("Select ID From tblSubject Where 科目 = ?"), {subject}), basedOn, values});
    }
    // "学号 来源" of each grid row, top to bottom.
    static QStringList gridLines(frmHistory& window) {
        // Column 5 is the student number and column 3 the source. A view without a model gives an
        // empty list.
        const QAbstractItemModel* model = Child<QTableView>(&window, "dgHistory")->model();
        QStringList lines;
        for (int row = 0; model && row < model->rowCount(); ++row)
            lines << model->index(row, 5).data().toString() + QLatin1Char(' ') + model->index(row, 3).data().toString();
        return lines;
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QString m_database;
};

QTEST_MAIN(tst_HistoryWindows)
#include "tst_HistoryWindows.moc"
