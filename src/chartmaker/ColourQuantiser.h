#pragma once
// Reduces a picture to the at most 256 colours a GIF holds. Plain C++17, so the Qt 6 tests check it.

#include <cstddef>
#include <cstdint>
#include <vector>

struct PaletteColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

struct IndexedPicture {
    std::vector<PaletteColour> palette; // at most 256
    std::vector<std::uint8_t> pixels;   // row after row, an index into `palette` each
};

// `pixels` holds `height` rows of `width` pixels 0x??RRGGBB (the top byte is ignored), each row
// starting `stride` pixels after the one before. A picture of at most 256 colours keeps every one
// of them. A chart has more, its flat colours and their antialiased edges: then the palette holds
// the most used colour of each of the 256 most used cells of a 16-level-per-channel grid, so that
// the flat colours stay exact and an edge pixel takes a colour of its own cell (or the nearest one
// when its cell did not make the palette).
IndexedPicture QuantiseColours(const std::uint32_t* pixels, int width, int height, std::size_t stride);
