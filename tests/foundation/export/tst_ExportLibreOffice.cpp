// A real spreadsheet program opens the workbook: LibreOffice converts it to CSV, and the cells
// must be the score list of one class and subject, in order, nulls empty.

#include "ExportToExcel.h"
#include "LibreOfficeSheet.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QImage>
#include <QStandardPaths>
#include <QTest>

namespace {

// Gives the text LibreOffice is expected to put into the CSV. Doubles go through QString::number,
// so 80.0 is compared as "80" and 55.5 as "55.5".
QString expectedText(const QVariant& value) {
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble());
    return value.toString();
}

} // namespace

class tst_ExportLibreOffice : public QObject {
    Q_OBJECT
private slots:
    // A missing soffice fails the run instead of skipping it, so the check cannot silently drop
    // out.
    void initTestCase() {
        if (QStandardPaths::findExecutable("soffice").isEmpty())
            QFAIL("LibreOffice (soffice) is not installed; scripts/setup installs it");
    }

    void scoreListOpensInLibreOffice_data() {
        QTest::addColumn<bool>("withPicture");
        QTest::newRow("with chart") << true;
        QTest::newRow("without chart") << false;
    }
    void scoreListOpensInLibreOffice() {
        QFETCH(bool, withPicture);
        TestFolder folder;
        ScriptedPrompt prompt;
        folder.createDatabase();
        AddSmallSchool();
        // Adds twenty students, S005 to S024, to 一班; the number is padded with zeros to three
        // digits.
        for (int i = 5; i <= 24; ++i)
            Exec("INSERT INTO tblStudent (学号, 名字, ClassID) "
                 "VALUES (?, ?, (SELECT ID FROM tblClass WHERE 班级名称 = '一班'))",
                 {QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("学生%1").arg(i)});
        // Every 一班 student gets a 数学 score; one has no examination score yet.
        Exec("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
             "SELECT (SELECT ID FROM tblSubject WHERE 科目 = '数学'), ID, 60 + ID % 40, "
             "CASE WHEN 学号 = 'S007' THEN NULL ELSE 50 + ID % 50 END, 55.5 + ID % 40, 0.3 FROM tblStudent "
             "WHERE ClassID = (SELECT ID FROM tblClass WHERE 班级名称 = '一班')");
        // Scores in a second subject for all students give the query's subject filter something to
        // leave out.
        Exec("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
             "SELECT (SELECT ID FROM tblSubject WHERE 科目 = '语文'), ID, 1, 2, 3, 0.3 FROM tblStudent");
        auto records = CurrentDb().OpenRecordset("Select * From qryExam Where 班级名称 = ? And 科目 = ? Order By 学号",
                                                 {"一班", "数学"});
        // The twenty students added above plus two that 一班 already had.
        QCOMPARE(records->RecordCount(), 22);

        QString picture;
        if (withPicture) {
            QImage chart(400, 300, QImage::Format_RGB32);
            chart.fill(Qt::red);
            picture = folder.file("MyChart.png");
            QVERIFY(chart.save(picture));
        }
        const QString workbook = WriteWorkbook(*records, picture, folder.file("一班 数学.xlsx"));
        QString log;
        // The log is kept only to explain a failed conversion in the message of the next check.
        const QList<QStringList> sheet = LibreOfficeSheetCells(workbook, &log);
        QVERIFY2(!sheet.isEmpty(), qPrintable(log));

        // One header line and one line per record; the picture must not add lines to the CSV.
        QCOMPARE(sheet.size(), 1 + records->RecordCount());
        QCOMPARE(sheet[0], QStringList({"学号", "名字", "科目", "班级名称", "平时成绩", "考试成绩", "期评成绩"}));
        for (int row = 0; row < records->RecordCount(); ++row) {
            QStringList expected;
            // Reads the values by row and field number, which leaves the current position alone,
            // as the last check of this test needs.
            for (int field = 0; field < records->FieldCount(); ++field)
                expected << expectedText(records->ValueAt(row, field));
            QCOMPARE(sheet[row + 1], expected);
        }
        const int s007 = records->FindRow("学号", "S007");
        QVERIFY(s007 >= 0);
        // Column 5 is 考试成绩, the score stored as NULL above. It must be an empty text, not 0.
        QCOMPARE(sheet[s007 + 1][5], QString());
        // WriteWorkbook() has walked the set to its end and left it after the last record.
        QCOMPARE(records->AbsolutePosition(), records->RecordCount());
    }
};

QTEST_MAIN(tst_ExportLibreOffice)
#include "tst_ExportLibreOffice.moc"
