/*
 * Checks how numbers are shown and read in score entry: the general text form of a value, the term
 * score worked out from its parts, the reading of typed text, and the check of a complete entry.
 * Nearly every test is a pair in which the _data function fills a table and the slot of the same
 * base name runs once per row. The reading of typed text is tested twice, first against fixed
 * values and then against readByPattern, a second and simpler reading that serves as the
 * reference. The tests share no state, so their order does not matter.
 */
#include "NumberFormat.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

// The plain reading of a typed number: the accepted form, then Qt's reading of it.
std::optional<double> readByPattern(const QString& text) {
    // Digits may stand on either side of the point but not be missing on both, so "5." and ".5"
    // pass and "." fails. The class [0-9] takes ASCII digits alone, which keeps full-width and
    // Arabic digits out. The object is static because the test on many values calls this function
    // 40000 times and the pattern should be compiled once.
    static const QRegularExpression plainNumber(QStringLiteral(R"(^\s*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)\s*$)"));
    if (!plainNumber.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Text of the right form can still be too large for a double, as the row of 401 nines is; such
    // text counts as no number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

class tst_NumberFormat : public QObject {
    Q_OBJECT
private slots:
    void generalNumber_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 87.0 << "87";
        // The value has sixteen significant digits; rounded to fifteen it is 89.2000000000000, and
        // dropping the zeros at the end leaves 89.2.
        QTest::newRow("binary noise") << 89.19999999999999 << "89.2";
        QTest::newRow("thirds") << 235.0 / 3 << "78.3333333333333";
        // The 0 before the point is not a significant digit, so fifteen digits follow the point
        // here, against thirteen in 78.3333333333333.
        QTest::newRow("below one") << 2.0 / 3 << "0.666666666666667";
        QTest::newRow("half") << 150.0 / 2 << "75";
        QTest::newRow("mended average") << (59.5 + 60) / 2 << "59.75";
        QTest::newRow("zero") << 0.0 << "0";
        // Negative zero equals zero as a number, so only the text can show whether its sign was
        // dropped.
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("negative") << -230.0 << "-230";
        QTest::newRow("fifteen digits") << 123456789012345.0 << "123456789012345";
        // One digit more than fits: the last two digits, 56, round to 6 and the text changes to
        // the exponent form. The row above, with fifteen digits, is the longest whole number here
        // still written out.
        QTest::newRow("sixteen digits") << 1234567890123456.0 << "1.23456789012346E+15";
        QTest::newRow("small") << 0.0001 << "0.0001";
        // The switch to the exponent form for small values lies between this row and the one
        // above; the exponent has at least two digits.
        QTest::newRow("tiny") << 0.00001 << "1E-05";
        // In binary the sum is 0.30000000000000004, which differs from 0.3 only after the
        // fifteenth digit.
        QTest::newRow("rounds up at 15") << 0.1 + 0.2 << "0.3";
    }
    void generalNumber() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(GeneralNumber(value), text);
    }

    void generalNumberReadsBackAtFifteenDigits() {
        // Both sides are compared at fifteen digits because the text holds no more:
        // 12345.678901234567 has seventeen and cannot come back exactly.
        for (const double value : {1.0 / 7, 89.19999999999999, 12345.678901234567, 1e-3 / 3}) {
            const QString text = GeneralNumber(value);
            QCOMPARE(QString::number(text.toDouble(), 'g', 15), QString::number(value, 'g', 15));
            // All values here have a fraction, so a 0 at the end could only be padding. The check
            // would be wrong for a whole number such as 80.
            QVERIFY(!text.endsWith(QLatin1Char('0')));
        }
    }

    // The ratio is the weight of the coursework and the exam takes the rest: 85 × 0.4 + 92 × 0.6 =
    // 34 + 55.2 = 89.2. The rows with ratio 0 and 1 pin which score gets which weight; swapped
    // weights would exchange their results.
    void termScore_data() {
        QTest::addColumn<double>("coursework");
        QTest::addColumn<double>("exam");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("shown");
        QTest::newRow("80 90 0.3") << 80.0 << 90.0 << 0.3 << "87";
        QTest::newRow("85 92 0.4") << 85.0 << 92.0 << 0.4 << "89.2";
        QTest::newRow("ratio 0 is the exam") << 55.0 << 71.5 << 0.0 << "71.5";
        QTest::newRow("ratio 1 is the coursework") << 55.0 << 71.5 << 1.0 << "55";
        QTest::newRow("half and half") << 59.0 << 60.0 << 0.5 << "59.5";
    }
    void termScore() {
        QFETCH(double, coursework);
        QFETCH(double, exam);
        QFETCH(double, ratio);
        QFETCH(QString, shown);
        // Compared as shown text, not as a double, so that binary noise in the products, as in
        // 89.19999999999999, does not matter.
        QCOMPARE(GeneralNumber(TermScore(coursework, exam, ratio)), shown);
    }

    void parseNumberText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        // Read only when isNumber is true; the 0.0 in the refused rows is a filler.
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "80" << true << 80.0;
        QTest::newRow("decimal") << "0.3" << true << 0.3;
        QTest::newRow("point first") << ".5" << true << 0.5;
        QTest::newRow("point last") << "7." << true << 7.0;
        QTest::newRow("blanks around") << "  92 " << true << 92.0;
        QTest::newRow("negative") << "-15" << true << -15.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blank") << "   " << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("point alone") << "." << false << 0.0;
        QTest::newRow("letters") << "八十" << false << 0.0;
        QTest::newRow("letter o") << "8O" << false << 0.0;
        QTest::newRow("exponent") << "1e3" << false << 0.0;
        QTest::newRow("inner blank") << "8 0" << false << 0.0;
        QTest::newRow("full-width digits") << "８０" << false << 0.0;
        QTest::newRow("comma") << "0,3" << false << 0.0;
    }
    void parseNumberText() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        const auto parsed = ParseNumberText(text);
        QCOMPARE(parsed.has_value(), isNumber);
        // A refused text leaves the optional empty, and an empty optional must not be
        // dereferenced.
        if (isNumber)
            QCOMPARE(*parsed, value);
    }

    // The hand-written reading against the pattern and Qt's reading, bit for bit (the sign of 0 too).
    void parseNumberTextAsThePlainReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        // No values are listed because readByPattern supplies them. Many entries are hard to
        // convert by hand: 9007199254740993 is 2^53 + 1, which no double holds exactly, 1 followed
        // by 308 zeros is just within the range of a double, and hundreds of zeros before or after
        // the point must neither overflow nor lose the digit that counts.
        const QStringList numbers = {"0",
                                     "-0",
                                     "+0",
                                     "+5",
                                     "-5",
                                     ".5",
                                     "5.",
                                     "-.5",
                                     "+5.",
                                     "007",
                                     "0.1",
                                     "0.3",
                                     "89.2",
                                     "59.75",
                                     "78.3333333333333",
                                     "123456789012345",
                                     "1234567890123456",
                                     "0.0000000000000000000001",
                                     "0.00000000000000000000001",
                                     "9007199254740993",
                                     "3.14159265358979323846",
                                     "\t80\r\n",
                                     "\v1\f",
                                     QString(400, '9').prepend("0."),
                                     QString(300, '0').prepend("0.") + "1",
                                     QString(20, '0') + "42",
                                     "1" + QString(308, '0'),
                                     "100." + QString(30, '0')};
        // Percent encoding turns tabs, line ends and Chinese text into plain ASCII, so each row
        // can be told apart in the test log.
        for (const QString& text : numbers)
            QTest::newRow(qPrintable("number " + text.toUtf8().toPercentEncoding())) << text << true;
        // Covers signs without digits or in the wrong place, exponent, hexadecimal and word forms,
        // blanks inside the number, Unicode blanks and digits, a value beyond the range of a
        // double, and a null character after a valid digit.
        const QStringList refused = {"",
                                     " ",
                                     "+",
                                     "-",
                                     ".",
                                     "+.",
                                     "-.",
                                     "++5",
                                     "+-5",
                                     "5-",
                                     "5+",
                                     "1e3",
                                     "1E3",
                                     "0x10",
                                     "inf",
                                     "nan",
                                     "1,5",
                                     "5 .",
                                     "- 5",
                                     "8O",
                                     "八十",
                                     "８０",
                                     "１.５",
                                     QString::fromUtf16(u"\u30005\u3000"),
                                     QString::fromUtf16(u"\u00a05"),
                                     QString::fromUtf16(u"5\u2009"),
                                     "9" + QString(400, '9'),
                                     QString::fromUtf16(u"\u0665"),
                                     QString("5") + QChar(0),
                                     "1.2.3"};
        for (const QString& text : refused)
            QTest::newRow(qPrintable("refused " + text.toUtf8().toPercentEncoding())) << text << false;
    }
    void parseNumberTextAsThePlainReading() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        const auto expected = readByPattern(text);
        // The reference is checked against the table first, so a mistake in the pattern or in a
        // row shows up here and is not blamed on ParseNumberText.
        QCOMPARE(expected.has_value(), isNumber);
        const auto parsed = ParseNumberText(text);
        QCOMPARE(parsed.has_value(), isNumber);
        if (isNumber) {
            QCOMPARE(*parsed, *expected);
            // 0 and -0 compare equal, so "-0" read as 0 would pass the line above.
            QCOMPARE(std::signbit(*parsed), std::signbit(*expected));
        }
    }

    // Many typed forms of many values: fixed decimals as a teacher types them and the general form.
    void parseNumberTextAsThePlainReadingOnManyValues() {
        // The fixed seed gives the same values on every run, so a failure can be repeated.
        QRandomGenerator random(20261222);
        for (int i = 0; i < 20000; ++i) {
            // The factor runs from -0.3 up to just under 0.7, so about three values in ten are
            // negative; the power runs from -8 to 17 because the upper bound is left out.
            const double value = (random.generateDouble() - 0.3) * std::pow(10.0, random.bounded(-8, 18));
            // The second form, 'g', writes very large and very small values with an exponent. Both
            // readings must refuse those, which is why the values are compared only if the
            // reference has one.
            for (const QString& text : {QString::number(value, 'f', random.bounded(0, 25)),
                                        QString::number(value, 'g', random.bounded(1, 18))}) {
                const auto expected = readByPattern(text);
                const auto parsed = ParseNumberText(text);
                QCOMPARE(parsed.has_value(), expected.has_value());
                // The comparison is exact; two readings that differ in the last bit fail, and the
                // message gives the text that caused it.
                if (expected)
                    QVERIFY2(*parsed == *expected, qPrintable(text));
            }
        }
    }

    void checkScoreEntry_data() {
        QTest::addColumn<QString>("coursework");
        QTest::addColumn<QString>("exam");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<int>("field");
        // Holds the term score as text when field is None, otherwise the full message of the
        // refusal.
        QTest::addColumn<QString>("termOrMessage");
        // The enum values are carried as int, which needs no metatype of its own in the table.
        const int none = int(ScoreEntryField::None);
        const int c = int(ScoreEntryField::Coursework);
        const int e = int(ScoreEntryField::Exam);
        const int r = int(ScoreEntryField::Ratio);
        QTest::newRow("good") << "80"
                              << "90"
                              << "0.3" << none << "87";
        // 50 × 0.3 + 59.5 × 0.7 = 15 + 41.65 = 56.65.
        QTest::newRow("term with decimals") << "50"
                                            << "59.5"
                                            << "0.3" << none << "56.65";
        QTest::newRow("ratio 0") << "60"
                                 << "70"
                                 << "0" << none << "70";
        QTest::newRow("ratio 1") << "60"
                                 << "70"
                                 << "1" << none << "60";
        QTest::newRow("percentage refused") << "60"
                                            << "70"
                                            << "30" << r << "比率必须是0到1之间的小数(例如30%请输入0.3),请重新输入";
        QTest::newRow("negative ratio refused")
            << "60"
            << "70"
            << "-0.1" << r << "比率必须是0到1之间的小数(例如30%请输入0.3),请重新输入";
        QTest::newRow("ratio emptied") << "60"
                                       << "70"
                                       << "" << r << "请输入比率";
        QTest::newRow("two points in coursework") << "1.2.3"
                                                  << "70"
                                                  << "0.3" << c << "平时成绩“1.2.3”不是一个数字,请重新输入";
        QTest::newRow("empty exam") << "60"
                                    << " "
                                    << "0.3" << e << "请输入考试成绩";
        // All three texts are wrong, and only the first in the order coursework, exam, ratio may
        // be reported.
        QTest::newRow("coursework checked first") << "x"
                                                  << "y"
                                                  << "z" << c << "平时成绩“x”不是一个数字,请重新输入";
        // Each score is a valid number by itself. Half of each adds up to the same largest double,
        // whose fifteen-digit form 1.79769313486232E+308 already lies above it, so the pair has to
        // be refused as too large, with coursework as the field.
        const QString largest = QString::number(std::numeric_limits<double>::max(), 'f', 0);
        QTest::newRow("largest scores, term no longer a number")
            << largest << largest << "0.5" << c << "平时成绩或考试成绩太大,无法计算期评成绩,请重新输入";
        // Here the coursework text alone is beyond a double, so it gets the message for text that
        // is no number, quoted in full.
        QTest::newRow("beyond the largest number")
            << QString(400, '9') << "70"
            << "0.3" << c << QString("平时成绩“%1”不是一个数字,请重新输入").arg(QString(400, '9'));
        QTest::newRow("ratio with two points") << "60"
                                               << "70"
                                               << "0.3.1" << r << "比率“0.3.1”不是一个数字,请重新输入";
    }
    void checkScoreEntry() {
        QFETCH(QString, coursework);
        QFETCH(QString, exam);
        QFETCH(QString, ratio);
        QFETCH(int, field);
        QFETCH(QString, termOrMessage);
        const ScoreEntryCheck check = CheckScoreEntry(coursework, exam, ratio);
        QCOMPARE(int(check.field), field);
        // An accepted entry has a value and no message, a refused one a message and no value; the
        // two never come together.
        if (field == int(ScoreEntryField::None)) {
            QVERIFY(check.entry.has_value());
            QVERIFY(check.message.isEmpty());
            QCOMPARE(check.entry->termText, termOrMessage);
            // The worked value of the row: 80 × 0.3 + 90 × 0.7 = 87.
            QCOMPARE(check.entry->term, termOrMessage.toDouble());
        } else {
            QVERIFY(!check.entry.has_value());
            QCOMPARE(check.message, termOrMessage);
        }
    }
};

// No application object is created, as nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(tst_NumberFormat)
#include "tst_NumberFormat.moc"
