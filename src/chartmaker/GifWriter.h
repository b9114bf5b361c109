#pragma once
// Writes an image as a GIF picture with giflib (Qt writes no GIF).

#include <QImage>

#include <string>

// Replaces `path` only when the whole picture was written; false on any failure, leaving no
// partial file behind.
bool WriteGif(const QImage& image, const std::string& path);
