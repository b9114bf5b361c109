/*
 * Turns a picture of 32-bit pixels into palette indices in two passes over the same list of runs.
 * The first pass counts each distinct colour in a hash table, choosePalette then fills the palette
 * and writes an index into every table entry, and the second pass looks each run's colour up and
 * writes its index out. The table is therefore the shared state: indices may be read only after
 * the palette is chosen.
 */
#include "ColourQuantiser.h"

#include <algorithm>

namespace {

// Dropping the top byte also keeps colour + 1 from wrapping to 0, the mark of a free slot.
constexpr std::uint32_t kRgbMask = 0xFFFFFF;
constexpr std::size_t kMaxColours = 256;
constexpr int kCells = 16 * 16 * 16;

// Joins the top four bits of each channel: 0x2F6DB5 gives 0x26B, cell 619.
int cellOf(std::uint32_t rgb) {
    return static_cast<int>((rgb >> 12 & 0xF00) | (rgb >> 8 & 0xF0) | (rgb >> 4 & 0xF));
}

PaletteColour paletteColour(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)};
}

// The picture's distinct colours with their pixel counts, in an open-addressed table: a chart has
// a few thousand at most.
class ColourTable {
public:
    struct Entry {
        std::uint32_t key = 0; // the colour + 1, so that 0 marks a free slot
        std::uint32_t count = 0;
        std::uint8_t index = 0;
    };

    // Relies on m_shift being declared before m_slots, so that it already holds its value here.
    ColourTable() : m_slots(std::size_t{1} << (32 - m_shift)) {}

    void add(std::uint32_t rgb, std::uint32_t count) {
        // At most half the slots are ever taken, so a probe always meets a free one and ends.
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        Entry& entry = slotOf(rgb);
        if (entry.key == 0) {
            entry.key = rgb + 1;
            ++m_used;
        }
        entry.count += count;
    }

    // Only for a colour that was added.
    Entry& operator[](std::uint32_t rgb) { return slotOf(rgb); }

    std::size_t size() const { return m_used; }
    std::vector<Entry>& slots() { return m_slots; }

private:
    // Gives the colour's own slot or, if it is absent, the free slot where it belongs. A later
    // grow() invalidates the reference.
    Entry& slotOf(std::uint32_t rgb) {
        const std::size_t mask = m_slots.size() - 1;
        // Fibonacci hashing: the top bits of the product depend on every bit of the colour.
        std::size_t slot = static_cast<std::uint32_t>(rgb * 2654435761u) >> m_shift;
        while (m_slots[slot].key != 0 && m_slots[slot].key != rgb + 1)
            slot = (slot + 1) & mask;
        return m_slots[slot];
    }

    void grow() {
        std::vector<Entry> old(m_slots.size() * 2);
        old.swap(m_slots);
        // Twice the slots need one more bit of the hash, and this must change before the entries
        // are placed again.
        --m_shift;
        for (const Entry& entry : old)
            if (entry.key != 0)
                slotOf(entry.key - 1) = entry;
    }

    int m_shift = 22; // 1,024 slots to start with
    std::vector<Entry> m_slots;
    std::size_t m_used = 0;
};

struct Run {
    std::uint32_t rgb;
    std::uint32_t length;
};

// Most of a chart is long runs of one colour: counting and writing go run by run.
std::vector<Run> runsOf(const std::uint32_t* pixels, int width, int height, std::size_t stride) {
    std::vector<Run> runs;
    // Starting from the first pixel's colour with length 0 avoids an empty first run, but needs at
    // least one pixel.
    Run run{pixels[0] & kRgbMask, 0};
    for (int y = 0; y < height; ++y) {
        // Runs carry on across row ends, while the pixels between `width` and `stride` are left
        // out.
        const std::uint32_t* line = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = line[x] & kRgbMask;
            if (rgb == run.rgb) {
                ++run.length;
            } else {
                runs.push_back(run);
                run = {rgb, 1};
            }
        }
    }
    runs.push_back(run);
    return runs;
}

long distance(const PaletteColour& a, const PaletteColour& b) {
    const long red = a.red - b.red;
    const long green = a.green - b.green;
    const long blue = a.blue - b.blue;
    return 3 * red * red + 4 * green * green + 2 * blue * blue;
}

// Fills `palette` and gives every colour of `table` its index.
void choosePalette(ColourTable& table, std::vector<PaletteColour>& palette) {
    // Few enough colours: each gets its own palette entry, in slot order. `palette` must come in
    // empty, as its size supplies the next index.
    if (table.size() <= kMaxColours) {
        for (ColourTable::Entry& entry : table.slots()) {
            if (entry.key == 0)
                continue;
            entry.index = static_cast<std::uint8_t>(palette.size());
            palette.push_back(paletteColour(entry.key - 1));
        }
        return;
    }
    struct Cell {
        std::uint64_t count = 0;
        std::uint32_t topColour = 0;
        std::uint32_t topCount = 0;
        int index = -1;
    };
    std::vector<Cell> cells(kCells);
    for (const ColourTable::Entry& entry : table.slots()) {
        if (entry.key == 0)
            continue;
        Cell& cell = cells[static_cast<std::size_t>(cellOf(entry.key - 1))];
        cell.count += entry.count;
        if (entry.count > cell.topCount) {
            cell.topCount = entry.count;
            cell.topColour = entry.key - 1;
        }
    }
    std::vector<int> used;
    for (int c = 0; c < kCells; ++c)
        if (cells[static_cast<std::size_t>(c)].count)
            used.push_back(c);
    // Most used cells first; equal counts keep the lower cell number first, so the result is
    // repeatable.
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) {
        return cells[static_cast<std::size_t>(a)].count > cells[static_cast<std::size_t>(b)].count;
    });
    for (std::size_t i = 0; i < used.size(); ++i) {
        Cell& cell = cells[static_cast<std::size_t>(used[i])];
        const PaletteColour colour = paletteColour(cell.topColour);
        if (i < kMaxColours) {
            cell.index = static_cast<int>(i);
            palette.push_back(colour);
            continue;
        }
        // Reached only once the palette holds all 256 colours; on a tie the entry of the more used
        // cell wins.
        const auto nearest = std::min_element(palette.begin(), palette.end(), [&](const auto& a, const auto& b) {
            return distance(a, colour) < distance(b, colour);
        });
        cell.index = static_cast<int>(nearest - palette.begin());
    }
    for (ColourTable::Entry& entry : table.slots())
        if (entry.key != 0)
            entry.index = static_cast<std::uint8_t>(cells[static_cast<std::size_t>(cellOf(entry.key - 1))].index);
}

} // namespace

IndexedPicture QuantiseColours(const std::uint32_t* pixels, int width, int height, std::size_t stride) {
    IndexedPicture picture;
    if (width <= 0 || height <= 0)
        return picture;
    const std::vector<Run> runs = runsOf(pixels, width, height, stride);
    ColourTable table;
    for (const Run& run : runs)
        table.add(run.rgb, run.length);
    choosePalette(table, picture.palette);

    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint8_t* out = picture.pixels.data();
    // The run lengths add up to width * height, so this fills the buffer exactly.
    for (const Run& run : runs)
        out = std::fill_n(out, run.length, table[run.rgb].index);
    return picture;
}
