/*
 * Tests closing a term: the current scores are copied into a named term and optionally cleared,
 * and the term must go on showing what the scores showed at that moment. QtTest runs init before a
 * test function or data row and cleanup after it, so they start from the same small school, which
 * addSchool writes to a new database. Several tests turn what the program shows into a list of
 * texts with shownOf, then archive, change or delete something and compare a second list with the
 * first. The expected counts and ranks are worked out by hand from addSchool's rows, so changing
 * those rows means recalculating them.
 */
#include "AnalysisTables.h"
#include "GradeComment.h"
#include "HistoryLines.h"
#include "ScoreAnalysis.h"
#include "ScoreQuery.h"
#include "ScoreVerify.h"
#include "ScoreWrite.h"
#include "ScriptedPrompt.h"
#include "TermArchive.h"
#include "TermTrend.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QTest>
#include <QTimeZone>

namespace {

// A null that still has the type double, standing for a mark that was not entered. S104 is stored
// this way, and its history line then shows dashes around the 0.3.
QVariant none() {
    return QVariant(QMetaType(QMetaType::Double));
}

// A score entered through the write path, so that the history speaks of every row.
void addScore(const QString& className, const QString& subjectName, const QString& studentNo,
              const QVariant& coursework, const QVariant& exam, const QVariant& term) {
    // The class goes in before the student because the student's insert looks up ClassID by class
    // name. The NOT EXISTS conditions let calls repeat a class, subject or student: S101 is passed
    // three times and ends up as one student with three scores.
    Exec(QStringLiteral("INSERT INTO tblClass (班级名称) SELECT ? WHERE NOT EXISTS "
                        "(SELECT 1 FROM tblClass WHERE 班级名称 = ?)"),
         {className, className});
    Exec(QStringLiteral(
             "INSERT INTO tblSubject (科目) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM tblSubject WHERE 科目 = ?)"),
         {subjectName, subjectName});
    // A student who exists already is left untouched, so the class given in the first call for a
    // number is the one that stays.
    Exec(QStringLiteral("INSERT INTO tblStudent (学号, 名字, ClassID) SELECT ?, ?, (SELECT ID FROM tblClass WHERE "
                        "班级名称 = ?) WHERE NOT EXISTS (SELECT 1 FROM tblStudent WHERE 学号 = ?)"),
         {studentNo, QStringLiteral("学生") + studentNo, className, studentNo});
    // The term mark is written as given and not worked out here from the other two, so expected
    // totals are sums of addScore's last argument.
    WriteScore(CurrentDb(), {ScoreSource::Entry, TestAdminName, {}},
               {Scalar(QStringLiteral("SELECT ID FROM tblStudent WHERE 学号 = ?"), {studentNo}),
                Scalar(QStringLiteral("SELECT ID FROM tblSubject WHERE 科目 = ?"), {subjectName}), std::nullopt,
                ScoreValues{coursework, exam, 0.3, term}});
}

// Ties, an empty score, a student missing a subject, a class with one student, 物理 of 满分 150
// and a stored comment beside the ones the query makes.
void addSchool() {
    // These rows make 13 scores, seven students, three classes and three subjects, the figures the
    // tests expect. S103 has no 物理 score and S104 no complete score, so neither gets a total or a
    // rank on the sheet of 一班.
    addScore("一班", "数学", "S101", 80, 90, 90);
    addScore("一班", "数学", "S102", 70, 80, 80);
    addScore("一班", "数学", "S103", 60, 80, 80);
    addScore("一班", "数学", "S104", none(), none(), none());
    addScore("一班", "语文", "S101", 85, 85, 85);
    addScore("一班", "语文", "S102", 59.5, 60, 59.75);
    addScore("一班", "语文", "S103", 95, 75, 81);
    addScore("二班", "数学", "S201", 100, 100, 100);
    addScore("二班", "数学", "S202", 39, 45, 43.2);
    addScore("二班", "语文", "S201", 70, 70, 70);
    addScore("三班", "数学", "S301", 50, 50, 50);
    addScore("一班", "物理", "S101", 150, 150, 150);
    addScore("一班", "物理", "S102", 127.5, 127.5, 127.5);
    // 物理 is the one subject given rules of its own, which is why archiving is expected to report a
    // single copied subject rule.
    SubjectRules physics;
    physics.full = 150;
    SaveSubjectRules(CurrentDb(), SubjectNamed(CurrentDb(), QStringLiteral("物理")).id, physics);
    // The key of a stored comment is the class name followed directly by the subject name.
    Exec(QStringLiteral("INSERT INTO tblPy (id, Note) VALUES (?, ?)"), {QStringLiteral("二班语文"), "稳中有进"});
}

// These two lists set the order of the texts in shownOf. The first text is the summary of 数学 in
// 一班, whose opening lines are checked before the lists are relied on.
const QStringList Classes{"一班", "二班", "三班"};
const QStringList Subjects{"数学", "语文", "物理"};

// Everything the score query and the analysis show of a set of scores, as texts.
QStringList shownOf(const ScoreSet& set) {
    // The texts carry no labels and are compared position by position, so a pair without a comment
    // adds a dash to keep the rest aligned. There are 42 texts: three for each of nine class and
    // subject pairs, three for each subject and two for each class.
    clsCurrentDb& db = CurrentDb();
    QStringList shown;
    for (const QString& className : Classes)
        for (const QString& subject : Subjects) {
            const ScoreQueryResult query = RunScoreQuery(db, className, subject, GridFilter::ClassRows, set);
            shown << query.summary << (query.comment ? query.comment->text : QStringLiteral("-"))
                  << QString::number(query.rows->RecordCount());
        }
    for (const QString& subject : Subjects) {
        const SubjectQuality quality = AnalyseSubject(db, set, subject);
        shown << CsvText(QualityTable(quality)) << CsvText(BandTable(CountBands(quality, 10)));
        // The same analysis with other arguments: chosen classes, in another order than Classes,
        // and the exam mark in place of the default term mark.
        shown << CsvText(QualityTable(AnalyseSubject(db, set, subject, {"二班", "一班"}, AnalysedScore::Exam)));
    }
    for (const QString& className : Classes) {
        shown << CsvText(SheetTable(RankClass(db, set, className)));
        // A second sheet with an explicit class list, two of the subjects and dense ties, so that
        // a term must match the current scores for these choices as well.
        shown << CsvText(SheetTable(RankClass(db, set, className, {"二班"}, {"数学", "语文"}, TieStyle::Dense)));
    }
    return shown;
}

int count(const QString& table) {
    // The table name is put into the statement itself because an SQL placeholder can stand for a
    // value but not for a table.
    return Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

// A type of the test's own, so that the throw from the progress callback cannot be confused with
// an error raised by the database code.
struct Failure {};

// Ranks can be passed too: an optional int converts to an optional double and an empty one stays
// empty. A rank of 1 prints as "1" and a total of 267.25 as "267.25".
QString text(const std::optional<double>& value) {
    return value ? QString::number(*value) : QStringLiteral("-");
}

// Gives a line such as "S101 325 1 1", or "S103 - - -" for a student without a total. The number
// comes first so that sorting the lines sorts them by student.
QString standing(const QString& number, const std::optional<double>& total, const std::optional<int>& classRank,
                 const std::optional<int>& gradeRank) {
    return QStringList{number, text(total), text(classRank), text(gradeRank)}.join(QLatin1Char(' '));
}

// Each student's 总分, 班名次 and 年级名次 in the first term, as 学生历次成绩 shows them.
QStringList trendStandings(TieStyle ties) {
    // S203 and S204 are not in addSchool, and FollowStudent refuses a number that has no scores,
    // so the caller must add both before the term is archived. The mid(4, 4) calls in
    // closedTermKeepsItsRanks depend on this order of numbers to pick out S201 to S204.
    QStringList standings;
    for (const char* number : {"S101", "S102", "S103", "S104", "S201", "S202", "S203", "S204", "S301"}) {
        // The oldest closed term comes first in a trend, so this keeps pointing at the same term
        // after a second one has been archived.
        const StudentTerm term = FollowStudent(CurrentDb(), number, ties).terms.first();
        standings << standing(number, term.total, term.classRank, term.gradeRank);
    }
    return standings;
}

} // namespace

class tst_TermArchive : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        // A fixed time makes the archive time predictable. 16:30 UTC is 00:30 on the next day in
        // UTC+8, so a missing conversion would show in the date as well as in the hour.
        m_prompt->clock = QDateTime(QDate(2027, 1, 20), QTime(16, 30), QTimeZone::utc());
        m_folder->createDatabase();
        addSchool();
    }
    void cleanup() {
        // The database is released first, while the folder it was created in still exists; the
        // folder goes last.
        ReleaseDatabase();
        m_prompt.reset();
        m_folder.reset();
    }

    void archivedTermShowsWhatTheCurrentScoresShowed() {
        const QStringList current = shownOf(ScoreSet::Current());
        QVERIFY(current.first().startsWith(QStringLiteral("科目为: 数学\r\n班级为: 一班\r\n考试人数: 4\r\n")));
        // The number of comments is read from the table instead of being written out, because the
        // score queries run by shownOf make comments beside the one addSchool stores.
        QCOMPARE(SummarizeCurrentScores(CurrentDb()), (TermSummary{3, 3, 7, 13, count("tblPy")}));
        const ArchiveResult result = ArchiveTerm(CurrentDb(), {"2026-2027学年第一学期", TestAdminName, false});
        QCOMPARE(result.scoreRows, 13);
        QCOMPARE(result.comments, count("tblPy"));
        QCOMPARE(result.subjectRules, 1);
        // Without clearing, no row is removed and no backup path is returned. The next test covers
        // the other case, with 13 rows cleared and a backup file on disk.
        QCOMPARE(result.cleared, 0);
        QVERIFY(result.backupPath.isEmpty());
        const ScoreSet term = ScoreSetNamed(CurrentDb(), "2026-2027学年第一学期");
        QCOMPARE(term.termId(), result.termId);
        // The lists can be equal because CsvText does not include a table's title. Titles do
        // differ, since a term's name is put in front, so they are compared separately below.
        QCOMPARE(shownOf(term), current);
        QCOMPARE(shownOf(ScoreSet::Current()), current);
        QCOMPARE(count("tblExam"), 13);
        // The tables (and so the print-outs) of a term say which term they are of.
        QCOMPARE(QualityTable(AnalyseSubject(CurrentDb(), term, "数学")).title,
                 QStringLiteral("2026-2027学年第一学期 数学 学科质量分析(期评成绩)"));
        QCOMPARE(SheetTable(RankClass(CurrentDb(), term, "二班")).title,
                 QStringLiteral("2026-2027学年第一学期 二班 班级成绩单(期评成绩)"));
        QCOMPARE(BandTable(CountBands(CurrentDb(), term, "语文")).title,
                 QStringLiteral("2026-2027学年第一学期 语文 分数段统计"));
        QCOMPARE(QualityTable(AnalyseSubject(CurrentDb(), "数学")).title,
                 QStringLiteral("数学 学科质量分析(期评成绩)"));

        const QList<TermInfo> terms = ListTerms(CurrentDb());
        QCOMPARE(terms.size(), 1);
        QCOMPARE(terms[0].name, QStringLiteral("2026-2027学年第一学期"));
        QCOMPARE(terms[0].archivedBy, TestAdminName);
        QCOMPARE(terms[0].scoreRows, 13);
        QCOMPARE(TermTimeText(terms[0].archivedAt), QStringLiteral("2027-01-21 00:30")); // the tests run in UTC+8
    }

    void clearRemovesTheRowsAfterTheCopyWithHistory() {
        const QStringList current = shownOf(ScoreSet::Current());
        // Counted before archiving, so that mid() below leaves just the lines written while the
        // rows were cleared.
        const int linesBefore = count("tblScoreHistory");
        const ArchiveResult result = ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, true});
        QCOMPARE(result.cleared, 13);
        QCOMPARE(count("tblExam"), 0);
        QCOMPARE(count("tblTermScore"), 13);
        QCOMPARE(shownOf(ScoreSetNamed(CurrentDb(), "第一学期")), current);
        QCOMPARE(count("tblStudent"), 7);
        QCOMPARE(count("tblClass"), 3);
        QCOMPARE(count("tblSubject"), 3);
        QVERIFY(QFile::exists(result.backupPath));

        const QStringList lines = HistoryLineTexts().mid(linesBefore);
        QCOMPARE(lines.size(), 13);
        // A line gives the source, the user, the student and the subject, then the old and new
        // values. S104 had no marks, but 0.3 was stored with the row, so its removal is recorded
        // like the others.
        QVERIFY(lines.contains(QStringLiteral("学期归档 admin S101 数学 80/90/0.3/90 → -/-/-/-")));
        QVERIFY(lines.contains(QStringLiteral("学期归档 admin S104 数学 -/-/0.3/- → -/-/-/-")));
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(QStringLiteral("学期归档 admin ")) && line.endsWith(QStringLiteral("→ -/-/-/-")),
                     qPrintable(line));
        // The history check has to hold for a score table that archiving has emptied, too.
        QVERIFY(VerifyScoreHistory(CurrentDb()).holds());
    }

    void failureHalfWayKeepsBothTablesAsTheyWere_data() {
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<bool>("clear");
        // The two steps leave different things to undo: during the copy just the new term's rows,
        // during the removal also deleted scores and their history lines. The texts must equal the
        // step names ArchiveTerm reports, or nothing is thrown and the test fails.
        QTest::addRow("after the scores are copied") << "复制成绩" << false;
        QTest::addRow("while the rows are removed") << "删除本学期成绩" << true;
    }
    void failureHalfWayKeepsBothTablesAsTheyWere() {
        QFETCH(QString, failingStep);
        QFETCH(bool, clear);
        const QStringList current = shownOf(ScoreSet::Current());
        const QStringList lines = HistoryLineTexts();
        bool failed = false;
        // Waiting for done > 0 means that part of the step has been carried out before the throw.
        // The flag limits it to one throw and afterwards proves that the callback was the cause.
        const ArchiveProgress failOnce = [&](const QString& step, int done, int) {
            if (step == failingStep && done > 0 && !failed) {
                failed = true;
                throw Failure{};
            }
        };
        QVERIFY_THROWS_EXCEPTION(Failure, ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, clear}, failOnce));
        QVERIFY(failed);
        QCOMPARE(count("tblTerm"), 0);
        QCOMPARE(count("tblTermScore"), 0);
        QCOMPARE(count("tblTermComment"), 0);
        QCOMPARE(count("tblExam"), 13);
        QCOMPARE(HistoryLineTexts(), lines);
        QCOMPARE(shownOf(ScoreSet::Current()), current);
        // and the name is free again
        QCOMPARE(ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, clear}).scoreRows, 13);
    }

    void laterChangesLeaveTheTermAsItWas() {
        const QStringList before = shownOf(ScoreSet::Current());
        ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, false});
        const ScoreSet term = ScoreSetNamed(CurrentDb(), "第一学期");
        // These statements change the class name, the student name, the comments, the subject
        // rules and the marks in turn. A term that still read one of them from the current tables
        // would no longer match the texts taken at the start.
        Exec(QStringLiteral("UPDATE tblClass SET 班级名称 = '一班(新)' WHERE 班级名称 = '一班'"));
        Exec(QStringLiteral("UPDATE tblStudent SET 名字 = '改名' WHERE 学号 = 'S101'"));
        Exec(QStringLiteral("UPDATE tblPy SET Note = '新评议'"));
        SaveSubjectRules(CurrentDb(), SubjectNamed(CurrentDb(), QStringLiteral("物理")).id, SubjectRules{});
        Exec(QStringLiteral("UPDATE tblExam SET RepairMark = 1"));

        QCOMPARE(shownOf(term), before);
        QCOMPARE(AllClasses(CurrentDb(), term).first().name, QStringLiteral("一班"));
        QCOMPARE(RankClass(CurrentDb(), term, "一班").students.first().name, QStringLiteral("学生S101"));
        // The counterpart: without the term the same call gives the new name, so the update did
        // reach the current data.
        QCOMPARE(AllClasses(CurrentDb()).first().name, QStringLiteral("一班(新)"));
    }

    void namesOfATermOrClassItDoesNotHaveAreRefused() {
        ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, false});
        const ScoreSet term = ScoreSetNamed(CurrentDb(), "第一学期");
        QVERIFY_THROWS_EXCEPTION(UnknownNameError, ScoreSetNamed(CurrentDb(), "第二学期"));
        // The check above proves that the call throws; this block is there to read the message.
        try {
            ScoreSetNamed(CurrentDb(), "第二学期");
        } catch (const UnknownNameError& error) {
            QCOMPARE(error.message(), QStringLiteral("数据库中没有学期“第二学期”"));
        }
        // Entered after the term was closed, so 四班 is in the database but not in the term, and the
        // message has to name the term.
        addScore("四班", "数学", "S401", 70, 70, 70);
        try {
            AnalyseSubject(CurrentDb(), term, "数学", {"四班"});
            QFAIL("四班 was not in the term");
        } catch (const UnknownNameError& error) {
            QCOMPARE(error.message(), QStringLiteral("学期“第一学期”中没有班级“四班”"));
        }
        // This name stands for the current scores, which is why termNames expects it to be refused
        // for a term.
        QCOMPARE(ScoreSetNamed(CurrentDb(), "当前成绩"), ScoreSet::Current());
        QCOMPARE(ScoreSetChoices(CurrentDb()), (QList<ScoreSet>{ScoreSet::Current(), term}));
    }

    void termNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("renamed"); // 0: a new term; 1: the first term renamed; 2: the second
        QTest::addColumn<QString>("problem");
        QTest::addRow("new") << "第三学期" << 0 << "";
        QTest::addRow("empty") << "" << 0 << "请输入学期名称";
        QTest::addRow("spaces only") << "   " << 0 << "请输入学期名称";
        QTest::addRow("taken") << "第一学期" << 0 << "已经有名为“第一学期”的学期,请换一个学期名称";
        // Spaces are trimmed and case is ignored, so " TERM b " collides with "term B". The
        // message quotes the trimmed input, not the stored spelling.
        QTest::addRow("taken, other case and spaces") << " TERM b " << 0 << "已经有名为“TERM b”的学期,请换一个学期名称";
        QTest::addRow("the current scores' name") << "当前成绩" << 0 << "“当前成绩”是当前成绩的名称,请换一个学期名称";
        QTest::addRow("rename to another's") << "第一学期" << 2 << "已经有名为“第一学期”的学期,请换一个学期名称";
        QTest::addRow("rename to its own in other case") << "Term B" << 2 << "";
    }
    void termNames() {
        QFETCH(QString, name);
        QFETCH(int, renamed);
        QFETCH(QString, problem);
        ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, false});
        ArchiveTerm(CurrentDb(), {"term B", TestAdminName, false});
        const QList<TermInfo> terms = ListTerms(CurrentDb());
        // The column counts from one, hence the subtraction; 0 means that no existing term is
        // being renamed. Passing the term's own id is what lets "term B" become "Term B" without
        // colliding with itself.
        const int termId = renamed ? terms[renamed - 1].id : 0;
        QCOMPARE(CheckTermName(CurrentDb(), name, termId), problem);
        // CheckTermName returns the problem as text, while archiving and renaming throw it; both
        // must use the same words. If a bad name is accepted, the QVERIFY after the call fails.
        try {
            if (renamed)
                RenameTerm(CurrentDb(), termId, name);
            else
                ArchiveTerm(CurrentDb(), {name, TestAdminName, false});
            QVERIFY(problem.isEmpty());
        } catch (const DbError& error) {
            QCOMPARE(error.databaseMessage(), problem);
        }
        QStringList names;
        for (const TermInfo& term : ListTerms(CurrentDb()))
            names << term.name;
        // A refused name must leave the list as it was, and an accepted one is stored trimmed, in
        // the place of the renamed term or at the end.
        QStringList expected{"第一学期", "term B"};
        if (problem.isEmpty()) {
            if (renamed)
                expected[renamed - 1] = name.trimmed();
            else
                expected << name.trimmed();
        }
        QCOMPARE(names, expected);
    }

    // Ranked when closed as the class sheets of the term rank them, ties and all, and kept so
    // whatever happens to the current data afterwards.
    void closedTermKeepsItsRanks() {
        // S203 gets 90 + 80 = 170, the same as S201's 100 + 70. S204 follows with 110, and its
        // rank is where the two tie styles differ.
        addScore("二班", "数学", "S203", 90, 90, 90);
        addScore("二班", "语文", "S203", 80, 80, 80);
        addScore("二班", "数学", "S204", 60, 60, 60);
        addScore("二班", "语文", "S204", 50, 50, 50);
        ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, false});
        const ScoreSet term = ScoreSetNamed(CurrentDb(), "第一学期");
        QMap<TieStyle, QStringList> stored;
        for (const TieStyle ties : {TieStyle::Competition, TieStyle::Dense}) {
            QStringList live;
            for (const QString& className : Classes)
                for (const StudentRanks& student : RankClass(CurrentDb(), term, className, {}, {}, ties).students)
                    live << standing(student.number, student.total, student.classRank, student.gradeRank);
            // Sorting brings the students from the three class sheets into the order of
            // trendStandings.
            live.sort();
            stored[ties] = trendStandings(ties);
            QCOMPARE(stored[ties], live);
        }
        // S201 and S203 tie on 170 behind S101's 175 over 数学 and 语文.
        QCOMPARE(stored[TieStyle::Competition].filter("S10").join(','),
                 "S101 325 1 1,S102 267.25 2 2,S103 - - -,S104 - - -");
        // Over 数学 and 语文 the grade's totals are 175, 170, 170, 161, 139.75 and 110, which puts
        // S204 sixth. S202 has no 语文 score and so no total.
        QCOMPARE(stored[TieStyle::Competition].mid(4, 4).join(','),
                 "S201 170 1 2,S202 - - -,S203 170 1 2,S204 110 3 6");
        // Dense ranks count different totals, so the two 170s take one place and S204 moves up to
        // second in the class and fifth in the grade.
        QCOMPARE(stored[TieStyle::Dense].mid(4, 4).join(','), "S201 170 1 2,S202 - - -,S203 170 1 2,S204 110 2 5");

        Exec(QStringLiteral("UPDATE tblClass SET 班级名称 = '五班' WHERE 班级名称 = '二班'"));
        Exec(QStringLiteral("UPDATE tblExam SET RepairMark = 10 WHERE StudentID = (SELECT ID FROM tblStudent "
                            "WHERE 学号 = 'S201')"));
        Exec(QStringLiteral("DELETE FROM tblExam WHERE StudentID = (SELECT ID FROM tblStudent WHERE 学号 = 'S203')"));
        ArchiveTerm(CurrentDb(), {"第二学期", TestAdminName, false});
        for (const TieStyle ties : {TieStyle::Competition, TieStyle::Dense})
            QCOMPARE(trendStandings(ties), stored[ties]);
        // With 10 counting in both subjects S201 has 20, behind 175, 161, 139.75 and 110. The
        // second term is thus ranked on the changed data while the first keeps its ranks.
        QCOMPARE(FollowStudent(CurrentDb(), "S201").terms[1].gradeRank, 5);
    }

    void deleteTermRemovesOnlyThatTermAfterABackup() {
        ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, false});
        ArchiveTerm(CurrentDb(), {"第二学期", TestAdminName, false});
        const QList<TermInfo> terms = ListTerms(CurrentDb());
        const QStringList second = shownOf(ScoreSetNamed(CurrentDb(), "第二学期"));
        const QString backup = DeleteTerm(CurrentDb(), terms[0].id);
        QVERIFY(QFile::exists(backup));
        QCOMPARE(ListTerms(CurrentDb()).size(), 1);
        // Counted by TermID, because the rows of the second term must still be in these tables.
        for (const char* table : {"tblTermScore", "tblTermComment", "tblTermSubjectRule", "tblTermRank"})
            QCOMPARE(
                Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE TermID = ?").arg(table), {terms[0].id}).toInt(),
                0);
        QCOMPARE(shownOf(ScoreSetNamed(CurrentDb(), "第二学期")), second);
        QCOMPARE(count("tblExam"), 13);
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

// Supplies a main function that needs no GUI. The .moc file is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_TermArchive)
#include "tst_TermArchive.moc"
