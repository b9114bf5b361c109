#include "ImportFixtures.h"
#include "LibreOfficeSheet.h"
#include "RowReader.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct ExpectedRow {
    int number;
    QStringList cells;
};
using ExpectedRows = QList<ExpectedRow>;

// A title row, a blank row, blanks around a name, an empty cell inside a row, and a row whose
// only cell is in its last column.
const SheetCells FirstSheet = {
    {QStringLiteral("学生名单")},
    {QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("班级"), QStringLiteral("分数"),
     QStringLiteral("备注")},
    {QStringLiteral("20240101"), QStringLiteral("张三"), QStringLiteral("高一(1)班"), QStringLiteral("89.5"),
     QStringLiteral("转入, 待查")},
    {},
    {QStringLiteral("S002"), QStringLiteral(" 李四 "), QString(), QStringLiteral("60")},
    {QString(), QString(), QString(), QString(), QStringLiteral("末尾")},
};
const ExpectedRows FirstSheetRows = {
    {1, {QStringLiteral("学生名单")}},
    {2,
     {QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("班级"), QStringLiteral("分数"),
      QStringLiteral("备注")}},
    {3,
     {QStringLiteral("20240101"), QStringLiteral("张三"), QStringLiteral("高一(1)班"), QStringLiteral("89.5"),
      QStringLiteral("转入, 待查")}},
    {5, {QStringLiteral("S002"), QStringLiteral("李四"), QString(), QStringLiteral("60")}},
    {6, {QString(), QString(), QString(), QString(), QStringLiteral("末尾")}},
};
const SheetCells SecondSheet = {{QStringLiteral("科目"), QStringLiteral("期评成绩")},
                                {QStringLiteral("数学"), QStringLiteral("75.25")}};
const ExpectedRows SecondSheetRows = {{1, {QStringLiteral("科目"), QStringLiteral("期评成绩")}},
                                      {2, {QStringLiteral("数学"), QStringLiteral("75.25")}}};

ExpectedRows readAll(RowReader& reader) {
    ExpectedRows rows;
    SheetRow row;
    while (reader.next(row))
        rows.append({row.number, row.cells});
    return rows;
}

QString describe(const ExpectedRows& rows) {
    QStringList lines;
    for (const ExpectedRow& row : rows)
        lines.append(QString::number(row.number) + QStringLiteral(": ") + row.cells.join(QLatin1Char('|')));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class tst_RowReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_xlsx = m_dir.filePath(QStringLiteral("school.xlsx"));
        QVERIFY(WriteXlsx(m_xlsx, {FirstSheet, SecondSheet}));
        m_inlineXlsx = m_dir.filePath(QStringLiteral("inline.xlsx"));
        QVERIFY(WriteXlsx(m_inlineXlsx, {FirstSheet, SecondSheet}, true));
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            return;
        QString log;
        m_ods = LibreOfficeConvert(m_xlsx, QStringLiteral("ods"), m_dir.path(), &log);
        QVERIFY2(!m_ods.isEmpty(), qPrintable(log));
        m_xls = LibreOfficeConvert(m_xlsx, QStringLiteral("xls:MS Excel 97"), m_dir.path(), &log);
        QVERIFY2(!m_xls.isEmpty(), qPrintable(log));
    }

    void workbookSheets_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<bool>("first");
        for (const char* format : {"xlsx", "inline xlsx", "ods", "xls"}) {
            QTest::addRow("%s first sheet", format) << QString::fromLatin1(format) << 0 << true;
            QTest::addRow("%s second sheet", format) << QString::fromLatin1(format) << 1 << false;
        }
    }
    void workbookSheets() {
        QFETCH(QString, format);
        QFETCH(int, sheet);
        QFETCH(bool, first);
        const QString path = workbook(format);
        if (path.isEmpty())
            QSKIP("LibreOffice is not installed");
        QString error;
        const auto reader = OpenRowReader(path, sheet, &error);
        QVERIFY2(reader, qPrintable(error));
        const ExpectedRows rows = readAll(*reader);
        const ExpectedRows& expected = first ? FirstSheetRows : SecondSheetRows;
        QCOMPARE(describe(rows), describe(expected));
        QCOMPARE(reader->error(), QString());
        QCOMPARE(reader->progress(), 1.0);
    }

    void sheetBeyondTheLastIsRefused_data() {
        QTest::addColumn<QString>("format");
        for (const char* format : {"xlsx", "ods", "xls"})
            QTest::newRow(format) << QString::fromLatin1(format);
    }
    void sheetBeyondTheLastIsRefused() {
        QFETCH(QString, format);
        const QString path = workbook(format);
        if (path.isEmpty())
            QSKIP("LibreOffice is not installed");
        QString error;
        QVERIFY(!OpenRowReader(path, 2, &error));
        QCOMPARE(error, QStringLiteral("工作簿只有 2 个工作表,没有第 3 个"));
    }

    void xlsxTruthValues() {
        const QString path = m_dir.filePath(QStringLiteral("truth.xlsx"));
        QVERIFY(WriteXlsx(path, {{{QStringLiteral("TRUE"), QStringLiteral("FALSE"), QStringLiteral("-0.5")}}}));
        QString error;
        const auto reader = OpenRowReader(path, 0, &error);
        QVERIFY2(reader, qPrintable(error));
        QCOMPARE(describe(readAll(*reader)), QStringLiteral("1: TRUE|FALSE|-0.5"));
    }

    void textFiles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTF-8, comma, CR LF, blank line, quotes")
            << QStringLiteral("学号,姓名,备注\r\n\r\nS001,张三,\"转入, "
                              "\"\"待查\"\"\"\r\n\"S002\",李四,\"两\n行\"\r\nS003,王五,\r\n")
            << int(TextEncoding::Utf8)
            << QStringLiteral("1: 学号|姓名|备注\n3: S001|张三|转入, \"待查\"\n4: S002|李四|两\n行\n5: S003|王五");
        QTest::newRow("UTF-8 with BOM, semicolon, no final line end")
            << QStringLiteral("学号;姓名;班级\nS001; 张三 ;一班\nS002;李四;二班") << int(TextEncoding::Utf8WithBom)
            << QStringLiteral("1: 学号|姓名|班级\n2: S001|张三|一班\n3: S002|李四|二班");
        QTest::newRow("GB18030, tab, empty cells")
            << QStringLiteral("学号\t姓名\t班级\t语文\n\t赵六\t二班\t\nS004\t\t\t88\n") << int(TextEncoding::Gb18030)
            << QStringLiteral("1: 学号|姓名|班级|语文\n2: |赵六|二班\n3: S004|||88");
        QTest::newRow("commas inside quotes do not outvote the tabs")
            << QStringLiteral("学号\t备注\nS001\t\"a,b,c,d\"\n") << int(TextEncoding::Utf8)
            << QStringLiteral("1: 学号|备注\n2: S001|a,b,c,d");
    }
    void textFiles() {
        QFETCH(QString, text);
        QFETCH(int, encoding);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(QStringLiteral("names.csv"));
        QVERIFY(WriteText(path, text, TextEncoding(encoding)));
        QString error;
        const auto reader = OpenRowReader(path, 0, &error);
        QVERIFY2(reader, qPrintable(error));
        QCOMPARE(describe(readAll(*reader)), expected);
        QCOMPARE(reader->error(), QString());
    }

    void unreadableFilesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("gone.xlsx") << QByteArray() << QStringLiteral("不存在");
        QTest::newRow("other kind") << QStringLiteral("names.doc") << QByteArray("x") << QStringLiteral("只能导入");
        QTest::newRow("junk xlsx") << QStringLiteral("junk.xlsx") << QByteArray("not a zip")
                                   << QStringLiteral("不是可读的 .xlsx");
        QTest::newRow("junk ods") << QStringLiteral("junk.ods") << QByteArray("not a zip")
                                  << QStringLiteral("不是可读的 .ods");
        QTest::newRow("junk xls") << QStringLiteral("junk.xls") << QByteArray("not a workbook")
                                  << QStringLiteral("不是可读的 .xls");
    }
    void unreadableFilesAreRefused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(name);
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QString error;
        QVERIFY(!OpenRowReader(path, 0, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

private:
    QString workbook(const QString& format) const {
        if (format == QLatin1String("xlsx"))
            return m_xlsx;
        if (format == QLatin1String("inline xlsx"))
            return m_inlineXlsx;
        return format == QLatin1String("ods") ? m_ods : m_xls;
    }

    QTemporaryDir m_dir;
    QString m_xlsx;
    QString m_inlineXlsx;
    QString m_ods;
    QString m_xls;
};

QTEST_GUILESS_MAIN(tst_RowReader)
#include "tst_RowReader.moc"
