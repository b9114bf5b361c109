// .ods: a zip whose content part holds every sheet as a table. Runs of equal rows and cells are
// written once with a repeat count; runs of empty ones (often to the last row of the sheet) are
// counted, never spelled out.

#include "NumberFormat.h"
#include "RowReader.h"
#include "ZipArchive.h"

#include <QObject>
#include <QXmlStreamReader>

namespace {

// Elements are matched by namespace URI because the prefix, such as "table:", is the document's
// free choice.
const QString TableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString OfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString TextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
// The widest sheet a spreadsheet program makes; a repeat count beyond it is no real cell.
constexpr int MaxColumns = 16384;

// A missing, unreadable, zero or negative count gives 1, so a cell or row that is present counts
// at least once.
int repeatCount(const QXmlStreamAttributes& attributes, const QString& name) {
    bool ok = false;
    const int count = attributes.value(TableNs, name).toInt(&ok);
    return ok && count > 1 ? count : 1;
}

// The text of a paragraph with its spaces (<text:s text:c="3"/>), tabs and line breaks.
QString readParagraph(QXmlStreamReader& xml) {
    QString text;
    // Starts just inside the paragraph and stops at its end tag, which leaves the reader ready for
    // the cell's next child. Other elements, such as spans, are passed through and their text is
    // kept.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement() && xml.namespaceUri() == TextNs) {
            if (xml.name() == QLatin1String("s")) {
                bool ok = false;
                // Without a count the element stands for one space.
                const int count = xml.attributes().value(TextNs, QLatin1String("c")).toInt(&ok);
                text += QString(ok ? count : 1, QLatin1Char(' '));
            } else if (xml.name() == QLatin1String("tab")) {
                text += QLatin1Char('\t');
            } else if (xml.name() == QLatin1String("line-break")) {
                text += QLatin1Char('\n');
            }
        } else if (xml.isEndElement() && xml.namespaceUri() == TextNs && xml.name() == QLatin1String("p")) {
            break;
        }
    }
    return text;
}

// Reads the sheet as a stream: open() leaves the XML reader just inside the chosen table, and each
// next() goes on from there, so rows come once and in order.
class OdsReader : public RowReader {
public:
    bool open(const QString& path, int sheet, QString* error) {
        if (m_zip.open(path))
            m_content = m_zip.openMember(QStringLiteral("content.xml"));
        if (!m_content) {
            *error = QObject::tr("“%1”不是可读的 .ods 工作簿").arg(path);
            return false;
        }
        m_xml.setDevice(m_content.get());
        int tables = 0;
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement() && m_xml.namespaceUri() == TableNs && m_xml.name() == QLatin1String("table")) {
                if (tables++ == sheet)
                    return true;
                // Skips the whole table, so a table nested in one of its cells isn't counted as a
                // sheet. Asking for sheet 2 of a workbook with two gives the message that it has 2
                // and lacks number 3.
                m_xml.skipCurrentElement();
            }
        }
        if (m_xml.hasError())
            *error = QObject::tr("“%1”不是可读的 .ods 工作簿:%2").arg(path, m_xml.errorString());
        else
            *error = QObject::tr("工作簿只有 %1 个工作表,没有第 %2 个").arg(tables).arg(sheet + 1);
        return false;
    }

    bool next(SheetRow& row) override {
        // The rest of a repeated row is served from the copy without touching the XML; each one
        // gets its own row number.
        if (m_repeatsLeft > 0) {
            --m_repeatsLeft;
            row.number = ++m_rowNumber;
            row.cells = m_repeated;
            return true;
        }
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isEndElement() && m_xml.namespaceUri() == TableNs && m_xml.name() == QLatin1String("table"))
                return false; // the end of the chosen sheet
            // Other elements are entered and not skipped, so rows inside header or group elements
            // are found too.
            if (!m_xml.isStartElement() || m_xml.namespaceUri() != TableNs ||
                m_xml.name() != QLatin1String("table-row"))
                continue;
            const int repeats = repeatCount(m_xml.attributes(), QStringLiteral("number-rows-repeated"));
            QStringList cells;
            readRow(cells);
            DropTrailingEmptyCells(cells);
            if (cells.isEmpty()) {
                // Empty rows aren't returned but still count: after row 5 and three empty rows the
                // next one is number 9, as the spreadsheet shows it.
                m_rowNumber += repeats;
                continue;
            }
            row.number = ++m_rowNumber;
            row.cells = cells;
            // A row repeated three times is returned now and twice more from m_repeated.
            m_repeatsLeft = repeats - 1;
            if (m_repeatsLeft > 0)
                m_repeated = cells;
            return true;
        }
        // The loop also ends on broken XML; the stored error tells that apart from the end of the
        // sheet.
        if (m_xml.hasError() && m_error.isEmpty())
            m_error = QObject::tr("工作表在第 %1 行之后损坏:%2").arg(m_rowNumber).arg(m_xml.errorString());
        return false;
    }

    double progress() const override { return m_content ? m_content->progress() : 0.0; }

private:
    void readRow(QStringList& cells) {
        int pendingEmpty = 0; // empty cells not yet appended: only a later value makes them real
        while (m_xml.readNextStartElement()) {
            // Cells covered by a merged one count as well, or the values to their right would move
            // to the wrong columns.
            const bool cell = m_xml.namespaceUri() == TableNs && (m_xml.name() == QLatin1String("table-cell") ||
                                                                  m_xml.name() == QLatin1String("covered-table-cell"));
            if (!cell) {
                m_xml.skipCurrentElement();
                continue;
            }
            const int repeats = repeatCount(m_xml.attributes(), QStringLiteral("number-columns-repeated"));
            const QString text = CellText(readCell());
            if (text.isEmpty()) {
                pendingEmpty += repeats;
                continue;
            }
            // A, two empty cells and B give four entries with B in the fourth. Empty cells after
            // the last value are never appended, however large their count.
            for (; pendingEmpty > 0 && cells.size() < MaxColumns; --pendingEmpty)
                cells.append(QString());
            pendingEmpty = 0;
            for (int i = 0; i < repeats && cells.size() < MaxColumns; ++i)
                cells.append(text);
        }
    }

    // Numbers and booleans come from the stored value, not the text shown: a cell displayed as 30%
    // gives 0.3. Other types, dates among them, give their displayed text.
    QString readCell() {
        const auto attributes = m_xml.attributes();
        const QStringView type = attributes.value(OfficeNs, QLatin1String("value-type"));
        QString value;
        if (type == QLatin1String("float") || type == QLatin1String("percentage") ||
            type == QLatin1String("currency")) {
            bool ok = false;
            const double number = attributes.value(OfficeNs, QLatin1String("value")).toDouble(&ok);
            if (ok)
                value = GeneralNumber(number);
        } else if (type == QLatin1String("boolean")) {
            value = attributes.value(OfficeNs, QLatin1String("boolean-value")) == QLatin1String("true")
                        ? QStringLiteral("TRUE")
                        : QStringLiteral("FALSE");
        }
        QStringList paragraphs;
        // The children are read even when the value is already known, because readRow needs the
        // reader at the end of this cell.
        while (m_xml.readNextStartElement()) {
            if (m_xml.namespaceUri() == TextNs && m_xml.name() == QLatin1String("p"))
                paragraphs.append(readParagraph(m_xml));
            else
                m_xml.skipCurrentElement();
        }
        return value.isNull() ? paragraphs.join(QLatin1Char('\n')) : value;
    }

    // The order matters: members are destroyed from the last to the first, so the XML reader goes
    // before the device it reads and the device before its archive.
    ZipArchive m_zip;
    std::unique_ptr<ZipMember> m_content;
    QXmlStreamReader m_xml;
    int m_rowNumber = 0;
    int m_repeatsLeft = 0;
    // Valid only while m_repeatsLeft is above 0.
    QStringList m_repeated;
};

} // namespace

std::unique_ptr<RowReader> OpenOdsReader(const QString& path, int sheet, QString* error) {
    auto reader = std::make_unique<OdsReader>();
    if (!reader->open(path, sheet, error))
        return nullptr;
    return reader;
}
