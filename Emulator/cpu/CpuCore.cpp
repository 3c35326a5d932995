/*
 * Fills the null memory entries of each core family's callback table with the open-bus defaults,
 * and keeps the 8-bit cores' direct fetch pages together with their span, the longest run of
 * mapped pages that continue each other's memory. After each accepted map the span is rebuilt from
 * the whole page table, and clear zeroes both.
 */
#include "Emulator/cpu/CpuCore.h"

namespace emu {

namespace {
template <typename Fn, typename Default>
void orDefault(Fn& fn, Default fallback) {
    // Only a null entry is replaced; a function the board supplied is kept.
    if (fn == nullptr) fn = fallback;
}
}  // namespace

// The acknowledge entry stays null here, since acknowledgeIrq tests and skips it.
Mc6809Callbacks withOpenBus(const Mc6809Callbacks& table) {
    Mc6809Callbacks t = table;
    orDefault(t.read, openBusRead);
    orDefault(t.fetchOpcode, openBusRead);
    orDefault(t.fetchOperand, openBusRead);
    orDefault(t.write, openBusWrite);
    return t;
}

HD63701Callbacks withOpenBus(const HD63701Callbacks& table) {
    HD63701Callbacks t = table;
    orDefault(t.read, openBusRead);
    orDefault(t.fetchOpcode, openBusRead);
    orDefault(t.fetchOperand, openBusRead);
    orDefault(t.write, openBusWrite);
    return t;
}

M68000Callbacks withOpenBus(const M68000Callbacks& table) {
    M68000Callbacks t = table;
    orDefault(t.read8, openBusRead68k);
    orDefault(t.read16, openBusRead68k);
    orDefault(t.read32, openBusRead68k);
    orDefault(t.write8, openBusWrite68k);
    orDefault(t.write16, openBusWrite68k);
    orDefault(t.write32, openBusWrite68k);
    return t;
}

bool FetchPages::map(uint32_t base, uint32_t size, const uint8_t* memory) {
    // A refused range returns before the span is touched, so the previous span stays in force.
    if (!mapWholePages(page, base, size, memory)) return false;
    // The span: the longest run of pages that continue each other's memory.
    spanMemory = nullptr;
    spanBase = 0;
    spanSize = 0;
    // The scan covers all 256 pages, because a new range can join pages mapped earlier; strict >
    // keeps the lowest run on a tie. Example: 0x8000-0xFFFF mapped to one 32 KiB ROM gives
    // spanBase 0x8000 and spanSize 0x8000.
    for (uint32_t first = 0; first < kPageCount;) {
        uint32_t end = first + 1;
        if (page[first] != nullptr) {
            while (end < kPageCount && page[end] == page[end - 1] + kPageSize) ++end;
            if ((end - first) * kPageSize > spanSize) {
                spanMemory = page[first];
                spanBase = first * kPageSize;
                spanSize = (end - first) * kPageSize;
            }
        }
        // Jumping to end visits each page once; an unmapped page advances by one.
        first = end;
    }
    return true;
}

void FetchPages::clear() {
    for (const uint8_t*& p : page) p = nullptr;
    spanMemory = nullptr;
    spanBase = 0;
    spanSize = 0;
}

Z80Callbacks withOpenBus(const Z80Callbacks& table) {
    Z80Callbacks t = table;
    orDefault(t.fetchOpcode, openBusRead);
    orDefault(t.read, openBusRead);
    orDefault(t.write, openBusWrite);
    return t;
}

}  // namespace emu
