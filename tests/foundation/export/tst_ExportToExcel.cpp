/*
 * Writes workbooks from small SQLite tables and reads them back with the XlsxParts helpers,
 * checking cells, picture, file names, permissions and what is left behind after a failure.
 * WriteWorkbook() is tested with a target the test chooses in m_out, while ExportToExcel() picks
 * its own file in the print-out folder and hands it to an opener. init() gives every test its own
 * folder and database; the print-out folder sits in m_temp, which lasts for the whole run, so
 * cleanup() has to remove it separately.
 */
#include "ExportToExcel.h"
#include "ScriptedPrompt.h"
#include "XlsxParts.h"
#include "clsCurrentDb.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The smallest GIF there is: one white pixel, as the chart maker's GIFs are read by Qt.
const QByteArray OnePixelGif = QByteArray::fromHex("474946383961010001008000"
                                                   "00ffffff0000002c00000000"
                                                   "010001000002024401003b");

// Upper left corner of a picture, with cells counted from zero. The -1 values remain when no
// anchor is found and can't be mistaken for a real place.
struct Anchor {
    int col = -1;
    int colOff = -1;
    int row = -1;
    int rowOff = -1;
};

// Takes the corner out of the drawing part with a pattern instead of an XML parser. It expects the
// xdr prefix and the order col, colOff, row, rowOff, and returns the default anchor when the part
// is missing or looks different.
Anchor pictureAnchor(const QString& workbook) {
    static const QRegularExpression from(
        QStringLiteral(R"(<xdr:from>\s*<xdr:col>(\d+)</xdr:col>\s*<xdr:colOff>(\d+)</xdr:colOff>\s*)"
                       R"(<xdr:row>(\d+)</xdr:row>\s*<xdr:rowOff>(\d+)</xdr:rowOff>)"));
    const auto match = from.match(QString::fromUtf8(XlsxPart(workbook, QStringLiteral("xl/drawings/drawing1.xml"))));
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt()};
}

// Goes through all cells because the map is sorted as text: "A10" comes before "A2", so its last
// key need not be in the last row. Gives 0 for an empty sheet.
int lastRow(const QMap<QString, SheetCell>& cells) {
    int last = 0;
    for (auto it = cells.begin(); it != cells.end(); ++it)
        last = std::max(last, RowOf(it.key()));
    return last;
}

// A cell without a type attribute is a number in this format, so an empty type counts as well as
// "n". A cell without a value is neither number nor text.
bool isNumberCell(const SheetCell& cell) {
    return (cell.type.isEmpty() || cell.type == u"n") && cell.hasValue;
}
bool isTextCell(const SheetCell& cell) {
    return (cell.type == u"inlineStr" || cell.type == u"s") && cell.hasValue;
}

// Must list the same columns in the same order as the SELECT in open(), since header cells are
// compared by position.
const QStringList Fields = {"学号", "名字", "平时成绩", "考试成绩"};

} // namespace

class tst_ExportToExcel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_temp.isValid());
        // The user's temporary folder, where the window's workbooks go.
        qputenv("TMPDIR", m_temp.path().toUtf8());
        QCOMPARE(QDir::tempPath(), m_temp.path());
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        const QString database = m_dir->filePath("scores.db");
        // Creates the file with no content, which SQLite takes as an empty database. The temporary
        // QFile closes it again at the end of the statement, before the database is opened.
        QFile(database).open(QIODevice::WriteOnly);
        m_db = std::make_unique<clsCurrentDb>(database);
        m_db->ExeSql("CREATE TABLE s (seq INTEGER, 学号 TEXT, 名字 TEXT, 平时成绩 REAL, 考试成绩 INTEGER)");
        // A folder apart from the database and the pictures, so that tests can list it and expect
        // exactly the workbooks written.
        m_out = m_dir->filePath("out");
        QDir().mkpath(m_out);
    }
    void cleanup() {
        // The database is closed before the folder holding its file is deleted.
        m_db.reset();
        m_prompt.reset();
        m_dir.reset();
        QDir(printouts()).removeRecursively();
    }

    void oneRecordAndPicture_data() {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("gif from the chart maker") << OnePixelGif << "gif";
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // Encodes the image in memory; writeFile() puts it on disk later, in the folder of the
        // running test.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QTest::newRow("png") << png << "png";
    }
    void oneRecordAndPicture() {
        QFETCH(QByteArray, picture);
        QFETCH(QString, suffix);
        // Makes sure that Qt itself can read the picture, so a later failure points to the export
        // and not to the test data.
        QVERIFY(!QImage::fromData(picture).isNull());
        const QString picturePath = writeFile("MyChart." + suffix, picture);
        m_db->ExeSql("INSERT INTO s VALUES (1, 'S001', '张三', 80.5, 91)");
        auto records = open();

        const QString file = WriteWorkbook(*records, picturePath, m_out + "/one.xlsx");
        QCOMPARE(file, m_out + "/one.xlsx");
        const auto cells = XlsxCells(file);
        for (int column = 1; column <= Fields.size(); ++column)
            QCOMPARE(cells.value(CellRef(1, column)).text, Fields[column - 1]);
        QCOMPARE(cells.value("A2").text, QStringLiteral("S001"));
        QCOMPARE(cells.value("B2").text, QStringLiteral("张三"));
        QCOMPARE(cells.value("C2").text.toDouble(), 80.5);
        QCOMPARE(cells.value("D2").text.toDouble(), 91.0);
        QCOMPARE(lastRow(cells), 2);

        const Anchor anchor = pictureAnchor(file);
        QCOMPARE(anchor.col, 0);
        QCOMPARE(anchor.colOff, 0);
        // With n records the picture starts at zero-based row n + 2: header, records, one empty
        // row, picture.
        QCOMPARE(anchor.row, 3); // zero-based: row 4, so row 3 stays empty
        QCOMPARE(anchor.rowOff, 0);
        QVERIFY(XlsxPart(file, "xl/worksheets/sheet1.xml").contains("<drawing "));
        const QStringList media = XlsxPartNames(file).filter("xl/media/");
        // The GIF must arrive as PNG too: both data rows expect the same single media file.
        QCOMPARE(media, QStringList({"xl/media/image1.png"}));
        QVERIFY(!QImage::fromData(XlsxPart(file, media.first())).isNull());
    }

    void twentyRecordsInTheResultSetsOrderAndNoPicture() {
        insertScores(20);
        auto records = open("ORDER BY 学号 DESC");
        const QString file = WriteWorkbook(*records, QString(), m_out + "/twenty.xlsx");
        const auto cells = XlsxCells(file);
        QCOMPARE(lastRow(cells), 21);
        for (int row = 2; row <= 21; ++row) {
            // The set is sorted downwards, so row 2 holds 22 - 2 = 20, "S00020", and row 21 holds
            // "S00001". The workbook has to follow the set's order and not that of the table.
            QCOMPARE(cells.value(CellRef(row, 1)).text, QStringLiteral("S%1").arg(22 - row, 5, 10, QChar('0')));
            for (int column = 1; column <= Fields.size(); ++column)
                QVERIFY2(cells.contains(CellRef(row, column)), qPrintable(CellRef(row, column)));
        }
        const QStringList parts = XlsxPartNames(file);
        QVERIFY(parts.contains("xl/worksheets/sheet1.xml"));
        // Without a picture there must be no drawing parts at all, not even empty ones.
        QVERIFY(parts.filter("drawing").isEmpty());
        QVERIFY(parts.filter("xl/media/").isEmpty());
    }

    // The check accepts a cell that is absent as well as one that is present without a value,
    // because value() returns a default SheetCell for an unknown reference. D2 still holding 75
    // shows that nulls do not shift the columns after them.
    void nullFieldIsAnEmptyCell() {
        m_db->ExeSql("INSERT INTO s VALUES (1, 'S001', NULL, NULL, 75)");
        m_db->ExeSql("INSERT INTO s VALUES (2, 'S002', '李四', 66, NULL)");
        auto records = open();
        const auto cells = XlsxCells(WriteWorkbook(*records, QString(), m_out + "/null.xlsx"));
        QVERIFY(!cells.value("B2").hasValue);
        QVERIFY(!cells.value("C2").hasValue);
        QCOMPARE(cells.value("A2").text, QStringLiteral("S001"));
        QCOMPARE(cells.value("D2").text, QStringLiteral("75"));
        QCOMPARE(cells.value("B3").text, QStringLiteral("李四"));
        QVERIFY(!cells.value("D3").hasValue);
    }

    void numbersAreNumbersAndTextsAreTexts_data() {
        QTest::addColumn<QString>("sqlValue");
        QTest::addColumn<bool>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << "91" << true << "91";
        QTest::newRow("real") << "87.25" << true << "87.25";
        QTest::newRow("negative") << "-3" << true << "-3";
        // Text made of digits has to stay text, or a number such as 007 would lose its zeros.
        QTest::newRow("digits as text") << "'007'" << false << "007";
        QTest::newRow("number-like text") << "'1e5'" << false << "1e5";
        QTest::newRow("chinese") << "'缺考'" << false << "缺考";
        QTest::newRow("markup") << "'<b> & \"x\"'" << false << "<b> & \"x\"";
    }
    void numbersAreNumbersAndTextsAreTexts() {
        QFETCH(QString, sqlValue);
        QFETCH(bool, number);
        QFETCH(QString, text);
        // The value is placed into the statement as an SQL literal, quotes included, so the type
        // of the literal decides the type of the field. The single record lands in A2, below the
        // header.
        auto records = m_db->OpenRecordset("SELECT " + sqlValue + " AS 值");
        const SheetCell cell = XlsxCells(WriteWorkbook(*records, QString(), m_out + "/kind.xlsx")).value("A2");
        QVERIFY2(number ? isNumberCell(cell) : isTextCell(cell), qPrintable(cell.type));
        // Numbers are compared by value, not by the way the file spells them; texts must match to
        // the character.
        QCOMPARE(number ? QString::number(cell.text.toDouble()) : cell.text, text);
    }

    void resultSetStartsAtFirstAndEndsAfterLast() {
        insertScores(7);
        auto records = open();
        // Moves away from the start first, so the test notices if the export begins at the current
        // record instead of the first. The spy is created afterwards and does not see this move.
        records->Move(4);
        QSignalSpy moves(records.get(), &Recordset::positionChanged);
        QList<int> progress;
        // The callback receives the records done so far and the total. A failed comparison inside
        // leaves just the lambda, but still marks the test as failed.
        WriteWorkbook(*records, QString(), m_out + "/pos.xlsx", [&](int done, int total) {
            QCOMPARE(total, 7);
            progress << done;
        });
        QCOMPARE(records->AbsolutePosition(), records->RecordCount());
        QVERIFY(records->IsEof());
        QVERIFY(moves.size() >= 2);
        // The first move goes to record 0 and the last to 7, one past the last index of seven
        // records.
        QCOMPARE(moves.first().first().toInt(), 0);
        QCOMPARE(moves.last().first().toInt(), 7);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 7);
        // Progress may skip or repeat numbers but never go backwards, and it must end at the
        // total.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }

    void emptyResultSetWritesNothing() {
        auto records = open();
        QCOMPARE(records->RecordCount(), 0);
        const int before = records->AbsolutePosition();
        QVERIFY(WriteWorkbook(*records, QString(), m_out + "/empty.xlsx").isEmpty());
        QCOMPARE(records->AbsolutePosition(), before);
        // Hidden files are listed too, because a partly written workbook has a name that begins
        // with a dot.
        QVERIFY(QDir(m_out).entryList(QDir::Files | QDir::Hidden).isEmpty());

        int opened = 0;
        QVERIFY(
            ExportToExcel(*records, QString(), "一班", "数学", [&](const QString&) { return ++opened > 0; }).isEmpty());
        // With nothing to print the opener must not be called, and no message may be shown either.
        QCOMPARE(opened, 0);
        QVERIFY(QDir(printouts()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void moreRowsThanTheOldLimit() {
        // The padding of insertScores() has five digits, so 40000 still fits and the last row
        // reads "S40000".
        const int count = 40000;
        insertScores(count);
        auto records = open();
        QCOMPARE(records->RecordCount(), count);
        const auto cells = XlsxCells(WriteWorkbook(*records, QString(), m_out + "/big.xlsx"));
        QCOMPARE(lastRow(cells), count + 1);
        QCOMPARE(cells.value(CellRef(count + 1, 1)).text, QStringLiteral("S%1").arg(count, 5, 10, QChar('0')));
        QCOMPARE(records->AbsolutePosition(), count);
    }

    void failureLeavesTheOldFileAndNoLeftovers_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing picture") << "missing.gif"
                                         << "无法读取图片";
        QTest::newRow("not a picture") << "junk.gif"
                                       << "无法读取图片";
    }
    void failureLeavesTheOldFileAndNoLeftovers() {
        QFETCH(QString, picture);
        QFETCH(QString, reason);
        writeFile("junk.gif", "this is no picture");
        insertScores(3);
        auto records = open();
        const QString target = m_out + "/kept.xlsx";
        writeFile(target, "the old workbook");
        // Caught by hand because the text of the error is examined, not only its type. The QFAIL
        // line is reached when nothing was thrown.
        try {
            WriteWorkbook(*records, m_dir->filePath(picture), target);
            QFAIL("no ExportError");
        } catch (const ExportError& error) {
            QVERIFY2(error.userText().contains(reason), qPrintable(error.userText()));
            QVERIFY(error.userText().startsWith("导出电子表格失败"));
        }
        // The old target must keep its content, so a failed export may not have truncated or
        // removed it.
        QCOMPARE(readFile(target), QByteArray("the old workbook"));
        QCOMPARE(QDir(m_out).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.xlsx"}));
    }

    // What killed exports left goes at the next export into that folder, once nobody writes it.
    void abandonedPartialWorkbooksAreRemoved() {
        insertScores(1);
        auto records = open();
        // Of these three an hour-old files only the first may be deleted. The second has the wrong
        // suffix and the third lacks the leading dot, so age alone is not enough. The Fresh1 file
        // added below has a matching name but is too new, as one still being written would be.
        const QStringList old = {".quorvane-export-Ab12Cd.xlsx", ".quorvane-export-x.xlsx",
                                 "quorvane-export-Ab12Cd.xlsx"};
        for (const QString& name : old + QStringList{".quorvane-export-Fresh1.xlsx"}) {
            QFile file(m_out + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("partial");
            file.flush();
            // The time is set back after the flush, since a write that came later would make the
            // file new again.
            if (old.contains(name))
                QVERIFY(
                    file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        WriteWorkbook(*records, QString(), m_out + "/new.xlsx");
        // Sorted by name to give the comparison a fixed order.
        QCOMPARE(QDir(m_out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({".quorvane-export-Fresh1.xlsx", ".quorvane-export-x.xlsx", "new.xlsx",
                              "quorvane-export-Ab12Cd.xlsx"}));
    }

    void missingFolderIsReported() {
        insertScores(1);
        auto records = open();
        // The export must not create the folder on its own; the next line checks that it is still
        // absent.
        QVERIFY_THROWS_EXCEPTION(ExportError, WriteWorkbook(*records, QString(), m_out + "/nowhere/x.xlsx"));
        QVERIFY(!QFileInfo::exists(m_out + "/nowhere"));
    }

    void existingTargetIsReplacedWhole() {
        insertScores(2);
        auto records = open();
        const QString target = m_out + "/again.xlsx";
        writeFile(target, "old");
        WriteWorkbook(*records, QString(), target);
        // A3 is the second record: row 1 is the header and row 2 holds "S00001".
        QCOMPARE(XlsxCells(target).value("A3").text, QStringLiteral("S00002"));
        QCOMPARE(QDir(m_out).entryList(QDir::Files | QDir::Hidden), QStringList({"again.xlsx"}));
    }

    void newWorkbookPathNeverOverwrites() {
        // A fixed time makes the name predictable, and calling again with the same one provokes
        // the clash.
        const QDateTime when(QDate(2024, 6, 1), QTime(14, 30, 5));
        const QString first = NewWorkbookPath("一班", "数学", when);
        QCOMPARE(QFileInfo(first).absolutePath(), printouts());
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("一班-数学-成绩单-20240601-143005.xlsx"));
        // Asking for a path reserves nothing. The name stays the same until a file exists there,
        // which is why the test writes one before it asks again.
        QCOMPARE(NewWorkbookPath("一班", "数学", when), first);
        writeFile(first, "taken");
        const QString second = NewWorkbookPath("一班", "数学", when);
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("一班-数学-成绩单-20240601-143005 (2).xlsx"));
        writeFile(second, "taken");
        QCOMPARE(QFileInfo(NewWorkbookPath("一班", "数学", when)).fileName(),
                 QStringLiteral("一班-数学-成绩单-20240601-143005 (3).xlsx"));
        QCOMPARE(readFile(first), QByteArray("taken"));
    }

    // Class and subject names come from the user's data and end up in a file name. The rows cover
    // path separators, characters that some systems reserve, control characters, names of dots
    // alone, empty names and names that are too long.
    void newWorkbookPathMakesNamesSafe_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("subjectName");
        QTest::newRow("slashes") << "高一/2班"
                                 << "..\\..\\数学";
        QTest::newRow("reserved") << "a:b*c?d\"e<f>g|h"
                                  << "语文";
        QTest::newRow("control") << "一\n班\t" << QString(QChar(0x7f));
        QTest::newRow("dots") << ".."
                              << ".";
        QTest::newRow("empty") << ""
                               << "";
        // One such character takes 3 bytes in UTF-8, so the two names alone come to 200 * 3 * 2 =
        // 1200 bytes, far above what a file name may hold. The limit below is therefore checked in
        // bytes and not in characters.
        QTest::newRow("long") << QString(200, QChar(u'班')) << QString(200, QChar(u'科'));
    }
    void newWorkbookPathMakesNamesSafe() {
        QFETCH(QString, className);
        QFETCH(QString, subjectName);
        const QString path = NewWorkbookPath(className, subjectName, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), printouts());
        const QString name = info.fileName();
        QVERIFY(name.endsWith("成绩单-20240102-030405.xlsx"));
        // A leading dot would hide the print-out from the user.
        QVERIFY(!name.startsWith(u'.'));
        QVERIFY(name.toUtf8().size() < 255);
        for (const QChar ch : name)
            QVERIFY2(ch.unicode() >= 0x20 && ch.unicode() != 0x7f && !QStringLiteral("/\\:*?\"<>|").contains(ch),
                     qPrintable(name));
        // Creates the file for real. writeFile() returns an empty string when it cannot open it,
        // so this also proves that the folder exists and that the file system accepts the name.
        QVERIFY(writeFile(path, "x") == path);
    }

    void exportToExcelWritesANewWorkbookAndOpensIt() {
        // Stops the clock, so both exports below get the same time stamp and the second has to
        // choose another name.
        m_prompt->clock = QDateTime(QDate(2024, 6, 1), QTime(9, 0, 0));
        m_db->ExeSql("CREATE TABLE q (学号 TEXT, 名字 TEXT, 科目 TEXT, 班级名称 TEXT, 平时成绩 REAL)");
        m_db->ExeSql("INSERT INTO q VALUES ('S001', '张三', '数学', '一班', 80), ('S002', '李四', '数学', '一班', 70)");
        auto records = m_db->OpenRecordset("SELECT * FROM q ORDER BY 学号");
        const QString picturePath = writeFile("MyChart.gif", OnePixelGif);
        QStringList opened;
        // Takes the place of the program that would show the workbook: it records the path and
        // reports success.
        const auto opener = [&](const QString& path) {
            opened << path;
            return true;
        };
        const QString first = ExportToExcel(*records, picturePath, "一班", "全部科目", opener);
        const QString second = ExportToExcel(*records, picturePath, "一班", "全部科目", opener);
        QCOMPARE(opened, QStringList({first, second}));
        QVERIFY(first != second);
        // Named after what the caller prints, not after the first row's subject.
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("一班-全部科目-成绩单-20240601-090000.xlsx"));
        for (const QString& file : {first, second}) {
            const auto cells = XlsxCells(file);
            QCOMPARE(cells.value("A3").text, QStringLiteral("S002"));
            // Two records, so the picture starts at zero-based row 2 + 2 = 4.
            QCOMPARE(pictureAnchor(file).row, 4);
        }
        // The second export began with the set after its last record, where the first had left it,
        // and still wrote both rows.
        QCOMPARE(records->AbsolutePosition(), 2);
        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(QDir(printouts()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void noProgramToOpenItTellsWhereTheFileIs() {
        insertScores(1);
        auto records = open();
        // The opener reports failure. The workbook stays where it is and the user gets one message
        // with its path in the spelling of the platform.
        const QString path = ExportToExcel(*records, QString(), "一班", "数学", [](const QString&) { return false; });
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(m_prompt->messages.first().text.contains(QDir::toNativeSeparators(path)));
        QCOMPARE(m_prompt->messages.first().flags, int(MsgInformation));
    }

    // Print-outs never lie open in the shared temporary folder: their folder lets nobody else in,
    // is tightened when it was made wider, and one made by somebody else or a link is refused.
    void printoutsGoToAPrivateFolder_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("no folder yet") << "";
        QTest::newRow("folder open to all") << "0777";
        QTest::newRow("link to another folder") << "link";
    }
    void printoutsGoToAPrivateFolder() {
        QFETCH(QString, before);
        // The target of the link; it must stay empty, which shows that nothing was written through
        // the link.
        QTemporaryDir elsewhere;
        if (before == "0777") {
            QVERIFY(QDir().mkpath(printouts()));
            // Set explicitly, because the mode of a newly made folder is cut down by the umask.
            QVERIFY(::chmod(QFile::encodeName(printouts()).constData(), 0777) == 0);
        } else if (before == "link") {
            QVERIFY(QFile::link(elsewhere.path(), printouts()));
        }
        insertScores(1);
        auto records = open();
        if (before == "link") {
            QVERIFY_THROWS_EXCEPTION(ExportError, ExportToExcel(*records, QString(), "一班", "数学", {}));
            QVERIFY(QDir(elsewhere.path()).isEmpty());
            // Removes the link itself, so that later tests do not find it where they expect a
            // folder.
            QFile::remove(printouts());
            return;
        }
        const QString path = ExportToExcel(*records, QString(), "一班", "数学", {});
        QCOMPARE(QFileInfo(path).absolutePath(), printouts());
        struct stat info {};
        // Looks at the entry itself and does not follow a link, so the mode belongs to the folder
        // in this place.
        QCOMPARE(lstat(QFile::encodeName(printouts()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    // A workbook gets the permissions any new file of the user gets.
    void workbookFollowsTheUmask_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        // New files start from 0666 and lose the bits of the mask: 0666 without 022 is 0644.
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("077") << 077 << 0600;
        QTest::newRow("002") << 002 << 0664;
    }
    void workbookFollowsTheUmask() {
        QFETCH(int, mask);
        QFETCH(int, mode);
        insertScores(1);
        auto records = open();
        // The mask belongs to the whole process. It is put back right after the export, ahead of
        // the checks, because a failing check leaves the method at once.
        const mode_t saved = umask(static_cast<mode_t>(mask));
        const QString target = WriteWorkbook(*records, QString(), m_out + "/mask.xlsx");
        umask(saved);
        struct stat info {};
        QCOMPARE(stat(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), mode);
    }

    void failedExportLeavesNoWorkbook() {
        insertScores(1);
        auto records = open();
        int opened = 0;
        // The picture is missing, so the export fails before there is anything to open: the opener
        // is not called and the folder holds neither a workbook nor a partial one.
        QVERIFY_THROWS_EXCEPTION(ExportError, ExportToExcel(*records, m_dir->filePath("missing.gif"), "一班", "数学",
                                                            [&](const QString&) { return ++opened > 0; }));
        QCOMPARE(opened, 0);
        QVERIFY(QDir(printouts()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

private:
    // The window's workbooks: a folder of this user's in the temporary folder.
    QString printouts() const { return m_temp.filePath(QStringLiteral("quorvane-%1").arg(getuid())); }

    // The order clause is appended as it stands; seq is used for sorting but not selected, so it
    // never shows up in a workbook.
    std::shared_ptr<Recordset> open(const QString& order = "ORDER BY seq") {
        return m_db->OpenRecordset("SELECT 学号, 名字, 平时成绩, 考试成绩 FROM s " + order);
    }
    // Lets SQLite count from 1 to count and insert everything in one statement, which keeps 40000
    // rows quick. Record 1 becomes S00001, 学生1, 61.5 and 51. The counting begins with 1 regardless
    // of the limit, so a count of 0 would still insert one record.
    void insertScores(int count) {
        m_db->ExeSql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                     "INSERT INTO s SELECT i, printf('S%05d', i), '学生' || i, 60 + i % 40 + 0.5, 50 + i % 50 FROM n",
                     {count});
    }
    // A relative name is placed in the test's folder, an absolute one is used unchanged, so
    // targets in m_out can be prepared too. Returns the full path, or an empty string if the file
    // cannot be opened.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir::isAbsolutePath(name) ? name : m_dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return path;
    }
    // A file that cannot be opened reads as empty, so comparing with known content also catches a
    // missing file.
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Lives as long as the test object, because TMPDIR points to it for the whole run; m_dir below
    // is renewed for each test.
    QTemporaryDir m_temp;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<clsCurrentDb> m_db;
    QString m_out;
};

QTEST_MAIN(tst_ExportToExcel)
#include "tst_ExportToExcel.moc"
