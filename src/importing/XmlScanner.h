#pragma once
// A forward-only scanner over the XML of a workbook part, read from a device in large chunks: it
// hands on the tags, their attributes and the text between them as bytes, builds no tree and
// checks no more of the document than it reads. A sheet of many rows is read many times faster
// this way than through a general XML reader.

#include <QString>
#include <string>
#include <string_view>

class QIODevice;

class XmlScanner {
public:
    struct Tag {
        std::string_view name;       // without its namespace prefix
        std::string_view attributes; // as written, between the name and the closing bracket
        bool end = false;            // </name>
        bool empty = false;          // <name/>
    };

    explicit XmlScanner(QIODevice* device);

    // The next element tag, passing over text, comments, declarations and CDATA sections; false at
    // the end of the part or when it is cut short (see error()). The tag's views last until the
    // next call.
    bool nextTag(Tag& tag);
    // Passes over `literal` when the part goes on with exactly it: a shortcut for the shapes
    // spreadsheet programs always write (<v>…</v></c>).
    bool skip(std::string_view literal);
    // Appends the text before the next tag, entities resolved, CDATA as it is, line ends as "\n".
    void appendText(std::string& text);
    // The value of attribute `name`, entities resolved; empty when the tag has none.
    static std::string attribute(std::string_view attributes, std::string_view name);
    // The values of attributes `first` and `second` as written, for values that hold no entities.
    static void rawAttributes(std::string_view attributes, std::string_view first, std::string_view& firstValue,
                              std::string_view second, std::string_view& secondValue);

    // Why the scan stopped early; empty at a normal end.
    QString error() const { return m_error; }

private:
    // Makes sure at least `count` bytes from the position are in the buffer, reading more when
    // needed; false when the part ends first.
    bool ensure(std::size_t count);
    // The offset of `needle` at or after the position, reading more as needed; npos at the end.
    std::size_t find(std::string_view needle, std::size_t from);
    std::size_t findTagEnd(std::size_t from);

    QIODevice* m_device;
    std::string m_buffer;
    std::size_t m_position = 0;
    bool m_atEnd = false;
    QString m_error;
};

// Resolves the entities of `raw` (the five named ones and character references) and makes every
// line end "\n", appending the result to `text`.
void AppendXmlText(std::string_view raw, std::string& text);
