/*
 * Reads workbooks back by running the unzip program and parsing the XML parts it prints.
 * XlsxPart() fetches one part; XlsxCells() uses it for the worksheet and, through sharedStrings(),
 * for the text table its cells may point into. CellRef() and RowOf() convert between numbers and
 * references.
 */
#include "XlsxParts.h"

#include <QProcess>
#include <QXmlStreamReader>

namespace {

// Stops the whole test program when unzip cannot be started or takes over a minute. Other failures
// reach the caller through the exit code alone.
QByteArray unzip(const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.start(QStringLiteral("unzip"), arguments);
    if (!process.waitForFinished(60000))
        qFatal("unzip did not finish");
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// A string's position in the list is the index that cells use. The list is empty when the workbook
// lacks this part.
QStringList sharedStrings(const QString& workbook) {
    QStringList strings;
    QXmlStreamReader xml(XlsxPart(workbook, QStringLiteral("xl/sharedStrings.xml")));
    QString current;
    bool inItem = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si") {
            inItem = true;
            current.clear();
        } else if (xml.isStartElement() && xml.name() == u"t" && inItem) {
            // One item may be split into several formatted runs, each with its own text, so the
            // pieces are joined.
            current += xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == u"si") {
            strings << current;
            inItem = false;
        }
    }
    return strings;
}

} // namespace

// Asks unzip for bare names, one to a line; an unreadable workbook gives an empty list.
QStringList XlsxPartNames(const QString& workbook) {
    int exitCode = 0;
    const QByteArray listing = unzip({QStringLiteral("-Z1"), workbook}, &exitCode);
    if (exitCode != 0)
        return {};
    return QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts);
}

QByteArray XlsxPart(const QString& workbook, const QString& part) {
    int exitCode = 0;
    const QByteArray bytes = unzip({QStringLiteral("-p"), workbook, part}, &exitCode);
    return exitCode == 0 ? bytes : QByteArray();
}

QMap<QString, SheetCell> XlsxCells(const QString& workbook, const QString& sheetPart) {
    const QStringList strings = sharedStrings(workbook);
    QMap<QString, SheetCell> cells;
    QXmlStreamReader xml(XlsxPart(workbook, sheetPart));
    QString ref;
    SheetCell cell;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"c") {
            ref = xml.attributes().value(QStringLiteral("r")).toString();
            cell = SheetCell();
            cell.type = xml.attributes().value(QStringLiteral("t")).toString();
        } else if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t")) {
            cell.text += xml.readElementText();
            cell.hasValue = true;
        } else if (xml.isEndElement() && xml.name() == u"c") {
            // The cell holds an index here; one outside the table gives an empty text.
            if (cell.type == u"s")
                cell.text = strings.value(cell.text.toInt());
            cells.insert(ref, cell);
        }
    }
    // A missing worksheet part also ends here, since empty input is not a complete XML document.
    if (xml.hasError())
        qWarning("%s: %s", qPrintable(sheetPart), qPrintable(xml.errorString()));
    return cells;
}

QString CellRef(int row, int column) {
    QString letters;
    // Letters have no zero, hence the c - 1. Column 28 gives B and leaves 1, which gives A: "AB".
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

int RowOf(const QString& ref) {
    int start = 0;
    while (start < ref.size() && ref[start].isLetter())
        ++start;
    return ref.mid(start).toInt();
}
