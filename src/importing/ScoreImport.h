#pragma once
// Writing the score rows a dry run accepted as one numbered batch of the score history, and
// taking a batch back from its history lines, each in one transaction.

#include <QList>
#include <QString>
#include <functional>

class clsCurrentDb;
struct ImportReport;

struct ScoreImportResult {
    qint64 batchNo = 0;
    int writtenScores = 0;
    int addedSubjects = 0;
};

// Writes every score of the 新增 and 修改 rows of `report` through the score write path (source
// 导入, the next batch number), creating the subjects still to be created; 错误 rows are left out,
// so the caller decides whether they stop the import. A score changed since the dry run stops it
// with a DbError naming the row, and nothing is written. The scores go to the write path in
// batches of a few thousand, in one transaction; `afterRow` is called for each row once its batch
// is written, before the commit (progress; a test fails the transaction from it).
ScoreImportResult WriteScoreImport(clsCurrentDb& db, const ImportReport& report, const QString& userName,
                                   const std::function<void(int written)>& afterRow = {});

// A score the undo left alone because it was changed again after the import.
struct UntouchedScore {
    QString studentNo;
    QString studentName;
    QString subject;
};

struct ImportUndoResult {
    QString refusal; // why nothing was done: no such batch, or undone already
    int restored = 0;
    int deleted = 0; // rows the import had created
    QList<UntouchedScore> untouched;
};

// Takes batch `batchNo` back (source 撤销导入, the same batch number): each score gets the values
// it held before the import, a row the import created is deleted, and a row changed since is
// left and listed. Throws DbError, leaving everything as it was.
ImportUndoResult UndoScoreImport(clsCurrentDb& db, qint64 batchNo, const QString& userName);

struct ImportBatch {
    qint64 batchNo = 0;
    QString importedAt; // local time of its first line
    QString userName;
    int scores = 0;
    bool undone = false;
};

// The imported batches, newest first. Throws DbError.
QList<ImportBatch> ImportBatches(clsCurrentDb& db);

// The outcome of an undo for the user: the counts, then one line for each untouched score.
QStringList UndoReportLines(qint64 batchNo, const ImportUndoResult& result);
