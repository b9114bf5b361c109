#include "ColourQuantiser.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

using Colours = std::vector<std::uint32_t>;
Q_DECLARE_METATYPE(Colours)

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kSeriesBlue = 0x2F6DB5;
constexpr std::uint32_t kTextGrey = 0x333333;
constexpr std::uint32_t kRose = 0xCC6677;

std::uint32_t rgbOf(int red, int green, int blue) {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 |
           static_cast<std::uint32_t>(blue);
}

int channel(std::uint32_t rgb, int shift) {
    return static_cast<int>(rgb >> shift & 0xFF);
}

// `t` of 255 steps from `from` towards `to`, as an antialiased edge leaves it.
std::uint32_t blend(std::uint32_t from, std::uint32_t to, int t) {
    const auto mix = [&](int shift) { return (channel(from, shift) * (255 - t) + channel(to, shift) * t) / 255; };
    return rgbOf(mix(16), mix(8), mix(0));
}

// Pixels as a QImage holds them: the top byte set (here to a varying value, which must not
// matter) and rows `stride` pixels apart, the rest of each row filled with a colour of its own.
struct Picture {
    int width;
    int height;
    std::size_t stride;
    std::vector<std::uint32_t> pixels;

    Picture(int w, int h, int padding = 0)
        : width(w), height(h), stride(static_cast<std::size_t>(w + padding)),
          pixels(stride * static_cast<std::size_t>(h), 0xFF123456) {}

    void set(int x, int y, std::uint32_t rgb) {
        pixels[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>((x * 37 + y) & 0xFF) << 24 | rgb;
    }
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] & 0xFFFFFF;
    }
    IndexedPicture quantised() const { return QuantiseColours(pixels.data(), width, height, stride); }
};

std::uint32_t shownAt(const IndexedPicture& indexed, const Picture& picture, int x, int y) {
    const std::uint8_t index = indexed.pixels[static_cast<std::size_t>(y) * picture.width + x];
    if (index >= indexed.palette.size())
        return 0x1000000; // no colour at all: differs from every real one
    const PaletteColour& c = indexed.palette[index];
    return rgbOf(c.red, c.green, c.blue);
}

int largestChannelError(const IndexedPicture& indexed, const Picture& picture) {
    int largest = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t shown = shownAt(indexed, picture, x, y);
            if (shown > 0xFFFFFF)
                return 256;
            for (int shift : {16, 8, 0})
                largest = std::max(largest, std::abs(channel(shown, shift) - channel(picture.at(x, y), shift)));
        }
    return largest;
}

// Flat areas of the chart's colours on white, each followed by a stripe of its antialiased edge
// towards white in every shade: more than 256 colours, and the first shades of each edge share
// the grid cell of their flat colour.
Picture chartLike() {
    const Colours flat = {kSeriesBlue, kTextGrey, kRose};
    Picture picture(300, 60 * static_cast<int>(flat.size()));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t colour = flat[static_cast<std::size_t>(y / 60)];
            const int t = x - 20;
            picture.set(x, y, t < 0 ? colour : t < 256 ? blend(colour, kWhite, t) : kWhite);
        }
    return picture;
}

} // namespace

class tst_ColourQuantiser : public QObject {
    Q_OBJECT

private slots:
    void fewColoursStayExact_data() {
        QTest::addColumn<Colours>("colours");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        Colours oneCell;
        Colours spread;
        for (int i = 0; i < 256; ++i) {
            oneCell.push_back(rgbOf(i / 16, i % 16, 0));
            spread.push_back(rgbOf(i, 255 - i, i * 7 % 256));
        }
        QTest::newRow("one colour, padded rows") << Colours{kWhite} << 8 << 4 << 3;
        QTest::newRow("two colours") << Colours{kWhite, kSeriesBlue} << 16 << 16 << 0;
        QTest::newRow("256 colours of one grid cell") << oneCell << 32 << 16 << 1;
        QTest::newRow("256 colours spread over the cube") << spread << 64 << 8 << 0;
    }
    void fewColoursStayExact() {
        QFETCH(Colours, colours);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, padding);
        Picture picture(width, height, padding);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.set(x, y, colours[static_cast<std::size_t>(y * width + x) % colours.size()]);
        const IndexedPicture indexed = picture.quantised();
        QCOMPARE(indexed.palette.size(), colours.size());
        QCOMPARE(indexed.pixels.size(), static_cast<std::size_t>(width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                QCOMPARE(shownAt(indexed, picture, x, y), picture.at(x, y));
    }

    // A chart's flat colours come through exactly; each edge shade takes a colour of its own cell.
    void chartKeepsItsFlatColours() {
        const Picture picture = chartLike();
        std::set<std::uint32_t> distinct;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                distinct.insert(picture.at(x, y));
        QVERIFY(distinct.size() > 256);
        const IndexedPicture indexed = picture.quantised();
        QVERIFY(indexed.palette.size() <= 256);
        for (int y = 0; y < picture.height; y += 60) {
            QCOMPARE(shownAt(indexed, picture, 0, y), picture.at(0, y));
            QCOMPARE(shownAt(indexed, picture, picture.width - 1, y), kWhite);
        }
        QVERIFY(largestChannelError(indexed, picture) <= 15);
    }

    // A picture of far more grid cells than the palette holds: 256 colours, each pixel near its own.
    void smoothFieldTakesNearColours() {
        Picture picture(256, 256);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.set(x, y, rgbOf(x, y, (x + y) / 2));
        const IndexedPicture indexed = picture.quantised();
        QCOMPARE(indexed.palette.size(), std::size_t{256});
        const int error = largestChannelError(indexed, picture);
        QVERIFY2(error <= 40, qPrintable(QString::number(error)));
    }
};

QTEST_GUILESS_MAIN(tst_ColourQuantiser)
#include "tst_ColourQuantiser.moc"
