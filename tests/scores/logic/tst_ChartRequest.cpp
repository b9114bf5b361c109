/*
 * Checks how two typed score limits become a range of ten-point bands, and how the coursework
 * scores of one class and subject are counted into these bands and written out as one text.
 * BandRangeFromTexts turns the limits into a BandRange or a message, CountBands counts the scores,
 * and PutCharInfo returns the text, the message and the chart kind together. The data tables pair
 * inputs with expected results. QTest runs init and cleanup around each table row, so a row starts
 * from the database that init makes for it.
 */
#include "ChartRequest.h"
#include "ScoreFixture.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "clsCurrentDb.h"

#include <QTest>

// Makes BandRange known to Qt's meta-type system, through which QTest stores and fetches the
// values of a data table column.
Q_DECLARE_METATYPE(BandRange)

namespace {

const QString OutOfBounds = QStringLiteral("分数段超出范围:各段的分数界限必须在 -32768 至 32767 之间,请重新输入");

// The student number comes from the list index, so each score belongs to a student of its own.
// Exam and term are fixed at 50: a count that read either of them would pile everything up in the
// band from 50.
void addCoursework(const QVariantList& scores) {
    for (int i = 0; i < scores.size(); ++i)
        AddScore("一班", "数学", QStringLiteral("S%1").arg(i), scores[i], 50, 50);
}

} // namespace

class tst_ChartRequest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
    }
    // Takes things down in the reverse order of init, the prompt before the folder. The members
    // are declared in an order that makes plain destruction do the same.
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    // The limits are rounded to whole numbers, half to even, and divided by ten. The start is cut
    // toward zero; the end is cut as well, then raised by one if a remainder is left. So 35 gives
    // 3, and 95 gives 9 with remainder 5, hence 10.
    void bandRange_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<BandRange>("range");
        QTest::addColumn<QString>("message");
        QTest::newRow("default") << "0"
                                 << "100" << BandRange{0, 10} << "";
        QTest::newRow("35 to 95") << "35"
                                  << "95" << BandRange{3, 10} << "";
        QTest::newRow("60 to 60") << "60"
                                  << "60" << BandRange{6, 6} << "";
        QTest::newRow("100 to 0 is empty") << "100"
                                           << "0" << BandRange{10, 0} << "";
        QTest::newRow("101 rounds up") << "0"
                                       << "101" << BandRange{0, 11} << "";
        // -15 / 10 is cut to -1 for both limits, and the remainder then lifts the end from -1 to
        // 0. Rounding the start down would give -2 instead.
        QTest::newRow("negative cut toward zero") << "-15"
                                                  << "-15" << BandRange{-1, 0} << "";
        QTest::newRow("blanks") << " 20 "
                                << " 30 " << BandRange{2, 3} << "";
        // 9.5 goes up to the even 10 and so to band 1, while 100.5 goes down to 100 and leaves no
        // remainder, so the end stays at 10.
        QTest::newRow("half to even up") << "9.5"
                                         << "100.5" << BandRange{1, 10} << "";
        QTest::newRow("half to even down") << "10.5"
                                           << "101.5" << BandRange{1, 11} << "";
        QTest::newRow("lowest bound") << "-32768"
                                      << "32750" << BandRange{-3276, 3275} << "";
        // 32751 leaves a remainder and becomes band 3276, which would reach up to 32760 + 10 =
        // 32770, past 32767. An end of 32750 gives 3275 and reaches only 32760, so it still fits.
        QTest::newRow("top bound too high") << "0"
                                            << "32751" << BandRange{} << OutOfBounds;
        QTest::newRow("bottom bound too low") << "-32770"
                                              << "0" << BandRange{} << OutOfBounds;
        // An end below the start is accepted as an empty range and is not an error.
        QTest::newRow("empty range of huge numbers") << "30000"
                                                     << "-30000" << BandRange{3000, -3000} << "";
        QTest::newRow("beyond 32 bits") << "0"
                                        << "3000000000" << BandRange{}
                                        << "分数段的终点“3000000000”超出范围,请输入 -32768 至 32767 之间的分数";
        QTest::newRow("start no number") << "abc"
                                         << "100" << BandRange{} << "分数段的起点“abc”不是一个数字,请重新输入";
        QTest::newRow("end two points") << "0"
                                        << "1.2.3" << BandRange{} << "分数段的终点“1.2.3”不是一个数字,请重新输入";
        QTest::newRow("start empty") << ""
                                     << "100" << BandRange{} << "请输入分数段的起点";
    }
    void bandRange() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(BandRange, range);
        QFETCH(QString, message);
        const BandRangeCheck check = BandRangeFromTexts(start, end);
        QCOMPARE(check.message, message);
        QCOMPARE(check.range.has_value(), message.isEmpty());
        // Refused rows carry BandRange{} just to fill the column. The range is read only if the
        // check returned one, because dereferencing an empty optional is undefined.
        if (check.range)
            QCOMPARE(*check.range, range);
    }

    // Each entry reads ^lower limit|count. A plotted band takes its lower limit and leaves its
    // upper one to the next band, but the last plotted band takes both. The closing entry counts
    // the scores above its own limit, up to and including ten points more.
    void chartDataText_data() {
        QTest::addColumn<QVariantList>("scores");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("text");
        QTest::newRow("sample") << QVariantList{55, 60, 72, 88, 100} << "0"
                                << "100"
                                << "^0|0^10|0^20|0^30|0^40|0^50|1^60|1^70|1^80|1^90|1^100|0";
        QTest::newRow("70 counted once") << QVariantList{70} << "0"
                                         << "100"
                                         << "^0|0^10|0^20|0^30|0^40|0^50|0^60|0^70|1^80|0^90|0^100|0";
        QTest::newRow("100 in 90--100") << QVariantList{100, 90, 99.5} << "0"
                                        << "100"
                                        << "^0|0^10|0^20|0^30|0^40|0^50|0^60|0^70|0^80|0^90|3^100|0";
        // The range is 3 to 10. 30 and 39.5 land in ^30, 95 and 100 in ^90, 105 and 110 in ^100,
        // while 29.5 and 111 lie outside.
        QTest::newRow("35 to 95") << QVariantList{29.5, 30, 39.5, 95, 100, 105, 110, 111} << "35"
                                  << "95"
                                  << "^30|2^40|0^50|0^60|0^70|0^80|0^90|2^100|2";
        // First and last band coincide, so only the closing entry is left. It counts 65 and 70 and
        // leaves out 60, its own lower limit.
        QTest::newRow("60 to 60") << QVariantList{60, 65, 70, 71} << "60"
                                  << "60"
                                  << "^60|2";
        QTest::newRow("100 to 0") << QVariantList{50} << "100"
                                  << "0"
                                  << "";
        QTest::newRow("closing entry above the range") << QVariantList{45, 50, 70, 80, 81} << "50"
                                                       << "70"
                                                       << "^50|1^60|1^70|1";
        QTest::newRow("negative bands") << QVariantList{-25, -15, -10, 0, 5, 10, 12} << "-20"
                                        << "10"
                                        << "^-20|1^-10|1^0|3^10|1";
        QTest::newRow("no scores") << QVariantList{} << "0"
                                   << "20"
                                   << "^0|0^10|0^20|0";
        // Only a database file can hold the empty text an import leaves in a score column.
        const QVariantList emptyScores =
            TestsUseServer() ? QVariantList{Empty(), 15} : QVariantList{Empty(), QStringLiteral(""), 15};
        QTest::newRow("empty scores left out") << emptyScores << "0"
                                               << "20"
                                               << "^0|0^10|1^20|0";
    }
    void chartDataText() {
        QFETCH(QVariantList, scores);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, text);
        addCoursework(scores);
        // These two 55s belong to another class and to another subject. They would raise the count
        // of ^50 if either filter were dropped.
        AddScore("二班", "数学", "T1", 55, 0, 0);
        AddScore("一班", "语文", "S0", 55, 0, 0);
        const ChartRequest request = PutCharInfo(CurrentDb(), "一班", "数学", start, end, 1);
        QCOMPARE(request.message, QString());
        QCOMPARE(request.msTemp, text);
        QCOMPARE(request.hasBands(), !text.isEmpty());
    }

    // Whatever the scores, each one inside the range lands in exactly one entry.
    void everyScoreCountedOnce() {
        QVariantList scores;
        for (int half = -10; half <= 230; ++half)
            scores << half / 2.0;
        addCoursework(scores);
        for (const auto& [start, end] : {std::pair{0, 100}, {-5, 105}, {20, 60}, {35, 95}, {0, 10}}) {
            const BandRange range = *BandRangeFromTexts(QString::number(start), QString::number(end)).range;
            const QMap<int, int> counts = CountBands(CurrentDb(), "一班", "数学", range);
            int total = 0;
            for (const int count : counts)
                total += count;
            // The upper edge lies ten points past the last lower limit because the closing entry
            // counts that far. For 20 to 60 the range is 2 to 6, so the scores from 20 to 70
            // count, which is 101 half steps.
            int expected = 0;
            for (const QVariant& score : scores)
                expected += score.toDouble() >= 10 * range.first && score.toDouble() <= 10 * range.last + 10;
            // With one entry only there is no plotted band to take a score on its lower bound.
            if (range.first == range.last)
                expected -= scores.contains(10.0 * range.last);
            QCOMPARE(total, expected);
        }
    }

    void chartKind_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("msI");
        QTest::newRow("Opt1") << 1 << "1";
        QTest::newRow("Opt2") << 2 << "2";
        QTest::newRow("Opt3") << 3 << "3";
        QTest::newRow("none") << 0 << "1";
        QTest::newRow("unknown") << 7 << "1";
    }
    void chartKind() {
        QFETCH(int, option);
        QFETCH(QString, msI);
        QCOMPARE(ChartKindFromOption(option), msI);
        // No scores are stored here, so the chart kind has to come out right without data as well.
        QCOMPARE(PutCharInfo(CurrentDb(), "一班", "数学", "0", "100", option).msI, msI);
    }

    void refusedRangeWritesNoText() {
        // With a score stored, the missing text must come from the refused limit and not from an
        // empty table.
        addCoursework({50});
        const ChartRequest request = PutCharInfo(CurrentDb(), "一班", "数学", "零", "100", 3);
        QCOMPARE(request.message, QStringLiteral("分数段的起点“零”不是一个数字,请重新输入"));
        QCOMPARE(request.msTemp, QString());
        QVERIFY(!request.hasBands());
    }

    void longRequestIsWhole() {
        addCoursework({250, 299.5, 300});
        const ChartRequest request = PutCharInfo(CurrentDb(), "一班", "数学", "0", "300", 2);
        // Bands 0 to 30 make 31 entries: one of 4 characters, nine of 5 and twenty-one of 6,
        // together 175.
        QVERIFY(request.msTemp.size() > 78);
        QVERIFY(request.msTemp.startsWith("^0|0^10|0"));
        QVERIFY(request.msTemp.endsWith("^250|1^260|0^270|0^280|0^290|2^300|0"));
        QCOMPARE(request.msTemp.count('^'), 31);
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_GUILESS_MAIN(tst_ChartRequest)
#include "tst_ChartRequest.moc"
