/*
 * Finds the comment for a class and subject, creating it from a grade's default text when needed,
 * and replaces it on request. Pair comments and grade defaults are looked up in the same table by
 * id, so noteOf serves both. CommentForPair supplies the key and text to show; PublishComment
 * takes them back and uses the shown text to detect a change made in between.
 */
#include "GradeComment.h"

#include "Recordset.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace {

// No value means there is no row, while an empty string means a row with an empty or null note.
// Callers depend on this: an emptied comment is not refilled with the default, and PublishComment
// can tell a conflict from a missing row.
std::optional<QString> noteOf(clsCurrentDb& db, const QString& key, const ScoreSet& set = {}) {
    const auto rows =
        set.isCurrent()
            ? db.OpenRecordset(QStringLiteral("SELECT Note FROM tblPy WHERE id = ?"), {key})
            : db.OpenRecordset(QStringLiteral("SELECT Note FROM tblTermComment WHERE TermID = ? AND id = ?"),
                               {set.termId(), key});
    if (rows->RecordCount() == 0)
        return std::nullopt;
    const QVariant note = rows->Value(0);
    return note.isNull() ? QString() : note.toString();
}

} // namespace

QString GradeOf(double average) {
    // The tests run in rising order, so 60 gives 差, 74 gives 中, 74.5 gives 良 and 85 gives 优. NaN
    // fails all four comparisons and reaches the empty result.
    if (average <= 60)
        return QObject::tr("差");
    if (average <= 74)
        return QObject::tr("中");
    if (average < 85)
        return QObject::tr("良");
    if (average >= 85)
        return QObject::tr("优");
    return {};
}

QString PairKey(const QString& className, const QString& subjectName) {
    return className + subjectName;
}

PairComment CommentForPair(clsCurrentDb& db, const QString& className, const QString& subjectName,
                           std::optional<double> average, const ScoreSet& set) {
    PairComment comment;
    comment.key = PairKey(className, subjectName);
    if (const auto stored = noteOf(db, comment.key, set)) {
        comment.text = *stored;
        return comment;
    }
    if (!average)
        return comment;
    const QString grade = GradeOf(*average);
    const QString defaultText = grade.isEmpty() ? QString() : noteOf(db, grade, set).value_or(QString());
    if (!set.isCurrent()) {
        comment.text = defaultText;
        return comment;
    }
    // Another workstation may have made the row since it was looked up; its text then wins.
    comment.created =
        db.ExeSql(QStringLiteral("INSERT INTO tblPy (id, Note) SELECT ?, ? "
                                 "WHERE NOT EXISTS (SELECT 1 FROM tblPy WHERE id = ?)"),
                  {comment.key, defaultText.isNull() ? QStringLiteral("") : defaultText, comment.key}) > 0;
    // When the insert added nothing, the row is read again, so the text shown is the one
    // PublishComment will later compare with.
    comment.text = comment.created ? defaultText : noteOf(db, comment.key).value_or(QString());
    return comment;
}

PublishResult PublishComment(clsCurrentDb& db, const QString& key, const QString& shownText, const QString& text) {
    PublishResult result;
    // A comment never written shows as empty.
    result.rowsChanged = db.ExeSql(
        QStringLiteral("UPDATE tblPy SET Note = ? WHERE id = ? AND %1")
            .arg(Dialect::exactlyEquals(db.Backend(), QStringLiteral("COALESCE(Note, '')"), true)),
        {text.isNull() ? QStringLiteral("") : text, key, shownText.isNull() ? QStringLiteral("") : shownText});
    // No row updated although the key exists means the note differs from what was shown. Without a
    // row there is no conflict, only the message below.
    if (result.rowsChanged == 0 && noteOf(db, key))
        throw ConflictError(QObject::tr("发表评议"));
    result.message = result.rowsChanged > 0 ? QObject::tr("已经更新")
                                            : QObject::tr("评议没有保存:这个班级和科目还没有评议记录。"
                                                          "评议记录在查询到这个班级和科目的期评成绩时才会建立。");
    return result;
}
