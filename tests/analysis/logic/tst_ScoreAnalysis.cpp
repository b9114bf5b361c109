/*
 * Calls the score analysis directly on small schools stored in a fresh database and compares the
 * results with figures worked out by hand. Most checks go the whole way from score rows through
 * AnalyseSubject, CountBands or RankClass to an AnalysisTable and its CSV text, so they cover the
 * calculation and the rounding together. Others look at single steps: score bands, box figures,
 * subject rules and text layout. addSchool and addRankSchool supply the shared data, and a changed
 * score there shifts the expected figures of several tests.
 */
#include "AnalysisTables.h"
#include "ScoreAnalysis.h"
#include "ScoreFixture.h"
#include "ScriptedPrompt.h"
#include "SubjectRules.h"
#include "clsCurrentDb.h"

#include <QTest>

namespace {

// 数学: 一班 90, 80, 70, 60, one empty score and a student without a 数学 row (an even count);
// 二班 100, 85, 39 (an odd count); 三班 one score; 四班 only an empty score. 物理 has 满分 150.
void addSchool() {
    const QVariant none = Empty();
    AddScore("一班", "数学", "S101", 80, 90, 90);
    AddScore("一班", "数学", "S102", 70, 80, 80);
    AddScore("一班", "数学", "S103", 60, 70, 70);
    AddScore("一班", "数学", "S104", 50, 60, 60);
    AddScore("一班", "数学", "S105", none, none, none);
    // S106 has no 数学 row but still belongs to 一班, so the class counts 6 expected students in 数学
    // with only 4 scores.
    AddScore("一班", "语文", "S106", 80, 80, 80);
    AddScore("二班", "数学", "S201", 100, 100, 100);
    AddScore("二班", "数学", "S202", 85, 85, 85);
    // 39 lies just under the default low line of 40, which makes 二班 the class with a 低分率 above
    // zero.
    AddScore("二班", "数学", "S203", 39, 39, 39);
    AddScore("三班", "数学", "S301", 50, 50, 50);
    AddScore("四班", "数学", "S401", none, none, none);
    AddScore("一班", "物理", "S101", 150, 150, 150);
    // With 满分 150 the default lines become 127.5, 90 and 60. Two scores sit exactly on a line and
    // 59.9 just below one, so these rows show that reaching a line counts as meeting it.
    AddScore("一班", "物理", "S102", 127.5, 127.5, 127.5);
    AddScore("一班", "物理", "S103", 90, 90, 90);
    AddScore("一班", "物理", "S104", 59.9, 59.9, 59.9);
    SubjectRules physics;
    physics.full = 150;
    // The rules are stored under the subject's ID, so this has to come after the scores that bring
    // 物理 into the database.
    SaveSubjectRules(CurrentDb(), SubjectNamed(CurrentDb(), QStringLiteral("物理")).id, physics);
}

// Totals 170, 160, 160 in 一班 and 170, 120 in 二班; S504 misses 语文.
void addRankSchool() {
    // S501 and S601 tie at 170 across the classes, while S502 and S503 reach 160 with different
    // marks. These two ties are what tells the tie styles and the ranking groups apart.
    AddScore("一班", "数学", "S501", 90, 90, 90);
    AddScore("一班", "语文", "S501", 80, 80, 80);
    AddScore("一班", "数学", "S502", 90, 90, 90);
    AddScore("一班", "语文", "S502", 70, 70, 70);
    AddScore("一班", "数学", "S503", 80, 80, 80);
    AddScore("一班", "语文", "S503", 80, 80, 80);
    AddScore("一班", "数学", "S504", 70, 70, 70);
    AddScore("二班", "数学", "S601", 95, 95, 95);
    AddScore("二班", "语文", "S601", 75, 75, 75);
    AddScore("二班", "数学", "S602", 60, 60, 60);
    AddScore("二班", "语文", "S602", 60, 60, 60);
}

} // namespace

class tst_ScoreAnalysis : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
    }
    void cleanup() {
        // The session lets go of the database before its folder is dropped.
        ReleaseDatabase();
        m_prompt.reset();
        m_folder.reset();
    }

    void qualityRows_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<QString>("score");
        QTest::addColumn<QStringList>("expected"); // the CSV lines after the header
        // 一班 has 90, 80, 70 and 60: squared deviations sum to 500, and the square root of 500 / 3
        // is 12.91, so the divisor is the count less one. That is why 三班 with one score has no
        // 标准差. 合计 averages students, not classes: 574 / 8 = 71.75. 超均率 measures against it, 75 /
        // 71.75 - 1 = 4.53%. 四班 is left out because it has no score.
        QTest::addRow("default group: classes with scores, then 合计")
            << "数学" << QStringList{} << "期评成绩"
            << QStringList{"一班,6,4,75.00,90.00,60.00,75.00,12.91,25.00%,100.00%,0.00%,75.00%,4.53%,1",
                           "二班,3,3,74.67,100.00,39.00,85.00,31.79,66.67%,66.67%,33.33%,74.67%,4.07%,2",
                           "三班,1,1,50.00,50.00,50.00,50.00,,0.00%,0.00%,0.00%,50.00%,-30.31%,3",
                           "合计,10,8,71.75,100.00,39.00,75.00,20.91,37.50%,75.00%,12.50%,71.75%,,"};
        // The names are given as 四班, 二班 but come out in ID order. A class named explicitly stays
        // in the table even without scores, with its figures blank. 合计 covers the chosen classes
        // only, so 二班 equals the average and gets 0.00%.
        QTest::addRow("chosen classes in ID order; one without scores")
            << "数学" << QStringList{"四班", "二班"} << "期评成绩"
            << QStringList{"二班,3,3,74.67,100.00,39.00,85.00,31.79,66.67%,66.67%,33.33%,74.67%,0.00%,1",
                           "四班,1,0,,,,,,,,,,,",
                           "合计,4,3,74.67,100.00,39.00,85.00,31.79,66.67%,66.67%,33.33%,74.67%,,"};
        // The first score of each row is used here: 80, 70, 60 and 50 average 65, and three of the
        // four reach the pass line of 60.
        QTest::addRow("平时成绩") << "数学" << QStringList{"一班"} << "平时成绩"
                                  << QStringList{
                                         "一班,6,4,65.00,80.00,50.00,65.00,12.91,0.00%,75.00%,0.00%,65.00%,0.00%,1",
                                         "合计,6,4,65.00,80.00,50.00,65.00,12.91,0.00%,75.00%,0.00%,65.00%,,"};
        // The average is 427.4 / 4 = 106.85, and 得分率 divides it by 150 to give 71.23%. S105 and
        // S106 have no 物理 row, yet still count towards the 6 expected students.
        QTest::addRow("满分 150 scales the lines")
            << "物理" << QStringList{} << "期评成绩"
            << QStringList{"一班,6,4,106.85,150.00,59.90,108.75,39.90,50.00%,75.00%,25.00%,71.23%,0.00%,1",
                           "合计,6,4,106.85,150.00,59.90,108.75,39.90,50.00%,75.00%,25.00%,71.23%,,"};
        // With no score in the whole group there is nothing to divide by, so the figures of 合计 are
        // blank as well and not zero.
        QTest::addRow("no class has a score")
            << "语文" << QStringList{"四班"} << "期评成绩" << QStringList{"四班,1,0,,,,,,,,,,,", "合计,1,0,,,,,,,,,,,"};
    }
    void qualityRows() {
        QFETCH(QString, subject);
        QFETCH(QStringList, classes);
        QFETCH(QString, score);
        QFETCH(QStringList, expected);
        addSchool();
        // The score name in a data row must be one that AnalysedScoreFromName knows, because its
        // result is dereferenced unchecked.
        const AnalysisTable table =
            QualityTable(AnalyseSubject(CurrentDb(), subject, classes, *AnalysedScoreFromName(score)));
        // The CSV text ends with a line break, and skipping empty parts drops the blank piece
        // behind it.
        QStringList lines = CsvText(table).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // takeFirst checks the header and removes it in one go, so that only the data lines remain
        // for the next comparison.
        QCOMPARE(lines.takeFirst(),
                 QStringLiteral("班级,应考人数,实考人数,平均分,最高分,最低分,中位数,标准差,优秀率,及格率,低分率,得分率,"
                                "超均率,名次"));
        QCOMPARE(lines, expected);
    }

    // 一班 has 80 and 二班 (70 + 90) / 2 = 80, so both are first. The next class is third and not
    // second, as in competition ranking.
    void equalAveragesShareTheirRank() {
        AddScore("一班", "数学", "S1", 80, 80, 80);
        AddScore("二班", "数学", "S2", 70, 70, 70);
        AddScore("二班", "数学", "S3", 90, 90, 90);
        AddScore("三班", "数学", "S4", 60, 60, 60);
        const SubjectQuality quality = AnalyseSubject(CurrentDb(), QStringLiteral("数学"));
        QList<int> ranks;
        for (const QualityRow& row : quality.classes)
            ranks << row.rank.value_or(0);
        QCOMPARE(ranks, (QList<int>{1, 1, 3}));
    }

    void unknownNamesAreRefused_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<QString>("message");
        QTest::addRow("subject") << "化学" << QStringList{} << "数据库中没有科目“化学”";
        // One unknown name among known ones is enough for a refusal; it is not quietly skipped.
        QTest::addRow("class") << "数学" << QStringList{"一班", "九班"} << "数据库中没有班级“九班”";
    }
    void unknownNamesAreRefused() {
        QFETCH(QString, subject);
        QFETCH(QStringList, classes);
        QFETCH(QString, message);
        addSchool();
        try {
            AnalyseSubject(CurrentDb(), subject, classes);
            // Reached only if the call returns normally. An exception of another type is not
            // caught here and fails the test too.
            QFAIL("no refusal");
        } catch (const UnknownNameError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void bands_data() {
        QTest::addColumn<double>("full");
        QTest::addColumn<double>("width");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<double>>("scores");
        QTest::addColumn<QList<int>>("bands");
        // A band includes its lower end but not its upper one, so 9.99 is in band 0 and 10 in band
        // 1. The last band also takes the full mark, which puts 100 beside 90. Scores outside 0 to
        // 100 give -1.
        QTest::addRow("100 by 10") << 100.0 << 10.0 << QStringList{"0-10",  "10-20", "20-30", "30-40", "40-50",
                                                                   "50-60", "60-70", "70-80", "80-90", "90-100"}
                                   << QList<double>{0, 9.99, 10, 59.5, 90, 100, -1, 100.5}
                                   << QList<int>{0, 0, 1, 5, 9, 9, -1, -1};
        // 150 is not a multiple of 20, so the eighth band stops at 150 and is only 10 wide.
        QTest::addRow("150 by 20: a short top band")
            << 150.0 << 20.0
            << QStringList{"0-20", "20-40", "40-60", "60-80", "80-100", "100-120", "120-140", "140-150"}
            << QList<double>{139.9, 140, 150} << QList<int>{6, 7, 7};
        // A width of 0 must give no bands rather than divide by zero or loop for ever, and a score
        // then finds no band.
        QTest::addRow("no width") << 100.0 << 0.0 << QStringList{} << QList<double>{50} << QList<int>{-1};
    }
    void bands() {
        QFETCH(double, full);
        QFETCH(double, width);
        QFETCH(QStringList, labels);
        QFETCH(QList<double>, scores);
        QFETCH(QList<int>, bands);
        const QVector<ScoreBand> made = ScoreBands(full, width);
        QStringList madeLabels;
        for (const ScoreBand& band : made)
            madeLabels << band.label;
        QCOMPARE(madeLabels, labels);
        // The scores and bands columns run in parallel, so a data row needs equally many entries
        // in both.
        for (qsizetype i = 0; i < scores.size(); ++i)
            QVERIFY2(BandOf(made, scores[i]) == bands[i], qPrintable(QString::number(scores[i])));
    }

    // Shares are taken of the row's own total, so one of 7 scores gives 14.29% in 合计. The empty
    // score of S105 is not counted, which leaves 一班 with 4. Scores of 60 and 80 fall into the band
    // they open.
    void bandCounts() {
        addSchool();
        const AnalysisTable table = BandTable(CountBands(CurrentDb(), QStringLiteral("数学"), 20, {"一班", "二班"}));
        QCOMPARE(CsvText(table), QStringLiteral("班级,0-20,20-40,40-60,60-80,80-100,合计\n"
                                                "一班,0,0,0,2,2,4\n"
                                                "一班 占比,0.00%,0.00%,0.00%,50.00%,50.00%,100.00%\n"
                                                "二班,0,1,0,0,2,3\n"
                                                "二班 占比,0.00%,33.33%,0.00%,0.00%,66.67%,100.00%\n"
                                                "合计,0,1,0,2,4,7\n"
                                                "合计 占比,0.00%,14.29%,0.00%,28.57%,57.14%,100.00%\n"));
    }

    void boxFigures_data() {
        QTest::addColumn<QVector<double>>("scores");
        QTest::addColumn<QVector<double>>("figures"); // lowest, lower quartile, median, upper quartile, highest
        QTest::addRow("one score") << QVector<double>{70} << QVector<double>{70, 70, 70, 70, 70};
        // The quartiles are the medians of the two halves: 10, 20 gives 15 and 30, 40 gives 35.
        QTest::addRow("even count") << QVector<double>{10, 20, 30, 40} << QVector<double>{10, 15, 25, 35, 40};
        // With an odd count the middle score belongs to neither half: 10, 20 and 40, 50 give 15
        // and 45. Including 30 in both would give 20 and 40.
        QTest::addRow("odd count") << QVector<double>{10, 20, 30, 40, 50} << QVector<double>{10, 15, 30, 45, 50};
        QTest::addRow("no score") << QVector<double>{} << QVector<double>{};
    }
    void boxFigures() {
        QFETCH(QVector<double>, scores);
        QFETCH(QVector<double>, figures);
        const auto made = BoxFiguresOf(scores);
        // An empty figures list in the data row stands for no result at all, which must be an
        // empty optional and not a box of zeros.
        QCOMPARE(made.has_value(), !figures.isEmpty());
        if (made)
            QCOMPARE(
                (QVector<double>{made->lowest, made->lowerQuartile, made->median, made->upperQuartile, made->highest}),
                figures);
    }

    void classSheet_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QStringList>("group");
        QTest::addColumn<QStringList>("subjects");
        // The number is cast to TieStyle in the test: 0 is competition ranking and 1 is dense.
        QTest::addColumn<int>("ties");
        QTest::addColumn<QString>("csv");
        const QString header = QStringLiteral("学号,名字,数学,语文,总分,班名次,年级名次\n");
        // Two students hold 170 across the school, so under competition ranking 160 is third there
        // but second in the class. S504 lacks 语文 and therefore has no total and no rank, though
        // the 数学 mark is still shown.
        QTest::addRow("competition over the school") << "一班" << QStringList{} << QStringList{} << 0
                                                     << header + "S501,学生S501,90.00,80.00,170.00,1,1\n"
                                                                 "S502,学生S502,90.00,70.00,160.00,2,3\n"
                                                                 "S503,学生S503,80.00,80.00,160.00,2,3\n"
                                                                 "S504,学生S504,70.00,,,缺考,缺考\n";
        // Dense ranking leaves no gap after a tie, so the two students at 160 move from 3 to 2 in
        // the school.
        QTest::addRow("dense over the school") << "一班" << QStringList{} << QStringList{} << 1
                                               << header + "S501,学生S501,90.00,80.00,170.00,1,1\n"
                                                           "S502,学生S502,90.00,70.00,160.00,2,2\n"
                                                           "S503,学生S503,80.00,80.00,160.00,2,2\n"
                                                           "S504,学生S504,70.00,,,缺考,缺考\n";
        // The group decides who 年级名次 is counted among. Without 二班 there is only one 170 ahead, so
        // 160 is second in both columns.
        QTest::addRow("the class alone as its group") << "一班" << QStringList{"一班"} << QStringList{} << 0
                                                      << header + "S501,学生S501,90.00,80.00,170.00,1,1\n"
                                                                  "S502,学生S502,90.00,70.00,160.00,2,2\n"
                                                                  "S503,学生S503,80.00,80.00,160.00,2,2\n"
                                                                  "S504,学生S504,70.00,,,缺考,缺考\n";
        // The total covers the chosen subjects only, so S504 now has one and takes part. S602 with
        // 60 comes after 95, 90, 90, 80 and 70, hence sixth.
        QTest::addRow("二班 with 数学 only") << "二班" << QStringList{} << QStringList{"数学"} << 0
                                             << QStringLiteral("学号,名字,数学,总分,班名次,年级名次\n"
                                                               "S601,学生S601,95.00,95.00,1,1\n"
                                                               "S602,学生S602,60.00,60.00,2,6\n");
    }
    void classSheet() {
        QFETCH(QString, className);
        QFETCH(QStringList, group);
        QFETCH(QStringList, subjects);
        QFETCH(int, ties);
        QFETCH(QString, csv);
        addRankSchool();
        const ClassSheet sheet = RankClass(CurrentDb(), className, group, subjects, static_cast<TieStyle>(ties));
        QCOMPARE(CsvText(SheetTable(sheet)), csv);
    }

    void subjectRanks_data() {
        QTest::addColumn<int>("ties");
        QTest::addColumn<QList<int>>("classRanks");
        QTest::addColumn<QList<int>>("gradeRanks");
        // 数学 of 一班: 90, 90, 80, 70; the school also has 95 and 60.
        QTest::addRow("competition") << 0 << QList<int>{1, 1, 3, 4} << QList<int>{2, 2, 4, 5};
        QTest::addRow("dense") << 1 << QList<int>{1, 1, 2, 3} << QList<int>{2, 2, 3, 4};
    }
    void subjectRanks() {
        QFETCH(int, ties);
        QFETCH(QList<int>, classRanks);
        QFETCH(QList<int>, gradeRanks);
        addRankSchool();
        const ClassSheet sheet = RankClass(CurrentDb(), QStringLiteral("一班"), {}, {}, static_cast<TieStyle>(ties));
        QList<int> madeClass, madeGrade;
        for (const StudentRanks& student : sheet.students) {
            // Index 0 is 数学, the first subject column of the sheet, and a missing rank becomes 0.
            madeClass << student.subjectClassRanks.value(0).value_or(0);
            madeGrade << student.subjectGradeRanks.value(0).value_or(0);
        }
        QCOMPARE(madeClass, classRanks);
        QCOMPARE(madeGrade, gradeRanks);
        // The last student is S504, who has no 语文 mark. The missing mark leaves that subject
        // without a rank, while 数学 is still ranked.
        QVERIFY(!sheet.students.last().subjectClassRanks.value(1).has_value());
    }

    void subjectRules_data() {
        QTest::addColumn<QVariantList>("rules"); // full, excellent, pass, low; an invalid QVariant for unset
        QTest::addColumn<QList<double>>("effective");
        QTest::addColumn<QString>("problem");
        const QVariant unset;
        QTest::addRow("nothing set") << QVariantList{unset, unset, unset, unset} << QList<double>{100, 85, 60, 40}
                                     << "";
        // Unset lines follow 满分 at 85%, 60% and 40%: 150 gives 127.5, 90 and 60.
        QTest::addRow("only 满分") << QVariantList{150, unset, unset, unset} << QList<double>{150, 127.5, 90, 60} << "";
        QTest::addRow("all set") << QVariantList{120, 100, 72, 30} << QList<double>{120, 100, 72, 30} << "";
        QTest::addRow("满分 0") << QVariantList{0, unset, unset, unset} << QList<double>{0, 0, 0, 0}
                                << "满分必须大于 0";
        QTest::addRow("line above 满分") << QVariantList{100, 101, unset, unset} << QList<double>{100, 101, 60, 40}
                                         << "优秀线必须在 0 到满分 100 之间";
        // The check works on the effective lines. Only 优秀线 50 is set, but it falls below the pass
        // line of 60 that 满分 100 implies.
        QTest::addRow("lines out of order")
            << QVariantList{100, 50, unset, unset} << QList<double>{100, 50, 60, 40} << "优秀线(50)不能低于及格线(60)";
        // The same holds for the low line: its default of 40 lies above the pass line of 30.
        QTest::addRow("low above pass") << QVariantList{100, unset, 30, unset} << QList<double>{100, 85, 30, 40}
                                        << "及格线(30)不能低于低分线(40)";
    }
    void subjectRules() {
        QFETCH(QVariantList, rules);
        QFETCH(QList<double>, effective);
        QFETCH(QString, problem);
        // An invalid QVariant means unset, while 0 is a real value; the row with 满分 0 depends on
        // that difference.
        const auto value = [](const QVariant& v) { return v.isValid() ? std::optional(v.toDouble()) : std::nullopt; };
        const SubjectRules made{value(rules[0]), value(rules[1]), value(rules[2]), value(rules[3])};
        QCOMPARE(CheckSubjectRules(made), problem);
        if (!problem.isEmpty()) {
            // Saving must refuse the rules that the check objects to, so a caller that skips the
            // check cannot store them. Nothing is read back for such a row.
            QVERIFY_THROWS_EXCEPTION(DbError, SaveSubjectRules(CurrentDb(), 1, made));
            return;
        }
        QCOMPARE((QList<double>{made.fullMarks(), made.excellentLine(), made.passLine(), made.lowLine()}), effective);
        Exec(QStringLiteral("INSERT INTO tblSubject (科目) VALUES ('数学')"));
        const int subject = SubjectNamed(CurrentDb(), QStringLiteral("数学")).id;
        // Storing a complete set first makes the second save replace existing rules. A field left
        // unset in the second set must then read back as unset and not keep 200, 190, 120 or 80.
        SaveSubjectRules(CurrentDb(), subject, SubjectRules{200, 190, 120, 80});
        SaveSubjectRules(CurrentDb(), subject, made);
        QCOMPARE(ReadSubjectRules(CurrentDb(), subject), made);
    }

    void scoreAboveFullMarks_data() {
        QTest::addColumn<QVariant>("full");
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("message");
        // Without a stored 满分 there is no upper limit: 120 passes, although the lines are then
        // worked out from 100.
        QTest::addRow("no 满分 set") << QVariant() << 120.0 << "";
        QTest::addRow("at 满分") << QVariant(150) << 150.0 << "";
        // Only a score above 满分 draws a message. An empty string means the score is accepted, as
        // for 150 of 150 in the row before.
        QTest::addRow("above 满分") << QVariant(100) << 100.5 << "成绩 100.5 超过了本科目的满分 100";
    }
    void scoreAboveFullMarks() {
        QFETCH(QVariant, full);
        QFETCH(double, score);
        QFETCH(QString, message);
        SubjectRules rules;
        if (full.isValid())
            rules.full = full.toDouble();
        QCOMPARE(CheckScoreAgainstFullMarks(rules, score), message);
    }

    void textLinesUp() {
        AnalysisTable table;
        table.header = QStringList{"班级", "平均分"};
        table.rows = {{"一班", "75.00"}, {"Class 2", "8.50"}};
        // A Chinese character counts as two columns. "Class 2" is the widest cell with 7, so the
        // second column starts after 9, and 班级 with width 4 gets five blanks.
        QCOMPARE(PlainText(table), QStringLiteral("班级     平均分\n"
                                                  "一班     75.00\n"
                                                  "Class 2  8.50\n"));
        table.rows = {{"a,\"b\"", "1"}};
        // A field with a comma or quotes is put in quotes and its own quotes are doubled, while
        // the plain 1 stays bare. Section 1 is the first line after the header.
        QCOMPARE(CsvText(table).section(QLatin1Char('\n'), 1, 1), QStringLiteral("\"a,\"\"b\"\"\",1"));
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_GUILESS_MAIN(tst_ScoreAnalysis)
#include "tst_ScoreAnalysis.moc"
