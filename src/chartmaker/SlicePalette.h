#pragma once
// The pie's slice colours: ten muted colours chosen to stay apart for readers with red-green or
// blue-yellow colour blindness, in an order that keeps neighbouring slices far apart. Plain C++17,
// so the Qt 6 tests check them.

#include <array>

struct SliceRgb {
    int red;
    int green;
    int blue;
};

inline constexpr std::array<SliceRgb, 10> kSliceColours = {{
    {0xCC, 0x66, 0x77}, // rose
    {0x33, 0x22, 0x88}, // indigo
    {0xDD, 0xCC, 0x77}, // sand
    {0x11, 0x77, 0x33}, // green
    {0x88, 0xCC, 0xEE}, // cyan
    {0x88, 0x22, 0x55}, // wine
    {0x44, 0xAA, 0x99}, // teal
    {0x99, 0x99, 0x33}, // olive
    {0xAA, 0x44, 0x99}, // purple
    {0xDD, 0xDD, 0xDD}, // pale grey
}};
