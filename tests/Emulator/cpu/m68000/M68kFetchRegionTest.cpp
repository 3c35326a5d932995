// The program-fetch region: fetches inside it read the region's memory
// directly and give the same run as fetches through the callbacks; data
// reads and fetches outside it still reach the bus; init and reset drop it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/m68000/M68kTestMachine.h"

namespace emu::test {
namespace {

// A 64 KB bus of host-order 16-bit words (as the boards keep their RAM) that
// logs every access with its size.
struct WordBus {
    struct Event {
        bool write;
        int size;
        uint32_t address;
        uint32_t value;
        bool operator==(const Event&) const = default;
        friend void PrintTo(const Event& e, std::ostream* os) {
            *os << (e.write ? "W" : "R") << e.size << "@" << std::hex << e.address << "="
                << e.value;
        }
    };
    std::vector<uint16_t> words = std::vector<uint16_t>(0x8000, 0);
    std::vector<Event> log;
    bool logging = false;

    static WordBus& of(void* c) { return *static_cast<WordBus*>(c); }
    uint16_t& at(uint32_t a) { return words[(a & 0xFFFF) >> 1]; }
    void note(bool write, int size, uint32_t a, uint32_t v) {
        if (logging) log.push_back({write, size, a, v});
    }
    static uint32_t r8(void* c, uint32_t a) {
        const uint16_t w = of(c).at(a);
        const uint32_t v = (a & 1) ? (w & 0xFFu) : (w >> 8);
        of(c).note(false, 1, a, v);
        return v;
    }
    static uint32_t r16(void* c, uint32_t a) {
        const uint32_t v = of(c).at(a);
        of(c).note(false, 2, a, v);
        return v;
    }
    static uint32_t r32(void* c, uint32_t a) {
        const uint32_t v = uint32_t{of(c).at(a)} << 16 | of(c).at(a + 2);
        of(c).note(false, 4, a, v);
        return v;
    }
    static void w8(void* c, uint32_t a, uint32_t v) {
        uint16_t& w = of(c).at(a);
        w = (a & 1) ? static_cast<uint16_t>((w & 0xFF00) | (v & 0xFF))
                    : static_cast<uint16_t>((w & 0x00FF) | (v & 0xFF) << 8);
        of(c).note(true, 1, a, v);
    }
    static void w16(void* c, uint32_t a, uint32_t v) {
        of(c).at(a) = static_cast<uint16_t>(v);
        of(c).note(true, 2, a, v);
    }
    static void w32(void* c, uint32_t a, uint32_t v) {
        of(c).at(a) = static_cast<uint16_t>(v >> 16);
        of(c).at(a + 2) = static_cast<uint16_t>(v);
        of(c).note(true, 4, a, v);
    }
    void place(uint32_t a, std::initializer_list<uint16_t> ws) {
        for (uint16_t w : ws) at(a) = w, a += 2;
    }
};

constexpr uint32_t kCodeStart = 0x1000;
constexpr uint32_t kCodeEnd = 0x1060;

// A loop with word and long extension words, PC-relative addressing (a
// data read of a byte inside the fetch region, past the code), a subroutine
// call, MOVEM, and word, long and byte data accesses in RAM.
void placeProgram(WordBus& bus) {
    bus.place(0, {0x0000, 0x9000, 0x0000, 0x1000});  // SSP 0x9000, PC 0x1000
    bus.place(0x1000, {
                          0x41FA, 0x0FFE,          // LEA $2000(PC),A0
                          0x303C, 0x0007,          // MOVE.W #7,D0
                          0x2218,                  // 1008 loop: MOVE.L (A0)+,D1
                          0xD481,                  // ADD.L D1,D2
                          0x0682, 0x1234, 0x5678,  // ADDI.L #$12345678,D2
                          0x163B, 0x007F,          // MOVE.B $7F(PC,D0.W),D3 (0x1093 + D0)
                          0x23C2, 0x0000, 0x5000,  // MOVE.L D2,$5000
                          0x4EB9, 0x0000, 0x1040,  // JSR $1040
                          0x51C8, 0xFFE4,          // DBF D0,loop
                          0x48E7, 0xF000,          // MOVEM.L D0-D3,-(A7)
                          0x4CDF, 0x000F,          // MOVEM.L (A7)+,D0-D3
                          0x6000, 0xFFD0,          // BRA $1000
                      });
    bus.place(0x1040, {
                          0x5283,                  // ADDQ.L #1,D3
                          0x33C3, 0x0000, 0x5004,  // MOVE.W D3,$5004
                          0x13C3, 0x0000, 0x5007,  // MOVE.B D3,$5007
                          0xD478, 0x5006,          // ADD.W $5006,D2
                          0x5279, 0x0000, 0x5008,  // ADDQ.W #1,$5008
                          0x4E75,                  // RTS
                      });
    for (uint32_t i = 0; i < 16; i += 2) bus.at(0x1092 + i) = static_cast<uint16_t>(0xA1B2 * i);
    for (uint32_t i = 0; i < 16; ++i) bus.at(0x2000 + 2 * i) = static_cast<uint16_t>(0x0102 * i);
}

struct Outcome {
    std::array<uint32_t, 16> registers;
    uint32_t pc;
    uint32_t sr;
    int64_t cycles;
    std::vector<uint16_t> ram;  // 0x4000-0x8FFF
    std::vector<WordBus::Event> log;
};

// The ROM area (0-0x3FFF) as big-endian bytes, as a board's program image.
std::vector<uint8_t> romBytes(WordBus& bus) {
    std::vector<uint8_t> rom(0x4000);
    for (uint32_t a = 0; a < rom.size(); a += 2) {
        rom[a] = static_cast<uint8_t>(bus.at(a) >> 8);
        rom[a + 1] = static_cast<uint8_t>(bus.at(a));
    }
    return rom;
}

struct Regions {
    uint32_t fetchSize = 0;  // of the ROM area from 0
    uint32_t dataBase = 0, dataSize = 0;
};

Outcome runProgram(const Regions& regions) {
    WordBus bus;
    placeProgram(bus);
    const std::vector<uint8_t> rom = romBytes(bus);
    CpuMemoryCallbacks table = M68000Callbacks{WordBus::r8,  WordBus::w8,  WordBus::r16,
                                               WordBus::w16, WordBus::r32, WordBus::w32};
    M68000 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    M68000State& s = m68kState();
    std::fill(std::begin(s.registers), std::end(s.registers), 0u);
    s.registers[15] = 0x9000;
    s.flagX = s.flagN = s.flagV = s.flagC = 0;
    s.flagNotZ = 1;
    if (regions.fetchSize != 0) {
        EXPECT_TRUE(m68kSetFetchRegion(0, regions.fetchSize, rom.data()));
    }
    if (regions.dataSize != 0) {
        EXPECT_TRUE(
            m68kSetDataRegion(regions.dataBase, regions.dataSize, &bus.at(regions.dataBase)));
    }
    bus.logging = true;
    Outcome out{};
    // Odd slice sizes: instructions end on both sides of every budget.
    for (int slice = 0; slice < 400; ++slice) out.cycles += cpu.execute(37 + slice % 5);
    bus.logging = false;
    std::copy(std::begin(s.registers), std::end(s.registers), out.registers.begin());
    out.pc = s.pc;
    out.sr = m68kPackSr();
    out.ram.assign(&bus.at(0x4000), &bus.at(0x4000) + 0x2800);
    out.log = std::move(bus.log);
    m68kSetFetchRegion(0, 0, nullptr);
    m68kSetDataRegion(0, 0, nullptr);
    return out;
}

// Whether a callback access lies wholly inside a region (and so leaves the bus).
bool inside(const WordBus::Event& e, uint32_t base, uint32_t size) {
    return e.address >= base && e.address + e.size <= base + size;
}

TEST(M68kFetchRegion, ProgramRunsAsThroughTheCallbacks) {
    const Outcome bus = runProgram({});
    const Regions cases[] = {
        {0x4000, 0, 0},            // the whole ROM area
        {0x1010, 0, 0},            // ending inside the code and the long at 0x100E
        {0, 0x4000, 0x5000},       // the RAM: data and stack
        {0, 0x5002, 0x3FFE},       // RAM from the middle of the long at 0x5000
        {0x4000, 0x4000, 0x5000},  // both
    };
    for (const Regions& r : cases) {
        SCOPED_TRACE(::testing::Message() << r.fetchSize << " " << r.dataBase);
        const Outcome region = runProgram(r);
        EXPECT_EQ(region.registers, bus.registers);
        EXPECT_EQ(region.pc, bus.pc);
        EXPECT_EQ(region.sr, bus.sr);
        EXPECT_EQ(region.cycles, bus.cycles);
        EXPECT_EQ(region.ram, bus.ram);

        // The bus sees the same accesses in the same order, less the program
        // fetches inside the fetch region and the word and long data
        // accesses inside the data region. Byte accesses stay on the bus.
        std::vector<WordBus::Event> expected;
        for (const WordBus::Event& e : bus.log) {
            const bool fetch = !e.write && e.size != 1 && e.address >= kCodeStart &&
                               e.address < kCodeEnd && inside(e, 0, r.fetchSize);
            const bool data = e.size != 1 && inside(e, r.dataBase, r.dataSize);
            if (!fetch && !data) expected.push_back(e);
        }
        EXPECT_EQ(region.log, expected);
        EXPECT_LT(region.log.size(), bus.log.size());
    }
    // The program did go round its loop and call its subroutine.
    EXPECT_GT(bus.cycles, 14000);
    EXPECT_NE(bus.ram[(0x5008 - 0x4000) / 2], 0);  // ADDQ.W #1,$5008 ran
    // The PC-relative byte and the table reads stay data reads on the bus.
    EXPECT_TRUE(std::any_of(bus.log.begin(), bus.log.end(),
                            [](const WordBus::Event& e) { return e.address == 0x1093; }));
}

// A region memory that differs from the bus shows which path a fetch took:
// the region holds MOVEQ #1,D0 where the bus holds MOVEQ #2,D0.
struct Probe {
    M68kMachine m;
    std::vector<uint8_t> shadow;

    Probe() {
        m.code(0x1000, {0x7002, 0x4E71});
        m.bus.mem[0x1003] = 0x70;  // at the odd address 0x1003: MOVEQ #3,D0
        m.bus.mem[0x1004] = 0x03;
        shadow.assign(m.bus.mem.begin(), m.bus.mem.begin() + 0x2000);
        shadow[0x1001] = 0x01;
        shadow[0x1004] = 0x04;
    }
    uint32_t runAt(uint32_t pc) {
        m.st().pc = pc;
        m.step();
        return m.d(0);
    }
};

TEST(M68kFetchRegion, FetchPathByRegionAndAlignment) {
    Probe p;
    ASSERT_TRUE(m68kSetFetchRegion(0, 0x2000, p.shadow.data()));
    EXPECT_EQ(p.runAt(0x1000), 1u);
    // An odd PC goes to the bus (the region holds whole words at even offsets).
    EXPECT_EQ(p.runAt(0x1003), 3u);
    // A region whose last whole word is the opcode still serves it.
    ASSERT_TRUE(m68kSetFetchRegion(0x1000, 3, p.shadow.data() + 0x1000));
    EXPECT_EQ(p.runAt(0x1000), 1u);
    // Outside the region, and a region that starts past the PC, reach the bus.
    ASSERT_TRUE(m68kSetFetchRegion(0x1002, 0x100, p.shadow.data() + 0x1002));
    EXPECT_EQ(p.runAt(0x1000), 2u);
    m68kSetFetchRegion(0, 0, nullptr);
}

TEST(M68kFetchRegion, LongStraddlingTheEndGoesToTheBus) {
    M68kMachine m;
    m.code(0x1000, {0x203C, 0x1111, 0x2222});  // MOVE.L #$11112222,D0
    std::vector<uint8_t> shadow(m.bus.mem.begin() + 0x1000, m.bus.mem.begin() + 0x1006);
    shadow[2] = 0x99;  // the region's immediate: $99112222
    for (auto [size, expected] :
         {std::pair{6u, 0x99112222u}, std::pair{5u, 0x11112222u}, std::pair{4u, 0x11112222u}}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(m68kSetFetchRegion(0x1000, size, shadow.data()));
        m.st().pc = 0x1000;
        m.d(0) = 0;
        EXPECT_EQ(m.step(), 12);
        EXPECT_EQ(m.d(0), expected);
        EXPECT_EQ(m.st().pc, 0x1006u);
    }
    m68kSetFetchRegion(0, 0, nullptr);
}

TEST(M68kFetchRegion, ResetInitAndOwnerDropTheRegion) {
    Probe p;
    ASSERT_TRUE(m68kSetFetchRegion(0, 0x2000, p.shadow.data()));
    p.m.cpu.reset();  // the reset vector points at 0x1000
    p.m.step();
    EXPECT_EQ(p.m.d(0), 2u);
    EXPECT_EQ(m68kState().fetchMemory, nullptr);

    ASSERT_TRUE(m68kSetFetchRegion(0, 0x2000, p.shadow.data()));
    CpuMemoryCallbacks table = td::test::FlatBus68k::table();
    p.m.cpu.init(&p.m.bus, &table);  // another board taking the core
    EXPECT_EQ(p.runAt(0x1000), 2u);

    // Only the owner of the memory drops the region.
    ASSERT_TRUE(m68kSetFetchRegion(0, 0x2000, p.shadow.data()));
    m68kDropFetchRegion(p.m.bus.mem.data());
    EXPECT_EQ(p.runAt(0x1000), 1u);
    m68kDropFetchRegion(p.shadow.data());
    EXPECT_EQ(p.runAt(0x1000), 2u);
}

// Data accesses by size, alignment and region end, shown by RAM words that
// differ between the region (0x2222, 0x3333 at 0x5000) and the bus (0x1111,
// 0x4444).
TEST(M68kDataRegion, AccessPathBySizeAlignmentAndEnd) {
    struct Case {
        const char* what;
        std::initializer_list<uint16_t> code;
        uint32_t regionSize;
        uint32_t d0;
    };
    const Case cases[] = {
        {"word", {0x3038, 0x5000}, 4, 0x2222},      // MOVE.W $5000,D0
        {"long", {0x2038, 0x5000}, 4, 0x22223333},  // MOVE.L $5000,D0
        {"long past the end", {0x2038, 0x5000}, 3, 0x11114444},
        {"byte", {0x1038, 0x5000}, 4, 0x11},        // MOVE.B $5000,D0
        {"odd word", {0x3038, 0x5001}, 4, 0x1144},  // the bus's own odd read
        {"below the region", {0x3038, 0x4FFE}, 4, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        M68kMachine m;
        m.bus.setDword(0x5000, 0x11114444);
        std::array<uint16_t, 2> shadow = {0x2222, 0x3333};
        m.code(0x1000, c.code);
        ASSERT_TRUE(m68kSetDataRegion(0x5000, c.regionSize, shadow.data()));
        m.step();
        EXPECT_EQ(m.d(0), c.d0);
        m68kSetDataRegion(0, 0, nullptr);
    }

    // Writes: words and longs into the region, bytes to the bus.
    M68kMachine m;
    std::array<uint16_t, 2> shadow = {0, 0};
    m.d(1) = 0xABCD1234;
    m.code(0x1000, {0x21C1, 0x5000, 0x11C1, 0x5001});  // MOVE.L D1,$5000; MOVE.B D1,$5001
    ASSERT_TRUE(m68kSetDataRegion(0x5000, 4, shadow.data()));
    m.step();
    m.step();
    EXPECT_EQ(shadow[0], 0xABCD);
    EXPECT_EQ(shadow[1], 0x1234);
    EXPECT_EQ(m.bus.dword(0x5000), 0x00340000u);

    // A reset drops the region; so does its owner.
    m.cpu.reset();
    EXPECT_EQ(m68kState().dataMemory, nullptr);
    ASSERT_TRUE(m68kSetDataRegion(0x5000, 4, shadow.data()));
    m68kDropDataRegion(shadow.data() + 1);  // not the region's memory
    EXPECT_EQ(m68kState().dataMemory, shadow.data());
    m68kDropDataRegion(shadow.data());
    EXPECT_EQ(m68kState().dataMemory, nullptr);
}

// Program fetches inside the data region still go to the bus: the opcode, a
// word extension and a long immediate (the region holds other words).
TEST(M68kDataRegion, ProgramFetchesInsideTheRegionGoToTheBus) {
    struct Case {
        const char* what;
        std::array<uint16_t, 3> bus;     // the program at 0x5000 on the bus
        std::array<uint16_t, 3> region;  // the data region's words there
        uint32_t d0;
    };
    const Case cases[] = {
        {"opcode", {0x7001, 0x4E71, 0x4E71}, {0x7002, 0x4E71, 0x4E71}, 1},  // MOVEQ #1,D0
        {"word extension", {0x303C, 0x1111, 0x4E71}, {0x303C, 0x2222, 0x4E71}, 0x1111},
        {"long immediate", {0x203C, 0x1111, 0x4444}, {0x203C, 0x2222, 0x3333}, 0x11114444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        M68kMachine m;
        m.code(0x5000, {c.bus[0], c.bus[1], c.bus[2]});
        std::array<uint16_t, 3> region = c.region;
        ASSERT_TRUE(m68kSetDataRegion(0x5000, 6, region.data()));
        m.step();
        EXPECT_EQ(m.d(0), c.d0);
        m68kSetDataRegion(0, 0, nullptr);
    }
}

TEST(M68kFetchRegion, RefusedRegionsLeaveNone) {
    M68kMachine m;
    std::vector<uint8_t> memory(16, 0);
    struct Case {
        uint32_t base, size;
        const uint8_t* memory;
    };
    const Case refused[] = {
        {0, 16, nullptr},               // no memory
        {1, 16, memory.data()},         // odd base
        {0, 1, memory.data()},          // no whole word
        {0xFFFFF8, 16, memory.data()},  // past the 24-bit address space
        {0x1000000, 2, memory.data()},
    };
    std::vector<uint16_t> words(8, 0);
    for (const Case& c : refused) {
        ASSERT_TRUE(m68kSetFetchRegion(0, 16, memory.data()));
        EXPECT_FALSE(m68kSetFetchRegion(c.base, c.size, c.memory)) << c.base << " " << c.size;
        EXPECT_EQ(m68kState().fetchMemory, nullptr);
        EXPECT_EQ(m68kState().fetchWords16, 0u);
        EXPECT_EQ(m68kState().fetchWords32, 0u);
        ASSERT_TRUE(m68kSetDataRegion(0, 16, words.data()));
        EXPECT_FALSE(m68kSetDataRegion(c.base, c.size, c.memory ? words.data() : nullptr));
        EXPECT_EQ(m68kState().dataMemory, nullptr);
        EXPECT_EQ(m68kState().dataWords16, 0u);
        EXPECT_EQ(m68kState().dataWords32, 0u);
    }
    EXPECT_TRUE(m68kSetFetchRegion(0xFFFFF0, 16, memory.data()));  // up to the last byte
    m68kSetFetchRegion(0, 0, nullptr);
}

// The region is no part of the saved state: the block is the same with and
// without it, and a load leaves the region in place.
TEST(M68kFetchRegion, SaveBlockIgnoresTheRegion) {
    M68kMachine m;
    m.code(0x1000, {0x7001, 0x4E71});
    std::array<uint8_t, kM68000SaveBlockSize> without{}, with{};
    uint8_t* cursor = without.data();
    ASSERT_EQ(m.cpu.saveState(&cursor), 1);
    ASSERT_TRUE(m68kSetFetchRegion(0, 0x4000, m.bus.mem.data()));
    cursor = with.data();
    ASSERT_EQ(m.cpu.saveState(&cursor), 1);
    EXPECT_EQ(with, without);
    const uint8_t* in = with.data();
    ASSERT_EQ(m.cpu.loadState(&in), 1);
    EXPECT_EQ(m68kState().fetchMemory, m.bus.mem.data());
    EXPECT_EQ(m68kState().fetchWords16, 0x2000u);
    m68kSetFetchRegion(0, 0, nullptr);
}

}  // namespace
}  // namespace emu::test
