/*
 * Turns a QImage into an indexed GIF: the image is brought to 32-bit pixels, reduced to a palette
 * with one index per pixel, and encoded row by row by giflib. The encoder writes to a temporary
 * neighbour of the target, which takes the final name only after the file was closed without
 * error.
 */
#include "GifWriter.h"

#include "ColourQuantiser.h"

#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

bool writeIndexed(const IndexedPicture& picture, int width, int height, const std::string& path) {
    // A GIF colour table holds a power of two of entries, so the size doubles until the palette
    // fits: 5 colours give 8, and the unused entries stay black.
    int mapSize = 2;
    while (mapSize < static_cast<int>(picture.palette.size()))
        mapSize *= 2;
    std::vector<GifColorType> map(static_cast<std::size_t>(mapSize), GifColorType{0, 0, 0});
    std::transform(picture.palette.begin(), picture.palette.end(), map.begin(), [](const PaletteColour& colour) {
        return GifColorType{colour.red, colour.green, colour.blue};
    });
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
    // Closing also writes the trailer and closes fd, so it must run even after a failed row; with
    // ok tested first, a failure would skip it.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(colourMap);
    return ok;
}

} // namespace

bool WriteGif(const QImage& image, const std::string& path) {
    if (image.isNull())
        return false;
    // Rows may be padded beyond the width, so the stride is passed on in pixels: bytes per line
    // divided by the four bytes of a pixel.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const IndexedPicture picture = QuantiseColours(reinterpret_cast<const std::uint32_t*>(rgb.constBits()), rgb.width(),
                                                   rgb.height(), static_cast<std::size_t>(rgb.bytesPerLine()) / 4);
    // The other program may look at the picture as soon as it exists: write beside it, then rename.
    const std::string partial = path + ".part";
    if (!writeIndexed(picture, rgb.width(), rgb.height(), partial) || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}
