// A flat 64 KiB machine around one HD6309 for the core's tests.
#pragma once

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "Emulator/cpu/hd6309/HD6309.h"
#include "tests/support/FlatBus.h"

namespace emu::test {

using namespace emu::hd6309;

struct Machine {
    td::test::FlatBus8 bus;
    HD6309 cpu;

    explicit Machine(bool withAcknowledge = true) {
        const CpuMemoryCallbacks table = td::test::FlatBus8::mc6809Table(withAcknowledge);
        cpu.init(&bus, &table);
        bus.setWord(0xFFFE, 0x1000);
        bus.setWord(0xFFFC, 0xE000);  // NMI
        bus.setWord(0xFFFA, 0xE100);  // SWI
        bus.setWord(0xFFF8, 0xE200);  // IRQ
        bus.setWord(0xFFF6, 0xE300);  // FIRQ
        bus.setWord(0xFFF4, 0xE400);  // SWI2
        bus.setWord(0xFFF2, 0xE500);  // SWI3
        bus.setWord(0xFFF0, 0xE600);  // trap
        cpu.reset();
    }

    HD6309State& st() { return cpu.state(); }

    // Puts `code` at 0x1000 and points pc at it; the stack is at 0x8000.
    void program(std::initializer_list<uint8_t> code, uint16_t at = 0x1000) {
        bus.load(at, code);
        st().pc = at;
        st().s = 0x8000;
    }

    // Native mode (and its tables) without running LDMD.
    void native() {
        st().md |= kMdNative;
        hd6309SelectCycleTables(st());
    }

    // Runs one instruction (budget 1) and returns the cycles it cost.
    int step() {
        cpu.execute(1);
        return 1 - st().remainingCycles;
    }

    uint16_t a() { return static_cast<uint16_t>(st().d >> 8); }
    uint16_t b() { return static_cast<uint16_t>(st().d & 0xFF); }
};

// Names parameterised cases after their `name` field (letters and digits kept,
// anything else '_') with the index appended, so failures say which case.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        std::string out;
        for (char ch : std::string(info.param.name)) {
            out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return out + "_" + std::to_string(info.index);
    }
};

}  // namespace emu::test
