/*
 * Turns the bytes of a device into XML tags and text without building a tree. The scanner holds
 * one sliding buffer: bytes before the current position are spent, and offsets from the searches
 * count from that position, so a refill may move the data without upsetting them. Refilling
 * happens in a single place, which the searches and look-ahead checks call when they run short. A
 * caller alternates between asking for the next tag and collecting the text that follows it. Views
 * into the buffer last only until a refill, so attributes must be used or copied before scanning
 * on.
 */
#include "XmlScanner.h"

#include <QIODevice>
#include <QObject>
#include <algorithm>

namespace {

// Large reads keep the decompression in long runs.
constexpr qint64 ChunkSize = 1 << 20;

constexpr std::size_t npos = std::string_view::npos;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Appends one code point as one to four UTF-8 bytes, six bits to each continuation byte. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void appendUtf8(char32_t code, std::string& text) {
    if (code < 0x80) {
        text += char(code);
    } else if (code < 0x800) {
        text += char(0xC0 | (code >> 6));
        text += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += char(0xE0 | (code >> 12));
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    } else {
        text += char(0xF0 | (code >> 18));
        text += char(0x80 | ((code >> 12) & 0x3F));
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    }
}

// The character of an entity's name ("amp", "#60", "#x3C"); 0 for one this scanner does not know.
char32_t entityCharacter(std::string_view name) {
    if (name == "amp")
        return '&';
    if (name == "lt")
        return '<';
    if (name == "gt")
        return '>';
    if (name == "quot")
        return '"';
    if (name == "apos")
        return '\'';
    if (name.size() < 2 || name[0] != '#')
        return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits at most fit 32 bits even in hexadecimal (FFFFFFFF), so the sum below cannot
    // overflow. A longer reference counts as unknown, even if its extra digits are leading zeros.
    if (digits.empty() || digits.size() > 8)
        return 0;
    char32_t code = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return 0;
        code = code * (hex ? 16 : 10) + char32_t(digit);
    }
    // Zero doubles as the "unknown" result, so "&#0;" is left as written, as is a number beyond
    // the last Unicode code point, 0x10FFFF.
    return code > 0 && code <= 0x10FFFF ? code : 0;
}

} // namespace

void AppendXmlText(std::string_view raw, std::string& text) {
    while (!raw.empty()) {
        const std::size_t special = raw.find_first_of("&\r");
        // When nothing special is left, `special` is npos and substr takes the whole remainder.
        text.append(raw.substr(0, special));
        if (special == npos)
            return;
        raw.remove_prefix(special);
        if (raw[0] == '\r') {
            text += '\n';
            // A CR LF pair is consumed together and gives one line end; a lone CR takes one byte
            // and gives one too.
            raw.remove_prefix(raw.size() > 1 && raw[1] == '\n' ? 2 : 1);
            continue;
        }
        // For "&lt; b" the semicolon is at 3, the name is the two bytes "lt", and four bytes are
        // dropped afterwards.
        const std::size_t semicolon = raw.find(';');
        const char32_t code = semicolon == npos ? 0 : entityCharacter(raw.substr(1, semicolon - 1));
        if (code == 0) {
            // Not well-formed; kept as written rather than lost.
            text += '&';
            // Only the ampersand is passed, so what follows it is still searched for entities:
            // "&x&amp;" first fails as the name "x&amp", then yields "&x&".
            raw.remove_prefix(1);
            continue;
        }
        appendUtf8(code, text);
        raw.remove_prefix(semicolon + 1);
    }
}

// The device is borrowed and must outlive the scanner. Room for two chunks lets a refill keep up
// to one chunk of unscanned bytes without reallocating.
XmlScanner::XmlScanner(QIODevice* device) : m_device(device) {
    m_buffer.reserve(std::size_t(ChunkSize) * 2);
}

// Each refill discards the scanned bytes, moves the rest to the front and reads one more chunk
// behind it. This invalidates every view into the buffer, including those of the last tag. A short
// read is fine, as the loop goes on until `count` bytes are held or the device gives none.
bool XmlScanner::ensure(std::size_t count) {
    while (m_buffer.size() - m_position < count) {
        if (m_atEnd)
            return false;
        // What was scanned already goes; positions count from m_position, so they stay right.
        m_buffer.erase(0, m_position);
        m_position = 0;
        const std::size_t held = m_buffer.size();
        m_buffer.resize(held + std::size_t(ChunkSize));
        const qint64 got = m_device->read(m_buffer.data() + held, ChunkSize);
        // The buffer was grown by a full chunk before the read; cut it back to the bytes received,
        // or to what was held before when the read failed.
        m_buffer.resize(held + std::size_t(std::max<qint64>(got, 0)));
        if (got <= 0) {
            m_atEnd = true;
            if (got < 0 && m_error.isEmpty())
                m_error = m_device->errorString();
        }
    }
    return true;
}

std::size_t XmlScanner::find(std::string_view needle, std::size_t from) {
    for (;;) {
        const std::string_view rest(m_buffer.data() + m_position, m_buffer.size() - m_position);
        const std::size_t at = rest.find(needle, from);
        if (at != npos)
            return at;
        // Resume where a needle split by the end of the buffer could begin, rather than searching
        // everything again. With 10 bytes held and "-->" sought, the search goes on from 8, so the
        // last two bytes are looked at once more.
        from = std::max(from, rest.size() + 1 > needle.size() ? rest.size() + 1 - needle.size() : 0);
        // Asking for one byte more than is held forces a read.
        if (!ensure(rest.size() + 1))
            return npos;
    }
}

// Finds the closing bracket of a tag while ignoring any '>' inside a quoted value, as in a="x>y".
// The open quote and the offset are kept across refills, so a tag may span several chunks.
std::size_t XmlScanner::findTagEnd(std::size_t from) {
    char quote = 0;
    std::size_t at = from;
    for (;;) {
        // Fetched anew in every round, because a refill can move both the buffer and the position.
        const char* const begin = m_buffer.data() + m_position;
        const std::size_t size = m_buffer.size() - m_position;
        for (; at < size; ++at) {
            const char c = begin[at];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '>') {
                return at;
            } else if (c == '"' || c == '\'') {
                quote = c;
            }
        }
        if (!ensure(size + 1))
            return npos;
    }
}

bool XmlScanner::nextTag(Tag& tag) {
    for (;;) {
        const std::size_t open = find("<", 0);
        if (open == npos) {
            m_position = m_buffer.size();
            return false;
        }
        m_position += open;
        std::size_t close = npos;
        std::size_t closeLength = 1;
        bool element = false;
        // The order of these tests matters: "<!" opens comments, CDATA sections and declarations
        // alike, so the two longer openings are tried before the general case. Each ensure() comes
        // before its look into the buffer, since it may change m_position.
        if (!ensure(2)) {
            close = npos;
        } else if (m_buffer[m_position + 1] == '?') {
            close = find("?>", 2);
            closeLength = 2;
        } else if (m_buffer[m_position + 1] != '!') {
            close = findTagEnd(1);
            element = true;
        } else if (ensure(4) && std::string_view(m_buffer).substr(m_position, 4) == "<!--") {
            close = find("-->", 4);
            closeLength = 3;
        } else if (ensure(9) && std::string_view(m_buffer).substr(m_position, 9) == "<![CDATA[") {
            close = find("]]>", 9);
            closeLength = 3;
        } else {
            close = findTagEnd(2);
        }
        if (close == npos) {
            // An error reported by the device is the real cause of a cut-off part, so it is not
            // overwritten.
            if (m_error.isEmpty())
                m_error = QObject::tr("文件不完整");
            m_position = m_buffer.size();
            return false;
        }
        // Everything between the brackets: for "<c/>" `close` is 3 and the view holds the two
        // bytes "c/".
        std::string_view inner(m_buffer.data() + m_position + 1, close - 1);
        // Moving the position leaves the bytes in place, so the views handed out below stay valid
        // until the next refill.
        m_position += close + closeLength;
        if (!element)
            continue;
        tag.end = !inner.empty() && inner.front() == '/';
        if (tag.end)
            inner.remove_prefix(1);
        tag.empty = !tag.end && !inner.empty() && inner.back() == '/';
        if (tag.empty)
            inner.remove_suffix(1);
        std::size_t nameLength = 0;
        while (nameLength < inner.size() && !isBlank(inner[nameLength]))
            ++nameLength;
        tag.name = inner.substr(0, nameLength);
        tag.attributes = inner.substr(nameLength);
        // The prefix is dropped so that callers can compare plain names: "x:row" becomes "row".
        if (const std::size_t colon = tag.name.rfind(':'); colon != npos)
            tag.name.remove_prefix(colon + 1);
        return true;
    }
}

// Stops with the position on the '<' of the next markup, ready for nextTag(). Only CDATA sections
// are joined to the text; a comment ends it like a tag does.
void XmlScanner::appendText(std::string& text) {
    for (;;) {
        // The whole run up to '<' is gathered before it is converted, so neither an entity nor a
        // CR LF pair is split between two chunks.
        const std::size_t open = find("<", 0);
        const std::size_t length = open == npos ? m_buffer.size() - m_position : open;
        AppendXmlText(std::string_view(m_buffer.data() + m_position, length), text);
        m_position += length;
        // Fewer than nine bytes left cannot open a CDATA section, so a short end tag at the end of
        // the part simply ends the text.
        if (open == npos || !ensure(9) || std::string_view(m_buffer).substr(m_position, 9) != "<![CDATA[")
            return;
        const std::size_t close = find("]]>", 9);
        if (close == npos) {
            if (m_error.isEmpty())
                m_error = QObject::tr("文件不完整");
            m_position = m_buffer.size();
            return;
        }
        // For "<![CDATA[ab]]>" `close` is 11: two bytes are copied from offset 9 and the position
        // moves on by 14.
        text.append(m_buffer, m_position + 9, close - 9);
        m_position += close + 3;
    }
}

// On a mismatch the position stays put, so the caller can fall back to nextTag(). Even then the
// look-ahead may have refilled the buffer and ended earlier views.
bool XmlScanner::skip(std::string_view literal) {
    if (!ensure(literal.size()) || std::string_view(m_buffer).substr(m_position, literal.size()) != literal)
        return false;
    m_position += literal.size();
    return true;
}

// Walks the name="value" pairs once and returns views into `attributes`, copying nothing. For `
// r="A1" s="5"` the first round finds '=' at 2 and quotes at 3 and 6, stores A1 and resumes at 7.
// A pair that is cut short ends the walk, keeping the values found so far.
void XmlScanner::rawAttributes(std::string_view attributes, std::string_view first, std::string_view& firstValue,
                               std::string_view second, std::string_view& secondValue) {
    firstValue = {};
    secondValue = {};
    std::size_t at = 0;
    while (at < attributes.size()) {
        while (at < attributes.size() && isBlank(attributes[at]))
            ++at;
        const std::size_t equals = attributes.find('=', at);
        if (equals == npos)
            return;
        std::string_view key = attributes.substr(at, equals - at);
        while (!key.empty() && isBlank(key.back()))
            key.remove_suffix(1);
        std::size_t quoteAt = equals + 1;
        while (quoteAt < attributes.size() && isBlank(attributes[quoteAt]))
            ++quoteAt;
        if (quoteAt >= attributes.size())
            return;
        const char quote = attributes[quoteAt];
        const std::size_t end = attributes.find(quote, quoteAt + 1);
        if (end == npos)
            return;
        const std::string_view value = attributes.substr(quoteAt + 1, end - quoteAt - 1);
        if (key == first)
            firstValue = value;
        else if (key == second)
            secondValue = value;
        at = end + 1;
    }
}

std::string XmlScanner::attribute(std::string_view attributes, std::string_view name) {
    std::string_view value;
    std::string_view unused;
    rawAttributes(attributes, name, value, {}, unused);
    std::string text;
    AppendXmlText(value, text);
    return text;
}
