// .xlsx: a zip of XML parts. The workbook part names the sheets, its relations file where each
// sheet's part lies; texts are mostly kept once in the shared-strings part.

#include "NumberFormat.h"
#include "RowReader.h"
#include "XmlScanner.h"
#include "ZipArchive.h"

#include <QHash>
#include <QObject>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>

namespace {

const QString WorkbookPart = QStringLiteral("xl/workbook.xml");
const QString WorkbookRelations = QStringLiteral("xl/_rels/workbook.xml.rels");

// "BC12" -> 54 (columns count from 0); -1 without letters.
int columnOfReference(std::string_view reference) {
    // Letters are digits from 1 to 26, which keeps "A" and "AA" apart. For "BC12": B gives 2, C
    // gives 2 * 26 + 3 = 55, and the final minus 1 makes 54.
    int column = 0;
    int letters = 0;
    for (const char c : reference) {
        // Stopping after three letters bounds the result at 18277 ("ZZZ"), and with it the number
        // of cells readRow fills in for a damaged reference.
        if (c < 'A' || c > 'Z' || letters == 3)
            break;
        column = column * 26 + (c - 'A' + 1);
        ++letters;
    }
    return letters == 0 ? -1 : column - 1;
}

// A row or shared-string number as written ("12"); -1 for anything else.
int wholeNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test rejects "12a", and from_chars itself fails on empty text and on a number too
    // large for int. All of these give -1, as does a negative number.
    return failure == std::errc() && end == text.data() + text.size() && value >= 0 ? value : -1;
}

// A number cell's value in the general form. Most are written already in it (87, 89.5): at most
// 15 significant digits, no needless zeros, no exponent; those are taken as they are.
QString numberText(std::string_view value) {
    std::string_view digits = value.substr(!value.empty() && value.front() == '-' ? 1 : 0);
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    const auto allDigits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // "87" and "-89.5" pass unchanged. "89.50", "007", "1E2" and "0.05" are parsed and formatted
    // instead, as is "0.30000000000000004", whose 18 digits exceed the limit of 15.
    const bool plain = !whole.empty() && allDigits(whole) && allDigits(fraction) &&
                       (point == std::string_view::npos || (!fraction.empty() && fraction.back() != '0')) &&
                       (whole.size() == 1 || whole.front() != '0') &&
                       (whole != "0" || fraction.empty() || fraction.front() != '0') &&
                       whole.size() + fraction.size() <= 15 && value != "-0";
    if (plain)
        return QString::fromLatin1(value.data(), qsizetype(value.size()));
    const QString text = QString::fromUtf8(value.data(), qsizetype(value.size()));
    bool ok = false;
    const double number = text.toDouble(&ok);
    // Text that is no number, the empty string included, is handed on as it stands.
    return ok ? GeneralNumber(number) : text;
}

// Streams one sheet out of the zip. open() finds the sheet's part, loads the shared texts and sets
// a scanner on the part. next() then pulls tags until a row has content: readRow places the cells,
// readCell collects a cell's raw text and cellValue turns it into the final text by type. They all
// advance the same scanner, so each has to leave it just behind what it consumed.
class XlsxReader : public RowReader {
public:
    bool open(const QString& path, int sheet, QString* error) {
        m_path = path;
        if (!m_zip.open(path)) {
            *error = QObject::tr("“%1”不是可读的 .xlsx 工作簿").arg(path);
            return false;
        }
        // Has to run before readSharedStrings, because it also sets m_sharedStringsPart.
        const QString sheetPart = sheetPartName(sheet, error);
        if (sheetPart.isEmpty())
            return false;
        if (!readSharedStrings(error))
            return false;
        m_sheet = m_zip.openMember(sheetPart);
        if (!m_sheet) {
            *error = QObject::tr("工作簿中缺少工作表“%1”").arg(sheetPart);
            return false;
        }
        m_xml = std::make_unique<XmlScanner>(m_sheet.get());
        return true;
    }

    bool next(SheetRow& row) override {
        XmlScanner::Tag tag;
        while (m_xml->nextTag(tag)) {
            // The end of sheetData, or an empty one, shows that all rows were there. Without it
            // the part was cut off, even if the scanner reports no error.
            if (tag.name == "sheetData" && (tag.end || tag.empty))
                m_complete = true;
            if (tag.end || tag.name != "row")
                continue;
            const int number = wholeNumber(XmlScanner::attribute(tag.attributes, "r"));
            // The row number is optional in the format. A row without one follows its predecessor:
            // after row 7 it is row 8.
            row.number = number > 0 ? number : m_rowNumber + 1;
            row.cells.clear();
            // Leaving before m_rowNumber is updated keeps it at the last whole row, which the
            // message below names.
            if (!tag.empty && !readRow(row.cells))
                break; // cut short: the row is not handed on
            m_rowNumber = row.number;
            DropTrailingEmptyCells(row.cells);
            if (!row.cells.isEmpty())
                return true;
        }
        // The first error is kept if next() is called again after the end.
        if (m_error.isEmpty() && (!m_xml->error().isEmpty() || !m_complete))
            m_error = QObject::tr("工作表在第 %1 行之后损坏:%2")
                          .arg(m_rowNumber)
                          .arg(m_xml->error().isEmpty() ? QObject::tr("文件不完整") : m_xml->error());
        return false;
    }

    double progress() const override { return m_sheet ? m_sheet->progress() : 0.0; }

private:
    QString sheetPartName(int sheet, QString* error) {
        QHash<QString, QString> targets; // relation id -> part
        QXmlStreamReader relations(m_zip.readAll(WorkbookRelations));
        while (relations.readNextStartElement()) {
            // The root element also lands here; going on without skipping it is what leads into
            // its children.
            if (relations.name() != QLatin1String("Relationship"))
                continue;
            const auto attributes = relations.attributes();
            QString target = attributes.value(QLatin1String("Target")).toString();
            // Targets are relative to the workbook's folder unless they start with a slash:
            // "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both become
            // "xl/worksheets/sheet1.xml".
            target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
            targets.insert(attributes.value(QLatin1String("Id")).toString(), target);
            // Just the end of the type is compared, since the address before it differs between
            // the variants of the format.
            if (attributes.value(QLatin1String("Type")).endsWith(QLatin1String("/sharedStrings")))
                m_sharedStringsPart = target;
            // Moves to the end of this element, so that the next call finds its sibling.
            relations.skipCurrentElement();
        }
        QStringList parts;
        QXmlStreamReader workbook(m_zip.readAll(WorkbookPart));
        while (!workbook.atEnd()) {
            workbook.readNext();
            if (workbook.isStartElement() && workbook.name() == QLatin1String("sheet")) {
                const auto attributes = workbook.attributes();
                for (const auto& attribute : attributes)
                    if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
                        parts.append(targets.value(attribute.value().toString()));
            }
        }
        if (parts.isEmpty()) {
            *error = QObject::tr("“%1”不是可读的 .xlsx 工作簿(找不到工作表)").arg(m_path);
            return {};
        }
        if (sheet < 0 || sheet >= parts.size()) {
            *error = QObject::tr("工作簿只有 %1 个工作表,没有第 %2 个").arg(parts.size()).arg(sheet + 1);
            return {};
        }
        return parts.at(sheet);
    }

    bool readSharedStrings(QString* error) {
        if (m_sharedStringsPart.isEmpty() || !m_zip.contains(m_sharedStringsPart))
            return true; // a workbook of numbers and inline texts only
        const std::unique_ptr<ZipMember> part = m_zip.openMember(m_sharedStringsPart);
        if (!part) {
            *error = QObject::tr("工作簿的共享文字表不能读取");
            return false;
        }
        XmlScanner xml(part.get());
        XmlScanner::Tag tag;
        std::string text;
        while (xml.nextTag(tag)) {
            if (tag.end || tag.name != "si")
                continue;
            text.clear();
            // An empty item still adds an entry. Cells refer to the texts by position, and leaving
            // one out would shift all that follow.
            if (!tag.empty)
                readStringItem(xml, "si", text);
            // Trimmed once here rather than in every cell that uses it.
            m_sharedStrings.append(CellText(QString::fromUtf8(text.data(), qsizetype(text.size()))));
        }
        if (!xml.error().isEmpty()) {
            *error = QObject::tr("工作簿的共享文字表损坏:%1").arg(xml.error());
            return false;
        }
        return true;
    }

    // Text of a string item (<si> or <is>) up to its end tag `end`: its <t> runs, without the
    // phonetic guides (<rPh>).
    static void readStringItem(XmlScanner& xml, std::string_view end, std::string& text) {
        XmlScanner::Tag tag;
        bool phonetic = false;
        while (xml.nextTag(tag)) {
            if (tag.name == end && tag.end)
                return;
            // The start tag of a guide sets the flag and its end tag clears it. Text in between is
            // passed over, while formatted runs such as "Ma" and "th" are joined to "Math".
            if (tag.name == "rPh" && !tag.empty)
                phonetic = !tag.end;
            else if (tag.name == "t" && !tag.end && !tag.empty && !phonetic)
                xml.appendText(text);
        }
    }

    // False when the part ends before the row does.
    bool readRow(QStringList& cells) {
        XmlScanner::Tag tag;
        while (m_xml->nextTag(tag)) {
            if (tag.name == "row" && tag.end)
                return true;
            if (tag.name != "c" || tag.end)
                continue;
            std::string_view reference;
            std::string_view type;
            XmlScanner::rawAttributes(tag.attributes, "r", reference, "t", type);
            const int column = columnOfReference(reference);
            // A cell without a reference comes after the last one. Files leave out empty cells, so
            // with one cell read, "D5" gives index 3 and the list grows to four, with two empty
            // cells between.
            const int at = column < 0 ? int(cells.size()) : column;
            while (cells.size() <= at)
                cells.append(QString());
            if (!tag.empty) {
                // The type's view ends with the tag: it is copied before the cell is read.
                char kind[16] = {};
                // At most 15 characters are copied into the zeroed buffer, so a terminating zero
                // remains.
                type.copy(kind, std::min(type.size(), sizeof kind - 1));
                cells[at] = readCell(kind, at);
            }
        }
        return false;
    }

    QString readCell(std::string_view type, int column) {
        m_value.clear();
        bool inlineText = false;
        // The two usual cell shapes are tried as literal text first. Anything else, such as a
        // formula before the value, goes through the tag loop below, which starts from wherever
        // these attempts stopped.
        if (m_xml->skip("<v>")) {
            m_xml->appendText(m_value);
            if (m_xml->skip("</v></c>"))
                return cellValue(type, false, column);
        } else if (m_xml->skip("<is><t>")) {
            m_xml->appendText(m_value);
            if (m_xml->skip("</t></is></c>"))
                return cellValue(type, true, column);
            // The <is> tag has been consumed and the loop will not meet it again, so the flag
            // records here that m_value holds text.
            inlineText = true;
        }
        XmlScanner::Tag tag;
        while (m_xml->nextTag(tag)) {
            if (tag.name == "c" && tag.end)
                break;
            if (tag.end || tag.empty)
                continue;
            if (tag.name == "v") {
                // Replaces what was gathered so far, so the last <v> of the cell counts.
                m_value.clear();
                m_xml->appendText(m_value);
            } else if (tag.name == "is") {
                if (!inlineText)
                    m_value.clear();
                readStringItem(*m_xml, "is", m_value);
                inlineText = true;
            }
        }
        // Also reached when the part ends inside the cell. The incomplete value does no harm then:
        // readRow finds no further tag and returns false, and next() drops the row.
        return cellValue(type, inlineText, column);
    }

    QString cellValue(std::string_view type, bool inlineText, int column) {
        if (type == "s") {
            const int index = wholeNumber(m_value);
            // An index that is malformed or beyond the table gives an empty cell, not an error.
            return index >= 0 && index < m_sharedStrings.size() ? m_sharedStrings.at(index) : QString();
        }
        if (type == "b")
            return m_value == "1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        // Inline text is kept from the number path even when the type is missing, so a student
        // number "007" keeps its zeros.
        if (!inlineText && (type.empty() || type == "n"))
            return numberText(m_value);
        // Inline strings, formula texts, error values. A column often repeats its text (a subject,
        // a class), which is then made once.
        if (std::size_t(column) >= m_lastTexts.size())
            m_lastTexts.resize(std::size_t(column) + 1);
        auto& [bytes, text] = m_lastTexts[std::size_t(column)];
        // If the bytes equal the column's last text, the stored QString is returned and shares its
        // data. A new entry starts with both halves empty, which is already right for an empty
        // text.
        if (bytes != m_value) {
            bytes = m_value;
            text = CellText(QString::fromUtf8(m_value.data(), qsizetype(m_value.size())));
        }
        return text;
    }

    QString m_path;
    ZipArchive m_zip;
    QString m_sharedStringsPart;
    QStringList m_sharedStrings;
    // Declared before m_xml, which holds a plain pointer to it. Members are destroyed in reverse
    // order, so the scanner goes first.
    std::unique_ptr<ZipMember> m_sheet;
    std::unique_ptr<XmlScanner> m_xml;
    // Raw bytes of the cell being read, kept as a member so that its storage is reused from cell
    // to cell.
    std::string m_value;
    std::vector<std::pair<std::string, QString>> m_lastTexts; // by column: the last text as written and as read
    // The last row read whole, blank rows included.
    int m_rowNumber = 0;
    bool m_complete = false; // the end of the rows was seen
};

} // namespace

std::unique_ptr<RowReader> OpenXlsxReader(const QString& path, int sheet, QString* error) {
    auto reader = std::make_unique<XlsxReader>();
    if (!reader->open(path, sheet, error))
        return nullptr;
    return reader;
}
