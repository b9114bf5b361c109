#include "NumberFormat.h"

#include <QTest>
#include <limits>

class tst_NumberFormat : public QObject {
    Q_OBJECT
private slots:
    void generalNumber_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 87.0 << "87";
        QTest::newRow("binary noise") << 89.19999999999999 << "89.2";
        QTest::newRow("thirds") << 235.0 / 3 << "78.3333333333333";
        QTest::newRow("below one") << 2.0 / 3 << "0.666666666666667";
        QTest::newRow("half") << 150.0 / 2 << "75";
        QTest::newRow("mended average") << (59.5 + 60) / 2 << "59.75";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("negative") << -230.0 << "-230";
        QTest::newRow("fifteen digits") << 123456789012345.0 << "123456789012345";
        QTest::newRow("sixteen digits") << 1234567890123456.0 << "1.23456789012346E+15";
        QTest::newRow("small") << 0.0001 << "0.0001";
        QTest::newRow("tiny") << 0.00001 << "1E-05";
        QTest::newRow("rounds up at 15") << 0.1 + 0.2 << "0.3";
    }
    void generalNumber() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(GeneralNumber(value), text);
    }

    void generalNumberReadsBackAtFifteenDigits() {
        for (const double value : {1.0 / 7, 89.19999999999999, 12345.678901234567, 1e-3 / 3}) {
            const QString text = GeneralNumber(value);
            QCOMPARE(QString::number(text.toDouble(), 'g', 15), QString::number(value, 'g', 15));
            QVERIFY(!text.endsWith(QLatin1Char('0')));
        }
    }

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
        QCOMPARE(GeneralNumber(TermScore(coursework, exam, ratio)), shown);
    }

    void parseNumberText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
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
        if (isNumber)
            QCOMPARE(*parsed, value);
    }

    void checkScoreEntry_data() {
        QTest::addColumn<QString>("coursework");
        QTest::addColumn<QString>("exam");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("termOrMessage");
        const int none = int(ScoreEntryField::None);
        const int c = int(ScoreEntryField::Coursework);
        const int e = int(ScoreEntryField::Exam);
        const int r = int(ScoreEntryField::Ratio);
        QTest::newRow("good") << "80"
                              << "90"
                              << "0.3" << none << "87";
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
        QTest::newRow("coursework checked first") << "x"
                                                  << "y"
                                                  << "z" << c << "平时成绩“x”不是一个数字,请重新输入";
        const QString largest = QString::number(std::numeric_limits<double>::max(), 'f', 0);
        QTest::newRow("largest scores, term no longer a number")
            << largest << largest << "0.5" << c << "平时成绩或考试成绩太大,无法计算期评成绩,请重新输入";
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

QTEST_APPLESS_MAIN(tst_NumberFormat)
#include "tst_NumberFormat.moc"
