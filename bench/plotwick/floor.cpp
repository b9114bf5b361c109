// The least any chart maker of this kind must do: start Qt 5 offscreen, load the CJK font, and
// write a blank GIF of plotwick's size; with --hand-off also read the request and set the ready
// flag as plotwick does, in the UserDefault.ini beside this program, through the same settings
// writer. Usage: plotwick_floor <gif path> [--hand-off]

#include "IniFile.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <gif_lib.h>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const bool handOff = argc == 3 && std::string(argv[2]) == "--hand-off";
    if (argc != 2 && !handOff)
        return 2;
    if (handOff && (ReadIniValue("msTemp").empty() || ReadIniValue("msI").empty()))
        return 1;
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
    if (handOff)
        ok = WriteIniValue("isOk", "1") && ok;
    // As plotwick ends: the files are written, tearing Qt down would only delay the exit.
    std::_Exit(ok ? 0 : 1);
}
