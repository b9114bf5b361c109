#pragma once
// The comment kept for each class and subject in tblPy, started from the default text of the
// grade of the average term score.

#include "ScoreSet.h"

#include <QString>
#include <optional>

class clsCurrentDb;

// "差" up to 60, "中" above 60 up to 74, "良" above 74 below 85, "优" from 85 on; "" for no number.
QString GradeOf(double average);

// The key of a pair row: the class name followed directly by the subject name, so class 一 with
// subject 班数学 and class 一班 with subject 数学 share one row.
QString PairKey(const QString& className, const QString& subjectName);

struct PairComment {
    QString key;
    QString text;
    bool created = false; // the row was made by this call
};

// The comment of the pair. A missing row is created with the default text of the grade of
// `average`; without an average (no term score yet) nothing is created and the text is empty.
// An existing row is shown as stored, whatever the average. A closed term is never written: its
// kept row, else the default text it kept for the grade. Throws DbError.
PairComment CommentForPair(clsCurrentDb& db, const QString& className, const QString& subjectName,
                           std::optional<double> average, const ScoreSet& set = {});

struct PublishResult {
    int rowsChanged = 0;
    QString message; // "已经更新", or why nothing was stored
};

// "发表评议": the whole text becomes the comment of the row with `key`, if there is one, while the
// row still holds `shownText` (the comment the window showed), case for case. A ConflictError when
// another user changed it since; otherwise throws DbError.
PublishResult PublishComment(clsCurrentDb& db, const QString& key, const QString& shownText, const QString& text);
