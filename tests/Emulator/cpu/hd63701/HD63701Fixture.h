// A reset HD63701 on a flat 64 KiB bus, with every vector pointing at its
// own handler address.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "Emulator/cpu/hd63701/HD63701.h"
#include "tests/support/FlatBus.h"

namespace emu::test {

using td::test::Access;
using td::test::FlatBus8;

inline constexpr uint16_t kResetTarget = 0x1000;
// Handler address of each vector: 0x7000 + (vector & 0xFF) * 0x10.
inline constexpr uint16_t handlerFor(uint16_t vector) {
    return static_cast<uint16_t>(0x7000 + (vector & 0xFF) * 0x10);
}

class HD63701Fixture : public ::testing::Test {
protected:
    explicit HD63701Fixture(bool withPorts = true, bool withAcknowledge = true) {
        for (uint16_t v = 0xFFEE; v < 0xFFFE; v += 2) bus.setWord(v, handlerFor(v));
        bus.setWord(0xFFFE, kResetTarget);
        const CpuMemoryCallbacks table = FlatBus8::hd63701Table(withPorts, withAcknowledge);
        cpu.init(&bus, &table);
        cpu.reset();
        hd63701UpdateTimerNext(st());
        bus.acks.onAcknowledge = [this](int line) { cpu.setInputLine(line, 0); };
    }

    HD63701State& st() { return cpu.state(); }
    uint8_t a() { return static_cast<uint8_t>(st().d >> 8); }
    uint8_t b() { return static_cast<uint8_t>(st().d); }
    void setA(uint8_t v) { st().d = static_cast<uint32_t>((v << 8) | b()); }
    void setB(uint8_t v) { st().d = static_cast<uint32_t>((a() << 8) | v); }

    void code(uint16_t at, std::initializer_list<uint8_t> bytes) {
        bus.load(at, bytes);
        st().pc = at;
    }
    // Runs one instruction (and what it runs itself); returns the cycles
    // taken off the budget.
    int step() {
        st().remainingCycles = 0;
        hd63701Step(st());
        return -st().remainingCycles;
    }

    FlatBus8 bus;
    HD63701 cpu;
};

}  // namespace emu::test
