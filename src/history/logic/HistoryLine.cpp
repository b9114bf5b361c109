/*
 * Turns a stored history row into a HistoryLine and computes the hash that ties it to its
 * predecessor. HistoryColumns() fixes the column order and HistoryLineFromFields() reads by the
 * same positions. HistoryLineHash() writes the fields as tagged bytes into one buffer, ends it
 * with the previous hash and digests the whole. The tags, the field order and the time formats are
 * thus a storage format: changing one makes lines already stored hash differently.
 */
#include "HistoryLine.h"

#include <QDateTime>
#include <cstring>
#include <sodium.h>

namespace {

// Each field is tagged and texts carry their length, so that no two different lines read alike.
// Numbers go in as their 8 bytes, little-endian: the same number gives the same bytes on every backend.
void addNumber(QByteArray& out, char tag, quint64 bits) {
    // One tag byte and eight value bytes, lowest first: a text length of 2 becomes 'T', 2 and
    // seven zero bytes. Shifting gives this order whatever the machine's own byte order.
    char bytes[9] = {tag};
    for (int i = 0; i < 8; ++i)
        bytes[i + 1] = static_cast<char>(bits >> (8 * i));
    // The explicit size matters, since the bytes may contain zeros that would end a C string.
    out.append(bytes, sizeof bytes);
}

// The tag follows the type of the value, so an integer 5 and a real 5.0 give different bytes.
// Callers bring values to one type first, through integerOrNull() or NormalizedScore().
void addField(QByteArray& out, const QVariant& value) {
    if (value.isNull()) {
        out.append('N');
    } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // Zero has one sign here.
        const double number = value.toDouble() + 0.0;
        quint64 bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        addNumber(out, 'R', bits);
    } else if (value.typeId() == QMetaType::QString) {
        const QByteArray text = value.toString().toUtf8();
        // The length counts UTF-8 bytes, not characters: "名字" is 2 characters but goes in as 6.
        addNumber(out, 'T', quint64(text.size()));
        out.append(text);
    } else {
        addNumber(out, 'I', quint64(value.toLongLong()));
    }
}

// An empty text may come back from the database as null: the two hash alike.
void addText(QByteArray& out, const QString& text) {
    if (text.isEmpty()) {
        out.append('N');
        return;
    }
    const QByteArray bytes = text.toUtf8();
    addNumber(out, 'T', quint64(bytes.size()));
    out.append(bytes);
}

void addScores(QByteArray& out, const ScoreValues& values) {
    // Already normalized when read as a line.
    for (const QVariant* value : {&values.coursework, &values.exam, &values.ratio, &values.term})
        addField(out, NormalizedScore(*value));
}

// Null stays null rather than becoming 0, so "no batch" and batch 0 hash differently.
QVariant integerOrNull(const QVariant& value) {
    return value.isNull() ? QVariant() : QVariant(value.toLongLong());
}

} // namespace

// The positions are a contract with HistoryLineFromFields(): id is 0, Hash is 21. A new or moved
// column needs the same change there and in HistoryFieldCount.
QString HistoryColumns() {
    return QStringLiteral(
        "id, ChangedAt, ChangedLocal, UserName, Source, BatchNo, StudentID, 学号, 名字, SubjectID, 科目, "
        "OldPsRepair, OldMark, OldPer, OldRepairMark, NewPsRepair, NewMark, NewPer, "
        "NewRepairMark, Note, PrevHash, Hash");
}

// QVariantList::value() gives a null variant past the end, so a short row yields empty fields
// instead of an out-of-range access.
HistoryLine HistoryLineFromRow(const QVariantList& values) {
    return HistoryLineFromFields([&values](int field) { return values.value(field); });
}

HistoryLine HistoryLineFromFields(const std::function<QVariant(int field)>& value) {
    HistoryLine line;
    line.id = value(0).toLongLong();
    line.changedAt = value(1).toString();
    line.changedLocal = value(2).toString();
    line.userName = value(3).toString();
    line.source = value(4).toString();
    line.batchNo = integerOrNull(value(5));
    line.studentId = integerOrNull(value(6));
    line.studentNo = value(7).toString();
    line.studentName = value(8).toString();
    line.subjectId = integerOrNull(value(9));
    line.subjectName = value(10).toString();
    line.before = NormalizedScores({value(11), value(12), value(13), value(14)});
    line.after = NormalizedScores({value(15), value(16), value(17), value(18)});
    line.note = value(19).toString();
    line.prevHash = value(20).toString();
    line.hash = value(21).toString();
    return line;
}

// A null takes one byte and a number nine, each with its tag, so two sets of scores can be
// compared by their bytes with no special case for nulls.
QByteArray ScoreValueBytes(const ScoreValues& values) {
    QByteArray bytes;
    addScores(bytes, values);
    return bytes;
}

QString HistoryLineHash(const HistoryLine& line) {
    QByteArray content;
    content.reserve(256);
    addText(content, line.changedAt);
    addText(content, line.changedLocal);
    addText(content, line.userName);
    addText(content, line.source);
    // Converted again because a line may be built in code instead of read from a row; a number
    // held as another type still gets the tag 'I'.
    addField(content, integerOrNull(line.batchNo));
    addField(content, integerOrNull(line.studentId));
    addText(content, line.studentNo);
    addText(content, line.studentName);
    addField(content, integerOrNull(line.subjectId));
    addText(content, line.subjectName);
    addScores(content, line.before);
    addScores(content, line.after);
    addText(content, line.note);
    // Including the previous hash makes the chain: a change to an earlier line's hash alters the
    // input of the next one.
    addText(content, line.prevHash);
    // sodium_init() returns 0 the first time, 1 when already initialised and -1 on failure. The
    // static runs it once, however many lines are hashed.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        qFatal("libsodium cannot be initialised");
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.constData()),
                       static_cast<unsigned long long>(content.size()), nullptr, 0);
    // 32 digest bytes become 64 lowercase hex digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

// HistoryQuery() compares these texts as strings, which works because they share UTC and a fixed
// width down to the millisecond.
QString HistoryTimeText(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

QString HistoryLocalTimeText(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
}
