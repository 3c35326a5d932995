// The page mappings that the program tests of the direct program pages run
// (the 6809-family cores and the Z80): the programs start before the edge of
// pages 0x01 and 0x02 and read a table at 0x0800.
#pragma once

#include <cstdint>
#include <vector>

namespace emu::test {

struct Region {
    uint32_t base, size;
    // Mapped from a second copy of the memory, so that it does not continue
    // the memory of the page before it (no span across the two).
    bool copy = false;
};

// Every page; the page before the edge only; the page after it only; the
// table's page only (no program there); code and table pages together; the
// two code pages from different memories (one reached through the page
// table beside the span of the other).
inline const std::vector<std::vector<Region>> kFetchPageCases = {
    {{0x0000, 0x1000}},
    {{0x0100, 0x0100}},
    {{0x0200, 0x0100}},
    {{0x0800, 0x0100}},
    {{0x0100, 0x0200}, {0x0800, 0x0100}},
    {{0x0100, 0x0100}, {0x0200, 0x0100, true}}};

// The memory a region maps: from `image`, or from `copy` when it asks for it.
inline const uint8_t* regionMemory(const Region& r, const std::vector<uint8_t>& image,
                                   const std::vector<uint8_t>& copy) {
    return (r.copy ? copy.data() : image.data()) + r.base;
}

inline bool inside(uint32_t address, const std::vector<Region>& regions) {
    for (const Region& r : regions) {
        if (address >= r.base && address < r.base + r.size) return true;
    }
    return false;
}

}  // namespace emu::test
