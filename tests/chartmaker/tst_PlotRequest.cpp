/*
 * Checks how a request text such as "^0|3^10|1" turns into worksheet rows, a chart series and a
 * chart kind, and that the slice colours can be told apart. An entry is a caret, a lower bound, a
 * bar and a count. rowsOf runs the parsing and row-building steps alone, while ParseChartRequest
 * takes the text together with the kind. Most tests are tables, where a function ending in _data
 * supplies the rows for the one of the same name. No test changes shared state, so their order is
 * free.
 */
#include "PlotRequest.h"
#include "SlicePalette.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::optional<ChartKind>)

namespace {

// Eleven entries make ten bands, because the entry for 100 only closes the last band.
const std::string kDefaultRequest = "^0|0^10|0^20|0^30|0^40|0^50|1^60|1^70|1^80|1^90|1^100|0";

// A text that cannot be parsed gives nullopt, so callers see a refusal and not an empty sheet.
std::optional<std::vector<WorksheetRow>> rowsOf(const std::string& text) {
    const auto entries = ParseChartData(text);
    if (!entries)
        return std::nullopt;
    return BuildWorksheetRows(*entries);
}

// Column A, then column B, row by row, so one list shows the whole sheet in a failure message.
std::vector<std::string> cells(const std::vector<WorksheetRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.a);
        out.push_back(row.b);
    }
    return out;
}

// Joins the cells into one string, so that a failed QCOMPARE prints both sheets in readable form.
QString shown(const std::vector<std::string>& list) {
    QStringList parts;
    for (const auto& item : list)
        parts << QString::fromStdString(item);
    return parts.join(QLatin1Char(';'));
}

// A colour as seen with a colour-vision deficiency, in CIELAB. The matrices are the usual full-
// severity simulations in linear RGB (Machado et al., 2009); the identity is normal sight.
using Matrix = std::array<std::array<double, 3>, 3>;

// Undoes the sRGB curve, applies the vision matrix, then goes through XYZ to CIELAB. White under
// the identity matrix comes out at about L = 100 and a = b = 0.
std::array<double, 3> seenLab(const SliceRgb& colour, const Matrix& vision) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        // sRGB is linear near black: channels up to 10 (10 / 255 = 0.039) take the first branch
        // and brighter ones the power curve.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const std::array<double, 3> rgb = {linear(colour.red), linear(colour.green), linear(colour.blue)};
    std::array<double, 3> seen{};
    // The matrices have negative entries and some above 1, so a sum can leave the displayable
    // range. Pure green under protanopia gives a red of 1.053, which is cut to 1, and pure blue
    // gives -0.205, which becomes 0.
    for (int i = 0; i < 3; ++i)
        seen[i] = std::clamp(vision[i][0] * rgb[0] + vision[i][1] * rgb[1] + vision[i][2] * rgb[2], 0.0, 1.0);
    // Dividing by the white point brings white to about 1 on x and z. y needs no division, since
    // its three weights already add up to 1.
    const double x = (0.4124 * seen[0] + 0.3576 * seen[1] + 0.1805 * seen[2]) / 0.95047;
    const double y = 0.2126 * seen[0] + 0.7152 * seen[1] + 0.0722 * seen[2];
    const double z = (0.0193 * seen[0] + 0.1192 * seen[1] + 0.9505 * seen[2]) / 1.08883;
    // The straight piece replaces the cube root near zero. For black it gives 16 / 116, which
    // makes L exactly 0.
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace. It lets
// Matrix be the type of a test column.
Q_DECLARE_METATYPE(Matrix)

class tst_PlotRequest : public QObject {
    Q_OBJECT

private slots:
    // A sheet is written as its cells joined by semicolons, starting with the two headings. A
    // band's label joins its own bound and the next entry's with "--", and the last row has just
    // its own bound.
    void worksheetRows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sheet");

        QTest::newRow("default request") << QString::fromStdString(kDefaultRequest)
                                         << QStringLiteral("分数段;人数;0--10;0;10--20;0;20--30;0;30--40;0;40--50;0;"
                                                           "50--60;1;60--70;1;70--80;1;80--90;1;90--100;1;100;0");
        QTest::newRow("one entry: the heading and the closing row") << "^60|3" << QStringLiteral("分数段;人数;60;3");
        // A bar with nothing after it is accepted: the last count is an empty cell, hence the
        // closing semicolon.
        QTest::newRow("last entry cut just after its bar")
            << "^30|4^40|5^50|" << QStringLiteral("分数段;人数;30--40;4;40--50;5;50;");
        // Whatever stands before the first caret is dropped, here "0|7", so the bands begin at 10.
        QTest::newRow("a text beginning with an entry loses it")
            << "0|7^10|2^20|1" << QStringLiteral("分数段;人数;10--20;2;20;1");
        // The separator is put in without regard to signs, so -20 and -10 join as "-20---10".
        QTest::newRow("negative bounds") << "^-20|1^-10|2^0|3" << QStringLiteral("分数段;人数;-20---10;1;-10--0;2;0;3");
        // The next bound goes through a number: a leading zero or a plus sign is not kept.
        QTest::newRow("next bound written as a number")
            << "^0|1^+010|2" << QStringLiteral("分数段;人数;0--10;1;+010;2");
        QTest::newRow("extra field after the count is ignored")
            << "^0|1|9^10|2" << QStringLiteral("分数段;人数;0--10;1;10;2");
    }
    void worksheetRows() {
        QFETCH(QString, text);
        QFETCH(QString, sheet);
        const auto rows = rowsOf(text.toStdString());
        // Must come before the dereference below, as rows may be empty.
        QVERIFY(rows);
        QCOMPARE(shown(cells(*rows)), sheet);
    }

    void malformedEntriesMakeNoSheet_data() {
        QTest::addColumn<QString>("text");
        // The missing bar is what makes this malformed. With a bar and no count the last entry
        // would pass.
        QTest::newRow("last entry cut before its bar") << "^0|1^10|2^2";
        QTest::newRow("entry without a count in the middle") << "^0|1^10^20|3";
        QTest::newRow("empty entry") << "^0|1^^20|3";
        // The text "ab" is the upper bound of the band starting at 0, which is why it has to be a
        // number.
        QTest::newRow("next bound is no number") << "^0|1^ab|2^20|3";
        QTest::newRow("next bound is empty") << "^0|1^|2";
        // 32770 is above 32767, the largest signed 16-bit value.
        QTest::newRow("next bound beyond 16 bits") << "^32760|1^32770|2";
        QTest::newRow("next bound with a fraction") << "^0|1^10.5|2";
    }
    void malformedEntriesMakeNoSheet() {
        QFETCH(QString, text);
        QVERIFY(!rowsOf(text.toStdString()));
        // The kind "1" is valid, so the refusal can only come from the text.
        QVERIFY(!ParseChartRequest(text.toStdString(), "1"));
    }

    // Quorvane's widest range, bands of ten from -32760 with the closing entry 32750, is the most
    // a request holds; a longer one (a crafted pie of thousands of slices) is malformed.
    void moreEntriesThanQuorvaneSendsAreRefused() {
        std::string widest;
        // From -32760 to 32750 in tens makes 65510 / 10 + 1 = 6552 entries, of which all but the
        // closing one are charted.
        for (int lower = -32760; lower <= 32750; lower += 10)
            widest += "^" + std::to_string(lower) + "|1";
        const auto request = ParseChartRequest(widest, "3");
        QVERIFY(request);
        QCOMPARE(request->series.values.size(), MaxChartEntries - 1);
        // 32760 still fits in 16 bits, so it is the number of entries that causes the refusal and
        // not the size of the bound.
        QVERIFY(!ParseChartData(widest + "^32760|1"));
        QVERIFY(!ParseChartRequest(widest + "^32760|1", "3"));
        std::string sameBound;
        // The loop runs up to and including the limit, which gives one entry too many. Repeating a
        // single bound shows that entries are counted, not distinct bounds.
        for (std::size_t i = 0; i <= MaxChartEntries; ++i)
            sameBound += "^0|1";
        QVERIFY(!ParseChartRequest(sameBound, "3"));
    }

    void chartSourceIsEveryRowButTheLast() {
        const auto request = ParseChartRequest(kDefaultRequest, "1");
        QVERIFY(request);
        // The series takes its name from the heading of the count column.
        QCOMPARE(request->series.name, std::string("人数"));
        QCOMPARE(request->series.categories.size(), std::size_t{10});
        QCOMPARE(request->series.categories.front(), std::string("0--10"));
        QCOMPARE(request->series.categories.back(), std::string("90--100"));
        const std::vector<double> expected{0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
        QVERIFY(request->series.values == expected);
    }

    // The only entry is also the closing one. The request is valid all the same, with an empty
    // series.
    void oneEntryChartsNoBand() {
        const auto request = ParseChartRequest("^60|3", "1");
        QVERIFY(request);
        QVERIFY(request->series.categories.empty());
        QVERIFY(request->series.values.empty());
    }

    // The closing count is not plotted, so it need not be a number. In a plotted entry a count
    // such as "x" refuses the whole request.
    void emptyLastCountIsOutsideTheChart() {
        const auto request = ParseChartRequest("^30|4^40|5^50|", "2");
        QVERIFY(request);
        QVERIFY((request->series.values == std::vector<double>{4, 5}));
    }

    void noChartIsMade_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty text") << ""
                                    << "1";
        QTest::newRow("no bar at all") << "^0^10^20"
                                       << "1";
        // The bar alone is not enough: without a caret there is no entry to chart.
        QTest::newRow("a bar but no entry") << "0|5"
                                            << "1";
        QTest::newRow("kind is no number") << QString::fromStdString(kDefaultRequest) << "柱形";
        QTest::newRow("kind is empty") << QString::fromStdString(kDefaultRequest) << "";
        QTest::newRow("kind is a fraction") << QString::fromStdString(kDefaultRequest) << "1.5";
        QTest::newRow("plotted count is no number") << "^0|x^10|1"
                                                    << "1";
    }
    void noChartIsMade() {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QVERIFY(!ParseChartRequest(text.toStdString(), kind.toStdString()));
    }

    // HasChartData looks for a bar and nothing more, so a lone "|" passes although it holds no
    // usable entry.
    void hasChartDataNeedsABar() {
        QVERIFY(HasChartData("^60|3"));
        QVERIFY(HasChartData("|"));
        QVERIFY(!HasChartData(""));
        QVERIFY(!HasChartData("^0^10"));
    }

    // Whole numbers other than 1, 2 and 3 mean the library default. Text that is not a whole
    // number, or one too large for 32 bits, gives an empty optional.
    void chartKind_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ChartKind>>("kind");
        QTest::newRow("1 columns") << "1" << std::optional<ChartKind>(ChartKind::Columns3D);
        QTest::newRow("2 lines") << "2" << std::optional<ChartKind>(ChartKind::Lines3D);
        QTest::newRow("3 pie") << "3" << std::optional<ChartKind>(ChartKind::ExplodedPie3D);
        QTest::newRow("7 library default") << "7" << std::optional<ChartKind>(ChartKind::LibraryDefault);
        QTest::newRow("0 library default") << "0" << std::optional<ChartKind>(ChartKind::LibraryDefault);
        QTest::newRow("negative whole number") << "-4101" << std::optional<ChartKind>(ChartKind::LibraryDefault);
        QTest::newRow("spaces around") << " 3 " << std::optional<ChartKind>(ChartKind::ExplodedPie3D);
        QTest::newRow("letters") << "abc" << std::optional<ChartKind>();
        QTest::newRow("digits then letters") << "1a" << std::optional<ChartKind>();
        QTest::newRow("sign alone") << "-" << std::optional<ChartKind>();
        QTest::newRow("beyond 32 bits") << "99999999999" << std::optional<ChartKind>();
    }
    void chartKind() {
        QFETCH(QString, text);
        QFETCH(std::optional<ChartKind>, kind);
        QCOMPARE(ParseChartKind(text.toStdString()), kind);
    }

    // Read whole, a request of thirty bands reaches the chart in full.
    void longRequestKeepsEveryBand() {
        std::string text;
        // Lower bounds 0 to 300 make 31 entries and so 30 bands. The last band starts at 290, and
        // its count is 29 % 7 = 1.
        for (int lower = 0; lower <= 300; lower += 10)
            text += QStringLiteral("^%1|%2").arg(lower).arg(lower / 10 % 7).toStdString();
        QVERIFY(text.size() > 78);
        const auto request = ParseChartRequest(text, "1");
        QVERIFY(request);
        QCOMPARE(request->series.values.size(), std::size_t{30});
        QCOMPARE(request->series.categories.back(), std::string("290--300"));
        QCOMPARE(request->series.values.back(), 1.0);
    }

    // Every two slice colours stay clearly apart (CIE76 distance 12 or more; 2.3 is just noticeable)
    // for normal sight and for each of the three full colour-vision deficiencies.
    void sliceColoursStayApart_data() {
        QTest::addColumn<Matrix>("vision");
        QTest::newRow("normal") << Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        QTest::newRow("protanopia") << Matrix{
            {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
        QTest::newRow("deuteranopia") << Matrix{
            {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
        QTest::newRow("tritanopia") << Matrix{
            {{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}};
    }
    void sliceColoursStayApart() {
        QFETCH(Matrix, vision);
        // Fixes the palette at ten colours, which gives 45 pairs to compare for each kind of
        // sight.
        QCOMPARE(kSliceColours.size(), std::size_t(10));
        for (std::size_t a = 0; a < kSliceColours.size(); ++a) {
            // Starting at a + 1 takes each pair once and never compares a colour with itself,
            // where the distance would be 0.
            for (std::size_t b = a + 1; b < kSliceColours.size(); ++b) {
                const auto one = seenLab(kSliceColours[a], vision);
                const auto other = seenLab(kSliceColours[b], vision);
                // The straight-line distance between two CIELAB points is the CIE76 difference.
                const double distance = std::hypot(one[0] - other[0], one[1] - other[1], one[2] - other[2]);
                QVERIFY2(distance >= 12.0,
                         qPrintable(QStringLiteral("colours %1 and %2: %3").arg(a).arg(b).arg(distance)));
            }
        }
    }
};

// Parsing and colour arithmetic need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(tst_PlotRequest)
#include "tst_PlotRequest.moc"
