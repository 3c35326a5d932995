// The M6809's record, execution loop, interrupt lines, waits, reset and save
// block.
#include <array>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/m6809/M6809Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

using namespace emu::m6809;

TEST_F(M6809Fixture, ResetSetsIAndFClearsDpAndReadsTheVectorHighByteFirst) {
    bus.logging = true;
    st().dp = 0x1200;
    st().cc = 0x00;
    cpu.reset();
    EXPECT_EQ(st().cc, kCcI | kCcF);
    EXPECT_EQ(st().dp, 0u);
    EXPECT_EQ(st().pc, kResetTarget);
    ASSERT_EQ(bus.log.size(), 2u);
    EXPECT_EQ(bus.log[0].address, 0xFFFEu);
    EXPECT_EQ(bus.log[1].address, 0xFFFFu);
}

// The whole record is compared byte for byte, so any write caused by these lines fails the test.
TEST_F(M6809Fixture, InputLinesOutsideTheTableAreIgnored) {
    const M6809State before = st();
    for (int line : {3, 5, -1, 100}) cpu.setInputLine(line, 1);
    EXPECT_EQ(std::memcmp(&before, &st(), sizeof before), 0);
}

// NMI is dropped until the program has loaded S by LDS or LEAS.
struct ArmCase {
    const char* name;
    std::vector<uint8_t> program;  // run at 0x1000, one instruction
    bool arms;
};

// gtest prints the case name instead of dumping the struct's bytes.
void PrintTo(const ArmCase& c, std::ostream* os) {
    *os << c.name;
}

class M6809NmiArming : public M6809Fixture, public ::testing::WithParamInterface<ArmCase> {};

TEST_P(M6809NmiArming, OnlyLdsAndLeasArmTheNmi) {
    const ArmCase& c = GetParam();
    st().x = 0x0800;
    st().u = 0x0600;
    bus.mem[0x0600] = 0x09;  // S high byte for PULU S
    bus.mem[0x0601] = 0x00;
    bus.mem[0x0090] = 0x0A;  // LDS direct operand
    bus.mem[0x0091] = 0x00;
    bus.load(0x1000, c.program);
    st().pc = 0x1000;
    step();
    const uint32_t sBefore = st().s;
    const uint32_t pcBefore = st().pc;
    // Logging starts after the step, so only accesses caused by the NMI line are checked.
    bus.logging = true;
    cpu.setInputLine(kLineNmi, 1);
    if (c.arms) {
        EXPECT_EQ(st().pc, kNmiHandler);
        EXPECT_EQ(st().s, (sBefore - 12) & 0xFFFF);
        EXPECT_EQ(st().cc & (kCcE | kCcI | kCcF), kCcE | kCcI | kCcF);
        EXPECT_EQ(st().extraCycles, 19);
    } else {
        EXPECT_EQ(st().pc, pcBefore);
        EXPECT_EQ(st().s, sBefore);
        EXPECT_EQ(st().nmiLine, 1);
        for (const auto& e : bus.log) EXPECT_NE(e.kind, Access::Write);
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, M6809NmiArming,
                         ::testing::Values(ArmCase{"LdsImmediate", {0x10, 0xCE, 0x0A, 0x00}, true},
                                           ArmCase{"LdsDirect", {0x10, 0xDE, 0x90}, true},
                                           ArmCase{"Leas", {0x32, 0x88, 0x10}, true},
                                           ArmCase{"TfrXToS", {0x1F, 0x14}, false},
                                           ArmCase{"ExgXS", {0x1E, 0x14}, false},
                                           ArmCase{"PuluS", {0x37, 0x40}, false},
                                           ArmCase{"StsImmediate", {0x10, 0xCF, 0x00, 0x00}, false},
                                           ArmCase{"Nop", {0x12}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(M6809Fixture, NmiTakenOnceLoadsVectorAndChargesTheNextBudget) {
    armNmi(0x0A00);
    code(0x1000, {0x12, 0x12});
    cpu.setInputLine(kLineNmi, 1);
    // A level that is already high is no new edge, so no second frame is pushed.
    cpu.setInputLine(kLineNmi, 1);  // no change: nothing
    EXPECT_EQ(st().s, 0x0A00u - 12);
    EXPECT_EQ(bus.word(0x0A00 - 2), 0x1000);              // pc pushed first (highest)
    EXPECT_EQ(bus.mem[0x0A00 - 12], kCcE | kCcI | kCcF);  // CC lowest: reset's I, F plus E
    bus.load(kNmiHandler, {0x12});
    cpu.execute(1);  // 19 short before the NOP runs: 1 - 19 - 2
    EXPECT_EQ(st().remainingCycles, -20);
    EXPECT_EQ(st().extraCycles, 0);
    // A falling then rising level forms the new edge needed for a second NMI.
    cpu.setInputLine(kLineNmi, 0);
    cpu.setInputLine(kLineNmi, 1);  // a new edge: a second NMI
    EXPECT_EQ(st().s, 0x0A00u - 24);
    EXPECT_TRUE(bus.acks.lines.empty()) << "NMI calls no acknowledge";
}

TEST_F(M6809Fixture, MaskedIrqWaitsForAndccWhichTakesItInsideTheInstruction) {
    armNmi(0x0A00);
    code(0x1000, {0x1C, 0xEF, 0x12});  // ANDCC #$EF ; NOP
    cpu.setInputLine(kLineIrq, 1);
    EXPECT_EQ(st().irqLine, 1);
    EXPECT_EQ(st().pc, 0x1000u) << "I set: only stored";
    cpu.execute(1);  // runs ANDCC only
    EXPECT_EQ(st().pc, kIrqHandler);
    EXPECT_EQ(st().s, 0x0A00u - 12);
    EXPECT_EQ(bus.word(0x0A00 - 2), 0x1002) << "return address after the ANDCC";
    EXPECT_EQ(bus.acks.lines, std::vector<int>{1});
    EXPECT_EQ(st().irqLine, 0) << "cleared by the acknowledge";
}

// TFR A,CC with A = 0 clears every mask but checks no interrupt; the second execute takes the IRQ
// first, so the first instruction it runs is the handler's and ppc equals kIrqHandler.
TEST_F(M6809Fixture, TfrIntoCcDoesNotCheckInterruptsButTheNextExecuteDoes) {
    armNmi(0x0A00);
    code(0x1000, {0x1F, 0x8A, 0x12});  // TFR A,CC ; NOP
    setA(0x00);
    cpu.setInputLine(kLineIrq, 1);
    cpu.execute(1);
    EXPECT_EQ(st().pc, 0x1002u);
    EXPECT_TRUE(bus.acks.lines.empty());
    cpu.execute(1);
    EXPECT_EQ(st().ppc, kIrqHandler) << "taken before the first instruction";
}

// With both masks clear, asserting IRQ takes it at once. The second part asserts both lines while
// masked, then clears the masks directly, so the check inside execute sees both and must pick FIRQ
// with its 3-byte frame.
TEST_F(M6809Fixture, FirqWinsOverIrqAndStacksPcAndCcOnly) {
    armNmi(0x0A00);
    code(0x1000, {0x12});
    st().cc = kCcE;                 // both masks clear
    cpu.setInputLine(kLineIrq, 1);  // taken at once: IRQ
    ASSERT_EQ(st().pc, kIrqHandler);
    // Again with both lines already asserted when the check runs.
    cpu.setInputLine(kLineIrq, 0);
    st().pc = 0x1000;
    st().s = 0x0A00;
    st().cc = kCcI | kCcF | kCcE;
    bus.acks.lines.clear();
    bus.acks.onAcknowledge = nullptr;
    cpu.setInputLine(kLineIrq, 1);
    cpu.setInputLine(kLineFirq, 1);
    st().cc = kCcE;
    cpu.execute(1);
    EXPECT_EQ(st().ppc, kFirqHandler);
    EXPECT_EQ(st().s, 0x0A00u - 3);
    EXPECT_EQ(bus.mem[0x0A00 - 3] & kCcE, 0) << "E cleared in the stacked CC";
    EXPECT_EQ(bus.acks.lines, std::vector<int>{2});
}

TEST_F(M6809Fixture, SyncWithMaskedIrqResumesAfterSyncWithoutTakingIt) {
    code(0x1000, {0x13, 0x12});
    cpu.execute(100);
    EXPECT_EQ(st().waitState & kWaitSync, kWaitSync);
    EXPECT_EQ(st().pc, 0x1001u);
    cpu.execute(100);
    EXPECT_EQ(st().remainingCycles, 0) << "a waiting core spends the whole budget";
    EXPECT_EQ(st().pc, 0x1001u);
    cpu.setInputLine(kLineIrq, 1);  // I is set
    EXPECT_EQ(st().waitState & kWaitSync, 0);
    cpu.execute(1);
    EXPECT_EQ(st().ppc, 0x1001u);
    EXPECT_EQ(st().pc, 0x1002u);
    EXPECT_TRUE(bus.acks.lines.empty());
}

// CWAI #$BF clears F and pushes the full frame with E set; the pending FIRQ is then taken inside
// the same step without a second push. Because E is set in that frame, RTI pulls every register,
// costing 6 + 9, and returns past the CWAI.
TEST_F(M6809Fixture, CwaiClearingFWithFirqAssertedTakesItInsideCwaiWithTheFullFrame) {
    armNmi(0x0A00);
    code(0x1000, {0x3C, 0xBF});      // CWAI #$BF (clears F)
    bus.load(kFirqHandler, {0x3B});  // RTI
    bus.acks.onAcknowledge = nullptr;
    cpu.setInputLine(kLineFirq, 1);  // F set: pending
    EXPECT_EQ(st().pc, 0x1000u);
    const int cycles = step();
    EXPECT_EQ(cycles, 20);
    EXPECT_EQ(st().extraCycles, 7);
    EXPECT_EQ(st().pc, kFirqHandler);
    EXPECT_EQ(st().s, 0x0A00u - 12);
    EXPECT_EQ(st().waitState & kWaitCwai, 0);
    EXPECT_EQ(bus.mem[0x0A00 - 12] & kCcE, kCcE);
    cpu.setInputLine(kLineFirq, 0);
    EXPECT_EQ(step(), 6 + 9) << "RTI pulls the whole set";
    EXPECT_EQ(st().s, 0x0A00u);
    EXPECT_EQ(st().pc, 0x1002u);
}

TEST_F(M6809Fixture, CwaiWithoutInterruptEndsTheCallAndWaits) {
    armNmi(0x0A00);
    code(0x1000, {0x3C, 0xFF, 0x12});
    cpu.execute(1000);
    EXPECT_EQ(st().waitState & kWaitCwai, kWaitCwai);
    EXPECT_EQ(st().pc, 0x1002u);
    EXPECT_EQ(st().s, 0x0A00u - 12);
    cpu.execute(50);
    EXPECT_EQ(st().pc, 0x1002u);
    EXPECT_EQ(st().remainingCycles, 0);
    st().cc &= static_cast<uint8_t>(~kCcI);
    cpu.setInputLine(kLineIrq, 1);  // ends the wait: no more stacking, 7 cycles
    EXPECT_EQ(st().pc, kIrqHandler);
    EXPECT_EQ(st().s, 0x0A00u - 12);
    EXPECT_EQ(st().extraCycles, 7);
}

// A budget of zero or below still runs one instruction.
TEST_F(M6809Fixture, ExecuteWithBudgetZeroOrBelowRunsOneInstruction) {
    for (int budget : {0, -5}) {
        code(0x1000, {0x12, 0x12});
        cpu.execute(budget);
        EXPECT_EQ(st().pc, 0x1001u) << budget;
    }
}

// MUL leaves remainingCycles at 1 - 11 = -10, yet the next call with budget 1 still runs exactly
// one instruction.
TEST_F(M6809Fixture, TheOverrunIsNotCarriedIntoTheNextCall) {
    code(0x1000, {0x3D, 0x12, 0x12});  // MUL (11 cycles) ; NOP ; NOP
    cpu.execute(1);
    EXPECT_EQ(st().pc, 0x1001u);
    EXPECT_EQ(st().remainingCycles, 1 - 11);
    cpu.execute(1);
    EXPECT_EQ(st().pc, 0x1002u) << "a fresh budget of 1 runs exactly one instruction";
}

// Reset clears both line levels and the NMI arming, so after ANDCC #0 unmasks both, nothing is
// taken and pc is just past the NOP.
TEST_F(M6809Fixture, ResetDropsAHeldIrqLine) {
    cpu.setInputLine(kLineIrq, 1);
    cpu.setInputLine(kLineFirq, 1);
    cpu.reset();
    EXPECT_EQ(st().irqLine, 0);
    EXPECT_EQ(st().firqLine, 0);
    code(0x1000, {0x1C, 0x00, 0x12});  // ANDCC #0 unmasks both
    cpu.execute(1);
    EXPECT_EQ(st().pc, 0x1002u) << "the held line is not seen until asserted again";
    EXPECT_EQ(st().waitState & kNmiArmed, 0) << "reset disarms NMI";
}

// The table is built with false; IRQ is still taken at once through the vector at 0xFFF8, and no
// acknowledge is recorded.
TEST(M6809NullAcknowledge, InterruptsAreTakenWithoutTheAcknowledgeEntry) {
    FlatBus8 bus;
    bus.setWord(0xFFFE, 0x1000);
    bus.setWord(0xFFF8, 0x2000);
    const CpuMemoryCallbacks table = FlatBus8::mc6809Table(false);
    M6809 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    cpu.state().cc = 0;
    cpu.state().s = 0x0800;
    cpu.setInputLine(kLineIrq, 1);
    EXPECT_EQ(cpu.state().pc, 0x2000u);
    EXPECT_TRUE(bus.acks.lines.empty());
}

// Filling the record with 0xA5 first shows that init writes every checked field. A table from
// another family reads 0xFF at the reset vector, giving pc 0xFFFF.
TEST(M6809Init, ZeroFillsTheRecordAndAnotherFamilysTableReadsOpenBus) {
    M6809 cpu;
    std::memset(&cpu.state(), 0xA5, sizeof(M6809State));
    const CpuMemoryCallbacks table = td::test::FlatBus8::hd63701Table();
    cpu.init(nullptr, &table);
    EXPECT_EQ(cpu.state().pc, 0u);
    EXPECT_EQ(cpu.state().waitState, 0);
    EXPECT_EQ(cpu.state().irqAcknowledge, nullptr);
    cpu.reset();
    EXPECT_EQ(cpu.state().pc, 0xFFFFu) << "open bus reads 0xFF";
    EXPECT_EQ(cpu.clock(), M6809::kDefaultClock);
}

// Save block: 56 bytes at the given offsets; the last two are not written.
TEST_F(M6809Fixture, SaveBlockLayoutAndRoundTrip) {
    // Each field gets a distinct value, so a swapped or shifted offset shows up.
    M6809State& s = st();
    s.pc = 0x1122;
    s.ppc = 0x3344;
    s.d = 0x5566;
    s.dp = 0x7700;
    s.u = 0x8899;
    s.s = 0xAABB;
    s.x = 0xCCDD;
    s.y = 0xEEFF;
    s.effectiveAddress = 0x0102;
    s.extraCycles = 19;
    s.remainingCycles = -7;
    s.spareWord = 0xDEADBEEF;
    s.cc = 0xD5;
    s.opcode = 0x10;
    s.irqLine = 1;
    s.firqLine = 2;
    s.waitState = kWaitCwai | kNmiArmed;
    s.nmiLine = 3;

    // Pre-filled with 0xEE so bytes the save does not write stay recognisable.
    std::array<uint8_t, 64> buf;
    buf.fill(0xEE);
    uint8_t* cursor = buf.data();
    EXPECT_EQ(cpu.saveState(&cursor), 56);
    EXPECT_EQ(cursor, buf.data() + 56);
    struct Field {
        int offset;
        int size;
        uint32_t value;
    };
    const Field fields[] = {
        {0, 4, 0x1122},      {4, 4, 0x3344},      {8, 4, 0x5566},  {12, 4, 0x7700}, {16, 4, 0x8899},
        {20, 4, 0xAABB},     {24, 4, 0xCCDD},     {28, 4, 0xEEFF}, {32, 4, 0x0102}, {36, 4, 19},
        {40, 4, 0xFFFFFFF9}, {44, 4, 0xDEADBEEF}, {48, 1, 0xD5},   {49, 1, 0x10},   {50, 1, 1},
        {51, 1, 2},          {52, 1, 0x28},       {53, 1, 3}};
    for (const Field& f : fields) {
        uint32_t v = 0;
        // Fields are assembled little-endian, so remainingCycles -7 reads back as 0xFFFFFFF9.
        for (int i = 0; i < f.size; ++i) v |= static_cast<uint32_t>(buf[f.offset + i]) << (8 * i);
        EXPECT_EQ(v, f.value) << "offset " << f.offset;
    }
    EXPECT_EQ(buf[54], 0xEE);
    EXPECT_EQ(buf[55], 0xEE);

    // Reset and the cleared d and x make sure the load, not leftover state, restores every field;
    // context keeps the fixture's bus pointer.
    const M6809State saved = s;
    cpu.reset();
    s.d = 0;
    s.x = 0;
    const uint8_t* rc = buf.data();
    EXPECT_EQ(cpu.loadState(&rc), 56);
    EXPECT_EQ(rc, buf.data() + 56);
    EXPECT_EQ(std::memcmp(&saved, &s, sizeof saved), 0) << "every field, callbacks untouched";
    EXPECT_EQ(s.context, &bus);
}

}  // namespace
}  // namespace emu::test
