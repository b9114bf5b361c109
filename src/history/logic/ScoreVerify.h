#pragma once
// The check of the score history: the chain of hashes holds, and every score row holds what the
// newest history line for it says. It cannot see a chain rewritten whole with the program's own
// formula, only what was changed beside the program.

#include <QString>
#include <QVector>
#include <functional>

class clsCurrentDb;

struct VerifyFinding {
    enum class Kind { LineAltered, LineMissing, RowChanged, RowAdded, RowRemoved };
    Kind kind;
    qint64 lineId = 0; // the line concerned; 0 for a row no line speaks of
    QString studentNo;
    QString subjectName;
    QString rowHolds;    // what the score row holds, as shown to the user
    QString historySays; // what the newest line says it holds
};

struct VerifyResult {
    qint64 lines = 0;
    qint64 rows = 0;
    QVector<VerifyFinding> findings;
    bool holds() const { return findings.isEmpty(); }
};

// Reads the history and the score table once each. `progress` gets the lines and rows read so far.
// Throws DbError.
VerifyResult VerifyScoreHistory(clsCurrentDb& db, const std::function<void(qint64 read)>& progress = {});

// One finding as a line of text: 学号, 科目, what the row holds and what the history says.
QString FindingText(const VerifyFinding& finding);
// "校验通过:…" or the number of findings.
QString VerifySummary(const VerifyResult& result);
