#include "HistoryLine.h"

#include <QDateTime>
#include <sodium.h>

namespace {

// Each field is tagged and texts carry their length, so that no two different lines read alike.
void addField(QByteArray& out, const QVariant& value) {
    if (value.isNull()) {
        out += "N;";
    } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        out += "R" + QByteArray::number(value.toDouble(), 'g', 17) + ';';
    } else if (value.typeId() == QMetaType::QString) {
        const QByteArray text = value.toString().toUtf8();
        out += "T" + QByteArray::number(text.size()) + ':' + text + ';';
    } else {
        out += "I" + QByteArray::number(value.toLongLong()) + ';';
    }
}

// An empty text may come back from the database as null: the two hash alike.
void addText(QByteArray& out, const QString& text) {
    addField(out, text.isEmpty() ? QVariant() : QVariant(text));
}

void addScores(QByteArray& out, const ScoreValues& values) {
    const ScoreValues normal = NormalizedScores(values);
    for (const QVariant& value : {normal.coursework, normal.exam, normal.ratio, normal.term})
        addField(out, value);
}

QVariant integerOrNull(const QVariant& value) {
    return value.isNull() ? QVariant() : QVariant(value.toLongLong());
}

} // namespace

QString HistoryColumns() {
    return QStringLiteral(
        "id, ChangedAt, ChangedLocal, UserName, Source, BatchNo, StudentID, 学号, 名字, SubjectID, 科目, "
        "OldPsRepair, OldMark, OldPer, OldRepairMark, NewPsRepair, NewMark, NewPer, "
        "NewRepairMark, Note, PrevHash, Hash");
}

HistoryLine HistoryLineFromRow(const QVariantList& values) {
    HistoryLine line;
    line.id = values.value(0).toLongLong();
    line.changedAt = values.value(1).toString();
    line.changedLocal = values.value(2).toString();
    line.userName = values.value(3).toString();
    line.source = values.value(4).toString();
    line.batchNo = integerOrNull(values.value(5));
    line.studentId = integerOrNull(values.value(6));
    line.studentNo = values.value(7).toString();
    line.studentName = values.value(8).toString();
    line.subjectId = integerOrNull(values.value(9));
    line.subjectName = values.value(10).toString();
    line.before = NormalizedScores({values.value(11), values.value(12), values.value(13), values.value(14)});
    line.after = NormalizedScores({values.value(15), values.value(16), values.value(17), values.value(18)});
    line.note = values.value(19).toString();
    line.prevHash = values.value(20).toString();
    line.hash = values.value(21).toString();
    return line;
}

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
    addField(content, integerOrNull(line.batchNo));
    addField(content, integerOrNull(line.studentId));
    addText(content, line.studentNo);
    addText(content, line.studentName);
    addField(content, integerOrNull(line.subjectId));
    addText(content, line.subjectName);
    addScores(content, line.before);
    addScores(content, line.after);
    addText(content, line.note);
    addText(content, line.prevHash);
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        qFatal("libsodium cannot be initialised");
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.constData()),
                       static_cast<unsigned long long>(content.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

QString HistoryTimeText(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

QString HistoryLocalTimeText(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
}
