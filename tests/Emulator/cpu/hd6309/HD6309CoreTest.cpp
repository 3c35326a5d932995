// The HD6309 core's execution loop, interrupt lines, waiting states, trap,
// reset, mode switching and save block.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/hd6309/HD6309Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

constexpr uint8_t kNop = 0x12;

// Runs saveState through a moving cursor and checks it writes exactly 60 bytes and advances the
// cursor by 60.
std::array<uint8_t, 60> saveBlock(HD6309& cpu) {
    std::array<uint8_t, 60> buf{};
    uint8_t* cursor = buf.data();
    EXPECT_EQ(cpu.saveState(&cursor), 60);
    EXPECT_EQ(cursor, buf.data() + 60);
    return buf;
}

// Bytes from S upwards.
std::vector<uint8_t> stackBytes(Machine& m, int n) {
    std::vector<uint8_t> out;
    // The & 0xFFFF wraps reads past the top of memory back to address 0.
    for (int i = 0; i < n; ++i) out.push_back(m.bus.mem[(m.st().s + i) & 0xFFFF]);
    return out;
}

// A machine with registers set to distinct values for frame checks.
void distinctRegisters(Machine& m) {
    // Distinct bytes make every stacked slot recognisable in a frame; dp 0x5600 appears on the
    // stack as 0x56, and cc 0 leaves interrupts unmasked.
    HD6309State& s = m.st();
    s.d = 0xA1B2;
    s.w = 0xE3F4;
    s.dp = 0x5600;
    s.x = 0x1122;
    s.y = 0x3344;
    s.u = 0x5566;
    s.cc = 0x00;
}

// --- Execution loop -------------------------------------------------------------------

TEST(HD6309Execute, ResetLoadsVectorMasksInterruptsAndSelectsEmulationMode) {
    Machine m;
    // Native mode, FIRQ mode, wait bits and dp are preloaded so the test can show reset clears
    // each of them.
    m.st().md = kMdNative | kMdFirqMode;
    // The timing tables follow md only after this call; setting md alone leaves the old tables.
    hd6309SelectCycleTables(m.st());
    m.st().waitState = kWaitCwai | kWaitNmiArmed;
    m.st().cc = 0x00;
    m.st().dp = 0x1200;
    // Reset vector at 0xFFFE.
    m.bus.setWord(0xFFFE, 0x4321);
    m.cpu.reset();
    EXPECT_EQ(m.cpu.pc(), 0x4321);
    EXPECT_EQ(m.st().cc, kCcI | kCcF);
    EXPECT_EQ(m.st().md, 0);
    EXPECT_EQ(m.st().dp, 0u);
    EXPECT_EQ(m.st().waitState, 0);
    EXPECT_EQ(m.st().cycleTables[0], kHD6309Page0Emulation);
    EXPECT_EQ(m.st().cycleTables[3], kHD6309IndexEmulation);
}

TEST(HD6309Execute, InitZeroFillsTheRecordAndPointsBitRegistersIntoIt) {
    HD6309 cpu;
    // Filling the record with 0xA5 first means the zero checks prove init cleared every field.
    std::memset(static_cast<void*>(&cpu.state()), 0xA5, sizeof(HD6309State));
    const CpuMemoryCallbacks table = td::test::FlatBus8::mc6809Table();
    td::test::FlatBus8 bus;
    cpu.init(&bus, &table);
    const HD6309State& s = cpu.state();
    EXPECT_EQ(s.pc | s.d | s.w | s.x | s.y | s.u | s.s | s.v | s.dp, 0u);
    EXPECT_EQ(s.cc | s.md | s.waitState | s.nmiLine | s.irqLine | s.firqLine | s.bitScratch, 0);
    EXPECT_EQ(s.context, &bus);
    cpu.state().d = 0x1234;
    // After init, bit register 1 points at A (the high byte of d), 2 at B, and 3 at bitScratch.
    EXPECT_EQ(*s.bitRegisters[1], 0x12) << "A";
    EXPECT_EQ(*s.bitRegisters[2], 0x34) << "B";
    EXPECT_EQ(s.bitRegisters[3], &s.bitScratch);
}

TEST(HD6309Execute, MissingOrForeignCallbacksFallBackToOpenBus) {
    td::test::FlatBus8 bus;
    // A table of another core family, a table with null entries, and no table.
    const CpuMemoryCallbacks foreign = td::test::FlatBus8::hd63701Table();
    // Three cases: another core family's table, a table with all entries null, and no table at
    // all.
    const CpuMemoryCallbacks empty = Mc6809Callbacks{};
    for (const CpuMemoryCallbacks* table :
         {&foreign, &empty, static_cast<const CpuMemoryCallbacks*>(nullptr)}) {
        HD6309 cpu;
        cpu.init(&bus, table);
        cpu.reset();
        // With no usable read callback every read returns 0xFF, so both vector bytes give 0xFFFF.
        EXPECT_EQ(cpu.pc(), 0xFFFF) << "reset vector reads open bus";
        cpu.execute(10);  // runs on 0xFF bytes (STU extended) without touching anything
        cpu.setInputLine(1, 1);
    }
    // Memory stays all zero, so none of the three cases wrote through the bus.
    EXPECT_TRUE(std::all_of(bus.mem.begin(), bus.mem.end(), [](uint8_t b) { return b == 0; }));
}

TEST(HD6309Execute, BudgetOfZeroOrBelowStillRunsOneInstruction) {
    // Each budget runs exactly one 2-cycle NOP: 0 leaves -2, -5 leaves -7, and 1 leaves -1.
    for (int budget : {0, -5, 1}) {
        Machine m;
        m.program({kNop, kNop, kNop});
        m.cpu.execute(budget);
        EXPECT_EQ(m.cpu.pc(), 0x1001) << "budget " << budget;
        EXPECT_EQ(m.st().remainingCycles, budget - 2);
    }
}

TEST(HD6309Execute, StopsAtFirstBoundaryAtOrBelowZeroWithoutCarryingOverrun) {
    Machine m;
    m.program({0x86, 0x01, 0x3D, kNop, kNop, kNop});  // LDA # (2), MUL (11), NOP...
    // After LDA 3-2 = 1 is still above zero, so MUL runs and takes 1-11 = -10; the loop then
    // stops.
    m.cpu.execute(3);                                 // LDA leaves 1, MUL overruns to -10
    EXPECT_EQ(m.cpu.pc(), 0x1003);
    EXPECT_EQ(m.st().remainingCycles, -10);
    // The -10 overrun is dropped: the new budget of 1 minus NOP's 2 gives -1.
    m.cpu.execute(1);  // a fresh budget: one NOP
    EXPECT_EQ(m.cpu.pc(), 0x1004);
    EXPECT_EQ(m.st().remainingCycles, -1);
}

TEST(HD6309Execute, PrefixedInstructionChargesOnlyItsPageEntry) {
    Machine m;
    m.program({0x10, 0x8E, 0x12, 0x34});  // LDY #
    // The 0x10 prefix is not charged separately; the page-0x10 entry for LDY # is the whole 4
    // cycles.
    EXPECT_EQ(m.step(), 4);
    EXPECT_EQ(m.st().y, 0x1234u);
}

TEST(HD6309Execute, CallbacksServeTheirOwnKindOfAccess) {
    Machine m;
    m.program({0x10, 0xB6, 0x20, 0x00});  // LDW $2000
    m.bus.setWord(0x2000, 0xBEEF);
    m.bus.logging = true;
    m.step();
    using td::test::Access;
    // Both opcode bytes go through the opcode fetch, operand bytes low address first, and the data
    // read high byte first.
    const std::vector<td::test::BusEvent> want = {
        {Access::FetchOpcode, 0x1000, 0x10},  {Access::FetchOpcode, 0x1001, 0xB6},
        {Access::FetchOperand, 0x1003, 0x00}, {Access::FetchOperand, 0x1002, 0x20},
        {Access::Read, 0x2000, 0xBE},         {Access::Read, 0x2001, 0xEF},
    };
    EXPECT_EQ(m.bus.log, want);
    EXPECT_EQ(m.st().w, 0xBEEFu);
}

TEST(HD6309Execute, WordAccessAtTopOfMemoryWrapsToZero) {
    Machine m;
    // The word read at 0xFFFF takes its low byte from 0x0000, giving 0x1234.
    m.program({0xFC, 0xFF, 0xFF});  // LDD $FFFF
    m.bus.mem[0xFFFF] = 0x12;
    m.bus.mem[0x0000] = 0x34;
    m.step();
    EXPECT_EQ(m.st().d, 0x1234u);
}

TEST(HD6309Execute, InputLineOutsideTheTableChangesNothing) {
    Machine m;
    m.st().s = 0x8000;
    m.st().waitState = kWaitNmiArmed;
    m.st().cc = 0;
    const auto before = saveBlock(m.cpu);
    m.cpu.setInputLine(5, 1);
    m.cpu.setInputLine(3, 1);
    m.cpu.setInputLine(-1, 1);
    EXPECT_EQ(saveBlock(m.cpu), before);
}

// --- NMI -------------------------------------------------------------------------------

TEST(HD6309Nmi, DroppedUntilTheStackPointerIsLoaded) {
    Machine m;
    m.program({kNop});
    m.bus.logging = true;
    // With S never loaded, NMI is recorded on the line but not taken, and no bus access happens.
    m.cpu.setInputLine(0, 1);
    EXPECT_EQ(m.st().nmiLine, 1);
    EXPECT_EQ(m.cpu.pc(), 0x1000);
    EXPECT_TRUE(m.bus.log.empty());
    // Clearing and asserting again without loading S is still dropped, not kept.
    m.cpu.setInputLine(0, 0);
    m.cpu.setInputLine(0, 1);
    EXPECT_EQ(m.cpu.pc(), 0x1000);
}

struct ArmCase {
    const char* name;
    std::vector<uint8_t> code;
    bool arms;
};

void PrintTo(const ArmCase& c, std::ostream* os) {
    *os << c.name;
}

class HD6309NmiArming : public ::testing::TestWithParam<ArmCase> {};

TEST_P(HD6309NmiArming, OnlyLdsAndLeasArm) {
    const ArmCase& c = GetParam();
    Machine m;
    // Each case loads S with 0x7F00 by its own route: U and the word at 0x7000 for PULU, the word
    // at 0x40 for LDS <, and X for the indexed and register forms.
    m.bus.load(0x1000, std::vector<uint8_t>(c.code));
    m.st().pc = 0x1000;
    m.st().u = 0x7000;
    m.bus.setWord(0x7000, 0x7F00);  // for PULU S
    m.bus.setWord(0x0040, 0x7F00);  // for LDS <$40
    m.st().x = 0x7F00;
    m.step();
    // Only the LDS forms and LEAS set the armed bit; TFR, EXG, PULU and ADDR change S without
    // arming NMI.
    EXPECT_EQ((m.st().waitState & kWaitNmiArmed) != 0, c.arms) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Instructions, HD6309NmiArming,
                         ::testing::Values(ArmCase{"LDS #", {0x10, 0xCE, 0x7F, 0x00}, true},
                                           ArmCase{"LDS <", {0x10, 0xDE, 0x40}, true},
                                           ArmCase{"LDS ,X", {0x10, 0xEE, 0x84}, true},
                                           ArmCase{"LDS >", {0x10, 0xFE, 0x00, 0x40}, true},
                                           ArmCase{"LEAS ,X", {0x32, 0x84}, true},
                                           ArmCase{"TFR X,S", {0x1F, 0x14}, false},
                                           ArmCase{"EXG X,S", {0x1E, 0x14}, false},
                                           ArmCase{"PULU S", {0x37, 0x40}, false},
                                           ArmCase{"ADDR X,S", {0x10, 0x30, 0x14}, false}),
                         CaseName{});

struct ModeCase {
    bool native;
    // 12 bytes in emulation; native adds E and F for 14.
    int frameBytes;
    int cycles;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << (c.native ? "native" : "emulation");
}

class HD6309NmiTaken : public ::testing::TestWithParam<ModeCase> {};

TEST_P(HD6309NmiTaken, StacksWholeFrameAndChargesNextBudget) {
    const ModeCase c = GetParam();
    Machine m;
    if (c.native) m.native();
    // LDS #$8000 arms NMI, so the later assertion is taken at once inside setInputLine.
    m.program({0x10, 0xCE, 0x80, 0x00, kNop});  // LDS #$8000
    m.step();
    distinctRegisters(m);
    m.cpu.setInputLine(0, 1);
    EXPECT_EQ(m.cpu.pc(), 0xE000);
    EXPECT_EQ(m.st().s, 0x8000u - c.frameBytes);
    EXPECT_EQ(m.st().cc & (kCcE | kCcF | kCcI), kCcE | kCcF | kCcI);
    // The lowest stacked byte is CC, with E set to mark a full frame.
    EXPECT_EQ(m.bus.mem[m.st().s], kCcE) << "stacked CC has E set";
    // 0x1004 is just past the LDS; the NOP there has not run.
    EXPECT_EQ(m.bus.word(0x8000 - 2), 0x1004) << "return address";
    EXPECT_TRUE(m.bus.acks.lines.empty()) << "NMI has no acknowledge";
    // Asserting again without clearing does nothing.
    m.cpu.setInputLine(0, 1);
    EXPECT_EQ(m.st().s, 0x8000u - c.frameBytes);
    // The next execute starts short by the interrupt's cycles: one NOP runs.
    EXPECT_EQ(m.st().extraCycles, c.cycles);
    m.bus.mem[0xE000] = kNop;
    m.cpu.execute(1);
    EXPECT_EQ(m.cpu.pc(), 0xE001);
    // Emulation gives 1 - 19 - 2 = -20 (NOP costs 2) and native gives 1 - 21 - 1 = -21.
    EXPECT_EQ(m.st().remainingCycles, 1 - c.cycles - (c.native ? 1 : 2));
}

INSTANTIATE_TEST_SUITE_P(Modes, HD6309NmiTaken,
                         ::testing::Values(ModeCase{false, 12, 19}, ModeCase{true, 14, 21}),
                         [](const auto& info) {
                             return info.param.native ? "native" : "emulation";
                         });

TEST(HD6309Nmi, InterruptCyclesComeOffTheNextBudget) {
    for (bool native : {false, true}) {
        Machine m;
        if (native) m.native();
        m.program({0x10, 0xCE, 0x80, 0x00});
        m.step();
        m.cpu.setInputLine(0, 1);
        EXPECT_EQ(m.st().extraCycles, native ? 21 : 19);
        m.bus.mem[0xE000] = 0x3D;  // MUL: 11 cycles (10 native)
        // A budget of 20 (or 22) minus the 19 (or 21) interrupt cycles leaves 1; MUL then runs and
        // goes to -10 (or -9), and extraCycles is used up.
        m.cpu.execute(native ? 22 : 20);
        // budget - interrupt leaves 1: one MUL runs.
        EXPECT_EQ(m.cpu.pc(), 0xE001);
        EXPECT_EQ(m.st().remainingCycles, 1 - (native ? 10 : 11));
        EXPECT_EQ(m.st().extraCycles, 0);
    }
}

// --- IRQ and FIRQ -----------------------------------------------------------------------

TEST(HD6309Irq, MaskedIrqIsStoredAndTakenByAndccInsideThatInstruction) {
    Machine m;
    m.program({0x1C, 0xEF, kNop});  // ANDCC #$EF
    m.st().cc = kCcI;
    m.cpu.setInputLine(1, 1);
    EXPECT_EQ(m.st().irqLine, 1);
    EXPECT_EQ(m.cpu.pc(), 0x1000);
    m.step();
    EXPECT_EQ(m.cpu.pc(), 0xE200);
    EXPECT_EQ(m.bus.word(0x8000 - 2), 0x1002) << "returns after the ANDCC";
    EXPECT_EQ(m.bus.acks.lines, std::vector<int>{1});
    // The IRQ's 19 cycles come off after the loop: ANDCC 3 + 19.
    EXPECT_EQ(1 - m.st().remainingCycles, 3 + 19);
}

// An IRQ that a write callback raises in the middle of a store is taken
// inside it and stacks the address after the storing instruction, whether
// the program runs from direct pages or through the fetch callbacks, and
// after the register-only, branch and immediate instructions before it.
struct WriteIrqCase {
    const char* name;
    std::vector<uint8_t> store;  // writes 0x2040 (DP = 0x20, X = 0x2040)
    bool directPages;
};

std::ostream& operator<<(std::ostream& os, const WriteIrqCase& c) {
    return os << c.name << (c.directPages ? " from direct pages" : " through the callbacks");
}

class HD6309WriteIrq : public ::testing::TestWithParam<WriteIrqCase> {};

// Read and write callbacks over the fixture's memory; a write to 0x2040 raises IRQ in the middle
// of the storing instruction.
struct IrqOnWrite {
    Machine* machine;
    static void write(void* context, uint16_t address, int value) {
        Machine& m = *static_cast<IrqOnWrite*>(context)->machine;
        m.bus.mem[address] = static_cast<uint8_t>(value);
        if (address == 0x2040) m.cpu.setInputLine(1, 1);
    }
    static int read(void* context, uint16_t address) {
        return static_cast<IrqOnWrite*>(context)->machine->bus.mem[address];
    }
};

TEST_P(HD6309WriteIrq, StacksTheAddressAfterTheStore) {
    const WriteIrqCase c = GetParam();
    Machine m;
    IrqOnWrite hook{&m};
    const CpuMemoryCallbacks table = Mc6809Callbacks{
        &IrqOnWrite::read, &IrqOnWrite::read, &IrqOnWrite::read, &IrqOnWrite::write, nullptr};
    m.cpu.init(&hook, &table);
    m.cpu.reset();
    // LDA #1; ASLA; BRA +0; then the store.
    std::vector<uint8_t> code = {0x86, 0x01, 0x48, 0x20, 0x00};
    code.insert(code.end(), c.store.begin(), c.store.end());
    code.push_back(kNop);
    m.bus.load(0x1000, code);
    if (c.directPages) {
        // Maps the program as a direct fetch region, so opcodes and operands bypass the fetch
        // callbacks.
        ASSERT_TRUE(m.cpu.setFetchRegion(0x1000, 0x100, &m.bus.mem[0x1000]));
    }
    m.st().pc = 0x1000;
    m.st().s = 0x8000;
    m.st().dp = 0x2000;
    m.st().x = 0x2040;
    m.st().cc = 0;
    // Four steps: LDA, ASLA, BRA and the store, with the IRQ taken inside the last.
    for (int i = 0; i < 4; ++i) m.step();
    EXPECT_EQ(m.cpu.pc(), 0xE200) << "the IRQ was taken inside the store";
    // The stacked pc is 0x1005 plus the store's length; STA extended's 3 bytes give 0x1008.
    EXPECT_EQ(m.bus.word(0x8000 - 2), 0x1005 + c.store.size());
    // In the 12-byte emulation frame CC is at 0x8000-12 and A is next to it, holding 2.
    EXPECT_EQ(m.bus.mem[0x8000 - 12 + 1], 0x02) << "A as the store left it";
}

INSTANTIATE_TEST_SUITE_P(Stores, HD6309WriteIrq,
                         ::testing::Values(WriteIrqCase{"STA direct", {0x97, 0x40}, true},
                                           WriteIrqCase{"STA direct", {0x97, 0x40}, false},
                                           WriteIrqCase{"STA extended", {0xB7, 0x20, 0x40}, true},
                                           WriteIrqCase{"STA extended", {0xB7, 0x20, 0x40}, false},
                                           WriteIrqCase{"INC extended", {0x7C, 0x20, 0x40}, true},
                                           WriteIrqCase{"CLR direct", {0x0F, 0x40}, true},
                                           WriteIrqCase{"STA indexed", {0xA7, 0x84}, true},
                                           WriteIrqCase{"STD extended", {0xFD, 0x20, 0x3F}, true}),
                         [](const ::testing::TestParamInfo<WriteIrqCase>& info) {
                             std::string name =
                                 std::string(info.param.name) +
                                 (info.param.directPages ? "_DirectPages" : "_Callbacks");
                             // Non-alphanumeric characters become underscores for test names; "STA
                             // direct" with direct pages becomes STA_direct_DirectPages.
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(HD6309Irq, FirqBeforeIrqWithThreeByteFrame) {
    Machine m;
    m.program({kNop});
    distinctRegisters(m);
    // Both lines rise while masked, so neither is taken inside setInputLine.
    m.st().cc = kCcE | kCcI | kCcF;  // both masked while the lines rise
    m.cpu.setInputLine(1, 1);
    m.cpu.setInputLine(2, 1);
    EXPECT_EQ(m.cpu.pc(), 0x1000);
    m.st().cc = kCcE;
    m.bus.mem[0xE300] = kNop;
    // Once CC is set to just E, the check at the start of execute finds both pending and takes
    // FIRQ first.
    m.step();  // the check at the start of execute takes FIRQ first
    EXPECT_EQ(m.cpu.pc(), 0xE301) << "FIRQ handler's first instruction ran";
    EXPECT_EQ(m.st().s, 0x8000u - 3);
    // FIRQ outside FIRQ mode clears E before stacking, so the 3-byte frame starts with CC 0x00 and
    // then the return pc.
    EXPECT_EQ(m.bus.mem[0x8000 - 3], 0x00) << "stacked CC has E cleared";
    EXPECT_EQ(m.bus.word(0x8000 - 2), 0x1000);
    EXPECT_EQ(m.st().cc & (kCcF | kCcI | kCcE), kCcF | kCcI);
    EXPECT_EQ(m.bus.acks.lines, std::vector<int>{2});
}

struct FirqModeCase {
    bool native;
    int frameBytes;
    int cycles;
};

void PrintTo(const FirqModeCase& c, std::ostream* os) {
    *os << (c.native ? "native" : "emulation");
}

class HD6309FirqMode : public ::testing::TestWithParam<FirqModeCase> {};

TEST_P(HD6309FirqMode, FirqModeStacksWholeFrameWithESet) {
    const FirqModeCase c = GetParam();
    Machine m;
    m.program({kNop});
    // The FIRQ-mode bit makes FIRQ stack the same full frame as IRQ, with E set, in either mode.
    m.st().md = static_cast<uint8_t>(kMdFirqMode | (c.native ? kMdNative : 0));
    hd6309SelectCycleTables(m.st());
    m.st().cc = 0;
    m.cpu.setInputLine(2, 1);  // taken inside setInputLine
    EXPECT_EQ(m.cpu.pc(), 0xE300);
    EXPECT_EQ(m.st().s, 0x8000u - c.frameBytes);
    EXPECT_EQ(m.bus.mem[m.st().s], kCcE);
    EXPECT_EQ(m.st().extraCycles, c.cycles);
}

INSTANTIATE_TEST_SUITE_P(Modes, HD6309FirqMode,
                         ::testing::Values(FirqModeCase{false, 12, 19}, FirqModeCase{true, 14, 21}),
                         [](const auto& info) {
                             return info.param.native ? "native" : "emulation";
                         });

TEST(HD6309Irq, NativeFrameOrderAndRtiRestoresIt) {
    Machine m;
    m.native();
    m.program({kNop});
    distinctRegisters(m);
    m.cpu.setInputLine(1, 1);
    EXPECT_EQ(m.cpu.pc(), 0xE200);
    // Native frame from S upwards: CC, A, B, E, F, DP high byte, X, Y, U, then the return pc
    // 0x1000.
    const std::vector<uint8_t> frame = {kCcE, 0xA1, 0xB2, 0xE3, 0xF4, 0x56, 0x11,
                                        0x22, 0x33, 0x44, 0x55, 0x66, 0x10, 0x00};
    EXPECT_EQ(stackBytes(m, 14), frame);
    EXPECT_EQ(m.st().extraCycles, 21);
    // Clear the line as a board does, scramble the registers, return.
    m.cpu.setInputLine(1, 0);
    m.st().d = m.st().w = m.st().x = m.st().y = m.st().u = 0;
    m.st().dp = 0;
    m.bus.mem[0xE200] = 0x3B;  // RTI
    // The step includes the 21 pending interrupt cycles from extraCycles, so subtracting them
    // leaves RTI's own cost.
    const int cycles = m.step() - 21;
    EXPECT_EQ(cycles, 6 + 9 + 2);
    EXPECT_EQ(m.cpu.pc(), 0x1000);
    EXPECT_EQ(m.st().d, 0xA1B2u);
    EXPECT_EQ(m.st().w, 0xE3F4u);
    EXPECT_EQ(m.st().dp, 0x5600u);
    EXPECT_EQ(m.st().x, 0x1122u);
    EXPECT_EQ(m.st().y, 0x3344u);
    EXPECT_EQ(m.st().u, 0x5566u);
    EXPECT_EQ(m.st().s, 0x8000u);
}

TEST(HD6309Irq, NullAcknowledgeIsSkippedAndInterruptStillTaken) {
    // The fixture is built with false here; both IRQ and FIRQ must still vector.
    Machine m(false);
    m.program({kNop});
    m.st().cc = 0;
    m.cpu.setInputLine(1, 1);
    EXPECT_EQ(m.cpu.pc(), 0xE200);
    m.st().cc = 0;
    m.st().pc = 0x1000;
    m.cpu.setInputLine(2, 1);
    EXPECT_EQ(m.cpu.pc(), 0xE300);
}

TEST(HD6309Irq, LevelStaysPendingUntilTheBoardClearsItOnAcknowledge) {
    Machine m;
    m.program({kNop});
    // The board lowers the line from its acknowledge, so irqLine is already 0 when setInputLine
    // returns and RTI does not retake it.
    m.bus.acks.onAcknowledge = [&](int line) { m.cpu.setInputLine(line, 0); };
    m.st().cc = 0;
    m.cpu.setInputLine(1, 1);
    EXPECT_EQ(m.st().irqLine, 0);
    m.bus.mem[0xE200] = 0x3B;  // RTI back: no second IRQ
    m.step();
    EXPECT_EQ(m.cpu.pc(), 0x1000);
    EXPECT_EQ(m.bus.acks.lines, std::vector<int>{1});
}

TEST(HD6309Irq, PulsWithCcTakesPendingIrqInsideThePull) {
    Machine m;
    m.program({0x35, 0x01, kNop});  // PULS CC
    m.st().s = 0x7FFF;
    // PULS pulls CC 0x00 from 0x7FFF, clearing I; the IRQ is taken inside the pull with S back at
    // 0x8000, so the return word lands at 0x7FFE.
    m.bus.mem[0x7FFF] = 0x00;  // pulled CC clears I
    m.st().cc = kCcI;
    m.cpu.setInputLine(1, 1);
    m.step();
    EXPECT_EQ(m.cpu.pc(), 0xE200);
    EXPECT_EQ(m.bus.word(0x8000 - 2), 0x1002);
}

// --- CWAI and SYNC -------------------------------------------------------------------------

TEST(HD6309Wait, CwaiStacksFrameSpendsBudgetAndInterruptCostsSeven) {
    for (bool native : {false, true}) {
        Machine m;
        if (native) m.native();
        m.program({0x3C, 0xEF, kNop});  // CWAI #$EF (clears I)
        distinctRegisters(m);
        // CWAI stacks the full frame itself, then ends the slice with the budget zeroed.
        m.cpu.execute(1000);
        const int frame = native ? 14 : 12;
        EXPECT_EQ(m.st().waitState & kWaitCwai, kWaitCwai);
        EXPECT_EQ(m.st().s, 0x8000u - frame);
        EXPECT_EQ(m.bus.mem[m.st().s], kCcE);
        EXPECT_EQ(m.cpu.pc(), 0x1002);
        // The slice ends after the CWAI: only its own cycles beyond the zeroed budget.
        EXPECT_EQ(m.st().remainingCycles, -(native ? 22 : 20));
        // While waiting every execute spends its whole budget.
        m.cpu.execute(50);
        EXPECT_EQ(m.st().remainingCycles, 0);
        EXPECT_EQ(m.cpu.pc(), 0x1002);
        // IRQ ends the wait: nothing more stacked, 7 cycles.
        m.cpu.setInputLine(1, 1);
        EXPECT_EQ(m.st().waitState & kWaitCwai, 0);
        EXPECT_EQ(m.st().s, 0x8000u - frame);
        EXPECT_EQ(m.st().extraCycles, 7);
        EXPECT_EQ(m.cpu.pc(), 0xE200);
        // RTI restores every register, E and F included in native mode.
        m.cpu.setInputLine(1, 0);
        m.st().w = 0;
        m.bus.mem[0xE200] = 0x3B;
        m.step();
        EXPECT_EQ(m.cpu.pc(), 0x1002);
        // Only the native frame holds E and F, so W comes back in native mode and stays 0 in
        // emulation mode.
        EXPECT_EQ(m.st().w, native ? 0xE3F4u : 0u);
        EXPECT_EQ(m.st().d, 0xA1B2u);
    }
}

TEST(HD6309Wait, CwaiEndedByNonFmFirqLeavesEForFullRti) {
    Machine m;
    // CWAI clears F; FIRQ outside FIRQ mode then finds the full frame CWAI stacked with E set, so
    // RTI pulls every register.
    m.program({0x3C, 0xBF, kNop});  // CWAI #$BF (clears F)
    distinctRegisters(m);
    m.cpu.execute(10);
    m.cpu.setInputLine(2, 1);
    EXPECT_EQ(m.cpu.pc(), 0xE300);
    EXPECT_EQ(m.st().s, 0x8000u - 12);
    EXPECT_EQ(m.st().extraCycles, 7);
    m.cpu.setInputLine(2, 0);
    m.st().d = 0;
    m.bus.mem[0xE300] = 0x3B;
    m.step();
    EXPECT_EQ(m.cpu.pc(), 0x1002);
    EXPECT_EQ(m.st().d, 0xA1B2u);
    EXPECT_EQ(m.st().s, 0x8000u);
}

TEST(HD6309Wait, SyncWithMaskedIrqResumesWithoutTakingIt) {
    Machine m;
    m.program({0x13, 0x86, 0x42});  // SYNC; LDA #$42
    m.st().cc = kCcI;
    m.cpu.execute(100);
    EXPECT_EQ(m.st().waitState & kWaitSync, kWaitSync);
    // As with CWAI the slice ends at the SYNC, leaving only its own cycles beyond zero.
    EXPECT_EQ(m.st().remainingCycles, -4);
    m.cpu.execute(100);
    EXPECT_EQ(m.st().remainingCycles, 0);
    EXPECT_EQ(m.cpu.pc(), 0x1001);
    // A masked IRQ ends SYNC without vectoring; pc stays at 0x1001 and the next step runs LDA.
    m.cpu.setInputLine(1, 1);
    EXPECT_EQ(m.st().waitState & kWaitSync, 0);
    EXPECT_EQ(m.cpu.pc(), 0x1001);
    m.step();
    EXPECT_EQ(m.a(), 0x42);
    EXPECT_EQ(m.st().s, 0x8000u) << "nothing stacked";
}

TEST(HD6309Wait, SyncEndedByNmi) {
    Machine m;
    m.program({0x10, 0xCE, 0x80, 0x00, 0x13});  // LDS #$8000; SYNC
    m.step();
    m.cpu.execute(10);
    EXPECT_EQ(m.st().waitState & kWaitSync, kWaitSync);
    m.cpu.setInputLine(0, 1);
    EXPECT_EQ(m.st().waitState & kWaitSync, 0);
    EXPECT_EQ(m.cpu.pc(), 0xE000);
    // 0x1005 is just past the SYNC byte at 0x1004.
    EXPECT_EQ(m.bus.word(0x8000 - 2), 0x1005);
}

TEST(HD6309Wait, ResetEndsAWait) {
    Machine m;
    m.program({0x13});
    m.cpu.execute(10);
    m.cpu.reset();
    EXPECT_EQ(m.st().waitState, 0);
    m.bus.mem[0x1000] = kNop;
    // After reset the NOP at 0x1000 runs, so pc 0x1001 shows the wait ended.
    m.cpu.execute(1);
    EXPECT_EQ(m.cpu.pc(), 0x1001);
}

// --- Trap ------------------------------------------------------------------------------------

struct TrapCase {
    const char* name;
    std::vector<uint8_t> code;
    bool native;
    uint8_t mdBit;
    uint16_t stackedPc;
    int cycles;
};

void PrintTo(const TrapCase& c, std::ostream* os) {
    *os << c.name;
}

class HD6309TrapFrame : public ::testing::TestWithParam<TrapCase> {};

TEST_P(HD6309TrapFrame, StacksFrameWithEAndVectorsThroughFff0) {
    const TrapCase& c = GetParam();
    Machine m;
    if (c.native) m.native();
    m.bus.load(0x1000, std::vector<uint8_t>(c.code));
    m.st().pc = 0x1000;
    m.st().s = 0x8000;
    m.st().cc = kCcI;  // F clear, I set: both left as they are
    m.st().d = 0;
    m.st().w = 1;  // a TFM with W = 0 would finish without checking its registers
    const int cycles = m.step();
    EXPECT_EQ(m.cpu.pc(), 0xE600) << c.name;
    EXPECT_EQ(m.st().md & (kMdIllegal | kMdDivZero), c.mdBit) << c.name;
    const int frame = c.native ? 14 : 12;
    EXPECT_EQ(m.st().s, 0x8000u - frame) << c.name;
    EXPECT_EQ(m.bus.mem[m.st().s], kCcE | kCcI) << c.name;
    EXPECT_EQ(m.bus.word(0x8000 - 2), c.stackedPc) << c.name;
    EXPECT_EQ(m.st().cc, kCcE | kCcI) << c.name;
    EXPECT_EQ(cycles, c.cycles) << c.name;
}

// The stacked pc is the address after the last byte fetched before the trap: 1 for a page-0
// opcode, 2 for a prefixed one or an index post-byte, 3 for TFM and DIVD #, 4 for DIVQ #.
INSTANTIATE_TEST_SUITE_P(
    Causes, HD6309TrapFrame,
    ::testing::Values(
        TrapCase{"page-0 0x15", {0x15}, false, kMdIllegal, 0x1001, 19},
        TrapCase{"page-0 0x15 native", {0x15}, true, kMdIllegal, 0x1001, 19 + 2},
        TrapCase{"page-0 0x87", {0x87}, false, kMdIllegal, 0x1001, 19},
        TrapCase{"page-0x10 0x00", {0x10, 0x00}, false, kMdIllegal, 0x1002, 20},
        TrapCase{"page-0x10 0x20", {0x10, 0x20}, true, kMdIllegal, 0x1002, 22},
        TrapCase{"page-0x11 0xFF", {0x11, 0xFF}, false, kMdIllegal, 0x1002, 20},
        TrapCase{"page-0x11 0x84", {0x11, 0x84}, true, kMdIllegal, 0x1002, 22},
        TrapCase{"index 0x92", {0xA6, 0x92}, false, kMdIllegal, 0x1002, 4 + 20},
        TrapCase{"index 0xBF native", {0xA6, 0xBF}, true, kMdIllegal, 0x1002, 4 + 19 + 2},
        TrapCase{"TFM source 5", {0x11, 0x38, 0x51}, false, kMdIllegal, 0x1003, 3},
        TrapCase{"DIVD #0", {0x11, 0x8D, 0x00}, false, kMdDivZero, 0x1003, 25 + 8},
        TrapCase{"DIVD #0 native", {0x11, 0x8D, 0x00}, true, kMdDivZero, 0x1003, 25 + 8 + 2},
        TrapCase{"DIVQ #0", {0x11, 0x8E, 0x00, 0x00}, false, kMdDivZero, 0x1004, 34}),
    CaseName{});

TEST(HD6309Trap, TfmWithUndefinedDestinationKeepsTheSourceStep) {
    Machine m;
    m.program({0x11, 0x38, 0x17});  // TFM X+,<code 7>+
    m.st().x = 0x2000;
    m.st().w = 5;
    m.step();
    // Destination code 7 traps, but X has already stepped to 0x2001 while W keeps its count of 5.
    EXPECT_EQ(m.cpu.pc(), 0xE600);
    EXPECT_EQ(m.st().x, 0x2001u);
    EXPECT_EQ(m.st().w, 5u);
}

TEST(HD6309Trap, BitmdTellsCauseAndClearsIt) {
    Machine m;
    m.program({0x15});
    m.bus.load(0xE600, {0x11, 0x3C, 0x80, 0x11, 0x3C, 0x40, 0x11, 0x3C, 0x40});
    m.step();
    // The trap set only the illegal bit, so testing the divide-by-zero bit gives Z.
    m.step();  // BITMD #$80: divide-by-zero bit not set
    EXPECT_TRUE(m.st().cc & kCcZ);
    // The illegal bit is seen (Z clear) and reading it clears it, so the next BITMD #$40 sets Z.
    m.step();  // BITMD #$40: illegal bit set, then cleared
    EXPECT_FALSE(m.st().cc & kCcZ);
    EXPECT_EQ(m.st().md & kMdIllegal, 0);
    m.step();
    EXPECT_TRUE(m.st().cc & kCcZ);
}

// --- Modes -------------------------------------------------------------------------------------

TEST(HD6309Mode, LdmdIsChargedFromTheNewTablesAndSwitchesTiming) {
    Machine m;
    m.program({0x11, 0x3D, 0x01, 0x3D, 0x11, 0x3D, 0x00, 0x3D});  // LDMD #1; MUL; LDMD #0; MUL
    // LDMD costs 5 either way; the MUL after it shows the switch: 10 cycles native, 11 emulation.
    EXPECT_EQ(m.step(), 5);
    EXPECT_EQ(m.st().md, kMdNative);
    EXPECT_EQ(m.step(), 10);  // native MUL
    EXPECT_EQ(m.step(), 5);
    EXPECT_EQ(m.step(), 11);  // emulation MUL
}

TEST(HD6309Mode, NativeIrqAfterLdmdStacksFourteenBytesFor21Cycles) {
    Machine m;
    m.program({0x11, 0x3D, 0x01, kNop});
    m.step();
    m.st().cc = 0;
    m.cpu.setInputLine(1, 1);
    // After LDMD #1 the IRQ stacks the native 14-byte frame and costs 21 cycles.
    EXPECT_EQ(m.st().s, 0x8000u - 14);
    EXPECT_EQ(m.st().extraCycles, 21);
}

TEST(HD6309Mode, ResetInNativeModeReturnsToEmulationTables) {
    Machine m;
    m.native();
    m.cpu.reset();
    m.program({0x3D});
    // MUL costs 11, so reset put back the emulation tables.
    EXPECT_EQ(m.step(), 11);
}

// --- Save block --------------------------------------------------------------------------------

struct OffsetCase {
    const char* field;
    int offset;
    int size;
    // Sets just the field under test on a zeroed record.
    void (*set)(HD6309State&);
    // Expected little-endian value of the field's bytes in the block.
    uint32_t value;
};

void PrintTo(const OffsetCase& c, std::ostream* os) {
    *os << c.field;
}

class HD6309SaveOffsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(HD6309SaveOffsets, FieldLiesAtItsOffsetLittleEndian) {
    const OffsetCase& c = GetParam();
    Machine m;
    HD6309State& s = m.st();
    // Zeroes every saved field so only the one under test can put nonzero bytes in the block.
    s.pc = s.ppc = s.d = s.w = s.dp = s.u = s.s = s.x = s.y = s.v = s.effectiveAddress = 0;
    s.extraCycles = s.remainingCycles = 0;
    s.cc = s.md = s.opcode = s.irqLine = s.firqLine = s.waitState = s.nmiLine = s.bitScratch = 0;
    c.set(s);
    const auto block = saveBlock(m.cpu);
    for (int i = 0; i < 60; ++i) {
        // Byte i of the field is value >> 8*(i-offset); pc 0x1234 at offset 0 gives 34 12 00 00,
        // and every other byte must be 0.
        const uint8_t want = (i >= c.offset && i < c.offset + c.size)
                                 ? static_cast<uint8_t>(c.value >> (8 * (i - c.offset)))
                                 : 0;
        EXPECT_EQ(block[i], want) << c.field << " byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HD6309SaveOffsets,
    ::testing::Values(
        OffsetCase{"pc", 0, 4, [](HD6309State& s) { s.pc = 0x1234; }, 0x1234},
        OffsetCase{"ppc", 4, 4, [](HD6309State& s) { s.ppc = 0x2345; }, 0x2345},
        OffsetCase{"d", 8, 4, [](HD6309State& s) { s.d = 0x3456; }, 0x3456},
        OffsetCase{"w", 12, 4, [](HD6309State& s) { s.w = 0x4567; }, 0x4567},
        OffsetCase{"dp", 16, 4, [](HD6309State& s) { s.dp = 0x5600; }, 0x5600},
        OffsetCase{"u", 20, 4, [](HD6309State& s) { s.u = 0x6789; }, 0x6789},
        OffsetCase{"s", 24, 4, [](HD6309State& s) { s.s = 0x789A; }, 0x789A},
        OffsetCase{"x", 28, 4, [](HD6309State& s) { s.x = 0x89AB; }, 0x89AB},
        OffsetCase{"y", 32, 4, [](HD6309State& s) { s.y = 0x9ABC; }, 0x9ABC},
        OffsetCase{"v", 36, 4, [](HD6309State& s) { s.v = 0xABCD; }, 0xABCD},
        OffsetCase{"effectiveAddress", 40, 4, [](HD6309State& s) { s.effectiveAddress = 0xBCDE; },
                   0xBCDE},
        OffsetCase{"extraCycles", 44, 4, [](HD6309State& s) { s.extraCycles = -2; }, 0xFFFFFFFEu},
        OffsetCase{"remainingCycles", 48, 4, [](HD6309State& s) { s.remainingCycles = 0x01020304; },
                   0x01020304},
        OffsetCase{"cc", 52, 1, [](HD6309State& s) { s.cc = 0xC1; }, 0xC1},
        OffsetCase{"md", 53, 1, [](HD6309State& s) { s.md = 0x83; }, 0x83},
        OffsetCase{"opcode", 54, 1, [](HD6309State& s) { s.opcode = 0x11; }, 0x11},
        OffsetCase{"irqLine", 55, 1, [](HD6309State& s) { s.irqLine = 1; }, 1},
        OffsetCase{"firqLine", 56, 1, [](HD6309State& s) { s.firqLine = 2; }, 2},
        OffsetCase{"waitState", 57, 1, [](HD6309State& s) { s.waitState = 0x28; }, 0x28},
        OffsetCase{"nmiLine", 58, 1, [](HD6309State& s) { s.nmiLine = 3; }, 3},
        OffsetCase{"bitScratch", 59, 1, [](HD6309State& s) { s.bitScratch = 0x5A; }, 0x5A}),
    [](const auto& info) { return std::string(info.param.field); });

TEST(HD6309Save, SaveLoadSaveIsIdentityAndKeepsCallbacksAndContext) {
    Machine m;
    m.native();
    m.program({0x10, 0xCE, 0x80, 0x00, 0x3C, 0xFF});  // LDS; CWAI
    distinctRegisters(m);
    m.st().cc = kCcI | kCcF;  // CWAI #$FF keeps both masked: FIRQ stays pending
    m.st().v = 0x7777;
    m.st().bitScratch = 0x99;
    m.step();
    m.cpu.execute(5);
    m.cpu.setInputLine(2, 0x3);
    const auto first = saveBlock(m.cpu);

    Machine other;
    // Captured before loading to show loadState keeps the target's own context and callbacks.
    void* const context = other.st().context;
    const auto read = other.st().read;
    const uint8_t* cursor = first.data();
    EXPECT_EQ(other.cpu.loadState(&cursor), 60);
    EXPECT_EQ(cursor, first.data() + 60);
    EXPECT_EQ(saveBlock(other.cpu), first);
    EXPECT_EQ(other.st().context, context);
    EXPECT_EQ(other.st().read, read);
    // loadState rebuilds the pointers into the record: bit register 0 points at the new CC, and
    // the tables follow the loaded native md.
    EXPECT_EQ(other.st().bitRegisters[0], &other.st().cc);
    EXPECT_EQ(other.st().cycleTables[0], kHD6309Page0Native);
    // The block restores both the CWAI wait and the arming done by the LDS.
    EXPECT_EQ(other.st().waitState, kWaitCwai | kWaitNmiArmed);
}

TEST(HD6309Save, LoadingNativeBlockSelectsNativeTimingAndBack) {
    Machine native;
    native.native();
    const auto nativeBlock = saveBlock(native.cpu);
    Machine emulation;
    const auto emulationBlock = saveBlock(emulation.cpu);

    Machine m;
    const uint8_t* cursor = nativeBlock.data();
    // Loading the native block switches timing: the MUL afterwards costs 10.
    m.cpu.loadState(&cursor);
    m.program({0x3D, 0x3D});
    EXPECT_EQ(m.step(), 10);
    cursor = emulationBlock.data();
    m.cpu.loadState(&cursor);
    m.program({0x3D});
    // Loading the emulation block switches back, and MUL costs 11 again.
    EXPECT_EQ(m.step(), 11);
}

TEST(HD6309Save, BlockAtAnUnalignedCursorMovesExactlySixty) {
    Machine m;
    std::vector<uint8_t> buf(70, 0xEE);
    // A cursor 3 bytes into the buffer; the block fills 3-62, and byte 63 must keep 0xEE.
    uint8_t* cursor = buf.data() + 3;
    EXPECT_EQ(m.cpu.saveState(&cursor), 60);
    EXPECT_EQ(cursor, buf.data() + 63);
    EXPECT_EQ(buf[63], 0xEE);
}

}  // namespace
}  // namespace emu::test
