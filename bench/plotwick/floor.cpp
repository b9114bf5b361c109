// The least any chart maker of this kind must do: start Qt 5 offscreen, load the CJK font, and
// write a blank GIF of plotwick's size. Usage: plotwick_floor <gif path>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <gif_lib.h>

#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(8.0);
    // Shaping a few characters makes the font database open the font file itself.
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("分数段人数0123456789"));
    if (width <= 0)
        return 1;

    const int w = 508;
    const int h = 304;
    GifColorType colours[2] = {{255, 255, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    int error = 0;
    GifFileType* gif = EGifOpenFileName(argv[1], false, &error);
    if (!gif || !map)
        return 1;
    std::vector<GifByteType> line(static_cast<std::size_t>(w), 0);
    bool ok = EGifPutScreenDesc(gif, w, h, 1, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    // As plotwick ends: the file is written, tearing Qt down would only delay the exit.
    std::_Exit(ok ? 0 : 1);
}
