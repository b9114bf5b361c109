// .csv and .txt through libcsv. The encoding is a UTF-8 byte-order mark, else UTF-8 when the whole
// file is valid UTF-8, else GB18030 (what Chinese spreadsheet programs save). Comma, tab and
// semicolon never occur inside a GB18030 character, so the bytes are split first and each field
// decoded after.

#include "RowReader.h"

#include <QFile>
#include <QObject>
#include <array>
#include <csv.h>
#include <deque>
#include <iconv.h>

namespace {

constexpr qint64 ChunkSize = 64 * 1024;
constexpr int SeparatorSampleLines = 10;

// Checks the byte sequences of UTF-8 (lead byte, then its continuation bytes), chunk by chunk.
bool isValidUtf8(QFile& file) {
    int continuations = 0; // still expected for the character at hand
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(ChunkSize);
        for (const char c : chunk) {
            const auto byte = static_cast<unsigned char>(c);
            if (continuations > 0) {
                if ((byte & 0xC0) != 0x80)
                    return false;
                --continuations;
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                continuations = 1;
            } else if ((byte & 0xF0) == 0xE0) {
                continuations = 2;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                continuations = 3;
            } else if (byte >= 0x80) {
                return false;
            }
        }
    }
    return continuations == 0;
}

// The candidate found most often outside quotes in the first lines; a comma when none is.
unsigned char detectSeparator(const QByteArray& sample) {
    const std::array<unsigned char, 3> candidates = {',', '\t', ';'};
    std::array<int, 3> counts = {};
    bool quoted = false;
    int lines = 0;
    for (const char c : sample) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '\n' && ++lines >= SeparatorSampleLines)
            break;
        else if (!quoted)
            for (size_t i = 0; i < candidates.size(); ++i)
                if (static_cast<unsigned char>(c) == candidates[i])
                    ++counts[i];
    }
    size_t best = 0;
    for (size_t i = 1; i < candidates.size(); ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

int onlySpaceIsBlank(unsigned char c) {
    return c == ' ';
}

class CsvReader : public RowReader {
public:
    ~CsvReader() override {
        csv_free(&m_parser);
        if (m_gb18030 != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_gb18030);
    }

    bool open(const QString& path, QString* error) {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly) || csv_init(&m_parser, CSV_REPALL_NL) != 0) {
            *error = QObject::tr("文件“%1”不能读取").arg(path);
            return false;
        }
        m_size = m_file.size();
        const QByteArray start = m_file.peek(ChunkSize);
        if (start.startsWith("\xEF\xBB\xBF")) {
            m_file.seek(3);
        } else if (!isValidUtf8(m_file)) {
            m_gb18030 = iconv_open("UTF-8", "GB18030");
            m_file.seek(0);
        } else {
            m_file.seek(0);
        }
        csv_set_delim(&m_parser, detectSeparator(m_file.peek(ChunkSize)));
        // libcsv takes tabs around a field for blanks, which would swallow empty tab-separated cells.
        csv_set_space_func(&m_parser, onlySpaceIsBlank);
        return true;
    }

    bool next(SheetRow& row) override {
        while (m_rows.empty() && !m_finished) {
            const QByteArray chunk = m_file.read(ChunkSize);
            if (chunk.isEmpty()) {
                csv_fini(&m_parser, onField, onRowEnd, this);
                m_finished = true;
            } else if (csv_parse(&m_parser, chunk.constData(), size_t(chunk.size()), onField, onRowEnd, this) !=
                       size_t(chunk.size())) {
                m_error = QObject::tr("第 %1 行之后不能读取:%2")
                              .arg(m_rowNumber)
                              .arg(QString::fromUtf8(csv_strerror(csv_error(&m_parser))));
                m_finished = true;
            }
        }
        if (m_rows.empty())
            return false;
        row = std::move(m_rows.front());
        m_rows.pop_front();
        return true;
    }

    double progress() const override { return m_size > 0 ? double(m_file.pos()) / double(m_size) : 0.0; }

private:
    static void onField(void* field, size_t size, void* self) {
        auto* reader = static_cast<CsvReader*>(self);
        reader->m_cells.append(CellText(reader->decode(static_cast<const char*>(field), size)));
        reader->m_afterCarriageReturn = false;
    }

    // With every line end reported, a CR LF pair ends one row, and an empty line is a row too,
    // so that row numbers stay those a spreadsheet program shows.
    static void onRowEnd(int terminator, void* self) {
        auto* reader = static_cast<CsvReader*>(self);
        const bool lineFeedOfPair = terminator == '\n' && reader->m_afterCarriageReturn && reader->m_cells.isEmpty();
        reader->m_afterCarriageReturn = terminator == '\r';
        if (lineFeedOfPair)
            return;
        if (terminator == -1 && reader->m_cells.isEmpty())
            return;
        SheetRow row;
        row.number = ++reader->m_rowNumber;
        row.cells = std::move(reader->m_cells);
        reader->m_cells.clear();
        DropTrailingEmptyCells(row.cells);
        if (!row.cells.isEmpty())
            reader->m_rows.push_back(std::move(row));
    }

    QString decode(const char* bytes, size_t size) {
        if (m_gb18030 == reinterpret_cast<iconv_t>(-1))
            return QString::fromUtf8(bytes, qsizetype(size));
        std::string out(size * 3 + 4, '\0');
        char* in = const_cast<char*>(bytes);
        size_t inLeft = size;
        char* outPtr = out.data();
        size_t outLeft = out.size();
        iconv(m_gb18030, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0 && iconv(m_gb18030, &in, &inLeft, &outPtr, &outLeft) == size_t(-1)) {
            if (errno == E2BIG)
                break; // cannot happen: UTF-8 takes at most three bytes for each byte read
            // A byte that is no GB18030: shown as the replacement character, the rest read on.
            ++in;
            --inLeft;
            static const char replacement[] = "\xEF\xBF\xBD";
            if (outLeft < 3)
                break;
            std::copy(replacement, replacement + 3, outPtr);
            outPtr += 3;
            outLeft -= 3;
        }
        return QString::fromUtf8(out.data(), qsizetype(out.size() - outLeft));
    }

    QFile m_file;
    qint64 m_size = 0;
    csv_parser m_parser{};
    iconv_t m_gb18030 = reinterpret_cast<iconv_t>(-1);
    QStringList m_cells;
    std::deque<SheetRow> m_rows; // the rows of the last chunk not yet handed on
    int m_rowNumber = 0;
    bool m_afterCarriageReturn = false;
    bool m_finished = false;
};

} // namespace

std::unique_ptr<RowReader> OpenCsvReader(const QString& path, QString* error) {
    auto reader = std::make_unique<CsvReader>();
    if (!reader->open(path, error))
        return nullptr;
    return reader;
}
