// The Z80 program region: opcode and operand fetches inside it read the
// region's memory directly and give the same run as through the callbacks;
// data reads and fetches outside it still reach the bus; init and reset
// drop it.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/z80/Z80Rig.h"

namespace emu::test {
namespace {

using td::test::Access;
using td::test::BusEvent;

constexpr uint16_t kCodeStart = 0x0100;
constexpr uint16_t kCodeEnd = 0x013B;

// A loop with 8- and 16-bit operands, prefixed pages (DD, CB, ED), data
// reads inside the region past the code, a call, a conditional return and
// writes outside the region.
void placeProgram(Z80Rig& r) {
    r.program(0x0100, {
                          0x31, 0x00, 0xF0,        // LD SP,$F000
                          0xDD, 0x21, 0x00, 0x08,  // LD IX,$0800
                          0x06, 0x05,              // LD B,5
                          0xDD, 0x7E, 0x02,        // 0109 loop: LD A,(IX+2)
                          0x3C,                    // INC A
                          0x32, 0x00, 0x90,        // LD ($9000),A
                          0x2A, 0x00, 0x08,        // LD HL,($0800)
                          0x22, 0x02, 0x90,        // LD ($9002),HL
                          0xCD, 0x30, 0x01,        // CALL $0130
                          0xCB, 0x27,              // SLA A
                          0xED, 0x44,              // NEG
                          0xDD, 0x23,              // INC IX
                          0x10, 0xE8,              // DJNZ loop
                          0xC3, 0x00, 0x01,        // JP $0100
                      });
    r.bus.load(0x0130, {
                           0xF5,              // PUSH AF
                           0x3A, 0x05, 0x08,  // LD A,($0805)
                           0x21, 0x04, 0x90,  // LD HL,$9004
                           0x34,              // INC (HL)
                           0xF1,              // POP AF
                           0xC8,              // RET Z
                           0xC9,              // RET
                       });
    for (uint16_t i = 0; i < 16; ++i) r.bus.mem[0x0800 + i] = static_cast<uint8_t>(0x31 * i + 7);
    r.s().pc = kCodeStart;
}

struct Outcome {
    std::vector<uint32_t> registers;
    uint64_t cycles;
    std::vector<uint8_t> ram;
    std::vector<BusEvent> log;
};

Outcome runProgram(uint32_t base, uint32_t size) {
    Z80Rig r;
    placeProgram(r);
    const std::vector<uint8_t> rom(r.bus.mem.begin(), r.bus.mem.begin() + 0x1000);
    if (size != 0) {
        EXPECT_TRUE(r.cpu.setFetchRegion(base, size, rom.data() + base));
    }
    r.bus.logging = true;
    Outcome out;
    for (int slice = 0; slice < 300; ++slice) r.cpu.execute(23 + slice % 7);
    r.bus.logging = false;
    const Z80State& s = r.s();
    out.registers = {s.af & 0xFF00, s.bc, s.de, s.hl,    s.ix,           s.iy,
                     s.pc,          s.sp, s.r,  s.afAlt, z80PackFlags(s)};
    out.cycles = s.cycleTotal;
    out.ram.assign(r.bus.mem.begin() + 0x9000, r.bus.mem.begin() + 0x9008);
    out.ram.insert(out.ram.end(), r.bus.mem.begin() + 0xEFF0, r.bus.mem.begin() + 0xF000);
    out.log = std::move(r.bus.log);
    return out;
}

TEST(Z80FetchRegion, ProgramRunsAsThroughTheCallbacks) {
    const Outcome bus = runProgram(0, 0);
    struct Region {
        uint32_t base, size;
    };
    // The whole area; one ending inside the operand of LD HL,($0800); one
    // starting inside the code.
    for (Region region : {Region{0, 0x1000}, Region{0x0100, 0x12}, Region{0x0112, 0x100}}) {
        SCOPED_TRACE(region.base);
        const Outcome run = runProgram(region.base, region.size);
        EXPECT_EQ(run.registers, bus.registers);
        EXPECT_EQ(run.cycles, bus.cycles);
        EXPECT_EQ(run.ram, bus.ram);
        // The same accesses in the same order, less the program bytes read
        // from the region.
        std::vector<BusEvent> expected;
        for (const BusEvent& e : bus.log) {
            const bool program = (e.kind == Access::FetchOpcode || e.kind == Access::Read) &&
                                 e.address >= kCodeStart && e.address < kCodeEnd &&
                                 e.address >= region.base && e.address < region.base + region.size;
            if (!program) expected.push_back(e);
        }
        EXPECT_EQ(run.log, expected);
        EXPECT_LT(run.log.size(), bus.log.size());
    }
    EXPECT_GT(bus.cycles, 7000u);
    EXPECT_NE(bus.ram[4], 0);  // INC ($9004) in the subroutine ran
    // The table reads inside the region stay on the bus.
    int tableReads = 0;
    for (const BusEvent& e : bus.log) tableReads += e.kind == Access::Read && e.address >= 0x0800;
    EXPECT_GT(tableReads, 0);
}

// A region that differs from the bus shows which path a fetch took: the
// bus holds LD A,1 at 0, the region LD A,2.
TEST(Z80FetchRegion, ResetAndInitDropTheRegion) {
    Z80Rig r;
    r.program(0x0000, {0x3E, 0x01});
    std::vector<uint8_t> shadow = {0x3E, 0x02};
    auto runAtZero = [&] {
        r.s().pc = 0;
        r.step();
        return r.a();
    };
    ASSERT_TRUE(r.cpu.setFetchRegion(0, 2, shadow.data()));
    EXPECT_EQ(runAtZero(), 2);
    r.cpu.reset();
    EXPECT_EQ(runAtZero(), 1);

    ASSERT_TRUE(r.cpu.setFetchRegion(0, 2, shadow.data()));
    const Z80Callbacks table = td::test::FlatBus8::z80Callbacks(true);
    r.cpu.init(&r.bus, &table);
    EXPECT_EQ(runAtZero(), 1);

    // Only the opcode byte in the region: the operand comes from the bus.
    shadow[1] = 0x05;
    ASSERT_TRUE(r.cpu.setFetchRegion(0, 1, shadow.data()));
    EXPECT_EQ(runAtZero(), 1);
    ASSERT_TRUE(r.cpu.setFetchRegion(0, 2, shadow.data()));
    EXPECT_EQ(runAtZero(), 5);
}

TEST(Z80FetchRegion, RefusedRegionsLeaveNone) {
    Z80Rig r;
    std::vector<uint8_t> memory(0x200, 0);
    struct Case {
        uint32_t base, size;
        bool withMemory;
    };
    for (Case c : {Case{0, 16, false}, Case{0, 0, true}, Case{0xFFFF, 2, true},
                   Case{0x10000, 1, true}, Case{0, 0x10001, true}}) {
        ASSERT_TRUE(r.cpu.setFetchRegion(0, 16, memory.data()));
        EXPECT_FALSE(r.cpu.setFetchRegion(c.base, c.size, c.withMemory ? memory.data() : nullptr))
            << c.base << " " << c.size;
        EXPECT_EQ(r.s().fetchMemory, nullptr);
        EXPECT_EQ(r.s().fetchSize, 0u);
    }
    EXPECT_TRUE(r.cpu.setFetchRegion(0xFF00, 0x100, memory.data()));
}

}  // namespace
}  // namespace emu::test
