/*
 * Checks the comment kept for a class and subject: how an average picks a grade, how the grade's
 * standard text becomes the first comment, and how an edited text replaces it. RunScoreQuery
 * averages the term scores and, if the pair has no comment row yet, creates one from the grade's
 * row; later queries return what is stored. PublishComment writes over that row, given the text
 * that was shown before the edit. Standard texts and pair comments share the table tblPy and are
 * told apart by their id alone.
 */
#include "GradeComment.h"
#include "ScoreFixture.h"
#include "ScoreQuery.h"
#include "ScriptedPrompt.h"
#include "clsCurrentDb.h"

#include <QTest>
#include <cmath>

namespace {

QVariant noteOf(const QString& key) {
    return Scalar("SELECT Note FROM tblPy WHERE id = ?", {key});
}

// Counting shows a duplicate row that a repeated query might insert; reading the note alone would
// not reveal it.
int rowsWithKey(const QString& key) {
    return Scalar("SELECT COUNT(*) FROM tblPy WHERE id = ?", {key}).toInt();
}

} // namespace

class tst_GradeComment : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        // Each grade gets a text of its own, so a copied comment shows which grade it came from.
        // These are updates, so they rely on createDatabase having made the four rows.
        for (const char* grade : {"差", "中", "良", "优"})
            Exec("UPDATE tblPy SET Note = ? WHERE id = ?", {QStringLiteral("默认评语") + grade, QString(grade)});
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    // The limits do not all belong to the same side: 60 is still 差 and 74 still 中, but 85 is
    // already 优. The values right beside a limit would expose an average that is rounded before it
    // is graded.
    void gradeBands_data() {
        QTest::addColumn<double>("average");
        QTest::addColumn<QString>("grade");
        QTest::newRow("0") << 0.0 << "差";
        QTest::newRow("negative") << -230.0 << "差";
        QTest::newRow("59.99") << 59.99 << "差";
        QTest::newRow("60") << 60.0 << "差";
        QTest::newRow("60.000001") << 60.000001 << "中";
        QTest::newRow("60.5") << 60.5 << "中";
        QTest::newRow("74") << 74.0 << "中";
        QTest::newRow("74.0000001") << 74.0000001 << "良";
        QTest::newRow("74.5") << 74.5 << "良";
        QTest::newRow("80") << 80.0 << "良";
        QTest::newRow("84.9999999") << 84.9999999 << "良";
        QTest::newRow("85 exactly") << 85.0 << "优";
        QTest::newRow("85.5") << 85.5 << "优";
        QTest::newRow("100") << 100.0 << "优";
        // NaN compares false with every limit, so a plain chain of comparisons could drop it into
        // some grade. An empty grade is expected instead.
        QTest::newRow("no number") << std::nan("") << "";
    }
    void gradeBands() {
        QFETCH(double, average);
        QFETCH(QString, grade);
        QCOMPARE(GradeOf(average), grade);
    }

    void firstQueryCreatesRowFromGradeRow_data() {
        QTest::addColumn<QVariantList>("terms");
        QTest::addColumn<QString>("text");
        QTest::newRow("80 is 良") << QVariantList{75, 85} << "默认评语良";
        QTest::newRow("85 is 优") << QVariantList{85} << "默认评语优";
        // 59.5 and 60.5 average exactly 60, which is the top of 差.
        QTest::newRow("60 is 差") << QVariantList{59.5, 60.5} << "默认评语差";
        QTest::newRow("60.5 is 中") << QVariantList{60.5} << "默认评语中";
        // Left out, the empty score leaves an average of 90 and so 优. Counted as 0 it would give
        // 45 and 差.
        QTest::newRow("empty term scores left out") << QVariantList{90, Empty()} << "默认评语优";
    }
    void firstQueryCreatesRowFromGradeRow() {
        QFETCH(QVariantList, terms);
        QFETCH(QString, text);
        for (int i = 0; i < terms.size(); ++i)
            AddScore("一班", "数学", QStringLiteral("S%1").arg(i), 70, 70, terms[i]);

        const ScoreQueryResult first = RunScoreQuery(CurrentDb(), "一班", "数学");
        QVERIFY(first.comment.has_value());
        QCOMPARE(first.comment->key, QStringLiteral("一班数学"));
        QCOMPARE(first.comment->text, text);
        QVERIFY(first.comment->created);
        QCOMPARE(noteOf("一班数学").toString(), text);

        // The second query has to find the row made by the first, so created turns false and no
        // further row appears.
        const ScoreQueryResult second = RunScoreQuery(CurrentDb(), "一班", "数学");
        QVERIFY(!second.comment->created);
        QCOMPARE(second.comment->text, text);
        QCOMPARE(rowsWithKey("一班数学"), 1);
    }

    void publishedTextSurvivesLaterQueries_data() {
        QTest::addColumn<QString>("published");
        QTest::newRow("new text") << QStringLiteral("本学期进步明显。\n继续努力!");
        // An emptied comment counts as published too. It must not be taken for a missing one and
        // filled from the grade again.
        QTest::newRow("emptied") << QString();
    }
    void publishedTextSurvivesLaterQueries() {
        QFETCH(QString, published);
        AddScore("一班", "数学", "S1", 70, 70, 80);
        const PairComment created = *RunScoreQuery(CurrentDb(), "一班", "数学").comment;
        QCOMPARE(created.text, QStringLiteral("默认评语良"));

        const PublishResult result = PublishComment(CurrentDb(), created.key, created.text, published);
        QCOMPARE(result.rowsChanged, 1);
        QCOMPARE(result.message, QStringLiteral("已经更新"));

        // The average moves to another grade; the stored comment stays as published.
        Exec("UPDATE tblExam SET RepairMark = 95");
        // The average is now 95, so a comment derived afresh would read 默认评语优.
        const PairComment later = *RunScoreQuery(CurrentDb(), "一班", "数学").comment;
        QVERIFY(!later.created);
        QCOMPARE(later.text, published.isNull() ? QStringLiteral("") : published);
        QCOMPARE(noteOf("一班数学").toString(), later.text);
        QCOMPARE(rowsWithKey("一班数学"), 1);
    }

    void publishWithoutRowChangesNothing() {
        // tblPy already holds the grade rows, so the later count is compared with this one and not
        // with 0.
        const int before = Scalar("SELECT COUNT(*) FROM tblPy").toInt();
        const PublishResult result = PublishComment(CurrentDb(), PairKey("一班", "数学"), "", "文字");
        QCOMPARE(result.rowsChanged, 0);
        // Nothing was stored, so nothing may be called updated.
        QCOMPARE(result.message, QStringLiteral("评议没有保存:这个班级和科目还没有评议记录。"
                                                "评议记录在查询到这个班级和科目的期评成绩时才会建立。"));
        QCOMPARE(Scalar("SELECT COUNT(*) FROM tblPy").toInt(), before);
        // Without any score row for the pair the query returns no comment at all. A score row with
        // an empty term is a different case: there a comment is returned, but nothing is stored.
        QVERIFY(RunScoreQuery(CurrentDb(), "一班", "数学").comment == std::nullopt);
        QCOMPARE(rowsWithKey("一班数学"), 0);
    }

    // The stored comment must still be the one shown, case for case; a null note shows as empty.
    void publishOverAnotherTextIsRefused_data() {
        QTest::addColumn<QString>("stored"); // "(null)" for none
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("refused");
        QTest::newRow("as shown") << "评语"
                                  << "评语" << false;
        QTest::newRow("changed") << "别人的评语"
                                 << "评语" << true;
        // A database comparison that ignores case would take these two for equal and let the
        // publishing through.
        QTest::newRow("changed in case") << "Good"
                                         << "good" << true;
        QTest::newRow("null shown as empty") << "(null)"
                                             << "" << false;
        // The comment was empty when it was shown, and another text has been stored since.
        // Treating an empty shown text as "nothing to compare" would lose that text.
        QTest::newRow("written over a null") << "新写的"
                                             << "" << true;
    }
    void publishOverAnotherTextIsRefused() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(bool, refused);
        if (stored == "(null)")
            Exec("INSERT INTO tblPy (id, Note) VALUES ('一班数学', NULL)");
        else
            Exec("INSERT INTO tblPy (id, Note) VALUES ('一班数学', ?)", {stored});
        if (!refused) {
            QCOMPARE(PublishComment(CurrentDb(), "一班数学", shown, "我的评语").rowsChanged, 1);
            QCOMPARE(noteOf("一班数学").toString(), QStringLiteral("我的评语"));
            return;
        }
        // A row holding another text raises ConflictError, while a missing row merely gives
        // rowsChanged 0, so a caller has to deal with both outcomes.
        try {
            PublishComment(CurrentDb(), "一班数学", shown, "我的评语");
            QFAIL("published over another text");
        } catch (const ConflictError& error) {
            QCOMPARE(error.userText(), QStringLiteral("发表评议失败:\n该记录已被其他用户修改,请重新打开后再试"));
        }
        // The refused call must leave the other text in place.
        QCOMPARE(noteOf("一班数学").toString(), stored);
    }

    // The key is the class name followed directly by the subject name, with no separator, so 一 +
    // 班数学 and 一班 + 数学 both give 一班数学. Such pairs share one row, and publishing for one changes the
    // comment of the other.
    void classAndSubjectShareKeyWhenTheirNamesJoinAlike() {
        AddScore("一班", "数学", "S1", 70, 70, 95);
        AddScore("一", "班数学", "S2", 70, 70, 50);
        QCOMPARE(PairKey("一", "班数学"), PairKey("一班", "数学"));

        const PairComment first = *RunScoreQuery(CurrentDb(), "一班", "数学").comment;
        QVERIFY(first.created);
        QCOMPARE(first.text, QStringLiteral("默认评语优"));
        const PairComment other = *RunScoreQuery(CurrentDb(), "一", "班数学").comment;
        // This pair averages 50, which would give 差, but the row under the shared key is found
        // first and its text is kept.
        QVERIFY(!other.created);
        QCOMPARE(other.key, first.key);
        QCOMPARE(other.text, QStringLiteral("默认评语优"));

        PublishComment(CurrentDb(), other.key, other.text, "共用的评语");
        QCOMPARE(RunScoreQuery(CurrentDb(), "一班", "数学").comment->text, QStringLiteral("共用的评语"));
        QCOMPARE(rowsWithKey("一班数学"), 1);
    }

    void missingGradeRowStartsEmpty() {
        Exec("DELETE FROM tblPy WHERE id = '良'");
        AddScore("一班", "数学", "S1", 70, 70, 80);
        const PairComment comment = *RunScoreQuery(CurrentDb(), "一班", "数学").comment;
        // The average 80 asks for 良, whose row is gone. The pair's row is created all the same,
        // with an empty text, so the next query finds it and creates nothing.
        QVERIFY(comment.created);
        QCOMPARE(comment.text, QString());
        QCOMPARE(rowsWithKey("一班数学"), 1);
        QVERIFY(!RunScoreQuery(CurrentDb(), "一班", "数学").comment->created);
    }

    // With no term score there is no average and no grade, so storing a row has to wait. An empty
    // row stored now would be found by the next query, and the comment would never get the text
    // for 61.
    void noTermScoreCreatesNothingYet() {
        AddScore("一班", "数学", "S1", 70, 70, Empty());
        const ScoreQueryResult before = RunScoreQuery(CurrentDb(), "一班", "数学");
        QVERIFY(before.comment.has_value());
        QVERIFY(!before.comment->created);
        QCOMPARE(before.comment->text, QString());
        QCOMPARE(rowsWithKey("一班数学"), 0);

        Exec("UPDATE tblExam SET RepairMark = 61");
        const PairComment after = *RunScoreQuery(CurrentDb(), "一班", "数学").comment;
        QVERIFY(after.created);
        QCOMPARE(after.text, QStringLiteral("默认评语中"));
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_GUILESS_MAIN(tst_GradeComment)
#include "tst_GradeComment.moc"
