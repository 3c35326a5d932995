// A Z80 on a flat 64 KiB bus, for the table tests.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Emulator/cpu/z80/Z80.h"
#include "tests/support/FlatBus.h"

namespace emu::test {

struct Z80Rig {
    td::test::FlatBus8 bus;
    Z80 cpu;

    explicit Z80Rig(bool withPorts = true) {
        z80Suspended = 0;
        const Z80Callbacks table = td::test::FlatBus8::z80Callbacks(withPorts);
        cpu.init(&bus, &table);
        cpu.reset();
    }

    Z80State& s() { return cpu.state(); }
    uint8_t& a() { return reinterpret_cast<uint8_t*>(&cpu.state().af)[1]; }
    uint8_t f() { return z80PackFlags(cpu.state()); }
    void setF(uint8_t f) { z80UnpackFlags(cpu.state(), f); }
    void setBC(uint16_t v) { s().bc = (s().bc & 0xFFFF0000u) | v; }
    void setDE(uint16_t v) { s().de = (s().de & 0xFFFF0000u) | v; }
    void setHL(uint16_t v) { s().hl = (s().hl & 0xFFFF0000u) | v; }
    uint16_t bc() { return static_cast<uint16_t>(s().bc); }
    uint16_t de() { return static_cast<uint16_t>(s().de); }
    uint16_t hl() { return static_cast<uint16_t>(s().hl); }
    uint8_t b() { return static_cast<uint8_t>(s().bc >> 8); }

    // Loads a program at `at` and points PC there.
    void program(uint16_t at, std::initializer_list<uint8_t> bytes) {
        bus.load(at, bytes);
        s().pc = at;
    }
    // Runs exactly one instruction (any instruction but a zero-cost one
    // exhausts a budget of 1); returns the cycles charged.
    int step() { return cpu.execute(1); }
};

}  // namespace emu::test
