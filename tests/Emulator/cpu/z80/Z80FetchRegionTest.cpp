// The Z80's direct program pages: opcode and operand fetches in a mapped
// page read its memory directly and give the same run as through the
// callbacks, an instruction across the edge of a mapped page included; data
// reads and fetches elsewhere still reach the bus; a range that is not whole
// pages is refused and changes nothing; init and reset drop the pages.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/common/FetchPageCases.h"
#include "tests/Emulator/cpu/z80/Z80Rig.h"

namespace emu::test {
namespace {

using td::test::Access;
using td::test::BusEvent;

// The program starts before the edge of pages 0x01 and 0x02, so that
// LD HL,($0800) has its opcode in one page and its address in the next.
constexpr uint16_t kCodeStart = 0x01EF;
constexpr uint16_t kCodeEnd = 0x022A;

// A loop with 8- and 16-bit operands, prefixed pages (DD, CB, ED), data
// reads of a table, a call, a conditional return and writes outside the
// program.
void placeProgram(Z80Rig& r) {
    r.program(kCodeStart, {
                              0x31, 0x00, 0xF0,        // 01EF LD SP,$F000
                              0xDD, 0x21, 0x00, 0x08,  // 01F2 LD IX,$0800
                              0x06, 0x05,              // 01F6 LD B,5
                              0xDD, 0x7E, 0x02,        // 01F8 loop: LD A,(IX+2)
                              0x3C,                    // 01FB INC A
                              0x32, 0x00, 0x90,        // 01FC LD ($9000),A
                              0x2A, 0x00, 0x08,        // 01FF LD HL,($0800) (across the edge)
                              0x22, 0x02, 0x90,        // 0202 LD ($9002),HL
                              0xCD, 0x1F, 0x02,        // 0205 CALL $021F
                              0xCB, 0x27,              // 0208 SLA A
                              0xED, 0x44,              // 020A NEG
                              0xDD, 0x23,              // 020C INC IX
                              0x10, 0xE8,              // 020E DJNZ loop
                              0xC3, 0xEF, 0x01,        // 0210 JP $01EF
                          });
    r.bus.load(0x021F, {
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

Outcome runProgram(const std::vector<Region>& regions) {
    Z80Rig r;
    placeProgram(r);
    const std::vector<uint8_t> rom(r.bus.mem.begin(), r.bus.mem.begin() + 0x1000);
    const std::vector<uint8_t> copy = rom;
    for (const Region& region : regions) {
        EXPECT_TRUE(
            r.cpu.setFetchRegion(region.base, region.size, regionMemory(region, rom, copy)));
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
    const Outcome bus = runProgram({});
    for (const std::vector<Region>& regions : kFetchPageCases) {
        SCOPED_TRACE(::testing::Message() << "first page 0x" << std::hex << regions[0].base);
        const Outcome run = runProgram(regions);
        EXPECT_EQ(run.registers, bus.registers);
        EXPECT_EQ(run.cycles, bus.cycles);
        EXPECT_EQ(run.ram, bus.ram);
        // The same accesses in the same order, less the program bytes read
        // from mapped pages.
        std::vector<BusEvent> expected;
        for (const BusEvent& e : bus.log) {
            const bool program = (e.kind == Access::FetchOpcode || e.kind == Access::Read) &&
                                 e.address >= kCodeStart && e.address < kCodeEnd &&
                                 inside(e.address, regions);
            if (!program) expected.push_back(e);
        }
        EXPECT_EQ(run.log, expected);
    }
    EXPECT_GT(bus.cycles, 7000u);
    EXPECT_NE(bus.ram[4], 0);  // INC ($9004) in the subroutine ran
    // The table reads stay on the bus, in a mapped page too.
    int tableReads = 0;
    for (const BusEvent& e : bus.log) tableReads += e.kind == Access::Read && e.address >= 0x0800;
    EXPECT_GT(tableReads, 0);
}

// A page that differs from the bus shows which path a fetch took: the bus
// holds LD A,1 across the edge of pages 0 and 1, the pages LD A,2 and LD A,5.
TEST(Z80FetchRegion, ResetAndInitDropThePages) {
    Z80Rig r;
    r.program(0x00FF, {0x3E, 0x01});
    std::vector<uint8_t> shadow(0x200, 0);
    shadow[0x0FF] = 0x3E;
    shadow[0x100] = 0x02;
    auto runAtEdge = [&] {
        r.s().pc = 0x00FF;
        r.step();
        return r.a();
    };
    ASSERT_TRUE(r.cpu.setFetchRegion(0, 0x200, shadow.data()));
    EXPECT_EQ(runAtEdge(), 2);
    r.cpu.reset();
    EXPECT_EQ(runAtEdge(), 1);

    ASSERT_TRUE(r.cpu.setFetchRegion(0, 0x200, shadow.data()));
    const Z80Callbacks table = td::test::FlatBus8::z80Callbacks(true);
    r.cpu.init(&r.bus, &table);
    EXPECT_EQ(runAtEdge(), 1);

    // Only the opcode's page mapped: the operand comes from the bus.
    shadow[0x100] = 0x05;
    ASSERT_TRUE(r.cpu.setFetchRegion(0, 0x100, shadow.data()));
    EXPECT_EQ(runAtEdge(), 1);
    ASSERT_TRUE(r.cpu.setFetchRegion(0x100, 0x100, shadow.data() + 0x100));
    EXPECT_EQ(runAtEdge(), 5);
    r.cpu.clearFetchRegions();
    EXPECT_EQ(runAtEdge(), 1);
}

// A page mapped again with other memory inside a run of pages that continue
// each other is fetched from its new memory, and the pages around it keep
// theirs.
TEST(Z80FetchRegion, RemappingAPageInsideARunTakesEffect) {
    Z80Rig r;
    std::vector<uint8_t> run(0x1000, 0);
    std::vector<uint8_t> other(0x100, 0);
    run[0x07FF] = 0x3E;  // LD A,1 across pages 0x07 and 0x08
    run[0x0800] = 0x01;
    other[0x00] = 0x07;  // the operand in the other memory
    auto runAt = [&](uint16_t pc) {
        r.s().pc = pc;
        r.step();
        return r.a();
    };
    ASSERT_TRUE(r.cpu.setFetchRegion(0, 0x1000, run.data()));
    EXPECT_EQ(runAt(0x07FF), 1);
    ASSERT_TRUE(r.cpu.setFetchRegion(0x0800, 0x100, other.data()));
    EXPECT_EQ(runAt(0x07FF), 7);
    ASSERT_TRUE(r.cpu.setFetchRegion(0x0800, 0x100, run.data() + 0x800));
    EXPECT_EQ(runAt(0x07FF), 1);
}

// The program pages and the data pages (read and write) take the same ranges.
TEST(Z80FetchRegion, RangesThatAreNotWholePagesAreRefusedAndChangeNothing) {
    Z80Rig r;
    std::vector<uint8_t> memory(0x200, 0);
    struct Case {
        uint32_t base, size;
        bool withMemory;
    };
    for (Case c :
         {Case{0, 0x100, false}, Case{0, 0, true}, Case{0x80, 0x100, true}, Case{0, 0x180, true},
          Case{0xFF00, 0x200, true}, Case{0x10000, 0x100, true}, Case{0, 0x10100, true}}) {
        ASSERT_TRUE(r.cpu.setFetchRegion(0x0100, 0x100, memory.data()));
        ASSERT_TRUE(r.cpu.setReadRegion(0x0100, 0x100, memory.data()));
        ASSERT_TRUE(r.cpu.setWriteRegion(0x0100, 0x100, memory.data()));
        uint8_t* const data = c.withMemory ? memory.data() : nullptr;
        EXPECT_FALSE(r.cpu.setFetchRegion(c.base, c.size, data)) << c.base << " " << c.size;
        EXPECT_FALSE(r.cpu.setReadRegion(c.base, c.size, data)) << c.base << " " << c.size;
        EXPECT_FALSE(r.cpu.setWriteRegion(c.base, c.size, data)) << c.base << " " << c.size;
        for (uint32_t page = 0; page < FetchPages::kPageCount; ++page) {
            const uint8_t* const expected = page == 1 ? memory.data() : nullptr;
            EXPECT_EQ(r.s().fetchPages.page[page], expected) << page;
            EXPECT_EQ(r.s().readPage[page], expected) << page;
            EXPECT_EQ(r.s().writePage[page], expected) << page;
        }
    }
    std::vector<uint8_t> all(0x10000, 0);
    EXPECT_TRUE(r.cpu.setFetchRegion(0xFF00, 0x100, memory.data()));
    EXPECT_TRUE(r.cpu.setFetchRegion(0, 0x10000, all.data()));
    EXPECT_EQ(r.s().fetchPages.page[0xFF], all.data() + 0xFF00);
}

}  // namespace
}  // namespace emu::test
