// Instruction semantics: the 6809-compatible set and the HD6309 additions,
// as tables of cases (registers and memory before, registers, memory and
// cycles after).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/hd6309/HD6309Fixture.h"

// The case tables name only the registers and fields that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace emu::test {
namespace {

// Optional register values for one side of a case. In `in` an unset field keeps runCase's starting
// value, which is zero for all but s, pc and md. In `out` an unset field is simply not checked. dp
// is written the way the state holds it, with the page in the high byte. For example, "NEG direct"
// gives dp 0x2000 and operand 0x40, and the byte it touches is 0x2040. Likewise "TFR X,DP" moves X
// 0x1234 into dp as 0x1200.
struct Regs {
    // All the 16-bit registers, plus v, which only the W-to-V transfer case uses. Every case
    // starts with pc at 0x1000 and s at 0x8000 because Machine::program sets them.
    std::optional<uint16_t> d, w, x, y, u, s, v, dp, pc;
    // These fields are eight bits wide, so runCase compares them as int to keep gtest from
    // printing them as characters.
    std::optional<uint8_t> cc, md;
};

using Memory = std::vector<std::pair<uint16_t, uint8_t>>;

// One table row. The tables build it positionally, so the field order is part of every case.
// Trailing `{}` pairs are the two memory lists, and the numbers after them are cycles, steps and
// native. For example, `Case{"LBRA native", ..., {}, {}, 4, 1, true}` expects 4 cycles over 1 step
// with native mode on.
struct Case {
    // Used in every failure message and, through CaseName, as the gtest case name. For example,
    // "NEGA 0x80" at index 0 becomes NEGA_0x80_0.
    const char* name;
    // Loaded at 0x1000 after program() has already pointed pc there, so the first step decodes its
    // first byte.
    std::vector<uint8_t> code;  // placed at 0x1000
    Regs in;
    Regs out;
    // Bytes poked straight into bus memory before the first step.
    Memory memIn = {};
    // Bytes compared after the last step. An unchanged byte can be listed here to prove it was not
    // written, as in "TST extended" and "TIM direct writes nothing".
    Memory memOut = {};
    // Compared with the sum of Machine::step results over all steps, where each result is 1 minus
    // the cycles left from a one-cycle budget. The TFM rows show the arithmetic: each step costs 3
    // cycles and the finishing step adds 6. So W=3 needs 4 steps and 4*3+6 = 18 cycles.
    int cycles = -1;  // total of all steps; -1: not checked
    // The number of one-instruction budgets to run. The DAA rows use 2, one for ADDA and one for
    // DAA. A TFM needs one step per byte plus the step that ends it, so W+1 steps in all.
    int steps = 1;
    // Switches the machine to native mode and its cycle tables before anything else is set. This
    // changes cycle counts, for example LBEQ taken costs 6 in emulation and 5 in native. It also
    // changes frame size: SWI pushes 14 bytes instead of 12, because W is stacked too.
    bool native = false;
};

// gtest finds this overload by argument-dependent lookup in this namespace. It prints a failing
// parameter by its name instead of a raw byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Runs one case on a fresh Machine, whose constructor sets every vector and resets the core. It
// sets the inputs, runs `steps` one-cycle budgets and then checks each field that the case names.
// Failures use EXPECT rather than ASSERT, so one bad case reports every mismatching field at once.
void runCase(const Case& c) {
    Machine m;
    // This must come before the register setup. If a case also sets in.md, that whole byte
    // replaces md later without reselecting the cycle tables.
    if (c.native) m.native();
    // An empty program only sets pc to 0x1000 and s to 0x8000. The case's bytes are loaded
    // separately because they are held in a vector, not an initializer_list.
    m.program(std::initializer_list<uint8_t>{});
    m.bus.load(0x1000, c.code);
    HD6309State& s = m.st();
    // The registers are cleared so that any register a case does not name starts at zero. s keeps
    // 0x8000 and md keeps its value from reset or native().
    s.cc = 0;
    s.dp = 0;
    s.d = s.w = s.x = s.y = s.u = s.v = 0;
    // Inputs are applied only where given. With no `.cc`, the start is cc=0, so interrupts are
    // unmasked and no flags are set.
    if (c.in.d) s.d = *c.in.d;
    if (c.in.w) s.w = *c.in.w;
    if (c.in.x) s.x = *c.in.x;
    if (c.in.y) s.y = *c.in.y;
    if (c.in.u) s.u = *c.in.u;
    if (c.in.s) s.s = *c.in.s;
    if (c.in.v) s.v = *c.in.v;
    if (c.in.dp) s.dp = *c.in.dp;
    if (c.in.cc) s.cc = *c.in.cc;
    if (c.in.md) s.md = *c.in.md;
    // This writes bus.mem directly, so the setup goes through no memory callbacks.
    for (auto [a, v] : c.memIn) m.bus.mem[a] = v;
    int cycles = 0;
    // Each step gives the cost of one instruction, or of one TFM pass. The total is what `cycles`
    // is compared against.
    for (int i = 0; i < c.steps; ++i) cycles += m.step();
    // `got` is widened to uint32_t so one helper can take every 16-bit field, dp included, against
    // the optional expected value.
    auto check = [&](const char* reg, const std::optional<uint16_t>& want, uint32_t got) {
        if (want) {
            EXPECT_EQ(got, *want) << c.name << ": " << reg;
        }
    };
    check("d", c.out.d, s.d);
    check("w", c.out.w, s.w);
    check("x", c.out.x, s.x);
    check("y", c.out.y, s.y);
    check("u", c.out.u, s.u);
    check("s", c.out.s, s.s);
    check("v", c.out.v, s.v);
    check("dp", c.out.dp, s.dp);
    check("pc", c.out.pc, s.pc);
    // cc and md are compared as int so a mismatch prints numbers. An unset expectation skips the
    // check, so "TFR A,CC no check" tests only pc and the cleared cc.
    if (c.out.cc) {
        EXPECT_EQ(int{s.cc}, int{*c.out.cc}) << c.name << ": cc";
    }
    if (c.out.md) {
        EXPECT_EQ(int{s.md}, int{*c.out.md}) << c.name << ": md";
    }
    // The address is printed in decimal in the message, next to the case name.
    for (auto [a, v] : c.memOut) EXPECT_EQ(int{m.bus.mem[a]}, int{v}) << c.name << ": mem " << a;
    // A negative count, the default of -1, leaves cycles unchecked. This lets rows that only test
    // flags or results omit it.
    if (c.cycles >= 0) {
        EXPECT_EQ(cycles, c.cycles) << c.name << ": cycles";
    }
}

// Single-letter flag names keep the table rows short. For example, N | V | C is the expected cc
// for negating 0x80.
constexpr uint8_t E = kCcE, F = kCcF, H = kCcH, I = kCcI, N = kCcN, Z = kCcZ, V = kCcV, C = kCcC;

// A parameterised fixture. Each Case from the instantiation below runs through runCase as its own
// named test.
class HD6309Compatible : public ::testing::TestWithParam<Case> {};
TEST_P(HD6309Compatible, Semantics) {
    runCase(GetParam());
}

// The 6809-compatible set in families. Flag rows trace each rule, for example NEGA 0x80 gives 0x80
// with N, with V because 0x80 is the only value whose negation overflows, and with C because the
// operand is nonzero. Stack rows check both byte order and frame size. PSHS 0xFF stores cc at the
// lowest address 0x7FF4 and the PC bytes last, at 0x7FFE and 0x7FFF. SWI in emulation leaves s at
// 0x8000-12 and jumps to the vector 0xE100 that Machine installed.
INSTANTIATE_TEST_SUITE_P(
    Families, HD6309Compatible,
    ::testing::Values(
        // Read-modify-write family.
        Case{"NEGA 0x80", {0x40}, {.d = 0x8000}, {.d = 0x8000, .cc = N | V | C}, {}, {}, 2},
        Case{"NEGA 0", {0x40}, {.d = 0x0000}, {.d = 0x0000, .cc = Z}},
        Case{"NEGB keeps H", {0x50}, {.d = 0x0001, .cc = H}, {.d = 0x00FF, .cc = H | N | C}},
        Case{"COMA", {0x43}, {.d = 0x5500, .cc = V}, {.d = 0xAA00, .cc = N | C}},
        Case{"LSRB 1 keeps V", {0x54}, {.d = 0x0001, .cc = V}, {.d = 0x0000, .cc = V | Z | C}},
        Case{"RORA carry in", {0x46}, {.d = 0x0200, .cc = C}, {.d = 0x8100, .cc = N}},
        Case{"ASRA", {0x47}, {.d = 0x8100}, {.d = 0xC000, .cc = N | C}},
        Case{"ASLA 0x40", {0x48}, {.d = 0x4000}, {.d = 0x8000, .cc = N | V}},
        Case{"ASLA 0xC0", {0x48}, {.d = 0xC000}, {.d = 0x8000, .cc = N | C}},
        Case{"ROLB carry in", {0x59}, {.d = 0x0080, .cc = C}, {.d = 0x0001, .cc = V | C}},
        Case{"DECA 0x80", {0x4A}, {.d = 0x8000, .cc = C}, {.d = 0x7F00, .cc = V | C}},
        Case{"DECA 1", {0x4A}, {.d = 0x0100}, {.d = 0x0000, .cc = Z}},
        Case{"INCB 0x7F", {0x5C}, {.d = 0x007F}, {.d = 0x0080, .cc = N | V}},
        Case{"INCB 0xFF keeps C", {0x5C}, {.d = 0x00FF, .cc = C}, {.d = 0x0000, .cc = Z | C}},
        Case{"TSTA", {0x4D}, {.d = 0x8000, .cc = V | C}, {.d = 0x8000, .cc = N | C}},
        Case{"CLRB", {0x5F}, {.d = 0x1234, .cc = N | V | C}, {.d = 0x1200, .cc = Z}},
        Case{"NEG direct",
             {0x00, 0x40},
             {.dp = 0x2000},
             {.cc = N | C},
             {{0x2040, 0x01}},
             {{0x2040, 0xFF}},
             6},
        Case{"INC indexed",
             {0x6C, 0x84},
             {.x = 0x2000},
             {.cc = 0},
             {{0x2000, 0x41}},
             {{0x2000, 0x42}},
             6},
        Case{"ROL extended",
             {0x79, 0x20, 0x00},
             {.cc = C},
             {.cc = 0},
             {{0x2000, 0x01}},
             {{0x2000, 0x03}},
             7},
        Case{"TST extended",
             {0x7D, 0x20, 0x00},
             {},
             {.cc = N},
             {{0x2000, 0x80}},
             {{0x2000, 0x80}},
             7},
        Case{"JMP extended", {0x7E, 0x23, 0x45}, {}, {.pc = 0x2345}, {}, {}, 4},
        // Eight-bit two-operand family.
        Case{"ADDA half carry", {0x8B, 0x01}, {.d = 0x0F00}, {.d = 0x1000, .cc = H}, {}, {}, 2},
        Case{"ADDA overflow carry", {0x8B, 0x80}, {.d = 0x8000}, {.d = 0x0000, .cc = Z | V | C}},
        Case{"ADCB carry in", {0xC9, 0x01}, {.d = 0x00FE, .cc = C}, {.d = 0x0000, .cc = H | Z | C}},
        Case{"SUBA keeps H set", {0x80, 0x01}, {.d = 0x1000, .cc = H}, {.d = 0x0F00, .cc = H}},
        Case{"SUBA keeps H clear", {0x80, 0x01}, {.d = 0x1000}, {.d = 0x0F00, .cc = 0}},
        Case{"SUBB borrow", {0xC0, 0x01}, {.d = 0x0000}, {.d = 0x00FF, .cc = N | C}},
        Case{"SBCA overflow", {0x82, 0x00}, {.d = 0x8000, .cc = C}, {.d = 0x7F00, .cc = V}},
        Case{"CMPA equal", {0x81, 0x42}, {.d = 0x4200}, {.d = 0x4200, .cc = Z}},
        Case{"ANDB keeps C", {0xC4, 0x0F}, {.d = 0x00F0, .cc = C | V}, {.d = 0x0000, .cc = Z | C}},
        Case{"BITA", {0x85, 0x80}, {.d = 0x8000}, {.d = 0x8000, .cc = N}},
        Case{"EORA", {0x88, 0xFF}, {.d = 0x0F00}, {.d = 0xF000, .cc = N}},
        Case{"ORB", {0xCA, 0x01}, {.d = 0x0000, .cc = V}, {.d = 0x0001, .cc = 0}},
        Case{"LDA direct",
             {0x96, 0x10},
             {.dp = 0x3000},
             {.d = 0x7F00, .cc = 0},
             {{0x3010, 0x7F}},
             {},
             4},
        Case{"STB extended", {0xF7, 0x20, 0x00}, {.d = 0x0080}, {.cc = N}, {}, {{0x2000, 0x80}}, 5},
        // Sixteen-bit family.
        Case{"ADDD overflow",
             {0xC3, 0x00, 0x01},
             {.d = 0x7FFF},
             {.d = 0x8000, .cc = N | V},
             {},
             {},
             4},
        Case{"SUBD borrow", {0x83, 0x00, 0x01}, {.d = 0x0000}, {.d = 0xFFFF, .cc = N | C}},
        Case{"CMPX", {0x8C, 0x12, 0x34}, {.x = 0x1234}, {.x = 0x1234, .cc = Z}, {}, {}, 4},
        Case{"CMPD", {0x10, 0x83, 0x80, 0x00}, {.d = 0x0000}, {.cc = N | V | C}, {}, {}, 5},
        Case{"CMPY", {0x10, 0x8C, 0x00, 0x01}, {.y = 0x0002}, {.cc = 0}, {}, {}, 5},
        Case{"CMPU", {0x11, 0x83, 0x00, 0x01}, {.u = 0x0001}, {.cc = Z}, {}, {}, 5},
        Case{"CMPS", {0x11, 0x8C, 0x90, 0x00}, {.s = 0x8000}, {.cc = N | C}, {}, {}, 5},
        Case{"LDX extended",
             {0xBE, 0x20, 0x00},
             {},
             {.x = 0x8001, .cc = N},
             {{0x2000, 0x80}, {0x2001, 0x01}},
             {},
             6},
        Case{"LDU immediate", {0xCE, 0x00, 0x00}, {.cc = V}, {.u = 0, .cc = Z}, {}, {}, 3},
        Case{"STD direct",
             {0xDD, 0x10},
             {.d = 0xBEEF},
             {.cc = N},
             {},
             {{0x0010, 0xBE}, {0x0011, 0xEF}},
             5},
        Case{"STS indexed",
             {0x10, 0xEF, 0x84},
             {.x = 0x2000, .s = 0x1234},
             {},
             {},
             {{0x2000, 0x12}, {0x2001, 0x34}},
             6},
        Case{"STY extended",
             {0x10, 0xBF, 0x20, 0x00},
             {.y = 0x0000},
             {.cc = Z},
             {},
             {{0x2000, 0}},
             7},
        // Branches, jumps and subroutines.
        Case{"BRA back", {0x20, 0xFE}, {}, {.pc = 0x1000}, {}, {}, 3},
        Case{"BRN", {0x21, 0x10}, {}, {.pc = 0x1002}, {}, {}, 3},
        Case{"BHI taken", {0x22, 0x10}, {}, {.pc = 0x1012}},
        Case{"BLS on Z", {0x23, 0x10}, {.cc = Z}, {.pc = 0x1012}},
        Case{"BGE with N and V", {0x2C, 0x10}, {.cc = N | V}, {.pc = 0x1012}},
        Case{"BLT with N only", {0x2D, 0x10}, {.cc = N}, {.pc = 0x1012}},
        Case{"BGT not on Z", {0x2E, 0x10}, {.cc = Z}, {.pc = 0x1002}},
        Case{"BLE on N", {0x2F, 0x10}, {.cc = N}, {.pc = 0x1012}},
        Case{"LBEQ taken", {0x10, 0x27, 0x00, 0x10}, {.cc = Z}, {.pc = 0x1014}, {}, {}, 6},
        Case{"LBEQ taken native",
             {0x10, 0x27, 0x00, 0x10},
             {.cc = Z},
             {.pc = 0x1014},
             {},
             {},
             5,
             1,
             true},
        Case{"LBEQ not taken", {0x10, 0x27, 0x00, 0x10}, {}, {.pc = 0x1004}, {}, {}, 5},
        Case{"LBRN", {0x10, 0x21, 0x00, 0x10}, {}, {.pc = 0x1004}, {}, {}, 5},
        Case{"LBRA", {0x16, 0x10, 0x00}, {}, {.pc = 0x2003}, {}, {}, 5},
        Case{"LBRA native", {0x16, 0x10, 0x00}, {}, {.pc = 0x2003}, {}, {}, 4, 1, true},
        Case{"LBSR",
             {0x17, 0x10, 0x00},
             {},
             {.s = 0x7FFE, .pc = 0x2003},
             {},
             {{0x7FFE, 0x10}, {0x7FFF, 0x03}},
             9},
        Case{"BSR",
             {0x8D, 0x10},
             {},
             {.s = 0x7FFE, .pc = 0x1012},
             {},
             {{0x7FFE, 0x10}, {0x7FFF, 0x02}},
             7},
        Case{"JSR indexed",
             {0xAD, 0x84},
             {.x = 0x3000},
             {.s = 0x7FFE, .pc = 0x3000},
             {},
             {{0x7FFF, 0x02}},
             7},
        Case{"RTS",
             {0x39},
             {.s = 0x7FFE},
             {.s = 0x8000, .pc = 0x4567},
             {{0x7FFE, 0x45}, {0x7FFF, 0x67}},
             {},
             5},
        // Stack and interrupt instructions.
        Case{"PSHS all",
             {0x34, 0xFF},
             {.d = 0x0102, .x = 0x0304, .y = 0x0506, .u = 0x0708, .dp = 0x0900, .cc = 0x0A},
             {.s = 0x8000 - 12},
             {},
             {{0x7FF4, 0x0A},
              {0x7FF5, 0x01},
              {0x7FF6, 0x02},
              {0x7FF7, 0x09},
              {0x7FF8, 0x03},
              {0x7FF9, 0x04},
              {0x7FFA, 0x05},
              {0x7FFB, 0x06},
              {0x7FFC, 0x07},
              {0x7FFD, 0x08},
              {0x7FFE, 0x10},
              {0x7FFF, 0x02}},
             5 + 12},
        Case{"PSHS all native", {0x34, 0xFF}, {}, {.s = 0x8000 - 12}, {}, {}, 4 + 12, 1, true},
        Case{"PSHU S and A",
             {0x36, 0x42},
             {.d = 0x5500, .u = 0x3000, .s = 0x1234},
             {.u = 0x2FFD},
             {},
             {{0x2FFD, 0x55}, {0x2FFE, 0x12}, {0x2FFF, 0x34}},
             5 + 3},
        Case{"PULS X, B",
             {0x35, 0x14},
             {.s = 0x7FFD},
             {.d = 0x0011, .x = 0x2233, .s = 0x8000},
             {{0x7FFD, 0x11}, {0x7FFE, 0x22}, {0x7FFF, 0x33}},
             {},
             5 + 3},
        Case{"PULU DP, PC",
             {0x37, 0x88},
             {.u = 0x3000},
             {.u = 0x3003, .dp = 0x4400, .pc = 0x5566},
             {{0x3000, 0x44}, {0x3001, 0x55}, {0x3002, 0x66}},
             {},
             5 + 3},
        Case{"RTI short frame",
             {0x3B},
             {.s = 0x7FFD},
             {.s = 0x8000, .pc = 0x2000, .cc = 0x01},
             {{0x7FFD, 0x01}, {0x7FFE, 0x20}, {0x7FFF, 0x00}},
             {},
             6},
        Case{"RTI full frame",
             {0x3B},
             {.s = 0x7FF4},
             {.d = 0x0102,
              .x = 0x0405,
              .y = 0x0607,
              .u = 0x0809,
              .s = 0x8000,
              .dp = 0x0300,
              .pc = 0x0A0B,
              .cc = E},
             {{0x7FF4, E},
              {0x7FF5, 0x01},
              {0x7FF6, 0x02},
              {0x7FF7, 0x03},
              {0x7FF8, 0x04},
              {0x7FF9, 0x05},
              {0x7FFA, 0x06},
              {0x7FFB, 0x07},
              {0x7FFC, 0x08},
              {0x7FFD, 0x09},
              {0x7FFE, 0x0A},
              {0x7FFF, 0x0B}},
             {},
             6 + 9},
        Case{"SWI",
             {0x3F},
             {.cc = 0},
             {.s = 0x8000 - 12, .pc = 0xE100, .cc = E | F | I},
             {},
             {{0x7FF4, E}},
             19},
        Case{
            "SWI native", {0x3F}, {.cc = 0}, {.s = 0x8000 - 14, .pc = 0xE100}, {}, {}, 21, 1, true},
        Case{
            "SWI2", {0x10, 0x3F}, {.cc = 0}, {.s = 0x8000 - 12, .pc = 0xE400, .cc = E}, {}, {}, 20},
        Case{"SWI3 native",
             {0x11, 0x3F},
             {.cc = 0},
             {.s = 0x8000 - 14, .pc = 0xE500, .cc = E},
             {},
             {},
             22,
             1,
             true},
        // Other instructions.
        Case{"ORCC", {0x1A, 0x50}, {.cc = 0x01}, {.cc = 0x51}, {}, {}, 3},
        Case{"ANDCC", {0x1C, 0xFE}, {.cc = 0x51}, {.cc = 0x50}, {}, {}, 3},
        Case{"DAA 0x19+0x28",
             {0x8B, 0x28, 0x19},
             {.d = 0x1900},
             {.d = 0x4700, .cc = H},
             {},
             {},
             4,
             2},
        Case{"DAA 0x99+0x01",
             {0x8B, 0x01, 0x19},
             {.d = 0x9900},
             {.d = 0x0000, .cc = Z | C},
             {},
             {},
             4,
             2},
        Case{"DAA keeps C", {0x19}, {.d = 0x1200, .cc = C}, {.d = 0x7200, .cc = C}},
        Case{"SEX negative keeps V",
             {0x1D},
             {.d = 0x0080, .cc = V},
             {.d = 0xFF80, .cc = N | V},
             {},
             {},
             2},
        Case{"SEX zero", {0x1D}, {.d = 0x7F00}, {.d = 0x0000, .cc = Z}},
        Case{"ABX unsigned", {0x3A}, {.d = 0x00FF, .x = 0xFF02}, {.x = 0x0001}, {}, {}, 3},
        Case{"MUL 0x80*1", {0x3D}, {.d = 0x8001, .cc = N}, {.d = 0x0080, .cc = N | C}, {}, {}, 11},
        Case{"MUL zero", {0x3D}, {.d = 0x00FF}, {.d = 0x0000, .cc = Z}},
        Case{"LEAX zero", {0x30, 0x1F}, {.x = 0x0001}, {.x = 0x0000, .cc = Z}, {}, {}, 5},
        Case{"LEAY nonzero clears Z",
             {0x31, 0x21},
             {.y = 0x0001, .cc = Z | N},
             {.y = 0x0002, .cc = N}},
        Case{"LEAU no flags", {0x33, 0x5F}, {.u = 0x0001, .cc = 0}, {.u = 0x0000, .cc = 0}},
        Case{"TFR A,X", {0x1F, 0x81}, {.d = 0x1200}, {.x = 0x1212}, {}, {}, 6},
        Case{"TFR X,B", {0x1F, 0x19}, {.x = 0x1234}, {.d = 0x0034}},
        Case{"TFR X,A", {0x1F, 0x18}, {.x = 0x1234}, {.d = 0x1200}},
        Case{"TFR X,DP", {0x1F, 0x1B}, {.x = 0x1234}, {.dp = 0x1200}},
        Case{"TFR X,CC", {0x1F, 0x1A}, {.x = 0x12F0}, {.cc = 0xF0}},
        Case{"TFR X,F", {0x1F, 0x1F}, {.x = 0x12F0}, {.w = 0x00F0}},
        Case{"TFR X,E", {0x1F, 0x1E}, {.x = 0x12F0}, {.w = 0x1200}},
        Case{"TFR DP,Y", {0x1F, 0xB2}, {.dp = 0x3400}, {.y = 0x3434}},
        Case{"TFR X,zero", {0x1F, 0x1C}, {.d = 0x5555, .x = 0x1234}, {.d = 0x5555, .x = 0x1234}},
        Case{"TFR zero,X", {0x1F, 0xD1}, {.x = 0x1234}, {.x = 0x0000}},
        Case{"TFR W,V", {0x1F, 0x67}, {.w = 0xBEEF}, {.v = 0xBEEF}},
        Case{"TFR PC,X", {0x1F, 0x51}, {}, {.x = 0x1002}},
        Case{"TFR X,PC", {0x1F, 0x15}, {.x = 0x3456}, {.pc = 0x3456}},
        Case{"TFR A,CC no check", {0x1F, 0x8A}, {.d = 0x0000, .cc = I}, {.pc = 0x1002, .cc = 0x00}},
        Case{"EXG A,B", {0x1E, 0x89}, {.d = 0x1234}, {.d = 0x3412}, {}, {}, 8},
        Case{"EXG A,X", {0x1E, 0x81}, {.d = 0x1200, .x = 0x3456}, {.d = 0x3400, .x = 0x1212}},
        Case{"EXG X,Y", {0x1E, 0x12}, {.x = 0x1111, .y = 0x2222}, {.x = 0x2222, .y = 0x1111}},
        Case{"EXG D,W", {0x1E, 0x06}, {.d = 0x1111, .w = 0x2222}, {.d = 0x2222, .w = 0x1111}},
        Case{"NOP", {0x12}, {.cc = 0x0F}, {.pc = 0x1001, .cc = 0x0F}, {}, {}, 2}),
    CaseName{});

// The same runCase driver, applied to the HD6309-only instructions and register-to-register forms.
class HD6309Additions : public ::testing::TestWithParam<Case> {};
// Each parameter is one Case from the instantiation below, run through runCase as its own named
// test.
TEST_P(HD6309Additions, Semantics) {
    runCase(GetParam());
}

// The HD6309 additions. Q is D:W with D as the high half, so LDQ #0x80000001 gives D 0x8000 and W
// 0x0001. In "DIVD 7/2", 7 divided by 2 leaves quotient 3 in B and remainder 1 in A, giving
// D=0x0103, and C is set because the quotient is odd. Division by zero jumps to the trap vector
// 0xE600 with kMdDivZero set in md. TFM rows also check the pointers: a plain register such as Y
// in "to a port" stays fixed, while X+ advances by one per byte.
INSTANTIATE_TEST_SUITE_P(
    Instructions, HD6309Additions,
    ::testing::Values(
        // E and F.
        Case{"ADDE half carry",
             {0x11, 0x8B, 0x01},
             {.w = 0x0F00},
             {.w = 0x1000, .cc = H},
             {},
             {},
             3},
        Case{"ADDF direct",
             {0x11, 0xDB, 0x10},
             {.w = 0x0070},
             {.w = 0x00F0, .cc = N},
             {{0x0010, 0x80}},
             {},
             5},
        Case{"SUBE", {0x11, 0x80, 0x01}, {.w = 0x0000}, {.w = 0xFF00, .cc = N | C}},
        Case{"CMPF", {0x11, 0xC1, 0x10}, {.w = 0x0010}, {.w = 0x0010, .cc = Z}},
        Case{"LDE extended",
             {0x11, 0xB6, 0x20, 0x00},
             {},
             {.w = 0x8000, .cc = N},
             {{0x2000, 0x80}},
             {},
             6},
        Case{"STF indexed",
             {0x11, 0xE7, 0x84},
             {.w = 0x0042, .x = 0x2000},
             {.cc = 0},
             {},
             {{0x2000, 0x42}},
             5},
        Case{"COME", {0x11, 0x43}, {.w = 0x0F00}, {.w = 0xF000, .cc = N | C}, {}, {}, 2},
        Case{"DECF keeps C", {0x11, 0x5A}, {.w = 0x0080, .cc = C}, {.w = 0x007F, .cc = V | C}},
        Case{"INCE", {0x11, 0x4C}, {.w = 0x7F00}, {.w = 0x8000, .cc = N | V}},
        Case{"TSTF", {0x11, 0x5D}, {.w = 0x0000, .cc = V}, {.cc = Z}},
        Case{"CLRE", {0x11, 0x4F}, {.w = 0x1234, .cc = N | C}, {.w = 0x0034, .cc = Z}},
        // D and W.
        Case{"ADDW overflow",
             {0x10, 0x8B, 0x00, 0x01},
             {.w = 0x7FFF},
             {.w = 0x8000, .cc = N | V},
             {},
             {},
             5},
        Case{"SUBW", {0x10, 0x80, 0x00, 0x01}, {.w = 0x0000}, {.w = 0xFFFF, .cc = N | C}},
        Case{"CMPW", {0x10, 0x81, 0x12, 0x34}, {.w = 0x1234}, {.w = 0x1234, .cc = Z}},
        Case{"SBCD", {0x10, 0x82, 0x00, 0x00}, {.d = 0x0000, .cc = C}, {.d = 0xFFFF, .cc = N | C}},
        Case{"ADCD", {0x10, 0x89, 0x00, 0x00}, {.d = 0xFFFF, .cc = C}, {.d = 0x0000, .cc = Z | C}},
        Case{"ANDD keeps C",
             {0x10, 0x84, 0x0F, 0x0F},
             {.d = 0xF0F0, .cc = C | V},
             {.d = 0x0000, .cc = Z | C}},
        Case{"BITD", {0x10, 0x85, 0x80, 0x00}, {.d = 0x8000}, {.d = 0x8000, .cc = N}},
        Case{"ORD", {0x10, 0x8A, 0x00, 0x01}, {.d = 0x0000}, {.d = 0x0001, .cc = 0}},
        Case{"EORD", {0x10, 0x88, 0xFF, 0xFF}, {.d = 0x00FF}, {.d = 0xFF00, .cc = N}},
        Case{"LDW direct",
             {0x10, 0x96, 0x10},
             {},
             {.w = 0x1234, .cc = 0},
             {{0x10, 0x12}, {0x11, 0x34}},
             {},
             6},
        Case{"STW E first",
             {0x10, 0xB7, 0x20, 0x00},
             {.w = 0xABCD},
             {.cc = N},
             {},
             {{0x2000, 0xAB}, {0x2001, 0xCD}},
             7},
        Case{"NEGD 0x8000", {0x10, 0x40}, {.d = 0x8000}, {.d = 0x8000, .cc = N | V | C}, {}, {}, 2},
        Case{"NEGD 0", {0x10, 0x40}, {.d = 0x0000}, {.d = 0x0000, .cc = Z}},
        Case{"COMW", {0x10, 0x53}, {.w = 0x00FF}, {.w = 0xFF00, .cc = N | C}, {}, {}, 3},
        Case{"LSRD keeps V",
             {0x10, 0x44},
             {.d = 0x0001, .cc = V | N},
             {.d = 0x0000, .cc = V | Z | C}},
        Case{"LSRW", {0x10, 0x54}, {.w = 0x8000}, {.w = 0x4000, .cc = 0}},
        Case{"RORD carry in", {0x10, 0x46}, {.d = 0x0002, .cc = C}, {.d = 0x8001, .cc = N}},
        Case{"RORW carry out", {0x10, 0x56}, {.w = 0x0001}, {.w = 0x0000, .cc = Z | C}},
        Case{"ASRD", {0x10, 0x47}, {.d = 0x8001}, {.d = 0xC000, .cc = N | C}},
        Case{"ASLD", {0x10, 0x48}, {.d = 0x4000}, {.d = 0x8000, .cc = N | V}},
        Case{"ROLD", {0x10, 0x49}, {.d = 0x8000, .cc = C}, {.d = 0x0001, .cc = V | C}},
        Case{"ROLW", {0x10, 0x59}, {.w = 0xC000}, {.w = 0x8000, .cc = N | C}},
        Case{"DECD 0", {0x10, 0x4A}, {.d = 0x0000}, {.d = 0xFFFF, .cc = N | C}},
        Case{"DECD 0x8000", {0x10, 0x4A}, {.d = 0x8000}, {.d = 0x7FFF, .cc = 0}},
        Case{"DECD 0x8001", {0x10, 0x4A}, {.d = 0x8001}, {.d = 0x8000, .cc = N | V}},
        Case{"DECW 0xFFFF", {0x10, 0x5A}, {.w = 0xFFFF}, {.w = 0xFFFE, .cc = N | V}},
        Case{"INCD 0x7FFF", {0x10, 0x4C}, {.d = 0x7FFF}, {.d = 0x8000, .cc = N | V}},
        Case{"INCD 0xFFFE", {0x10, 0x4C}, {.d = 0xFFFE}, {.d = 0xFFFF, .cc = N | V}},
        Case{"INCW 0xFFFF", {0x10, 0x5C}, {.w = 0xFFFF}, {.w = 0x0000, .cc = Z | V | C}},
        Case{"TSTD", {0x10, 0x4D}, {.d = 0x8000, .cc = V | C}, {.cc = N | C}},
        Case{"TSTW", {0x10, 0x5D}, {.w = 0x0000}, {.cc = Z}},
        Case{"CLRD", {0x10, 0x4F}, {.d = 0x1234, .cc = N | V | C}, {.d = 0, .cc = Z}},
        Case{"CLRW", {0x10, 0x5F}, {.w = 0x1234}, {.w = 0, .cc = Z}},
        Case{"SEXW negative",
             {0x14},
             {.d = 0x1234, .w = 0x8000, .cc = V | C},
             {.d = 0xFFFF, .cc = N | V | C},
             {},
             {},
             4},
        Case{"SEXW zero", {0x14}, {.d = 0x1234, .w = 0x0000}, {.d = 0x0000, .cc = Z}},
        Case{"SEXW positive", {0x14}, {.d = 0x1234, .w = 0x0080}, {.d = 0x0000, .cc = 0}},
        // Q.
        Case{"LDQ immediate",
             {0xCD, 0x80, 0x00, 0x00, 0x01},
             {.cc = V | C},
             {.d = 0x8000, .w = 0x0001, .cc = N | C},
             {},
             {},
             5},
        Case{"LDQ extended zero",
             {0x10, 0xFC, 0x20, 0x00},
             {.d = 1, .w = 1},
             {.d = 0, .w = 0, .cc = Z},
             {{0x2000, 0}, {0x2001, 0}, {0x2002, 0}, {0x2003, 0}},
             {},
             9},
        Case{"LDQ indexed",
             {0x10, 0xEC, 0x84},
             {.x = 0x2000},
             {.d = 0x0102, .w = 0x0304, .cc = 0},
             {{0x2000, 1}, {0x2001, 2}, {0x2002, 3}, {0x2003, 4}},
             {},
             8},
        Case{"STQ direct",
             {0x10, 0xDD, 0x40},
             {.d = 0xA1B2, .w = 0xC3D4},
             {.cc = N},
             {},
             {{0x0040, 0xA1}, {0x0041, 0xB2}, {0x0042, 0xC3}, {0x0043, 0xD4}},
             8},
        // Multiply and divide.
        Case{"MULD 0x100*0x100",
             {0x11, 0x8F, 0x01, 0x00},
             {.d = 0x0100},
             {.d = 0x0001, .w = 0x0000, .cc = 0},
             {},
             {},
             28},
        Case{"MULD 2*3",
             {0x11, 0x8F, 0x00, 0x03},
             {.d = 0x0002, .cc = N | V | C},
             {.d = 0x0000, .w = 0x0006, .cc = Z}},
        Case{"MULD -1*2",
             {0x11, 0x8F, 0x00, 0x02},
             {.d = 0xFFFF},
             {.d = 0xFFFF, .w = 0xFFFE, .cc = N}},
        Case{"DIVD 7/2", {0x11, 0x8D, 0x02}, {.d = 0x0007}, {.d = 0x0103, .cc = C}, {}, {}, 25},
        Case{"DIVD -7/2", {0x11, 0x8D, 0x02}, {.d = 0xFFF9}, {.d = 0xFFFD, .cc = N | C}},
        Case{"DIVD 256/1 abandoned", {0x11, 0x8D, 0x01}, {.d = 0x0100}, {.d = 0x0100, .cc = V | Z}},
        Case{"DIVD -32768/1 abandoned",
             {0x11, 0x8D, 0x01},
             {.d = 0x8000},
             {.d = 0x8000, .cc = N | Z | V}},
        Case{"DIVD 200/1 soft overflow",
             {0x11, 0x8D, 0x01},
             {.d = 0x00C8},
             {.d = 0x00C8, .cc = N | V}},
        Case{"DIVD -100/-3", {0x11, 0x8D, 0xFD}, {.d = 0xFF9C}, {.d = 0xFF21, .cc = N | C}},
        Case{"DIVD direct",
             {0x11, 0x9D, 0x10},
             {.d = 0x0064},
             {.d = 0x000A, .cc = 0},
             {{0x0010, 10}},
             {},
             27},
        Case{"DIVQ 32768/1 soft overflow",
             {0x11, 0x8E, 0x00, 0x01},
             {.d = 0x0000, .w = 0x8000},
             {.d = 0x0000, .w = 0x8000, .cc = N | V},
             {},
             {},
             34},
        Case{"DIVQ 65536/1 abandoned",
             {0x11, 0x8E, 0x00, 0x01},
             {.d = 0x0001, .w = 0x0000},
             {.d = 0x0001, .w = 0x0000, .cc = Z | V}},
        Case{"DIVQ 0x80000000/-1 abandoned",
             {0x11, 0x8E, 0xFF, 0xFF},
             {.d = 0x8000, .w = 0x0000},
             {.d = 0x8000, .w = 0x0000, .cc = N | Z | V}},
        Case{"DIVQ 100000/7",
             {0x11, 0x8E, 0x00, 0x07},
             {.d = 0x0001, .w = 0x86A0},
             {.d = 0x0005, .w = 0x37CD, .cc = C}},
        Case{"DIVQ -100000/7",
             {0x11, 0x8E, 0x00, 0x07},
             {.d = 0xFFFE, .w = 0x7960},
             {.d = 0xFFFB, .w = 0xC833, .cc = N | C}},
        Case{"DIVD by zero",
             {0x11, 0x8D, 0x00},
             {.d = 0x1234},
             {.d = 0x1234, .pc = 0xE600, .md = kMdDivZero},
             {},
             {},
             33},
        Case{"DIVQ by zero",
             {0x11, 0x8E, 0x00, 0x00},
             {.d = 0x1234},
             {.d = 0x1234, .pc = 0xE600, .md = kMdDivZero},
             {},
             {},
             34},
        // Register-to-register.
        Case{"ADDR A,B", {0x10, 0x30, 0x89}, {.d = 0x4040}, {.d = 0x4080, .cc = N | V}, {}, {}, 4},
        Case{"ADDR X,B is 16-bit",
             {0x10, 0x30, 0x19},
             {.d = 0x0102, .x = 0x1000},
             {.d = 0x1102, .x = 0x1000, .cc = 0}},
        Case{"ADDR W,PC jumps", {0x10, 0x30, 0x65}, {.w = 0x0100}, {.pc = 0x1103}},
        Case{"ADCR",
             {0x10, 0x31, 0x12},
             {.x = 0x0001, .y = 0xFFFE, .cc = C},
             {.y = 0x0000, .cc = Z | C}},
        Case{
            "SUBR X,Y", {0x10, 0x32, 0x12}, {.x = 0x0001, .y = 0x0000}, {.y = 0xFFFF, .cc = N | C}},
        Case{"SBCR", {0x10, 0x33, 0x89}, {.d = 0x0180, .cc = C}, {.d = 0x017E, .cc = V}},
        Case{"ANDR A,CC", {0x10, 0x34, 0x8A}, {.d = 0x0000, .cc = 0xFF}, {.cc = Z}},
        Case{"ORR A,CC ors flags in",
             {0x10, 0x35, 0x8A},
             {.d = 0x8000, .cc = 0x00},
             {.cc = 0x80 | N}},
        Case{"ORR X,CC discards", {0x10, 0x35, 0x1A}, {.x = 0x8000, .cc = I}, {.cc = I | N}},
        Case{"EORR E,F", {0x10, 0x36, 0xEF}, {.w = 0xFF0F}, {.w = 0xFFF0, .cc = N}},
        Case{"CMPR not stored",
             {0x10, 0x37, 0x12},
             {.x = 0x0001, .y = 0x0001},
             {.x = 0x0001, .y = 0x0001, .cc = Z}},
        Case{"SUBR B,B same register", {0x10, 0x32, 0x99}, {.d = 0x0080}, {.d = 0x0000, .cc = Z}},
        Case{"ADDR A,zero discards", {0x10, 0x30, 0x8C}, {.d = 0x8000}, {.d = 0x8000, .cc = N}},
        Case{"ADDR X,S no arming", {0x10, 0x30, 0x14}, {.x = 0x0010, .s = 0x7000}, {.s = 0x7010}},
        Case{"ADDR E,X uses W", {0x10, 0x30, 0xE1}, {.w = 0x1234, .x = 0x0001}, {.x = 0x1235}},
        // W stack.
        Case{"PSHSW",
             {0x10, 0x38},
             {.w = 0xABCD},
             {.s = 0x7FFE},
             {},
             {{0x7FFE, 0xAB}, {0x7FFF, 0xCD}},
             6},
        Case{"PULUW",
             {0x10, 0x3B},
             {.u = 0x3000},
             {.w = 0x1234, .u = 0x3002},
             {{0x3000, 0x12}, {0x3001, 0x34}},
             {},
             6},
        // Logic with an immediate byte.
        Case{"OIM direct",
             {0x01, 0x0F, 0x40},
             {.cc = V},
             {.cc = N},
             {{0x0040, 0xA0}},
             {{0x0040, 0xAF}},
             6},
        Case{"AIM indexed",
             {0x62, 0x0F, 0x84},
             {.x = 0x2000},
             {.cc = Z},
             {{0x2000, 0xF0}},
             {{0x2000, 0x00}},
             7},
        Case{"EIM extended",
             {0x75, 0xFF, 0x20, 0x00},
             {},
             {.cc = N},
             {{0x2000, 0x0F}},
             {{0x2000, 0xF0}},
             7},
        Case{"TIM direct writes nothing",
             {0x0B, 0x80, 0x40},
             {.cc = C},
             {.cc = N | C},
             {{0x0040, 0x81}},
             {{0x0040, 0x81}},
             6},
        // Bit transfer and bit logic (post-byte: register, memory bit, register bit).
        Case{"LDBT A,3,5 clear",
             {0x11, 0x36, 0x5D, 0x40},
             {.d = 0xFF00, .cc = N | V},
             {.d = 0xDF00, .cc = N | V},
             {{0x0040, 0xF7}},
             {},
             7},
        Case{"LDBT B,0,0 set",
             {0x11, 0x36, 0x80, 0x40},
             {.d = 0x0000},
             {.d = 0x0001},
             {{0x0040, 0x01}}},
        Case{"BAND CC,1,0", {0x11, 0x30, 0x08, 0x40}, {.cc = C}, {.cc = 0}, {{0x0040, 0x00}}},
        Case{"BIAND A,0,7",
             {0x11, 0x31, 0x47, 0x40},
             {.d = 0x8000},
             {.d = 0x8000},
             {{0x0040, 0x00}}},
        Case{"BOR CC,7,0", {0x11, 0x32, 0x38, 0x40}, {.cc = 0}, {.cc = C}, {{0x0040, 0x80}}},
        Case{
            "BIOR B,0,1", {0x11, 0x33, 0x81, 0x40}, {.d = 0x0000}, {.d = 0x0002}, {{0x0040, 0x00}}},
        Case{
            "BEOR A,2,2", {0x11, 0x34, 0x52, 0x40}, {.d = 0x0400}, {.d = 0x0000}, {{0x0040, 0x04}}},
        Case{"BIEOR A,2,2",
             {0x11, 0x35, 0x52, 0x40},
             {.d = 0x0400},
             {.d = 0x0400},
             {{0x0040, 0x04}}},
        Case{"STBT B,6,1",
             {0x11, 0x37, 0xB1, 0x40},
             {.d = 0x0002},
             {.d = 0x0002},
             {{0x0040, 0x00}},
             {{0x0040, 0x40}},
             8},
        Case{"STBT clears",
             {0x11, 0x37, 0x80, 0x40},
             {.d = 0x0000},
             {},
             {{0x0040, 0xFF}},
             {{0x0040, 0xFE}}},
        // Block transfer.
        Case{"TFM X+,Y+ three bytes",
             {0x11, 0x38, 0x12},
             {.w = 3, .x = 0x2000, .y = 0x3000},
             {.w = 0, .x = 0x2003, .y = 0x3003, .pc = 0x1003},
             {{0x2000, 1}, {0x2001, 2}, {0x2002, 3}},
             {{0x3000, 1}, {0x3001, 2}, {0x3002, 3}},
             4 * 3 + 6,
             4},
        Case{"TFM X-,Y- ",
             {0x11, 0x39, 0x12},
             {.w = 2, .x = 0x2001, .y = 0x3001},
             {.w = 0, .x = 0x1FFF, .y = 0x2FFF},
             {{0x2000, 1}, {0x2001, 2}},
             {{0x3000, 1}, {0x3001, 2}},
             3 * 3 + 6,
             3},
        Case{"TFM X+,Y to a port",
             {0x11, 0x3A, 0x12},
             {.w = 2, .x = 0x2000, .y = 0x3000},
             {.w = 0, .x = 0x2002, .y = 0x3000},
             {{0x2000, 1}, {0x2001, 2}},
             {{0x3000, 2}},
             3 * 3 + 6,
             3},
        Case{"TFM X,Y+ fill",
             {0x11, 0x3B, 0x12},
             {.w = 2, .x = 0x2000, .y = 0x3000},
             {.w = 0, .x = 0x2000, .y = 0x3002},
             {{0x2000, 7}},
             {{0x3000, 7}, {0x3001, 7}},
             3 * 3 + 6,
             3},
        Case{"TFM one pass leaves pc on the TFM",
             {0x11, 0x38, 0x12},
             {.w = 3, .x = 0x2000, .y = 0x3000},
             {.w = 2, .x = 0x2001, .y = 0x3001, .pc = 0x1000},
             {},
             {},
             3},
        Case{"TFM X+,X+ same register",
             {0x11, 0x38, 0x11},
             {.w = 1, .x = 0x2000},
             {.w = 0, .x = 0x2002},
             {{0x2000, 0x5A}},
             {{0x2001, 0x5A}},
             3 + 3 + 6,
             2},
        Case{"TFM W=0 bad registers",
             {0x11, 0x38, 0x77},
             {.w = 0},
             {.pc = 0x1003, .md = 0},
             {},
             {},
             3 + 6},
        // Mode register.
        Case{"LDMD", {0x11, 0x3D, 0x03}, {}, {.md = 0x03}, {}, {}, 5},
        Case{"BITMD clears only 6 and 7",
             {0x11, 0x3C, 0xFF},
             {.md = 0xC1},
             {.cc = 0, .md = 0x01},
             {},
             {},
             4},
        Case{"BITMD no match", {0x11, 0x3C, 0x02}, {.md = 0xC1}, {.cc = Z, .md = 0xC1}}),
    CaseName{});

// The opcode maps agree with the cycle tables: in native mode only undefined
// opcodes cost 19 cycles on page 0 and 20 on pages 0x10 and 0x11.
TEST(HD6309OpcodeMap, UndefinedOpcodesAreExactlyTheTrapEntries) {
    // Ties one opcode page's handler table to its native-mode cycle table and the cycle count that
    // this page charges for an undefined opcode.
    struct Page {
        const char* name;
        const HD6309OpcodeTable& handlers;
        const uint8_t* nativeCycles;
        int trapCycles;
    };
    // The three pages with their trap costs: 19 cycles on page 0 and 20 on pages 0x10 and 0x11,
    // since those pages carry the extra prefix byte.
    const Page pages[] = {{"page 0", kHD6309Page0, kHD6309Page0Native, 19},
                          {"page 0x10", kHD6309Page10, kHD6309Page10Native, 20},
                          {"page 0x11", kHD6309Page11, kHD6309Page11Native, 20}};
    // Counts trap entries across all 768 opcodes so the test can show that the check was not
    // vacuous.
    int undefined = 0;
    for (const Page& p : pages) {
        for (int op = 0; op < 256; ++op) {
            // An opcode counts as undefined exactly when its handler is hd6309IllegalOpcode.
            const bool trap = p.handlers[op] == &hd6309IllegalOpcode;
            undefined += trap;
            // The check holds in both directions: every trap entry must cost the trap count, and
            // no defined opcode may cost exactly that count in native mode.
            EXPECT_EQ(trap, p.nativeCycles[op] == p.trapCycles) << p.name << " opcode " << op;
            // Every slot must dispatch somewhere, so that an empty entry cannot crash the core on
            // an unknown opcode.
            EXPECT_NE(p.handlers[op], nullptr);
        }
    }
    // The page-0 slots for 0x10 and 0x11 must dispatch to the page handlers, which then read the
    // second opcode byte.
    EXPECT_EQ(kHD6309Page0[0x10], &hd6309Page10);
    EXPECT_EQ(kHD6309Page0[0x11], &hd6309Page11);
    // The operands are uint8_t promoted to int, so their sum is zero only if both are zero. The
    // prefix slots carry no cycle cost of their own, one checked in the emulation table and one in
    // the native table.
    EXPECT_EQ(kHD6309Page0Emulation[0x10] + kHD6309Page0Native[0x11], 0);
    // At least one trap entry must exist, so the equality check above is seen to hold for traps as
    // well as defined opcodes.
    EXPECT_GT(undefined, 0);
}

// CLR must behave as a read-modify-write: it reads the target byte and then writes zero, rather
// than only writing.
TEST(HD6309Memory, ClrReadsOnceThenWritesZero) {
    Machine m;
    m.program({0x7F, 0x20, 0x00});  // CLR $2000
    m.bus.mem[0x2000] = 0x55;
    // Logging starts after the program and the target byte are set up, so the log holds only the
    // accesses made by the CLR step.
    m.bus.logging = true;
    m.step();
    using td::test::Access;
    // Only the last two events matter here: the read of 0x55 from 0x2000 followed by the write of
    // zero to the same address.
    const std::vector<td::test::BusEvent> tail(m.bus.log.end() - 2, m.bus.log.end());
    const std::vector<td::test::BusEvent> want = {{Access::Read, 0x2000, 0x55},
                                                  {Access::Write, 0x2000, 0}};
    EXPECT_EQ(tail, want);
}

// A branch that is never taken still fetches its offset byte, marked as an operand fetch.
TEST(HD6309Memory, BrnFetchesItsOffsetAsOperand) {
    Machine m;
    m.program({0x21, 0x7F});
    m.bus.logging = true;
    m.step();
    using td::test::Access;
    // The whole step makes exactly two bus accesses, and the second is the operand fetch of 0x7F
    // from 0x1001.
    ASSERT_EQ(m.bus.log.size(), 2u);
    EXPECT_EQ(m.bus.log[1], (td::test::BusEvent{Access::FetchOperand, 0x1001, 0x7F}));
}

// Each post-byte holds a register in bits 7-6, the memory bit in bits 5-3 and the register bit in
// bits 2-0. So 0xC0 is register 3, memory bit 0, register bit 0, and 0xF8 is register 3, memory
// bit 7, register bit 0. Register 3 reaches bitScratch rather than CC, A or B.
TEST(HD6309Memory, BitRegisterThreeIsTheScratchByte) {
    Machine m;
    m.program(
        {0x11, 0x36, 0xC0, 0x40, 0x11, 0x37, 0xF8, 0x41});  // LDBT scratch,0,0; STBT scratch,7,0
    m.bus.mem[0x0040] = 0x01;
    // bitScratch is cleared first, so its value of 0x01 after the step can only have come from the
    // LDBT copying bit 0 of the byte at 0x40.
    m.st().bitScratch = 0;
    m.step();
    EXPECT_EQ(m.st().bitScratch, 0x01);
    // The STBT writes scratch bit 0 into bit 7 of the byte at 0x41, so that byte reads back as
    // 0x80.
    m.step();
    EXPECT_EQ(m.bus.mem[0x0041], 0x80);
}

// A TFM that is interrupted partway through must resume where it stopped, with no byte lost or
// copied twice.
TEST(HD6309Memory, TfmIsInterruptibleAndResumes) {
    Machine m;
    m.program({0x11, 0x38, 0x12, 0x12});  // TFM X+,Y+ ; NOP
    m.st().w = 4;
    m.st().x = 0x2000;
    m.st().y = 0x3000;
    // cc=0 leaves the interrupt mask clear, so the IRQ raised below is taken at once.
    m.st().cc = 0;
    // One step moves one byte and leaves pc on the TFM, with 3 bytes still to copy.
    m.step();  // one byte moved
    m.cpu.setInputLine(1, 1);
    EXPECT_EQ(m.cpu.pc(), 0xE200);
    // The pushed return address is at the top of the frame, 0x7FFE. It still points at the TFM
    // opcode, 0x1000, so RTI re-enters the transfer.
    EXPECT_EQ(m.bus.word(0x8000 - 2), 0x1000) << "the IRQ returns to the TFM";
    // The line is released before the RTI so that the IRQ does not fire again on return.
    m.cpu.setInputLine(1, 0);
    m.bus.mem[0xE200] = 0x3B;  // RTI
    // This step runs the RTI and returns to 0x1000 with the TFM registers as they were left.
    m.step();
    int guard = 0;
    while (m.cpu.pc() != 0x1004 && guard++ < 20) m.step();
    // W reaching 0 with X and Y each advanced by exactly 4 shows that all four bytes were moved
    // once, across the interruption.
    EXPECT_EQ(m.st().w, 0u);
    EXPECT_EQ(m.st().x, 0x2004u);
    EXPECT_EQ(m.st().y, 0x3004u);
}

}  // namespace
}  // namespace emu::test
