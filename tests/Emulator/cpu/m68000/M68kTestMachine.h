// A 68000 on a flat 16 MiB bus with helpers to place code, set registers and
// run single instructions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Emulator/cpu/m68000/M68000.h"
#include "tests/support/FlatBus.h"

namespace emu::test {

class M68kMachine {
public:
    M68kMachine() {
        cpu.init(&bus, &table);
        // Reset vectors: SSP 0x9000, PC 0x1000.
        bus.setDword(0, 0x9000);
        bus.setDword(4, 0x1000);
        cpu.reset();
        M68000State& s = m68kState();
        for (auto& r : s.registers) r = 0;
        s.registers[15] = 0x9000;
        for (auto& sp : s.savedStackPointers) sp = 0;
        s.flagX = s.flagN = s.flagV = s.flagC = 0;
        s.flagNotZ = 1;
        s.intLevel = 0;
        s.intCycles = 0;
        s.stopState = 0;
    }

    M68000State& st() { return m68kState(); }
    uint32_t& d(int n) { return st().registers[n]; }
    uint32_t& a(int n) { return st().registers[8 + n]; }

    // Places words at `address` and points pc there.
    void code(uint32_t address, std::initializer_list<uint16_t> words) {
        uint32_t p = address;
        for (uint16_t w : words) {
            bus.setWord(p, w);
            p += 2;
        }
        st().pc = address;
    }
    // Runs exactly one instruction (a budget of 1) and returns its cycles.
    int32_t step() { return cpu.execute(1); }

    uint32_t ccr() { return m68kPackSr() & 0x1F; }
    void setCcr(uint32_t v) { m68kWriteSr((m68kPackSr() & 0xFF00) | v); }

    td::test::FlatBus68k bus;
    CpuMemoryCallbacks table = td::test::FlatBus68k::table();
    M68000 cpu;
};

// CCR bits.
constexpr uint32_t kC = 1, kV = 2, kZ = 4, kN = 8, kX = 16;

}  // namespace emu::test
