// Restored CPU blocks: values that a core uses as an index, a shift or a
// loop bound are checked after a load, and a refused load leaves the core as
// it was. Also: an M6809 execute call always returns.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/m68000/M68000.h"
#include "Emulator/cpu/m6809/M6809.h"
#include "tests/Emulator/cpu/m68000/M68kTestMachine.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FlatBus.h"

namespace emu {
namespace {

// Stores value little-endian, low byte first: 0x400 put at offset 136 (word 34) leaves bytes 0x00,
// 0x04, 0x00, 0x00 at 136 to 139. Offset plus 4 must not exceed the block's size.
void putWord(std::vector<uint8_t>& block, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Saves a core into a fresh zero-filled buffer of size bytes and returns that buffer. The advanced
// cursor is dropped, and size must cover all that saveState writes.
template <typename Core>
std::vector<uint8_t> saveOf(Core& cpu, std::size_t size) {
    std::vector<uint8_t> block(size, 0);
    uint8_t* cursor = block.data();
    cpu.saveState(&cursor);
    return block;
}

// --- M68000 --------------------------------------------------------------------------------

struct M68kWordCase {
    // Printed by PrintTo and, through caseName, used as the test's name.
    const char* what;
    int word;  // index of the 32-bit word in the 59-word block
    uint32_t value;
};

// gtest finds this through argument-dependent lookup; it prints only the description, so a failure
// names the case being tried.
void PrintTo(const M68kWordCase& c, std::ostream* os) {
    *os << c.what;
}

class M68kRestoredWord : public ::testing::TestWithParam<M68kWordCase> {
protected:
    test::M68kMachine m;
};

TEST_P(M68kRestoredWord, IsRefusedAndTheCoreIsLeftAsItWas) {
    const M68kWordCase c = GetParam();
    // D3 gets a known value before the save, so the reference block holds register data that a
    // partial load would overwrite.
    m.d(3) = 0x12345678;
    // The reference: after a refused load, the core must save exactly these bytes again.
    const std::vector<uint8_t> before = saveOf(m.cpu, kM68000SaveBlockSize);
    std::vector<uint8_t> block = before;
    // The word index times 4 gives the byte offset: "cpu model" at word 0 covers bytes 0 to 3, and
    // "reset cycles" at word 58 covers bytes 232 to 235.
    putWord(block, static_cast<std::size_t>(c.word) * 4, c.value);
    block[4] = 0x99;  // D0 changes too: a refused load must not apply it

    const uint8_t* cursor = block.data();
    // A refused load returns 0 and leaves the cursor at the block's start.
    EXPECT_EQ(m.cpu.loadState(&cursor), 0) << c.what;
    EXPECT_EQ(cursor, block.data());
    // Saving again compares the whole core, D3 and D0 included, with the reference.
    EXPECT_EQ(saveOf(m.cpu, kM68000SaveBlockSize), before);

    // The core runs on as it was (NOPs from 0x1000), quickly.
    for (uint32_t a = 0x1000; a < 0x1100; a += 2) m.bus.setWord(a, 0x4E71);
    m.st().pc = 0x1000;
    // The value execute returns may exceed the requested 100 by at most 4.
    EXPECT_LE(m.cpu.execute(100), 104);
}

// Each case puts one out-of-range value into one word; the last argument turns each description
// into the case's name.
INSTANTIATE_TEST_SUITE_P(
    Faults, M68kRestoredWord,
    ::testing::Values(
        M68kWordCase{"supervisor flag indexing the stack bank", 34, 0x400},
        M68kWordCase{"master flag", 35, 0x7}, M68kWordCase{"shift-cycle constant of 32", 57, 32},
        M68kWordCase{"interrupt level past the vector table", 42, 0xF000},
        M68kWordCase{"interrupt mask off the level grid", 41, 0x780},
        M68kWordCase{"interrupt-cycle count", 43, 0x88CA6C00},
        M68kWordCase{"opcode past the cycle table", 31, 0x10000}, M68kWordCase{"cpu model", 0, 2},
        M68kWordCase{"address mask", 47, 0xFFFFFFFF}, M68kWordCase{"SR mask", 48, 0xFFFF},
        M68kWordCase{"Bcc byte cycles", 51, 0}, M68kWordCase{"Bcc word cycles", 52, 0x7FFFFFFF},
        M68kWordCase{"DBcc branch cycles", 53, 5},
        M68kWordCase{"DBcc expired cycles", 54, 0x80000000},
        M68kWordCase{"MOVEM word shift", 55, 31}, M68kWordCase{"MOVEM long shift", 56, 40},
        M68kWordCase{"reset cycles", 58, 0xFFFFFFF0}),
    [](const ::testing::TestParamInfo<M68kWordCase>& info) {
        return td::test::caseName(info.param.what);
    });

// The accepting counterpart: words 34, 42 and 43 hold in-range values here, where the refused
// cases above use 0x400, 0xF000 and 0x88CA6C00.
TEST(M68kRestored, AValidBlockIsAcceptedWithPendingInterruptCycles) {
    test::M68kMachine m;
    m.d(5) = 0xCAFE;
    std::vector<uint8_t> block = saveOf(m.cpu, kM68000SaveBlockSize);
    putWord(block, 43 * 4, 44);     // one interrupt's cycles pending
    putWord(block, 42 * 4, 0x300);  // a pending level
    putWord(block, 34 * 4, 0);      // user mode
    // D5 is cleared after the save, so reading 0xCAFE back proves the load restored it from the
    // block.
    m.d(5) = 0;
    const uint8_t* cursor = block.data();
    // The M68000 load reports success as 1, whereas the M6809 and HD6309 loads return the block
    // size.
    EXPECT_EQ(m.cpu.loadState(&cursor), 1);
    EXPECT_EQ(cursor, block.data() + kM68000SaveBlockSize);
    EXPECT_EQ(m.d(5), 0xCAFEu);
    EXPECT_EQ(m.st().intCycles, 44u);
    EXPECT_EQ(m.st().flagS, 0u);
}

// --- M6809 and HD6309: pending interrupt cycles ---------------------------------------------

struct PendingCase {
    // Written as a raw 32-bit word, so INT_MIN lands in the block as 0x80000000.
    int32_t extraCycles;
    // Whether the core must accept a block holding that count.
    bool accepted;
};

void PrintTo(const PendingCase& c, std::ostream* os) {
    *os << c.extraCycles << " extra cycles";
}

// Has no members; both core tests below run over the same cases.
class Mc6809Pending : public ::testing::TestWithParam<PendingCase> {};

// Fills memory, resets, writes one count into a fresh save block and loads it, then checks that
// one execute runs a bounded number of one-byte NOPs. The offset is where the core's block keeps
// the count: 36 for M6809 and 44 for HD6309.
template <typename Core>
void checkPending(Core& cpu, td::test::FlatBus8& bus, std::size_t blockSize, std::size_t offset,
                  const PendingCase& c) {
    // NOPs everywhere: 2 cycles each.
    std::fill(bus.mem.begin(), bus.mem.end(), 0x12);
    bus.setWord(0xFFFE, 0x1000);
    cpu.reset();
    const std::vector<uint8_t> before = saveOf(cpu, blockSize);
    std::vector<uint8_t> block = before;
    putWord(block, offset, static_cast<uint32_t>(c.extraCycles));
    const uint8_t* cursor = block.data();
    const int32_t result = cpu.loadState(&cursor);
    if (!c.accepted) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(saveOf(cpu, blockSize), before);
    } else {
        // An accepted load returns the whole block size.
        EXPECT_EQ(result, static_cast<int32_t>(blockSize));
    }
    // One execute(250) runs about 125 NOPs less the pending cycles, never
    // billions of them.
    const uint32_t pc = cpu.state().pc;
    cpu.execute(250);
    // Each NOP is one byte, so the PC distance counts NOPs. The 0xFFFF mask keeps the distance
    // right across the 16-bit wrap: 0xFFF0 to 0x0010 gives 0x20.
    const uint32_t ran = (cpu.state().pc - pc) & 0xFFFF;
    // 250 cycles at 2 per NOP make 125, with one NOP of slack.
    EXPECT_LE(ran, 126u);
    if (c.accepted) {
        // Worked: 19 pending cycles give (250 - 19 + 1) / 2 = 116 NOPs, and 0 gives 251 / 2 = 125.
        EXPECT_EQ(ran, static_cast<uint32_t>((250 - c.extraCycles + 1) / 2));
    }
}

TEST_P(Mc6809Pending, M6809ChargesOnlyACheckedCount) {
    td::test::FlatBus8 bus;
    const CpuMemoryCallbacks table = td::test::FlatBus8::mc6809Table();
    M6809 cpu;
    cpu.init(&bus, &table);
    checkPending(cpu, bus, m6809::kSaveBlockSize, 36, GetParam());
}

TEST_P(Mc6809Pending, HD6309ChargesOnlyACheckedCount) {
    td::test::FlatBus8 bus;
    const CpuMemoryCallbacks table = td::test::FlatBus8::mc6809Table();
    HD6309 cpu;
    cpu.init(&bus, &table);
    checkPending(cpu, bus, HD6309::kSaveBlockSize, 44, GetParam());
}

// Four counts must be refused (the three negatives and INT_MAX) and two accepted; execute must
// stay bounded in every case.
INSTANTIATE_TEST_SUITE_P(Counts, Mc6809Pending,
                         ::testing::Values(PendingCase{-2000000000, false},
                                           PendingCase{INT_MIN, false}, PendingCase{-1, false},
                                           PendingCase{INT_MAX, false}, PendingCase{0, true},
                                           PendingCase{19, true}),
                         [](const ::testing::TestParamInfo<PendingCase>& info) {
                             return "Extra" +
                                    td::test::caseName(std::to_string(info.param.extraCycles));
                         });

// --- M6809: zero-cost instructions ----------------------------------------------------------

struct FreeRunCase {
    const char* what;
    std::vector<uint8_t> pattern;  // repeated over the whole memory
    // The PC the run starts from, set after reset.
    uint16_t start;
};

void PrintTo(const FreeRunCase& c, std::ostream* os) {
    *os << c.what;
}

class M6809FreeRun : public ::testing::TestWithParam<FreeRunCase> {};

TEST_P(M6809FreeRun, ExecuteReturns) {
    const FreeRunCase& c = GetParam();
    td::test::FlatBus8 bus;
    // Taking i modulo the pattern's length repeats the pattern over all memory. With {0x11, 0x3E},
    // even addresses hold 0x11 and odd ones 0x3E, so a start of 1 begins on 0x3E.
    for (std::size_t i = 0; i < bus.mem.size(); ++i) bus.mem[i] = c.pattern[i % c.pattern.size()];
    const CpuMemoryCallbacks table = td::test::FlatBus8::mc6809Table();
    M6809 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    cpu.state().pc = c.start;
    // The log is cleared before each call, so each count covers a single execute.
    bus.logging = true;
    // The three calls run back to back and each resumes where the previous one stopped, so a call
    // that begins mid-run must also return.
    for (int i = 0; i < 3; ++i) {
        bus.log.clear();
        cpu.execute(250);
        // The call returned after a bounded run of zero-cost no-ops: at most 65,536 of them,
        // each two opcode fetches, and it did run some.
        const auto fetches = std::count_if(bus.log.begin(), bus.log.end(), [](const auto& e) {
            return e.kind == td::test::Access::FetchOpcode;
        });
        // At least one fetch shows that the call did some work rather than return at once.
        EXPECT_GT(fetches, 0) << c.what;
        EXPECT_LE(fetches, 2 * 65'536 + 8) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Memory, M6809FreeRun,
                         ::testing::Values(FreeRunCase{"page-2 prefixes", {0x10}, 0},
                                           FreeRunCase{"page-3 prefixes", {0x11}, 0},
                                           FreeRunCase{
                                               "0x11 0x3E from an odd address", {0x11, 0x3E}, 1},
                                           FreeRunCase{"0x11 0x3E", {0x11, 0x3E}, 0}),
                         [](const ::testing::TestParamInfo<FreeRunCase>& info) {
                             return td::test::caseName(info.param.what);
                         });

// With a budget of 1 cycle, the expected PC of 0x1003 is 0x1000 plus the two-byte 0x10 0x01 pair
// plus one NOP. So the pair left the budget untouched and the first NOP used it up.
TEST(M6809FreeRun, APrefixedNoOperationStillCostsNothing) {
    td::test::FlatBus8 bus;
    bus.load(0x1000, {0x10, 0x01, 0x12, 0x12});  // no-op pair, NOP, NOP
    bus.setWord(0xFFFE, 0x1000);
    const CpuMemoryCallbacks table = td::test::FlatBus8::mc6809Table();
    M6809 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    cpu.execute(1);  // the free pair, then one NOP uses the budget
    EXPECT_EQ(cpu.state().pc, 0x1003u);
}

}  // namespace
}  // namespace emu
