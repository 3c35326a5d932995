// M6809 decoding, addressing, cycle counts and instruction results.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/m6809/M6809Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

using namespace emu::m6809;

// One instruction at 0x1000 from a given register set; the expected
// registers that matter and its cycles. Unset optionals are not checked.
struct Regs {
    // a and b go through setA and setB, and each keeps the other half of D, so a case that gives
    // only one leaves the other at the test's 0.
    std::optional<uint8_t> a{}, b{}, cc{};
    std::optional<uint16_t> x{}, y{}, u{}, s{}, pc{};
};

struct InsnCase {
    const char* name;
    std::vector<uint8_t> code;
    Regs in;
    // Written after the code is loaded, so an entry inside the instruction's own bytes would
    // replace them.
    std::vector<std::pair<uint16_t, uint8_t>> memIn;
    Regs out;
    std::vector<std::pair<uint16_t, uint8_t>> memOut;
    // Compared with the count step() returns for the single instruction; 0 is a valid expectation
    // for the prefix no-ops.
    std::optional<int> cycles;
};

// Lets gtest print a failing parameter by its name.
void PrintTo(const InsnCase& c, std::ostream* os) {
    *os << c.name;
}

// Each parameter runs on a fresh fixture: a reset core on a new bus with the interrupt vectors
// set.
class M6809Instruction : public M6809Fixture, public ::testing::WithParamInterface<InsnCase> {};

TEST_P(M6809Instruction, ProducesTheExpectedState) {
    const InsnCase& c = GetParam();
    bus.load(0x1000, c.code);
    for (const auto& [addr, v] : c.memIn) bus.mem[addr] = v;
    // Every case starts from the same base (pc 0x1000, D, X, Y and U 0, S 0x0800, CC 0) and
    // applies only the inputs it gives; DP keeps its value from reset.
    st().pc = 0x1000;
    st().d = 0;
    st().x = st().y = st().u = 0;
    st().s = 0x0800;
    st().cc = 0;
    if (c.in.a) setA(*c.in.a);
    if (c.in.b) setB(*c.in.b);
    if (c.in.cc) st().cc = *c.in.cc;
    if (c.in.x) st().x = *c.in.x;
    if (c.in.y) st().y = *c.in.y;
    if (c.in.u) st().u = *c.in.u;
    if (c.in.s) st().s = *c.in.s;
    // step() zeroes remainingCycles first, so the result is what this one instruction consumed.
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
    if (c.out.y) {
        EXPECT_EQ(st().y, *c.out.y) << "Y";
    }
    if (c.out.u) {
        EXPECT_EQ(st().u, *c.out.u) << "U";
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

// Short names for the CC bits, so expected flags read as N | C.
constexpr uint8_t N = kCcN, Z = kCcZ, V = kCcV, C = kCcC, H = kCcH, E = kCcE, I = kCcI, F = kCcF;

// Worked values: 0x9F reads the pointer 0x4010 from 0x3000 and loads 0x99, setting N, in 4 + 8
// cycles. With Y at 0xFFFF, ,Y++ reads 0xFFFF and wraps Y to 0x0001. Post-byte 0x1F is -1 from X,
// which gives 0x1FFF, and A = 0xFF used as an offset is -1 too. The taken long branch lands at
// 0x1004 + 0x0100 = 0x1104, and LBRA's 0xFFFD brings 0x1003 back to 0x1000. PSHS 0xFF pushes all
// 12 bytes in 5 + 12 cycles. CMPD with post-byte 0x89 reads 0x2010, which equals D = 0x1234 and
// gives Z.
const InsnCase kDecodeCases[] = {
    {"Page2NoOperationIsFreeTwoByteNop", {0x10, 0x3E}, {}, {}, {.cc = 0, .pc = 0x1002}, {}, 0},
    {"Page3NoOperationIsFreeTwoByteNop", {0x11, 0x10}, {}, {}, {.cc = 0, .pc = 0x1002}, {}, 0},
    {"LdaWithAddresslessPostByteReadsAddressZero",
     {0xA6, 0x87},
     {.x = 0x1234},
     {{0x0000, 0x42}},
     {.a = 0x42, .x = 0x1234, .pc = 0x1002},
     {},
     4},
    {"IndirectExtendedPostByte9F",
     {0xA6, 0x9F, 0x30, 0x00},
     {},
     {{0x3000, 0x40}, {0x3001, 0x10}, {0x4010, 0x99}},
     {.a = 0x99, .cc = N, .pc = 0x1004},
     {},
     4 + 8},
    {"PostIncrementTwiceWrapsY",
     {0xA6, 0xA1},
     {.y = 0xFFFF},
     {{0xFFFF, 0x07}},
     {.a = 0x07, .y = 0x0001},
     {},
     4 + 3},
    {"FiveBitNegativeOffset", {0xA6, 0x1F}, {.x = 0x2000}, {{0x1FFF, 0x11}}, {.a = 0x11}, {}, 5},
    {"PreDecrementIndirectOnS",
     {0xA6, 0xF2},
     {.s = 0x2002},
     {{0x2001, 0x30}, {0x2002, 0x00}, {0x3000, 0x5A}},
     {.a = 0x5A, .s = 0x2001},
     {},
     4 + 5},
    {"AccumulatorOffsetSignExtended",
     {0xA6, 0x86},
     {.a = 0xFF, .x = 0x2000},
     {{0x1FFF, 0x01}},
     {.a = 0x01},
     {},
     4 + 1},
    {"StaImmediateWritesIntoTheInstructionStream",
     {0x87, 0x00, 0x12},
     {.a = 0x5A, .cc = V},
     {},
     {.cc = 0, .pc = 0x1002},
     {{0x1001, 0x5A}},
     2},
    {"StxImmediateCostsThree",
     {0x8F, 0x00, 0x00},
     {.x = 0x8001},
     {},
     {.cc = N, .pc = 0x1003},
     {{0x1001, 0x80}, {0x1002, 0x01}},
     3},
    {"StdImmediateCostsThree",
     {0xCD, 0x00, 0x00},
     {.a = 0x00, .b = 0x00},
     {},
     {.cc = Z, .pc = 0x1003},
     {{0x1001, 0x00}, {0x1002, 0x00}},
     3},
    {"StuImmediate",
     {0xCF, 0x00, 0x00},
     {.u = 0x1234},
     {},
     {.pc = 0x1003},
     {{0x1001, 0x12}, {0x1002, 0x34}},
     3},
    {"StyImmediatePage2",
     {0x10, 0x8F, 0x00, 0x00},
     {.y = 0xBEEF},
     {},
     {.cc = N, .pc = 0x1004},
     {{0x1002, 0xBE}, {0x1003, 0xEF}},
     4},
    {"UndocumentedNoOperation38", {0x38}, {.cc = 0xFF}, {}, {.cc = 0xFF, .pc = 0x1001}, {}, 2},
    {"Undocumented01IsNegDirect",
     {0x01, 0x40},
     {},
     {{0x0040, 0x01}},
     {.cc = N | C},
     {{0x0040, 0xFF}},
     6},
    {"Undocumented4BIsDeca", {0x4B}, {.a = 0x80}, {}, {.a = 0x7F, .cc = V}, {}, 2},
    {"TakenLongBranchCostsOneMore", {0x10, 0x27, 0x01, 0x00}, {.cc = Z}, {}, {.pc = 0x1104}, {}, 6},
    {"UntakenLongBranch", {0x10, 0x27, 0x01, 0x00}, {.cc = 0}, {}, {.pc = 0x1004}, {}, 5},
    {"LbraAddsNothing", {0x16, 0xFF, 0xFD}, {}, {}, {.pc = 0x1000}, {}, 5},
    {"PshsCostsOnePerByte", {0x34, 0xFF}, {.s = 0x0800}, {}, {.s = 0x0800 - 12}, {}, 5 + 12},
    {"Page2CmpdIndexedAddsTheIndexEntry",
     {0x10, 0xA3, 0x89, 0x00, 0x10},
     {.a = 0x12, .b = 0x34, .x = 0x2000},
     {{0x2010, 0x12}, {0x2011, 0x34}},
     {.cc = Z},
     {},
     7 + 4},
};
// Each case name becomes its test name, so the names must be unique and valid for gtest.
INSTANTIATE_TEST_SUITE_P(Decode, M6809Instruction, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Worked values: NEG of 0x80 stays 0x80 and sets N, V and C. DAA on 0x9A adds 0x66, giving 0x100,
// so A is 0x00 with C. MUL of 0x80 by 0x01 gives D = 0x0080, and C copies bit 7 of B. ABX adds B
// unsigned, so 0xFFFF + 0xFF wraps to 0x00FE. EXG X,PC gives X the pc after the instruction,
// 0x1002. SWI pushes 12 bytes with CC last at 0x07F4. RTI with E set pulls 12 bytes in 6 + 9
// cycles. JSR pushes the return address 0x1003 with its high byte at 0x07FE.
const InsnCase kSemanticsCases[] = {
    {"NegZero", {0x40}, {.a = 0x00, .cc = C}, {}, {.a = 0x00, .cc = Z}, {}, 2},
    {"Neg80", {0x40}, {.a = 0x80}, {}, {.a = 0x80, .cc = N | V | C}, {}, 2},
    {"Inc7F", {0x4C}, {.a = 0x7F, .cc = C}, {}, {.a = 0x80, .cc = N | V | C}, {}, 2},
    {"Dec80", {0x4A}, {.a = 0x80}, {}, {.a = 0x7F, .cc = V}, {}, 2},
    {"LsrOneKeepsV", {0x44}, {.a = 0x01, .cc = V}, {}, {.a = 0x00, .cc = Z | C | V}, {}, 2},
    {"Asl40", {0x48}, {.a = 0x40}, {}, {.a = 0x80, .cc = N | V}, {}, 2},
    {"AslC0", {0x48}, {.a = 0xC0}, {}, {.a = 0x80, .cc = N | C}, {}, 2},
    {"RorThroughCarry", {0x46}, {.a = 0x01, .cc = C}, {}, {.a = 0x80, .cc = N | C}, {}, 2},
    {"AsrKeepsBit7", {0x47}, {.a = 0x81, .cc = V}, {}, {.a = 0xC0, .cc = N | C | V}, {}, 2},
    {"SubaLeavesH", {0x80, 0x01}, {.a = 0x10, .cc = H}, {}, {.a = 0x0F, .cc = H}, {}, 2},
    {"AddaSetsH", {0x8B, 0x08}, {.a = 0x08}, {}, {.a = 0x10, .cc = H}, {}, 2},
    {"AddaOverflow", {0x8B, 0x01}, {.a = 0x7F}, {}, {.a = 0x80, .cc = N | V | H}, {}, 2},
    {"SbcaBorrowIn", {0x82, 0x00}, {.a = 0x00, .cc = C}, {}, {.a = 0xFF, .cc = N | C}, {}, 2},
    {"CmpxBorrow", {0x8C, 0x00, 0x01}, {.x = 0x0000}, {}, {.cc = N | C}, {}, 4},
    {"AdddCarryOut",
     {0xC3, 0x00, 0x01},
     {.a = 0xFF, .b = 0xFF},
     {},
     {.a = 0, .b = 0, .cc = Z | C},
     {},
     4},
    {"Daa9A", {0x19}, {.a = 0x9A}, {}, {.a = 0x00, .cc = Z | C}, {}, 2},
    {"DaaKeepsCarry", {0x19}, {.a = 0x12, .cc = C}, {}, {.a = 0x72, .cc = C}, {}, 2},
    {"Mul80x01", {0x3D}, {.a = 0x80, .b = 0x01}, {}, {.a = 0x00, .b = 0x80, .cc = C}, {}, 11},
    {"MulZero",
     {0x3D},
     {.a = 0x00, .b = 0x55, .cc = N | V},
     {},
     {.a = 0, .b = 0, .cc = N | V | Z},
     {},
     11},
    {"Sex80", {0x1D}, {.b = 0x80, .cc = V}, {}, {.a = 0xFF, .b = 0x80, .cc = N | V}, {}, 2},
    {"ClrMemory",
     {0x0F, 0x40},
     {.cc = N | V | C},
     {{0x0040, 0x77}},
     {.cc = Z},
     {{0x0040, 0x00}},
     6},
    {"TstKeepsCarry", {0x4D}, {.a = 0x00, .cc = C | V}, {}, {.cc = C | Z}, {}, 2},
    {"LeaxSetsZ", {0x30, 0x1F}, {.x = 0x0001}, {}, {.cc = Z, .x = 0x0000}, {}, 5},
    {"LeauSetsNoFlag", {0x33, 0x5F}, {.u = 0x0001}, {}, {.cc = 0, .u = 0x0000}, {}, 5},
    {"Abx", {0x3A}, {.b = 0xFF, .x = 0xFFFF}, {}, {.x = 0x00FE}, {}, 3},
    // EXG and TFR between the two register sizes move 0xFF.
    {"ExgAWithX", {0x1E, 0x81}, {.a = 0x12, .x = 0x3456}, {}, {.a = 0xFF, .x = 0x00FF}, {}, 8},
    {"TfrCcToX", {0x1F, 0xA1}, {.cc = 0x05, .x = 0x3456}, {}, {.cc = 0x05, .x = 0x00FF}, {}, 6},
    {"TfrUnnamedCodeToX", {0x1F, 0x61}, {.x = 0x3456}, {}, {.x = 0x00FF}, {}, 6},
    {"TfrXToUnnamedCode",
     {0x1F, 0x16},
     {.a = 1, .b = 2, .x = 0x3456},
     {},
     {.a = 1, .b = 2, .x = 0x3456, .y = 0, .u = 0, .pc = 0x1002},
     {},
     6},
    {"TfrDToA", {0x1F, 0x08}, {.a = 0x12, .b = 0x34}, {}, {.a = 0xFF, .b = 0x34}, {}, 6},
    {"TfrBToA", {0x1F, 0x98}, {.a = 0x12, .b = 0x34}, {}, {.a = 0x34, .b = 0x34}, {}, 6},
    {"ExgXWithPcJumps", {0x1E, 0x15}, {.x = 0x4000}, {}, {.x = 0x1002, .pc = 0x4000}, {}, 8},
    {"Swi2KeepsMasks",
     {0x10, 0x3F},
     {.cc = 0, .s = 0x0800},
     {},
     {.cc = E, .s = 0x0800 - 12, .pc = kSwi2Handler},
     {},
     20},
    {"SwiSetsMasks",
     {0x3F},
     {.cc = 0, .s = 0x0800},
     {},
     {.cc = E | I | F, .s = 0x0800 - 12, .pc = kSwiHandler},
     {{0x07F4, E}},
     19},
    {"RtiWithEClearPullsThree",
     {0x3B},
     {.s = 0x0800},
     {{0x0800, 0x01}, {0x0801, 0x20}, {0x0802, 0x00}},
     {.cc = 0x01, .s = 0x0803, .pc = 0x2000},
     {},
     6},
    {"RtiWithESetPullsTwelve",
     {0x3B},
     {.s = 0x0800},
     {{0x0800, 0x80},
      {0x0801, 0xAA},
      {0x0802, 0xBB},
      {0x0803, 0x00},
      {0x0804, 0x11},
      {0x0805, 0x11},
      {0x0806, 0x22},
      {0x0807, 0x22},
      {0x0808, 0x33},
      {0x0809, 0x33},
      {0x080A, 0x30},
      {0x080B, 0x00}},
     {.a = 0xAA,
      .b = 0xBB,
      .cc = 0x80,
      .x = 0x1111,
      .y = 0x2222,
      .u = 0x3333,
      .s = 0x080C,
      .pc = 0x3000},
     {},
     15},
    {"JsrExtendedPushesReturn",
     {0xBD, 0x20, 0x00},
     {.s = 0x0800},
     {},
     {.s = 0x07FE, .pc = 0x2000},
     {{0x07FE, 0x10}, {0x07FF, 0x03}},
     8},
};
INSTANTIATE_TEST_SUITE_P(Semantics, M6809Instruction, ::testing::ValuesIn(kSemanticsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(M6809Fixture, PrefixesDoNotChain) {
    // The second 0x10 is the byte after a page-2 prefix and has no page-2 operation, so the first
    // step is a two-byte no-op costing 0 cycles. 0x8E is then decoded on page 0 as LDX # and takes
    // 3 cycles; it is not read as the page-2 LDY.
    code(0x1000, {0x10, 0x10, 0x8E, 0x12, 0x34});
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(st().pc, 0x1002u);
    EXPECT_EQ(step(), 3);
    EXPECT_EQ(st().x, 0x1234u);
    EXPECT_EQ(st().pc, 0x1005u);
}

TEST_F(M6809Fixture, PcRelativeIndexUsesPcAfterTheOffsetByte) {
    // Offset 0xFE (-2) is added to the pc after the offset byte: 0x1FFE + 3 = 0x2001, minus 2
    // gives 0x1FFF, the post-byte itself, so A reads 0x8C. Counting from 0x2000 would reach 0x1FFE
    // and load the opcode 0xA6.
    code(0x1FFE, {0xA6, 0x8C, 0xFE});
    bus.mem[0x1FFF] = 0x8C;
    step();
    EXPECT_EQ(st().effectiveAddress, 0x1FFFu);
    EXPECT_EQ(a(), 0x8C);
}

TEST_F(M6809Fixture, SixteenBitImmediateFetchesLowByteFirstThroughFetchOperand) {
    code(0x1000, {0x8E, 0x12, 0x34});
    bus.logging = true;
    step();
    // Expected order: the opcode fetch at 0x1000, then the operand's low byte at 0x1002 before its
    // high byte at 0x1001, while X still assembles to 0x1234.
    ASSERT_EQ(bus.log.size(), 3u);
    EXPECT_EQ(bus.log[0].kind, Access::FetchOpcode);
    EXPECT_EQ(bus.log[1].kind, Access::FetchOperand);
    EXPECT_EQ(bus.log[1].address, 0x1002u);
    EXPECT_EQ(bus.log[2].kind, Access::FetchOperand);
    EXPECT_EQ(bus.log[2].address, 0x1001u);
    EXPECT_EQ(st().x, 0x1234u);
}

TEST_F(M6809Fixture, ClrOnMemoryReadsOnceThenWritesZero) {
    code(0x1000, {0x7F, 0x30, 0x00});
    bus.mem[0x3000] = 0x55;
    bus.logging = true;
    step();
    std::vector<td::test::BusEvent> data;
    // Only data reads and writes are kept; the opcode fetch and the two address-byte fetches are
    // left out.
    for (const auto& e : bus.log) {
        if (e.kind == Access::Read || e.kind == Access::Write) data.push_back(e);
    }
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0], (td::test::BusEvent{Access::Read, 0x3000, 0x55}));
    EXPECT_EQ(data[1], (td::test::BusEvent{Access::Write, 0x3000, 0x00}));
}

TEST_F(M6809Fixture, PulsOfCcThatClearsITakesThePendingIrqAtTheEnd) {
    // armNmi runs LDS # at 0x0F00 and changes S, so S is set to 0x0800 only afterwards.
    armNmi(0x0800);
    st().s = 0x0800;
    bus.mem[0x0800] = 0x00;  // CC with I clear
    code(0x1000, {0x35, 0x01});
    // IRQ is raised before the step and pc stays at 0x1000; within the step the PULS clears I, and
    // the interrupt is then taken.
    cpu.setInputLine(kLineIrq, 1);
    ASSERT_EQ(st().pc, 0x1000u);
    step();
    EXPECT_EQ(st().pc, kIrqHandler);
    // The PULS leaves S at 0x0801. The interrupt pushes PC first, its low byte at 0x0800 and its
    // high byte at 0x07FF, and that is the word read here.
    EXPECT_EQ(bus.word(0x0801 - 2), 0x1002) << "return address after the PULS";
}

}  // namespace
}  // namespace emu::test
