// The page mappings that the program tests of the direct program pages run
// (the 6809-family cores and the Z80): the programs start before the edge of
// pages 0x01 and 0x02 and read a table at 0x0800.
#pragma once

#include <cstdint>
#include <vector>

namespace emu::test {

struct Region {
    uint32_t base, size;
};

// Every page; the page before the edge only; the page after it only; the
// table's page only (no program there); code and table pages together.
inline const std::vector<std::vector<Region>> kFetchPageCases = {
    {{0x0000, 0x1000}},
    {{0x0100, 0x0100}},
    {{0x0200, 0x0100}},
    {{0x0800, 0x0100}},
    {{0x0100, 0x0200}, {0x0800, 0x0100}}};

inline bool inside(uint32_t address, const std::vector<Region>& regions) {
    for (const Region& r : regions) {
        if (address >= r.base && address < r.base + r.size) return true;
    }
    return false;
}

}  // namespace emu::test
