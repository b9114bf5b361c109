// .xlsx: a zip of XML parts. The workbook part names the sheets, its relations file where each
// sheet's part lies; texts are mostly kept once in the shared-strings part.

#include "NumberFormat.h"
#include "RowReader.h"
#include "ZipArchive.h"

#include <QHash>
#include <QObject>
#include <QXmlStreamReader>

namespace {

const QString WorkbookPart = QStringLiteral("xl/workbook.xml");
const QString WorkbookRelations = QStringLiteral("xl/_rels/workbook.xml.rels");

// Text of a string item (<si> or <is>): its <t> runs, without the phonetic guides (<rPh>).
QString readStringItem(QXmlStreamReader& xml) {
    QString text;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("t"))
            text += xml.readElementText();
        else if (xml.name() == QLatin1String("r"))
            text += readStringItem(xml);
        else
            xml.skipCurrentElement();
    }
    return text;
}

// "BC12" -> 54 (columns count from 0); -1 without letters.
int columnOfReference(QStringView reference) {
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        column = column * 26 + (c.unicode() - 'A' + 1);
        ++letters;
    }
    return letters == 0 ? -1 : column - 1;
}

class XlsxReader : public RowReader {
public:
    bool open(const QString& path, int sheet, QString* error) {
        m_path = path;
        if (!m_zip.open(path)) {
            *error = QObject::tr("“%1”不是可读的 .xlsx 工作簿").arg(path);
            return false;
        }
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
        m_xml.setDevice(m_sheet.get());
        return true;
    }

    bool next(SheetRow& row) override {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement() && m_xml.name() == QLatin1String("row")) {
                bool ok = false;
                const int number = m_xml.attributes().value(QLatin1String("r")).toInt(&ok);
                m_rowNumber = ok ? number : m_rowNumber + 1;
                row.number = m_rowNumber;
                row.cells.clear();
                readRow(row.cells);
                DropTrailingEmptyCells(row.cells);
                if (!row.cells.isEmpty())
                    return true;
            }
        }
        if (m_xml.hasError() && m_error.isEmpty())
            m_error = QObject::tr("工作表在第 %1 行之后损坏:%2").arg(m_rowNumber).arg(m_xml.errorString());
        return false;
    }

    double progress() const override { return m_sheet ? m_sheet->progress() : 0.0; }

private:
    QString sheetPartName(int sheet, QString* error) {
        QHash<QString, QString> targets; // relation id -> part
        QString sharedStrings;
        QXmlStreamReader relations(m_zip.readAll(WorkbookRelations));
        while (relations.readNextStartElement()) {
            if (relations.name() != QLatin1String("Relationship"))
                continue;
            const auto attributes = relations.attributes();
            QString target = attributes.value(QLatin1String("Target")).toString();
            target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
            targets.insert(attributes.value(QLatin1String("Id")).toString(), target);
            if (attributes.value(QLatin1String("Type")).endsWith(QLatin1String("/sharedStrings")))
                m_sharedStringsPart = target;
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
        QXmlStreamReader xml(part.get());
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si"))
                m_sharedStrings.append(readStringItem(xml));
        }
        if (xml.hasError()) {
            *error = QObject::tr("工作簿的共享文字表损坏:%1").arg(xml.errorString());
            return false;
        }
        return true;
    }

    void readRow(QStringList& cells) {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != QLatin1String("c")) {
                m_xml.skipCurrentElement();
                continue;
            }
            const auto attributes = m_xml.attributes();
            const int column = columnOfReference(attributes.value(QLatin1String("r")));
            const QString type = attributes.value(QLatin1String("t")).toString();
            const QString text = CellText(readCell(type));
            const int at = column < 0 ? int(cells.size()) : column;
            while (cells.size() <= at)
                cells.append(QString());
            cells[at] = text;
        }
    }

    QString readCell(const QString& type) {
        QString value;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("v"))
                value = m_xml.readElementText();
            else if (m_xml.name() == QLatin1String("is"))
                value = readStringItem(m_xml);
            else
                m_xml.skipCurrentElement();
        }
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            return ok ? m_sharedStrings.value(index) : QString();
        }
        if (type == QLatin1String("b"))
            return value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            const double number = value.toDouble(&ok);
            return ok ? GeneralNumber(number) : value;
        }
        return value; // inline strings, formula texts, error values
    }

    QString m_path;
    ZipArchive m_zip;
    QString m_sharedStringsPart;
    QStringList m_sharedStrings;
    std::unique_ptr<ZipMember> m_sheet;
    QXmlStreamReader m_xml;
    int m_rowNumber = 0;
};

} // namespace

std::unique_ptr<RowReader> OpenXlsxReader(const QString& path, int sheet, QString* error) {
    auto reader = std::make_unique<XlsxReader>();
    if (!reader->open(path, sheet, error))
        return nullptr;
    return reader;
}
