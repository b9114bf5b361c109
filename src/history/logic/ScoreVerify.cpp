#include "ScoreVerify.h"

#include "HistoryLine.h"
#include "clsCurrentDb.h"

#include <QHash>
#include <QObject>
#include <QSqlQuery>
#include <sodium.h>

namespace {

struct NewestLine {
    qint64 lineId;
    quint64 fingerprint; // of the values the line leaves in the row
    bool rowSeen;
};

quint64 key(const QVariant& studentId, const QVariant& subjectId) {
    const auto part = [](const QVariant& id) { return id.isNull() ? quint64(0xffffffffu) : quint64(id.toUInt()); };
    return part(studentId) << 32 | part(subjectId);
}

// A keyed short hash: whoever edits a row cannot aim for the fingerprint of another value.
class Fingerprints {
public:
    Fingerprints() {
        if (sodium_init() < 0)
            qFatal("libsodium cannot be initialised");
        crypto_shorthash_keygen(m_key);
    }
    quint64 of(const ScoreValues& values) const {
        const QByteArray bytes = ScoreValueBytes(values);
        quint64 out = 0;
        crypto_shorthash(reinterpret_cast<unsigned char*>(&out), reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned long long>(bytes.size()), m_key);
        return out;
    }

private:
    unsigned char m_key[crypto_shorthash_KEYBYTES];
};

QString valuesText(const ScoreValues& values) {
    const ScoreValues normal = NormalizedScores(values);
    if (normal == ScoreValues{})
        return QObject::tr("没有成绩");
    const auto shown = [](const QVariant& value) { return value.isNull() ? QObject::tr("空") : value.toString(); };
    return QObject::tr("平时成绩 %1,考试成绩 %2,比率 %3,期评成绩 %4")
        .arg(shown(normal.coursework), shown(normal.exam), shown(normal.ratio), shown(normal.term));
}

HistoryLine readLine(clsCurrentDb& db, qint64 id) {
    const auto row =
        db.OpenRecordset(QStringLiteral("Select %1 From tblScoreHistory Where id = ?").arg(HistoryColumns()), {id});
    QVariantList values;
    for (int field = 0; field < row->FieldCount(); ++field)
        values << row->ValueAt(0, field);
    return HistoryLineFromRow(values);
}

void nameRow(clsCurrentDb& db, VerifyFinding& finding, const QVariant& studentId, const QVariant& subjectId) {
    const auto names = db.OpenRecordset(QStringLiteral("Select (Select 学号 From tblStudent Where ID = ?), "
                                                       "(Select 科目 From tblSubject Where ID = ?)"),
                                        {studentId, subjectId});
    finding.studentNo = names->ValueAt(0, 0).toString();
    finding.subjectName = names->ValueAt(0, 1).toString();
}

} // namespace

VerifyResult VerifyScoreHistory(clsCurrentDb& db, const std::function<void(qint64 read)>& progress) {
    VerifyResult result;
    const Fingerprints fingerprints;
    QHash<quint64, NewestLine> newest;
    // Grown once: a million rows rehashed step by step cost more than the check itself.
    newest.reserve(db.OpenRecordset(QStringLiteral("Select Count(*) From tblExam"))->Value(0).toLongLong());
    QString previousHash;
    const auto report = [&] {
        if (progress && (result.lines + result.rows) % 10000 == 0)
            progress(result.lines + result.rows);
    };

    db.ScanRows(
        QStringLiteral("Select %1 From tblScoreHistory Order By id").arg(HistoryColumns()), [&](const QSqlQuery& row) {
            const HistoryLine line = HistoryLineFromFields([&row](int field) { return row.value(field); });
            ++result.lines;
            VerifyFinding finding{VerifyFinding::Kind::LineAltered, line.id, line.studentNo, line.subjectName, {}, {}};
            if (line.prevHash != previousHash) {
                finding.kind = VerifyFinding::Kind::LineMissing;
                result.findings << finding;
            } else if (HistoryLineHash(line) != line.hash) {
                result.findings << finding;
            }
            previousHash = line.hash;
            if (!line.studentId.isNull() || !line.subjectId.isNull())
                newest.insert(key(line.studentId, line.subjectId), {line.id, fingerprints.of(line.after), false});
            report();
        });

    struct Suspect {
        QVariant studentId, subjectId;
        ScoreValues held;
        qint64 lineId;
        bool removed;
    };
    QVector<Suspect> suspects;
    db.ScanRows(QStringLiteral("Select StudentID, SubjectID, psRepair, Mark, Per, RepairMark From tblExam"),
                [&](const QSqlQuery& row) {
                    ++result.rows;
                    const quint64 rowKey = key(row.value(0), row.value(1));
                    const ScoreValues held{row.value(2), row.value(3), row.value(4), row.value(5)};
                    const auto line = newest.find(rowKey);
                    if (line == newest.end()) {
                        suspects.push_back({row.value(0), row.value(1), held, 0, false});
                    } else {
                        line->rowSeen = true;
                        if (line->fingerprint != fingerprints.of(held))
                            suspects.push_back({row.value(0), row.value(1), held, line->lineId, false});
                    }
                    report();
                });

    const quint64 noRow = fingerprints.of(ScoreValues{});
    for (auto line = newest.cbegin(); line != newest.cend(); ++line)
        if (!line->rowSeen && line->fingerprint != noRow)
            suspects.push_back({{}, {}, {}, line->lineId, true});

    for (const Suspect& suspect : suspects) {
        VerifyFinding finding{VerifyFinding::Kind::RowAdded, suspect.lineId, {}, {}, valuesText(suspect.held), {}};
        if (suspect.lineId != 0) {
            const HistoryLine line = readLine(db, suspect.lineId);
            finding.kind = suspect.removed ? VerifyFinding::Kind::RowRemoved : VerifyFinding::Kind::RowChanged;
            finding.historySays = valuesText(line.after);
            nameRow(db, finding, line.studentId, line.subjectId);
            if (finding.studentNo.isEmpty())
                finding.studentNo = line.studentNo;
            if (finding.subjectName.isEmpty())
                finding.subjectName = line.subjectName;
        } else {
            finding.historySays = QObject::tr("没有记录");
            nameRow(db, finding, suspect.studentId, suspect.subjectId);
        }
        result.findings << finding;
    }
    return result;
}

QString FindingText(const VerifyFinding& finding) {
    const QString who = QObject::tr("学号 %1,科目 %2").arg(finding.studentNo, finding.subjectName);
    switch (finding.kind) {
    case VerifyFinding::Kind::LineAltered:
        return QObject::tr("修改记录第 %1 条的内容在本程序之外被改动(%2)").arg(finding.lineId).arg(who);
    case VerifyFinding::Kind::LineMissing:
        return QObject::tr("修改记录第 %1 条之前的记录被删除或改动(%2)").arg(finding.lineId).arg(who);
    case VerifyFinding::Kind::RowChanged:
        return QObject::tr("%1:成绩在本程序之外被修改。现在是 %2;修改记录是 %3")
            .arg(who, finding.rowHolds, finding.historySays);
    case VerifyFinding::Kind::RowAdded:
        return QObject::tr("%1:成绩在本程序之外被添加。现在是 %2;修改记录是 %3")
            .arg(who, finding.rowHolds, finding.historySays);
    case VerifyFinding::Kind::RowRemoved:
        return QObject::tr("%1:成绩在本程序之外被删除。现在是 %2;修改记录是 %3")
            .arg(who, finding.rowHolds, finding.historySays);
    }
    return {};
}

QString VerifySummary(const VerifyResult& result) {
    if (result.holds())
        return QObject::tr("校验通过:%1 条修改记录完整,%2 条成绩都与修改记录一致。").arg(result.lines).arg(result.rows);
    return QObject::tr("校验发现 %1 处问题(共 %2 条修改记录,%3 条成绩)。")
        .arg(result.findings.size())
        .arg(result.lines)
        .arg(result.rows);
}
