// The Z80's direct data pages: data reads and writes in a mapped page use its
// memory and give the same run as through the callbacks, words across the
// edge of a mapped page and at 0xFFFF included; a read-only mapping leaves the
// writes on the bus; init and reset drop the pages (ranges that are not whole
// pages: Z80FetchRegionTest). Also the program words read at once
// from the span of the program pages, at both of its edges.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/z80/Z80Rig.h"

namespace emu::test {
namespace {

using td::test::Access;
using td::test::BusEvent;

// A loop of byte and word accesses: the stack straddles pages 0x8F and 0x90
// (PUSH/POP/CALL/RET/EX (SP),HL), LD HL,(nn) and LD (nn),HL at a page's last
// byte and at 0xFFFF (whose second byte is 0x0000), (HL) read-modify-writes
// and a block copy from page 0x30 into page 0x90.
void placeProgram(Z80Rig& r) {
    r.program(0x0100, {
                          0x31, 0x01, 0x90,  // 0100 LD SP,$9001
                          0x06, 0x06,        // 0103 LD B,6
                          0x21, 0x00, 0x30,  // 0105 loop: LD HL,$3000
                          0x34,              // 0108 INC (HL)
                          0x7E,              // 0109 LD A,(HL)
                          0xE5,              // 010A PUSH HL
                          0x2A, 0xFF, 0x30,  // 010B LD HL,($30FF)
                          0x23,              // 010E INC HL
                          0x22, 0xFF, 0x8F,  // 010F LD ($8FFF),HL
                          0x2A, 0xFF, 0xFF,  // 0112 LD HL,($FFFF)
                          0x2B,              // 0115 DEC HL
                          0x22, 0xFF, 0xFF,  // 0116 LD ($FFFF),HL
                          0xE3,              // 0119 EX (SP),HL
                          0xCD, 0x40, 0x01,  // 011A CALL $0140
                          0xE1,              // 011D POP HL
                          0xF5,              // 011E PUSH AF
                          0xF1,              // 011F POP AF
                          0x10, 0xE3,        // 0120 DJNZ loop
                          0xC3, 0x00, 0x01,  // 0122 JP $0100
                      });
    r.bus.load(0x0140, {
                           0xC5,              // PUSH BC
                           0x21, 0xF8, 0x30,  // LD HL,$30F8
                           0x11, 0x00, 0x90,  // LD DE,$9000
                           0x01, 0x0A, 0x00,  // LD BC,10
                           0xED, 0xB0,        // LDIR
                           0xC1,              // POP BC
                           0xC9,              // RET
                       });
    for (uint16_t i = 0; i < 0x100; ++i) r.bus.mem[0x3000 + i] = static_cast<uint8_t>(0x3B * i + 1);
    r.bus.mem[0xFFFF] = 0x42;
    r.bus.mem[0x0000] = 0x24;
}

struct Mapping {
    const char* name;
    uint32_t base, size;
    bool reads, writes;
};

struct Outcome {
    std::vector<uint32_t> registers;
    uint64_t cycles;
    std::vector<uint8_t> ram;
    std::vector<BusEvent> log;
};

bool mapped(uint16_t address, const std::vector<Mapping>& maps, bool write) {
    for (const Mapping& m : maps) {
        if (address >= m.base && address < m.base + m.size && (write ? m.writes : m.reads))
            return true;
    }
    return false;
}

// The run with the mappings given; the mapped pages use the bus's own array,
// as a board maps its RAM.
Outcome runProgram(const std::vector<Mapping>& maps) {
    Z80Rig r;
    placeProgram(r);
    for (const Mapping& m : maps) {
        uint8_t* const memory = r.bus.mem.data() + m.base;
        if (m.reads) {
            EXPECT_TRUE(r.cpu.setReadRegion(m.base, m.size, memory));
        }
        if (m.writes) {
            EXPECT_TRUE(r.cpu.setWriteRegion(m.base, m.size, memory));
        }
    }
    r.bus.logging = true;
    for (int slice = 0; slice < 200; ++slice) r.cpu.execute(29 + slice % 5);
    r.bus.logging = false;
    const Z80State& s = r.s();
    Outcome out;
    out.registers = {s.af & 0xFF00, s.bc, s.de, s.hl, s.pc, s.sp, s.r, z80PackFlags(s)};
    out.cycles = s.cycleTotal;
    out.ram = r.bus.mem;
    out.log = std::move(r.bus.log);
    return out;
}

TEST(Z80DataRegion, ProgramRunsAsThroughTheCallbacks) {
    const Outcome bus = runProgram({});
    const std::vector<std::vector<Mapping>> cases = {
        {{"all memory both ways", 0x0000, 0x10000, true, true}},
        {{"all memory, reads only", 0x0000, 0x10000, true, false}},
        {{"all memory, writes only", 0x0000, 0x10000, false, true}},
        // One side of each page edge the program's words cross.
        {{"pages 0x30 and 0x90", 0x3000, 0x100, true, true}, {"", 0x9000, 0x100, true, true}},
        {{"pages 0x8F and 0xFF", 0x8F00, 0x100, true, true}, {"", 0xFF00, 0x100, true, true}},
        {{"page 0x00 only", 0x0000, 0x100, true, true}},
    };
    for (const std::vector<Mapping>& maps : cases) {
        SCOPED_TRACE(maps[0].name);
        const Outcome run = runProgram(maps);
        EXPECT_EQ(run.registers, bus.registers);
        EXPECT_EQ(run.cycles, bus.cycles);
        EXPECT_EQ(run.ram, bus.ram);
        // The same accesses in the same order, less the data accesses that
        // the pages took.
        std::vector<BusEvent> expected;
        for (const BusEvent& e : bus.log) {
            const bool taken = (e.kind == Access::Read && mapped(e.address, maps, false)) ||
                               (e.kind == Access::Write && mapped(e.address, maps, true));
            if (!taken) expected.push_back(e);
        }
        EXPECT_EQ(run.log, expected);
    }
    // The program did what it is there for: the words at the edges moved.
    EXPECT_GT(bus.cycles, 5000u);
    EXPECT_NE(bus.ram[0x3000], 0x01);
    EXPECT_NE(bus.ram[0x8FFF], 0);
    EXPECT_NE(bus.ram[0x9007], 0);
}

// A page that differs from the bus shows which path an access took.
TEST(Z80DataRegion, ReadAndWritePagesAreSeparateAndResetAndInitDropThem) {
    Z80Rig r;
    std::vector<uint8_t> page(0x100, 0x77);
    std::vector<uint8_t> target(0x100, 0);
    r.bus.mem[0x4010] = 0x11;
    // LD A,($4010); LD ($4020),A
    auto copyByte = [&] {
        r.program(0x0100, {0x3A, 0x10, 0x40, 0x32, 0x20, 0x40});
        r.step();
        r.step();
        return r.a();
    };
    ASSERT_TRUE(r.cpu.setReadRegion(0x4000, 0x100, page.data()));
    EXPECT_EQ(copyByte(), 0x77);
    EXPECT_EQ(r.bus.mem[0x4020], 0x77);  // a read page leaves the writes on the bus

    ASSERT_TRUE(r.cpu.setWriteRegion(0x4000, 0x100, target.data()));
    r.bus.mem[0x4020] = 0;
    EXPECT_EQ(copyByte(), 0x77);
    EXPECT_EQ(target[0x20], 0x77);
    EXPECT_EQ(r.bus.mem[0x4020], 0);

    r.cpu.reset();
    EXPECT_EQ(copyByte(), 0x11);
    EXPECT_EQ(r.bus.mem[0x4020], 0x11);

    ASSERT_TRUE(r.cpu.setReadRegion(0x4000, 0x100, page.data()));
    ASSERT_TRUE(r.cpu.setWriteRegion(0x4000, 0x100, target.data()));
    const Z80Callbacks table = td::test::FlatBus8::z80Callbacks(true);
    r.cpu.init(&r.bus, &table);
    target[0x20] = 0;
    EXPECT_EQ(copyByte(), 0x11);
    EXPECT_EQ(target[0x20], 0);

    ASSERT_TRUE(r.cpu.setReadRegion(0x4000, 0x100, page.data()));
    r.cpu.clearDataRegions();
    EXPECT_EQ(copyByte(), 0x11);
}

// A JP whose address word lies across an edge of the program span: its first
// byte before the span or its last after it. The span's memory differs from
// the bus around it, so a word taken at once from outside the span is seen.
TEST(Z80DataRegion, ProgramWordsAcrossTheEdgesOfTheSpanAreReadByteByByte) {
    struct Case {
        const char* name;
        uint16_t at;  // the JP opcode
        uint16_t expected;
    };
    // The bus: JP $1234 at 0x01FE and at 0x02FF. The span (pages 0x02):
    // 0x56 at 0x0200 (the high byte of the first JP), 0x78 at 0x02FF (the
    // second JP's opcode is C3 on both).
    for (const Case c : {Case{"first byte before the span", 0x01FE, 0x5634},
                         Case{"last byte after the span", 0x02FE, 0x1278}}) {
        SCOPED_TRACE(c.name);
        Z80Rig r;
        r.bus.load(c.at, {0xC3, 0x34, 0x12});
        std::vector<uint8_t> memory(0x300, 0x99);
        memory[0x100] = 0x56;
        memory[0x1FE] = 0xC3;
        memory[0x1FF] = 0x78;
        ASSERT_TRUE(r.cpu.setFetchRegion(0x0200, 0x100, memory.data() + 0x100));
        r.s().pc = c.at;
        r.step();
        EXPECT_EQ(r.s().pc, c.expected);
    }
}

}  // namespace
}  // namespace emu::test
