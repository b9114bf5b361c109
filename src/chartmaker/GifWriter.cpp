#include "GifWriter.h"

#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Indexed {
    std::vector<GifByteType> pixels;
    std::vector<GifColorType> colours;
};

// A chart is a few flat colours plus their antialiased edges. The palette is the most used cells of
// a 16-level-per-channel grid, each holding the mean of its pixels, so every flat colour stays
// exact (a picture of few colours keeps them all); edge pixels take the nearest palette colour. Far cheaper than a
// median cut.
bool quantised(const QImage& rgb, Indexed& out) {
    constexpr int kCells = 16 * 16 * 16;
    struct Cell {
        std::uint64_t count = 0, red = 0, green = 0, blue = 0;
    };
    std::vector<Cell> cells(kCells);
    const auto cellOf = [](QRgb c) { return (qRed(c) >> 4) << 8 | (qGreen(c) >> 4) << 4 | (qBlue(c) >> 4); };
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            Cell& cell = cells[static_cast<std::size_t>(cellOf(line[x]))];
            ++cell.count;
            cell.red += static_cast<std::uint64_t>(qRed(line[x]));
            cell.green += static_cast<std::uint64_t>(qGreen(line[x]));
            cell.blue += static_cast<std::uint64_t>(qBlue(line[x]));
        }
    }
    std::vector<int> used;
    for (int c = 0; c < kCells; ++c)
        if (cells[static_cast<std::size_t>(c)].count)
            used.push_back(c);
    std::sort(used.begin(), used.end(), [&](int a, int b) {
        return cells[static_cast<std::size_t>(a)].count > cells[static_cast<std::size_t>(b)].count;
    });
    if (used.size() > 256)
        used.resize(256);
    out.colours.clear();
    for (int c : used) {
        const Cell& cell = cells[static_cast<std::size_t>(c)];
        out.colours.push_back({static_cast<GifByteType>(cell.red / cell.count),
                               static_cast<GifByteType>(cell.green / cell.count),
                               static_cast<GifByteType>(cell.blue / cell.count)});
    }
    std::vector<int> nearest(kCells, -1);
    for (std::size_t i = 0; i < used.size(); ++i)
        nearest[static_cast<std::size_t>(used[i])] = static_cast<int>(i);
    const auto closest = [&](QRgb c) {
        int best = 0;
        long bestDistance = -1;
        for (std::size_t i = 0; i < out.colours.size(); ++i) {
            const long dr = qRed(c) - out.colours[i].Red;
            const long dg = qGreen(c) - out.colours[i].Green;
            const long db = qBlue(c) - out.colours[i].Blue;
            const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (bestDistance < 0 || distance < bestDistance) {
                best = static_cast<int>(i);
                bestDistance = distance;
            }
        }
        return best;
    };
    out.pixels.resize(static_cast<std::size_t>(rgb.width()) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            int& index = nearest[static_cast<std::size_t>(cellOf(line[x]))];
            if (index < 0)
                index = closest(line[x]);
            out.pixels[static_cast<std::size_t>(y) * rgb.width() + x] = static_cast<GifByteType>(index);
        }
    }
    return true;
}

bool writeIndexed(const Indexed& picture, int width, int height, const std::string& path) {
    int mapSize = 2;
    while (mapSize < static_cast<int>(picture.colours.size()))
        mapSize *= 2;
    std::vector<GifColorType> map(static_cast<std::size_t>(mapSize), GifColorType{0, 0, 0});
    std::copy(picture.colours.begin(), picture.colours.end(), map.begin());
    ColorMapObject* colourMap = GifMakeMapObject(mapSize, map.data());
    if (!colourMap)
        return false;
    // Opened here rather than by giflib, whose files are private to the owner: the picture is for
    // whoever may read the program's folder.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        GifFreeMapObject(colourMap);
        return false;
    }
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &error);
    if (!gif) {
        ::close(fd);
        GifFreeMapObject(colourMap);
        return false;
    }
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, colourMap) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y)
        ok = EGifPutLine(gif, const_cast<GifByteType*>(picture.pixels.data()) + static_cast<std::size_t>(y) * width,
                         width) == GIF_OK;
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(colourMap);
    return ok;
}

} // namespace

bool WriteGif(const QImage& image, const std::string& path) {
    if (image.isNull())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Indexed picture;
    if (!quantised(rgb, picture))
        return false;
    // The other program may look at the picture as soon as it exists: write beside it, then rename.
    const std::string partial = path + ".part";
    if (!writeIndexed(picture, rgb.width(), rgb.height(), partial) || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}
