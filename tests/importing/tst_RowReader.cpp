/*
 * Checks that workbooks and text files of different formats come out of OpenRowReader as the same
 * kind of numbered, trimmed rows. Ordinary workbooks come from a fixture writer and, where
 * LibreOffice is installed, from conversions of the same file. Unusual XML is packed by hand into
 * a minimal .xlsx. The tests open a reader, call next() until it returns false, and then ask
 * error(), since that alone tells a clean end from a damaged file. Rows are mostly compared as one
 * text made by describe().
 */
#include "ImportFixtures.h"
#include "LibreOfficeSheet.h"
#include "RowReader.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <minizip/zip.h>

namespace {

// The number is the row's place in the sheet and not its index in the list, as blank rows are left
// out but still counted.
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
// What every workbook format must yield for FirstSheet. Blank row 4 is missing while the next row
// keeps number 5, and the blanks around 李四 are gone. Empty cells before a filled one stay, so that
// columns keep their index: 60 is still the fourth cell. Nothing is added after the last filled
// cell.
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
// Differs from the first sheet in every row, so a reader that ignores the sheet index fails.
const ExpectedRows SecondSheetRows = {{1, {QStringLiteral("科目"), QStringLiteral("期评成绩")}},
                                      {2, {QStringLiteral("数学"), QStringLiteral("75.25")}}};

// Stops in the same way at the end of the sheet and at damage, so callers have to look at
// reader.error() afterwards. The one SheetRow is reused for each call, hence the copy into the
// list.
ExpectedRows readAll(RowReader& reader) {
    ExpectedRows rows;
    SheetRow row;
    while (reader.next(row))
        rows.append({row.number, row.cells});
    return rows;
}

// A workbook of one sheet whose parts are written by hand, for the cell shapes libxlsxwriter
// never writes. `sheetData` is the content of <sheetData>; the prefix "x:" is bound to the
// sheet's namespace too. Without `complete` the sheet part stops at the end of `sheetData`.
bool WriteHandMadeXlsx(const QString& path, const QByteArray& sheetData, const QByteArray& sharedStrings,
                       bool complete = true) {
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray relations = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The smallest set of parts that leads to a sheet: the workbook names rId1, the relationships
    // resolve it to worksheets/sheet1.xml relative to xl/, and rId2 leads to the shared strings.
    // The ids and targets have to agree with the part names, or the sheet or its strings can't be
    // found.
    const QList<std::pair<const char*, QByteArray>> parts = {
        {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + relations +
                                "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relations + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
             relations + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<worksheet xmlns=\"" + main +
                                         "\" xmlns:x=\"" + main + "\"><sheetData>" + sheetData +
                                         (complete ? "</sheetData></worksheet>" : "")},
        {"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst xmlns=\"" + main + "\">" + sharedStrings + "</sst>"},
    };
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    // Once a part fails, the short circuit skips the remaining ones, but the archive is still
    // closed below.
    bool written = true;
    for (const auto& [name, content] : parts) {
        // Each part is opened, written in one piece and closed before the next, as minizip has
        // just one open entry at a time. The last argument of the open call asks for zip64 fields
        // in the entry.
        written = written &&
                  zipOpenNewFileInZip64(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 1) == ZIP_OK &&
                  zipWriteInFileInZip(zip, content.constData(), unsigned(content.size())) == ZIP_OK &&
                  zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that it runs even when a part failed. It writes the central
    // directory, without which the file is no readable zip, and frees the handle.
    return zipClose(zip, nullptr) == ZIP_OK && written;
}

// Puts each row on a line as number and cells, so a failing QCOMPARE shows the content and not
// just a difference in size. Empty cells remain visible: row 5 of the first sheet becomes "5:
// S002|李四||60", and a superfluous empty cell at the end would leave a trailing bar.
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
    // Runs once, and the tests only read the workbooks made here. Without soffice m_ods and m_xls
    // stay empty, which workbook() passes on and the tests take as the sign to skip.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_xlsx = m_dir.filePath(QStringLiteral("school.xlsx"));
        QVERIFY(WriteXlsx(m_xlsx, {FirstSheet, SecondSheet}));
        m_inlineXlsx = m_dir.filePath(QStringLiteral("inline.xlsx"));
        QVERIFY(WriteXlsx(m_inlineXlsx, {FirstSheet, SecondSheet}, true));
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            return;
        QString log;
        // Both conversions start from the same .xlsx, so one set of expected rows serves all
        // formats.
        m_ods = LibreOfficeConvert(m_xlsx, QStringLiteral("ods"), m_dir.path(), &log);
        QVERIFY2(!m_ods.isEmpty(), qPrintable(log));
        m_xls = LibreOfficeConvert(m_xlsx, QStringLiteral("xls:MS Excel 97"), m_dir.path(), &log);
        QVERIFY2(!m_xls.isEmpty(), qPrintable(log));
    }

    void workbookSheets_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<bool>("first");
        // Four formats with two sheets each give eight cases, and the flag selects the expected
        // rows.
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
        // Full progress is promised only here, after next() has returned false.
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
        // Sheets are counted from 0, so 2 asks for the third, and the message counts from 1. The
        // refusal comes at opening, before a row is read.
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

    void xlsxCellShapes_data() {
        QTest::addColumn<QByteArray>("sheetData");
        QTest::addColumn<QByteArray>("sharedStrings");
        QTest::addColumn<QString>("expected");
        // Item 0 is plain, item 1 has two runs and a phonetic guide, item 2 has blanks around it
        // and item 3 is empty. The cells below refer to them by these positions.
        const QByteArray shared = "<si><t>学号</t></si>"
                                  "<si><r><rPr><b/></rPr><t>张</t></r><r><t xml:space=\"preserve\"> 三</t></r>"
                                  "<rPh sb=\"0\" eb=\"1\"><t>ZHANG</t></rPh></si>"
                                  "<si><t> 李四 </t></si><si/>";
        // The runs of item 1 are joined to 张 三 with the blank between them kept, and ZHANG from
        // the phonetic guide is left out. Index 99 lies beyond the four items and gives an empty
        // cell instead of an error, so F1 still lands in the sixth place.
        QTest::newRow("shared strings: rich text runs, phonetic guide, blanks, an empty item")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                          "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c>"
                          "<c r=\"E1\" t=\"s\"><v>99</v></c><c r=\"F1\" t=\"s\"><v>0</v></c></row>")
            << shared << QStringLiteral("1: 学号|张 三|李四|||学号");
        // 王五 stands on both sides of an empty <t/>, so text left over from the cell before would
        // show up in C2.
        QTest::newRow("inline strings, plain and in runs")
            << QByteArray("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>王五</t></is></c>"
                          "<c r=\"B2\" t=\"inlineStr\"><is><r><t>高一</t></r><r><rPr/><t>(1)班</t></r></is></c>"
                          "<c r=\"C2\" t=\"inlineStr\"><is><t/></is></c>"
                          "<c r=\"D2\" t=\"inlineStr\"><is><t>王五</t></is></c></row>")
            << shared << QStringLiteral("2: 王五|高一(1)班||王五");
        // Entities are decoded in ordinary text, by name, decimal (&#20013; is 中) and hexadecimal,
        // but inside CDATA &amp; stays as it is. Both CR LF and a lone CR become LF, as XML
        // demands. In D1 the formula's own text must not mix with its stored value R&D.
        QTest::newRow("escaped entities, CDATA, line ends")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&amp;&lt;&gt;&quot;&apos;&#20013;&#x56FD;"
                          "</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t><![CDATA[a<b>&amp;]]>c</t></is></c>"
                          "<c r=\"C1\" t=\"inlineStr\"><is><t>两\r\n行\r三</t></is></c>"
                          "<c r=\"D1\" t=\"str\"><f>A1&amp;\"x\"</f><v>R&amp;D</v></c></row>")
            << shared << QStringLiteral("1: &<>\"'中国|a<b>&amp;c|两\n行\n三|R&D");
        // A cell without r follows the previous one: after A3 comes B3, and after E3 comes F3. The
        // jump from B to E leaves two empty cells. The row without r follows row 3 and so becomes
        // 4, where B4 puts one empty cell in front.
        QTest::newRow("cells and rows without r, a gap in the columns")
            << QByteArray("<row r=\"3\"><c t=\"s\"><v>0</v></c><c><v>5</v></c><c r=\"E3\"><v>7</v></c><c><v>8</v></c>"
                          "</row><row><c r=\"B4\"><v>1</v></c></row>")
            << shared << QStringLiteral("3: 学号|5|||7|8\n4: |1");
        // Row 3 does have cells, but a styled one without value, an empty shared string and one of
        // blanks all end up empty, so the row is passed over like rows 1 and 2. In row 6 the
        // styled B6 adds no trailing cell.
        QTest::newRow("empty rows are passed over")
            << QByteArray("<row r=\"1\"/><row r=\"2\" spans=\"1:3\"></row><row r=\"3\"><c r=\"A3\" s=\"1\"/>"
                          "<c r=\"B3\" t=\"s\"><v>3</v></c><c r=\"C3\" t=\"inlineStr\"><is><t>  </t></is></c></row>"
                          "<row r=\"6\"><c r=\"A6\"><v>1</v></c><c r=\"B6\" s=\"2\"/></row>")
            << shared << QStringLiteral("6: 1");
        // Numbers are written anew with at most 15 significant digits, not copied:
        // 8.9499999999999993 becomes 8.95, 0.30000000000000004 becomes 0.3, and the 19-digit
        // integer turns into 1.23456789012346E+18. Leading and trailing zeros go, and -0 loses its
        // sign. 0.0001 is still written out while 1E-05 keeps its exponent. A long student number
        // stored as a number therefore can't come back in full.
        QTest::newRow("numbers in the general form")
            << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1.5E+2</v></c><c r=\"B1\" t=\"n\"><v>8.9499999999999993</v></c>"
                          "<c r=\"C1\"><v>1E-05</v></c><c r=\"D1\"><v>-0</v></c><c r=\"E1\"><v>007</v></c>"
                          "<c r=\"F1\"><v>89.50</v></c><c r=\"G1\"><v>-12.25</v></c><c r=\"H1\"><v>0.0001</v></c>"
                          "<c r=\"I1\"><v>1234567890123456789</v></c><c r=\"J1\"><v> 60 </v></c>"
                          "<c r=\"K1\"><v>0</v></c><c r=\"L1\"><v>0.30000000000000004</v></c></row>")
            << shared << QStringLiteral("1: 150|8.95|1E-05|0|7|89.5|-12.25|0.0001|1.23456789012346E+18|60|0|0.3");
        // Truth values turn into words and an error value keeps its text. The formula without a
        // stored value is not worked out: D1 stays empty and holds the place before E1.
        QTest::newRow("truth values, error values, a formula without a value")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v></c>"
                          "<c r=\"C1\" t=\"e\"><v>#DIV/0!</v></c><c r=\"D1\"><f>1+1</f></c><c r=\"E1\"><v>2</v></c>"
                          "</row>")
            << shared << QStringLiteral("1: TRUE|FALSE|#DIV/0!||2");
        // The prefix x: is bound to the same namespace, so these are the same elements. Attributes
        // may be in single quotes and have blanks around the equals sign, as XML allows.
        QTest::newRow("prefixed elements, attributes in single quotes and with blanks")
            << QByteArray("<x:row r='1'><x:c r = 'A1' t='s'><x:v>2</x:v></x:c><x:c r=\"B1\" t=\"inlineStr\"><x:is>"
                          "<x:t>a&gt;b</x:t></x:is></x:c></x:row>")
            << shared << QStringLiteral("1: 李四|a>b");
    }
    void xlsxCellShapes() {
        QFETCH(QByteArray, sheetData);
        QFETCH(QByteArray, sharedStrings);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(QStringLiteral("hand-made.xlsx"));
        // All data rows share this path, so the file of the previous one is removed first.
        QFile::remove(path);
        QVERIFY(WriteHandMadeXlsx(path, sheetData, sharedStrings));
        QString error;
        const auto reader = OpenRowReader(path, 0, &error);
        QVERIFY2(reader, qPrintable(error));
        QCOMPARE(describe(readAll(*reader)), expected);
        QCOMPARE(reader->error(), QString());
    }

    // Rows and cells that cross the reader's large reads, a text longer than one read, and a
    // sheet cut short.
    void xlsxLongSheets() {
        QByteArray rows;
        constexpr int count = 40000;
        // The first arg() fills every %1 with the row number, the next fills %2 with the string
        // index 0 to 2, and the last fills %3. In "%3.5" the ".5" is literal text, so row 140
        // holds 40.5.
        for (int i = 1; i <= count; ++i)
            rows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"inlineStr\"><is><t>S%1</t></is></c>"
                                   "<c r=\"B%1\" t=\"s\"><v>%2</v></c><c r=\"C%1\"><v>%3.5</v></c></row>")
                        .arg(i)
                        .arg(i % 3)
                        .arg(i % 100)
                        .toUtf8();
        // 3 << 20 is 3145728 bytes, all in one cell.
        const QByteArray longText(3 << 20, 'x');
        rows += "<row r=\"40001\"><c r=\"A40001\" t=\"inlineStr\"><is><t>" + longText + "</t></is></c></row>";
        const QString path = m_dir.filePath(QStringLiteral("long.xlsx"));
        QVERIFY(WriteHandMadeXlsx(path, rows, "<si><t>甲</t></si><si><t>乙</t></si><si><t>丙</t></si>"));
        QString error;
        auto reader = OpenRowReader(path, 0, &error);
        QVERIFY2(reader, qPrintable(error));
        SheetRow row;
        for (int i = 1; i <= count; ++i) {
            QVERIFY(reader->next(row));
            // Repeats the arithmetic used for writing: row 1 must read S1, 乙, 1.5.
            const QStringList expected = {QStringLiteral("S%1").arg(i), QStringList{"甲", "乙", "丙"}.at(i % 3),
                                          QStringLiteral("%1.5").arg(i % 100)};
            // Compared by hand so that a mismatch names the row at which it happened, which
            // matters with 40000 of them.
            if (row.number != i || row.cells != expected)
                QFAIL(qPrintable(
                    QStringLiteral("row %1 read as %2: %3").arg(i).arg(row.number).arg(row.cells.join('|'))));
        }
        QVERIFY(reader->next(row));
        // The long text must arrive whole and in a single cell, and it must also be the last row.
        QCOMPARE(row.cells, QStringList{QString::fromLatin1(longText)});
        QVERIFY(!reader->next(row));
        QCOMPARE(reader->error(), QString());

        const QString cut = m_dir.filePath(QStringLiteral("cut.xlsx"));
        // The 30 bytes before row 40001 are the end of row 40000. That row ends in 34 bytes for
        // its last cell and </row>, so the sheet stops after "<c r", in the middle of a tag. The
        // shared strings are left empty because only rows are counted here.
        QVERIFY(WriteHandMadeXlsx(cut, rows.left(rows.indexOf("<row r=\"40001\">") - 30), {}, false));
        reader = OpenRowReader(cut, 0, &error);
        QVERIFY2(reader, qPrintable(error));
        int read = 0;
        while (reader->next(row))
            ++read;
        // Row 40000 had two whole cells but is not handed out, since a half-read row could pass
        // for a complete one. The 39999 rows before it are, and the error names the last of them.
        QCOMPARE(read, count - 1);
        QVERIFY2(reader->error().startsWith(QStringLiteral("工作表在第 39999 行之后损坏")),
                 qPrintable(reader->error()));
    }

    void textFiles_data() {
        QTest::addColumn<QString>("text");
        // The encoding is held as an int and cast back in the test, so TextEncoding needs no
        // metatype declaration.
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("expected");
        // The blank line takes number 2 although it yields no row. The line end inside quotes
        // belongs to the cell and is not counted, so S003 is row 5 and not 6. Doubled quotes stand
        // for one, and the empty last cell of S003 is dropped.
        QTest::newRow("UTF-8, comma, CR LF, blank line, quotes")
            << QStringLiteral("学号,姓名,备注\r\n\r\nS001,张三,\"转入, "
                              "\"\"待查\"\"\"\r\n\"S002\",李四,\"两\n行\"\r\nS003,王五,\r\n")
            << int(TextEncoding::Utf8)
            << QStringLiteral("1: 学号|姓名|备注\n3: S001|张三|转入, \"待查\"\n4: S002|李四|两\n行\n5: S003|王五");
        // The BOM must not stick to the first header, or 学号 would no longer match. The last row
        // counts without a line end.
        QTest::newRow("UTF-8 with BOM, semicolon, no final line end")
            << QStringLiteral("学号;姓名;班级\nS001; 张三 ;一班\nS002;李四;二班") << int(TextEncoding::Utf8WithBom)
            << QStringLiteral("1: 学号|姓名|班级\n2: S001|张三|一班\n3: S002|李四|二班");
        // A leading tab means an empty first cell, which has to stay so that 赵六 remains in the
        // name column. The tab at the end of that line adds nothing.
        QTest::newRow("GB18030, tab, empty cells")
            << QStringLiteral("学号\t姓名\t班级\t语文\n\t赵六\t二班\t\nS004\t\t\t88\n") << int(TextEncoding::Gb18030)
            << QStringLiteral("1: 学号|姓名|班级|语文\n2: |赵六|二班\n3: S004|||88");
        // The file has two tabs, and three commas that are all inside quotes. Counting those too
        // would make the comma win and split the rows wrongly.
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

    // The reason is a fragment that the message must contain, not the whole message. Empty content
    // means that the file is not created at all.
    void unreadableFilesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("gone.xlsx") << QByteArray() << QStringLiteral("不存在");
        QTest::newRow("other kind") << QStringLiteral("names.doc") << QByteArray("x") << QStringLiteral("只能导入");
        // The ending decides which reader is tried, so the same junk is refused in the words of
        // each format.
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
        // Refused at opening: the caller gets no reader, and the reason comes through the error
        // argument.
        QVERIFY(!OpenRowReader(path, 0, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

private:
    // Any name other than the first three gives the .xls path. An empty result means the
    // conversion was not made.
    QString workbook(const QString& format) const {
        if (format == QLatin1String("xlsx"))
            return m_xlsx;
        if (format == QLatin1String("inline xlsx"))
            return m_inlineXlsx;
        return format == QLatin1String("ods") ? m_ods : m_xls;
    }

    // Removes the folder and everything in it when the test object goes, so the paths below are
    // valid just as long.
    QTemporaryDir m_dir;
    QString m_xlsx;
    QString m_inlineXlsx;
    QString m_ods;
    QString m_xls;
};

QTEST_GUILESS_MAIN(tst_RowReader)
#include "tst_RowReader.moc"
