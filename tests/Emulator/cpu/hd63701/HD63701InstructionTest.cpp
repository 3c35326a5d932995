// HD63701 instructions: results, flags, operand order and cycle counts.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/hd63701/HD63701Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

using namespace emu::hd63701;

// An unset register is left at the test's default on input and is not checked on output.
struct Regs {
    std::optional<uint8_t> a{}, b{}, cc{};
    std::optional<uint16_t> x{}, s{}, pc{};
};

// One instruction at `at` (0x1000 unless given), with the registers that
// matter before and after, memory before and after, and its cycles.
struct InsnCase {
    const char* name;
    std::vector<uint8_t> code;
    Regs in;
    std::vector<std::pair<uint16_t, uint8_t>> memIn;
    Regs out;
    std::vector<std::pair<uint16_t, uint8_t>> memOut;
    // Cycles charged by the one step; unset skips the check.
    std::optional<int> cycles;
    uint16_t at = 0x1000;
};

void PrintTo(const InsnCase& c, std::ostream* os) {
    *os << c.name;
}

class HD63701Instruction : public HD63701Fixture, public ::testing::WithParamInterface<InsnCase> {};

// Every case starts from D = 0, X = 0, S = 0x0200 and cc 0xC0, and then applies the case's
// overrides. Memory bytes are placed after the code, so they can overwrite code bytes.
TEST_P(HD63701Instruction, ProducesTheExpectedState) {
    const InsnCase& c = GetParam();
    bus.load(c.at, c.code);
    for (const auto& [addr, v] : c.memIn) bus.mem[addr] = v;
    st().pc = c.at;
    st().d = 0;
    st().x = 0;
    st().s = 0x0200;
    st().cc = 0xC0;
    if (c.in.a) setA(*c.in.a);
    if (c.in.b) setB(*c.in.b);
    if (c.in.cc) st().cc = *c.in.cc;
    if (c.in.x) st().x = *c.in.x;
    if (c.in.s) st().s = *c.in.s;
    // step clears the budget first, so the value returned is the whole cost of the instruction.
    const int cycles = step();
    if (c.out.a) {
        EXPECT_EQ(a(), *c.out.a) << "A";
    }
    if (c.out.b) {
        EXPECT_EQ(b(), *c.out.b) << "B";
    }
    if (c.out.cc) {
        EXPECT_EQ(st().cc, *c.out.cc) << "CC";
    }
    if (c.out.x) {
        EXPECT_EQ(st().x, *c.out.x) << "X";
    }
    if (c.out.s) {
        EXPECT_EQ(st().s, *c.out.s) << "S";
    }
    if (c.out.pc) {
        EXPECT_EQ(st().pc, *c.out.pc) << "PC";
    }
    for (const auto& [addr, v] : c.memOut) {
        EXPECT_EQ(bus.mem[addr], v) << "mem " << addr;
    }
    if (c.cycles) {
        EXPECT_EQ(cycles, *c.cycles) << "cycles";
    }
}

// HI is the two top CC bits that the default sets. Every expected CC keeps them, except where TAP
// loads 0x00 and clears them.
constexpr uint8_t H = kCcH, I = kCcI, N = kCcN, Z = kCcZ, V = kCcV, C = kCcC, HI = 0xC0;

// StaaImmediate at 0x2000 stores A into its own operand byte at 0x2001. JsrExtendedWrapsPc at
// 0xFFFD gets a return address of 0xFFFD + 3 = 0x10000, which wraps to 0x0000 and is pushed low
// byte at 0x0200, high byte at 0x01FF. BsrPushesLowFirst pushes return address 0x1002 the same way
// and branches to 0x1002 + 0x10 = 0x1012. Und12 adds the byte at S + 1 (0x20 at 0x0100) to X:
// 0x10F0 + 0x20 = 0x1110. Abx gives 0xFF01 + 0xFF = 0x10000, which wraps to 0.
const InsnCase kCases[] = {
    {"StaaImmediateStoresIntoTheStream",
     {0x87, 0x00},
     {.a = 0x80, .cc = HI | V},
     {},
     {.cc = HI | N, .pc = 0x2002},
     {{0x2001, 0x80}},
     2,
     0x2000},
    {"StdImmediate",
     {0xCD, 0x00, 0x00},
     {.a = 0x12, .b = 0x34},
     {},
     {.pc = 0x1003},
     {{0x1001, 0x12}, {0x1002, 0x34}},
     5},
    {"LsraKeepsV", {0x44}, {.a = 0x01, .cc = HI | V}, {}, {.a = 0x00, .cc = HI | Z | C | V}, {}, 1},
    {"IncaFrom7F", {0x4C}, {.a = 0x7F, .cc = HI | C}, {}, {.a = 0x80, .cc = HI | N | V | C}, {}, 1},
    {"DecaFrom80", {0x4A}, {.a = 0x80}, {}, {.a = 0x7F, .cc = HI | V}, {}, 1},
    {"Mul",
     {0x3D},
     {.a = 0x80, .b = 0x01, .cc = HI | Z},
     {},
     {.a = 0x00, .b = 0x80, .cc = HI | Z | C},
     {},
     7},
    {"DaaAfter99Plus01", {0x19}, {.a = 0x9A, .cc = HI}, {}, {.a = 0x00, .cc = HI | Z | C}, {}, 2},
    {"DaaNeverClearsC", {0x19}, {.a = 0x12, .cc = HI | C}, {}, {.a = 0x72, .cc = HI | C}, {}, 2},
    {"CpxBorrow", {0x8C, 0x00, 0x01}, {.x = 0x0000}, {}, {.cc = HI | N | C}, {}, 3},
    {"TapClearsBits6And7",
     {0x06, 0x07},
     {.a = 0x00, .cc = 0xFF},
     {},
     {.a = 0x00, .cc = 0x00},
     {},
     2},
    {"Und12AddsByteAboveStack",
     {0x12},
     {.cc = HI, .x = 0x10F0, .s = 0x00FF},
     {{0x0100, 0x20}},
     {.cc = HI, .x = 0x1110, .s = 0x00FF},
     {},
     5},
    {"Und13", {0x13}, {.x = 0xFFFF, .s = 0x00FF}, {{0x0100, 0x02}}, {.x = 0x0001}, {}, 5},
    {"JsrExtendedWrapsPc",
     {0xBD, 0x30, 0x00},
     {.s = 0x0200},
     {},
     {.s = 0x01FE, .pc = 0x3000},
     {{0x0200, 0x00}, {0x01FF, 0x00}},
     6,
     0xFFFD},
    {"Brn", {0x21, 0x10}, {}, {}, {.pc = 0x1002}, {}, 3},
    {"BraTaken", {0x20, 0xFE}, {}, {}, {.pc = 0x1000}, {}, 3},
    {"BeqNotTaken", {0x27, 0x10}, {.cc = HI}, {}, {.pc = 0x1002}, {}, 3},
    {"BsrPushesLowFirst",
     {0x8D, 0x10},
     {.s = 0x0200},
     {},
     {.s = 0x01FE, .pc = 0x1012},
     {{0x0200, 0x02}, {0x01FF, 0x10}},
     5},
    {"AddaHalfCarry", {0x8B, 0x08}, {.a = 0x08, .cc = HI}, {}, {.a = 0x10, .cc = HI | H}, {}, 2},
    {"SubaLeavesH",
     {0x80, 0x01},
     {.a = 0x00, .cc = HI | H},
     {},
     {.a = 0xFF, .cc = HI | H | N | C},
     {},
     2},
    {"SbcbBorrow", {0xC2, 0x00}, {.b = 0x80, .cc = HI | C}, {}, {.b = 0x7F, .cc = HI | V}, {}, 2},
    {"NegA80", {0x40}, {.a = 0x80}, {}, {.a = 0x80, .cc = HI | N | V | C}, {}, 1},
    {"ComB", {0x53}, {.b = 0xFF}, {}, {.b = 0x00, .cc = HI | Z | C}, {}, 1},
    {"AslaVIsNXorC", {0x48}, {.a = 0xC0}, {}, {.a = 0x80, .cc = HI | N | C}, {}, 1},
    {"RolaVIsNXorC", {0x49}, {.a = 0x40, .cc = HI}, {}, {.a = 0x80, .cc = HI | N | V}, {}, 1},
    {"AsraKeepsV", {0x47}, {.a = 0x81, .cc = HI | V}, {}, {.a = 0xC0, .cc = HI | N | C | V}, {}, 1},
    {"TstClearsC", {0x4D}, {.a = 0x00, .cc = HI | C | V}, {}, {.cc = HI | Z}, {}, 1},
    {"ClrMemoryIndexed",
     {0x6F, 0x05},
     {.cc = HI | N | C, .x = 0x3000},
     {{0x3005, 0x99}},
     {.cc = HI | Z},
     {{0x3005, 0x00}},
     5},
    {"LsrdKeepsV",
     {0x04},
     {.a = 0x00, .b = 0x01, .cc = HI | V},
     {},
     {.a = 0, .b = 0, .cc = HI | Z | C | V},
     {},
     1},
    {"Asld", {0x05}, {.a = 0x80, .b = 0x01}, {}, {.a = 0x00, .b = 0x02, .cc = HI | C | V}, {}, 1},
    {"Xgdx",
     {0x18},
     {.a = 0x12, .b = 0x34, .x = 0xABCD},
     {},
     {.a = 0xAB, .b = 0xCD, .x = 0x1234},
     {},
     2},
    {"Abx", {0x3A}, {.b = 0xFF, .x = 0xFF01}, {}, {.x = 0x0000}, {}, 1},
    {"InxSetsOnlyZ", {0x08}, {.cc = HI | N, .x = 0xFFFF}, {}, {.cc = HI | N | Z, .x = 0}, {}, 1},
    {"TsxAndTxs", {0x30}, {.s = 0x01FF}, {}, {.x = 0x0200}, {}, 1},
    {"PshxPulx",
     {0x3C},
     {.x = 0x1234, .s = 0x0200},
     {},
     {.s = 0x01FE},
     {{0x0200, 0x34}, {0x01FF, 0x12}},
     5},
    {"Pulx",
     {0x38},
     {.s = 0x01FE},
     {{0x01FF, 0x12}, {0x0200, 0x34}},
     {.x = 0x1234, .s = 0x0200},
     {},
     4},
    {"AimDirect",
     {0x71, 0x0F, 0x40},
     {.cc = HI | V},
     {{0x0040, 0x3C}},
     {.cc = HI, .pc = 0x1003},
     {{0x0040, 0x0C}},
     6},
    {"OimIndexed",
     {0x62, 0x80, 0x01},
     {.x = 0x3000},
     {{0x3001, 0x01}},
     {.cc = HI | N},
     {{0x3001, 0x81}},
     7},
    {"EimDirect", {0x75, 0xFF, 0x40}, {}, {{0x0040, 0xFF}}, {.cc = HI | Z}, {{0x0040, 0x00}}, 6},
    {"TimOnlyReads", {0x7B, 0x80, 0x40}, {}, {{0x0040, 0x81}}, {.cc = HI | N}, {{0x0040, 0x81}}, 4},
    {"Swi",
     {0x3F},
     {.cc = HI, .s = 0x0200},
     {},
     {.cc = HI | I, .s = 0x01F9, .pc = handlerFor(0xFFFA)},
     {{0x01FA, HI}},
     12},
    {"RtiPullsTheFrame",
     {0x3B},
     {.s = 0x01F9},
     {{0x01FA, 0xC1},
      {0x01FB, 0x22},
      {0x01FC, 0x11},
      {0x01FD, 0x33},
      {0x01FE, 0x44},
      {0x01FF, 0x55},
      {0x0200, 0x66}},
     {.a = 0x11, .b = 0x22, .cc = 0xC1, .x = 0x3344, .s = 0x0200, .pc = 0x5566},
     {},
     10},
    {"UndefinedOpcodeTraps",
     {0x41},
     {.cc = HI, .s = 0x0200},
     {},
     {.cc = HI | I, .s = 0x01F9, .pc = handlerFor(0xFFEE)},
     {{0x01FF, 0x10}, {0x0200, 0x01}},
     5 + 12},
};
INSTANTIATE_TEST_SUITE_P(Set, HD63701Instruction, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// LDX immediate (0xCE) reads the operand at 0x1002 (0x34) before the one at 0x1001 (0x12). X is
// still 0x1234, and the three bus events are the opcode fetch and then the two operands.
TEST_F(HD63701Fixture, SixteenBitImmediateFetchesLowByteFirst) {
    code(0x1000, {0xCE, 0x12, 0x34});
    bus.logging = true;
    EXPECT_EQ(step(), 3);
    ASSERT_EQ(bus.log.size(), 3u);
    EXPECT_EQ(bus.log[1], (td::test::BusEvent{Access::FetchOperand, 0x1002, 0x34}));
    EXPECT_EQ(bus.log[2], (td::test::BusEvent{Access::FetchOperand, 0x1001, 0x12}));
    EXPECT_EQ(st().x, 0x1234u);
}

// After fetches are filtered out, INC extended must show exactly one read (0x41) and one write
// (0x42) at 0x3000, and it leaves effectiveAddress at 0x3000.
TEST_F(HD63701Fixture, ReadModifyWriteReadsOnceAndWritesOnce) {
    code(0x1000, {0x7C, 0x30, 0x00});  // INC extended
    bus.mem[0x3000] = 0x41;
    bus.logging = true;
    step();
    std::vector<td::test::BusEvent> data;
    for (const auto& e : bus.log) {
        if (e.kind == Access::Read || e.kind == Access::Write) data.push_back(e);
    }
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0], (td::test::BusEvent{Access::Read, 0x3000, 0x41}));
    EXPECT_EQ(data[1], (td::test::BusEvent{Access::Write, 0x3000, 0x42}));
    EXPECT_EQ(st().effectiveAddress, 0x3000u);
}

TEST_F(HD63701Fixture, SlpSleepsUntilTheNextTimerEvent) {
    code(0x1000, {0x1A});
    bus.load(handlerFor(0xFFF2), {0x20, 0xFE});  // BRA *
    st().counter = 0xFF00;
    st().tcsr = kEtoi;
    st().cc = 0x00;
    st().s = 0x0200;
    cpu.execute(1000);
    // The overflow at 0xFFFF ends the sleep and enters TOI with a full frame.
    EXPECT_EQ(st().pc, handlerFor(0xFFF2));
    EXPECT_EQ(st().s, 0x01F9u);
    EXPECT_EQ(bus.word(0x01FF), 0x1001);
    EXPECT_EQ(st().waitState, 0);
}

}  // namespace
}  // namespace emu::test
