/*
 * Tests following a student or a class through the closed terms and the current scores, and
 * comparing ranks between two terms. Most tests fill the database with AddThreeTermSchool, call
 * FollowStudent, FollowClass or CompareTerms, and compare the resulting table with expected CSV
 * lines, which checks values, formatting and column order together. init creates the database but
 * leaves the scores to the test, because the one about ties at the tenth place needs a set of its
 * own.
 */
#include "ScriptedPrompt.h"
#include "TermSchoolFixture.h"
#include "TermTrend.h"
#include "TermTrendTables.h"
#include "clsCurrentDb.h"

#include <QTest>

namespace {

// The first line is the header, which callers take off or step over. Skipping empty parts drops
// what follows a final line break; a term without data is kept, since its line still has a name
// and commas.
QStringList csvLines(const AnalysisTable& table) {
    return CsvText(table).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Keeps the order of progress.students, so the expected lists must follow the table: S04 and S05
// at -1 come before S01 at -2.
QStringList numbersMarked(const Progress& progress, ProgressRow::Mark mark) {
    QStringList numbers;
    for (const ProgressRow& row : progress.students)
        if (row.mark == mark)
            numbers << row.number;
    return numbers;
}

} // namespace

class tst_TermTrend : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
    }
    void cleanup() {
        ReleaseDatabase();
        m_prompt.reset();
        m_folder.reset();
    }

    void termsAreInTheOrderTheyWereClosed() {
        AddThreeTermSchool();
        QStringList names;
        for (const ScoreSet& term : TermsInOrder(CurrentDb()))
            names << term.name();
        QCOMPARE(names, (QStringList{FirstTerm, SecondTerm, "当前成绩"}));
        // Once tblExam is empty the current scores no longer count as a term, and the two closed
        // ones remain.
        Exec(QStringLiteral("DELETE FROM tblExam"));
        QCOMPARE(TermsInOrder(CurrentDb()).size(), 2);
    }

    void studentTrend_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("dense");
        QTest::addColumn<QStringList>("expected"); // CSV lines after the header
        QTest::addRow("changed class, tie for third in the first term")
            << "S03" << false
            << QStringList{FirstTerm + ",一班,80.00,80.00,160.00,2,3", SecondTerm + ",二班,90.00,90.00,180.00,1,2",
                           "当前成绩,二班,100.00,95.00,195.00,1,1"};
        // Two students share first place in the grade, so the next total, 160, is third when tied
        // places are counted and second when they are not. The class rank is 2 either way, as one
        // student of 一班 is ahead.
        QTest::addRow("dense ties") << "S03" << true
                                    << QStringList{FirstTerm + ",一班,80.00,80.00,160.00,2,2",
                                                   SecondTerm + ",二班,90.00,90.00,180.00,1,2",
                                                   "当前成绩,二班,100.00,95.00,195.00,1,1"};
        // A term in which the student has no scores keeps its line, with the six fields after the
        // name empty, so that gaps in a trend stay visible.
        QTest::addRow("missing from the second term")
            << "S05" << false
            << QStringList{FirstTerm + ",二班,60.00,60.00,120.00,2,5", SecondTerm + ",,,,,,",
                           "当前成绩,二班,35.00,55.00,90.00,3,6"};
        // Being absent from a term and missing one score look different: the first leaves the
        // ranks empty, the second gives 缺考 and no total. The lower-case number also checks that
        // case is ignored when a student is looked up.
        QTest::addRow("new in the second term, a score missing there")
            << "s06" << false
            << QStringList{FirstTerm + ",,,,,,", SecondTerm + ",一班,75.00,,,缺考,缺考",
                           "当前成绩,一班,70.00,70.00,140.00,3,5"};
    }
    void studentTrend() {
        QFETCH(QString, number);
        QFETCH(bool, dense);
        QFETCH(QStringList, expected);
        AddThreeTermSchool();
        const StudentTrend trend = FollowStudent(CurrentDb(), number, dense ? TieStyle::Dense : TieStyle::Competition);
        const AnalysisTable table = StudentTrendTable(trend);
        // The one arg() call fills both places of %1. The title has the number as it is stored, so
        // "s06" must come back as "S06".
        QCOMPARE(table.title, QStringLiteral("%1 学生%1 历次成绩").arg(number.toUpper()));
        QStringList lines = csvLines(table);
        QCOMPARE(lines.takeFirst(), QStringLiteral("学期,班级,数学,语文,总分,班名次,年级名次"));
        QCOMPARE(lines, expected);
    }

    // The current term of a trend is the class sheet of the current scores.
    void currentTermIsTheClassSheet() {
        AddThreeTermSchool();
        const StudentTrend trend = FollowStudent(CurrentDb(), "S01");
        const ClassSheet sheet = RankClass(CurrentDb(), "一班");
        const StudentRanks& student = sheet.students.first();
        QCOMPARE(student.number, QStringLiteral("S01"));
        // The current scores come last in a trend. Optional values are compared here and not
        // texts, so a difference hidden by rounding would still be found.
        const StudentTerm& current = trend.terms.last();
        QCOMPARE(current.total, student.total);
        QCOMPARE(current.classRank, student.classRank);
        QCOMPARE(current.gradeRank, student.gradeRank);
        QCOMPARE(current.scores, student.scores);
    }

    void classTrend_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QStringList>("expected");
        // 数学 averages: 83 over the school in both closed terms, 75.83 now; the second term's 优秀线 is 90.
        QTest::addRow("一班") << "一班"
                              << QStringList{FirstTerm + ",3,86.67,66.67%,100.00%,0.00%,4.42%,1",
                                             SecondTerm + ",3,85.00,33.33%,100.00%,0.00%,2.41%,1",
                                             "当前成绩,3,76.67,0.00%,100.00%,0.00%,1.10%,1"};
        // For the first term 超均率 is (77.50 - 83) / 83 = -6.63%. The 83 is the average of the five
        // students, (3 × 86.67 + 2 × 77.50) / 5, and not the mean of the two class averages, which
        // would be 82.08.
        QTest::addRow("二班") << "二班"
                              << QStringList{FirstTerm + ",2,77.50,50.00%,100.00%,0.00%,-6.63%,2",
                                             SecondTerm + ",2,80.00,50.00%,100.00%,0.00%,-3.61%,2",
                                             "当前成绩,3,75.00,66.67%,66.67%,33.33%,-1.10%,2"};
    }
    void classTrend() {
        QFETCH(QString, className);
        QFETCH(QStringList, expected);
        AddThreeTermSchool();
        QStringList lines = csvLines(ClassTrendTable(FollowClass(CurrentDb(), className, "数学")));
        QCOMPARE(lines.takeFirst(), QStringLiteral("学期,实考人数,平均分,优秀率,及格率,低分率,超均率,名次"));
        QCOMPARE(lines, expected);
    }

    // Renamed since: the closed terms keep the old name, the current scores have the new one.
    void classIsFollowedByItsNameInEachTerm() {
        AddThreeTermSchool();
        Exec(QStringLiteral("UPDATE tblClass SET 班级名称 = '高二一班' WHERE 班级名称 = '一班'"));
        QStringList lines = csvLines(ClassTrendTable(FollowClass(CurrentDb(), "一班", "数学")));
        // The current scores have no class of the old name any more, so just the term's name is
        // left on the line. The call is not refused, because the closed terms still know 一班.
        QCOMPARE(lines.last(), QStringLiteral("当前成绩,,,,,,,"));
        // Entry 0 is the header, so entry 1 is the first term.
        QCOMPARE(lines.value(1), FirstTerm + ",3,86.67,66.67%,100.00%,0.00%,4.42%,1");
        lines = csvLines(ClassTrendTable(FollowClass(CurrentDb(), "高二一班", "数学")));
        QCOMPARE(lines.last(), QStringLiteral("当前成绩,3,76.67,0.00%,100.00%,0.00%,1.10%,1"));
    }

    void progress_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("rose");
        QTest::addColumn<QStringList>("fell");
        // The change is the earlier rank minus the later one, so going from 3 to 1 gives +2. Lines
        // run from the largest rise to the largest fall, and students without a change come last.
        // The first expected entry holds the two rank headings, and an empty class list means the
        // whole grade.
        QTest::addRow("first term to now, whole grade")
            << FirstTerm << "当前成绩" << QStringList{}
            << QStringList{FirstTerm + "名次,当前成绩名次", "S03,学生S03,一班 → 二班,3,1,+2", "S02,学生S02,一班,3,3,0",
                           "S04,学生S04,二班,1,2,-1",       "S05,学生S05,二班,5,6,-1",        "S01,学生S01,一班,1,3,-2",
                           "S06,学生S06,一班,,5,"}
            << QStringList{"S03"} << QStringList{"S04", "S05", "S01"};
        // With a class list the ranks are counted among the chosen classes. S06 has 缺考 on one
        // side, so there is no change to work out and the student is in neither the risen nor the
        // fallen list.
        QTest::addRow("ranked within 一班; a missing score is 缺考")
            << SecondTerm << "当前成绩" << QStringList{"一班"}
            << QStringList{SecondTerm + "名次,当前成绩名次", "S01,学生S01,一班,2,1,+1", "S02,学生S02,一班,1,1,0",
                           "S06,学生S06,一班,缺考,3,"}
            << QStringList{"S01"} << QStringList{};
        // S05 has a rank in the first term alone and S06 appears just in the second, so the field
        // for the other term is empty. The class column shows both names when a student has moved,
        // as S03 has.
        QTest::addRow("two closed terms; one left, one came") << FirstTerm << SecondTerm << QStringList{"一班", "二班"}
                                                              << QStringList{FirstTerm + "名次," + SecondTerm + "名次",
                                                                             "S02,学生S02,一班,3,1,+2",
                                                                             "S03,学生S03,一班 → 二班,3,2,+1",
                                                                             "S01,学生S01,一班,1,3,-2",
                                                                             "S04,学生S04,二班,1,4,-3",
                                                                             "S05,学生S05,二班,5,,",
                                                                             "S06,学生S06,一班,,缺考,"}
                                                              << QStringList{"S02", "S03"} << QStringList{"S01", "S04"};
    }
    void progress() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, classes);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, rose);
        QFETCH(QStringList, fell);
        AddThreeTermSchool();
        const Progress progress = CompareTerms(CurrentDb(), from, to, classes);
        QStringList lines = csvLines(ProgressTable(progress));
        // Takes the rank headings off the expected list and puts them into the full header; this
        // has to come before the lists are compared, as what remains are the student lines.
        QCOMPARE(lines.takeFirst(), "学号,名字,班级," + expected.takeFirst() + ",变化");
        QCOMPARE(lines, expected);
        QCOMPARE(numbersMarked(progress, ProgressRow::Mark::Rose), rose);
        QCOMPARE(numbersMarked(progress, ProgressRow::Mark::Fell), fell);
    }

    // Everyone tied in the closed term; now 100, 90, 90, 80, 79, …: the changes are 0, -1, -1,
    // -3, …, -11, and the two at -1 share the tenth place of those who fell most.
    void tenWhoFellMostTakeTiesOfTheTenth() {
        const int term = AddTerm(FirstTerm, QStringLiteral("2026-01-20 09:00:00"));
        // With everyone first in the closed term, the change is 1 minus the current rank. The two
        // students on 90 are both second and the one on 80 is fourth, hence the step from -1 to
        // -3.
        const double now[] = {100, 90, 90, 80, 79, 78, 77, 76, 75, 74, 73, 72};
        for (int i = 0; i < 12; ++i) {
            const QString number = QStringLiteral("S%1").arg(i + 1, 2, 10, QLatin1Char('0'));
            // The two helpers take their arguments in different orders: here the number comes
            // before the class and subject, in AddScore after them. Being texts, swapped ones
            // would still compile.
            AddTermScore(term, number, "一班", "数学", 100);
            AddScore("一班", "数学", number, now[i], now[i], now[i]);
        }
        const Progress progress = CompareTerms(CurrentDb(), FirstTerm, "当前成绩");
        QCOMPARE(numbersMarked(progress, ProgressRow::Mark::Rose), QStringList{});
        const QStringList fell = numbersMarked(progress, ProgressRow::Mark::Fell);
        // S04 to S12 take nine of the ten places. S02 and S03 are level for the last one and are
        // both marked, which makes eleven; S01 did not fall and stays out.
        QCOMPARE(fell.size(), 11);
        QVERIFY(fell.contains("S02") && fell.contains("S03") && !fell.contains("S01"));
        QCOMPARE(progress.students.first().number, QStringLiteral("S01"));
        QCOMPARE(progress.students.last().number, QStringLiteral("S12"));
    }

    void unknownNamesAreRefused_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::addRow("student") << "student"
                                 << "数据库中没有学号为“S99”的学生成绩";
        QTest::addRow("class") << "class"
                               << "数据库中没有班级“九班”";
        QTest::addRow("subject") << "subject"
                                 << "数据库中没有科目“化学”";
        QTest::addRow("term") << "term"
                              << "数据库中没有学期“2030学年”";
        // Comparing a term with itself is refused with the same error type as an unknown name, so
        // it fits the same catch block.
        QTest::addRow("same term") << "same"
                                   << "请选择两个不同的学期";
        // 一班 is a known class and 九班 is not, so a single unknown class in the list is enough for a
        // refusal.
        QTest::addRow("progress class") << "progress class"
                                        << "两个学期中都没有班级“九班”";
    }
    void unknownNamesAreRefused() {
        QFETCH(QString, what);
        QFETCH(QString, message);
        AddThreeTermSchool();
        // The word in the data row picks the call. One without a branch of its own ends up in the
        // last else, which serves "progress class", so a new kind of row needs its own branch.
        try {
            if (what == "student")
                FollowStudent(CurrentDb(), "S99");
            else if (what == "class")
                FollowClass(CurrentDb(), "九班", "数学");
            else if (what == "subject")
                FollowClass(CurrentDb(), "一班", "化学");
            else if (what == "term")
                CompareTerms(CurrentDb(), "2030学年", "当前成绩");
            else if (what == "same")
                CompareTerms(CurrentDb(), FirstTerm, FirstTerm);
            else
                CompareTerms(CurrentDb(), FirstTerm, "当前成绩", {"一班", "九班"});
            QFAIL("no refusal");
        } catch (const UnknownNameError& error) {
            QCOMPARE(error.message(), message);
        }
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_GUILESS_MAIN(tst_TermTrend)
#include "tst_TermTrend.moc"
