// A reset M6809 on a flat 64 KiB bus, with the vectors pointing at distinct
// handlers and helpers to place code and run it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "Emulator/cpu/m6809/M6809.h"
#include "tests/support/FlatBus.h"

namespace emu::test {

using td::test::Access;
using td::test::FlatBus8;

inline constexpr uint16_t kResetTarget = 0x1000;
inline constexpr uint16_t kNmiHandler = 0x7000;
inline constexpr uint16_t kSwiHandler = 0x7100;
inline constexpr uint16_t kIrqHandler = 0x7200;
inline constexpr uint16_t kFirqHandler = 0x7300;
inline constexpr uint16_t kSwi2Handler = 0x7400;
inline constexpr uint16_t kSwi3Handler = 0x7500;

class M6809Fixture : public ::testing::Test {
protected:
    explicit M6809Fixture(bool withAcknowledge = true) {
        bus.setWord(0xFFFE, kResetTarget);
        bus.setWord(0xFFFC, kNmiHandler);
        bus.setWord(0xFFFA, kSwiHandler);
        bus.setWord(0xFFF8, kIrqHandler);
        bus.setWord(0xFFF6, kFirqHandler);
        bus.setWord(0xFFF4, kSwi2Handler);
        bus.setWord(0xFFF2, kSwi3Handler);
        const CpuMemoryCallbacks table = FlatBus8::mc6809Table(withAcknowledge);
        cpu.init(&bus, &table);
        cpu.reset();
        // The boards clear a line when the core acknowledges it.
        bus.acks.onAcknowledge = [this](int line) { cpu.setInputLine(line, 0); };
    }

    M6809State& st() { return cpu.state(); }
    uint8_t a() { return static_cast<uint8_t>(st().d >> 8); }
    uint8_t b() { return static_cast<uint8_t>(st().d); }
    void setA(uint8_t v) { st().d = static_cast<uint32_t>((v << 8) | b()); }
    void setB(uint8_t v) { st().d = static_cast<uint32_t>((a() << 8) | v); }

    // Places code at pc and sets pc there.
    void code(uint16_t at, std::initializer_list<uint8_t> bytes) {
        bus.load(at, bytes);
        st().pc = at;
    }
    // Runs exactly one instruction and returns its cycles.
    int step() {
        st().remainingCycles = 0;
        m6809Step(st());
        return -st().remainingCycles;
    }
    // Loads S so that NMI is armed (LDS #value).
    void armNmi(uint16_t stack) {
        const uint32_t pc = st().pc;
        code(0x0F00, {0x10, 0xCE, static_cast<uint8_t>(stack >> 8), static_cast<uint8_t>(stack)});
        step();
        st().pc = pc;
    }

    FlatBus8 bus;
    M6809 cpu;
};

}  // namespace emu::test
