#pragma once
// One line of the score history as stored, and the hash that chains it to the line before it.

#include "ScoreWrite.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>

struct HistoryLine {
    qint64 id = 0;
    QString changedAt;    // UTC, ISO 8601 with milliseconds
    QString changedLocal; // the same moment at the workstation that wrote it, with its zone
    QString userName;
    QString source;
    QVariant batchNo;
    QVariant studentId;
    QString studentNo;
    QString studentName;
    QVariant subjectId;
    QString subjectName;
    ScoreValues before; // all null: there was no row
    ScoreValues after;  // all null: the row is gone
    QString note;
    QString prevHash;
    QString hash;
};

// The columns of tblScoreHistory in the order HistoryLineFromRow reads them.
QString HistoryColumns();
constexpr int HistoryFieldCount = 22;
// A line from a row of "Select HistoryColumns() From tblScoreHistory"; `values` in that order.
HistoryLine HistoryLineFromRow(const QVariantList& values);
// The same from a reader of the row's fields by number, for scans that keep no row.
HistoryLine HistoryLineFromFields(const std::function<QVariant(int field)>& value);

// The four values as the hash takes them.
QByteArray ScoreValueBytes(const ScoreValues& values);

// The generic hash (BLAKE2b, 32 bytes, hex) of the line's content and `line.prevHash`; the
// stored id and hash take no part.
QString HistoryLineHash(const HistoryLine& line);

// The moment as the history stores it: in UTC, and in local time with the zone.
QString HistoryTimeText(const QDateTime& when);
QString HistoryLocalTimeText(const QDateTime& when);
