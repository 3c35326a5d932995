// The HD63701's execution loop, timer, interrupts, input lines, reset and
// save block.
#include <array>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/hd63701/HD63701Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

using namespace emu::hd63701;

// The 0x55 fill shows that reset writes all eight spare words and leaves only index 6 at 1. The
// reset vector is read from 0xFFFE and then from 0xFFFF. The counter goes to 0, both timer points
// go to 0xFFFF, and ramControl gains bit 6 while keeping the bit 0 set beforehand (0x01 becomes
// 0x41).
TEST_F(HD63701Fixture, ResetState) {
    std::memset(&st().spareWords, 0x55, sizeof st().spareWords);
    st().ramControl = 0x01;
    bus.logging = true;
    cpu.reset();
    EXPECT_EQ(st().cc, 0xD0);
    EXPECT_EQ(st().pc, kResetTarget);
    ASSERT_EQ(bus.log.size(), 2u);
    EXPECT_EQ(bus.log[0].address, 0xFFFEu);
    EXPECT_EQ(bus.log[1].address, 0xFFFFu);
    EXPECT_EQ(st().counter, 0u);
    EXPECT_EQ(st().outputCompare, 0xFFFFu);
    EXPECT_EQ(st().overflowPoint, 0xFFFFu);
    EXPECT_EQ(st().trcsr, 0x20);
    EXPECT_EQ(st().ramControl, 0x41);
    const int32_t spare[8] = {0, 0, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(st().spareWords[i], spare[i]) << i;
}

TEST_F(HD63701Fixture, LinesAboveThreeAreIgnoredAndIrq1IsOnlyStored) {
    const HD63701State before = st();
    for (int line : {4, 5, -1}) cpu.setInputLine(line, 1);
    EXPECT_EQ(std::memcmp(&before, &st(), sizeof before), 0);
    st().cc = 0x00;
    cpu.setInputLine(kLineIrq1, 1);
    EXPECT_EQ(st().irqLines[0], 1);
    EXPECT_EQ(st().pc, kResetTarget) << "taken at the next check, not here";
}

// The clock 6,000,003 divided by four gives eClock 1,500,000, since integer division drops the
// remainder 3. The 0xA5 fill shows that init writes pc and the callback pointers itself and stores
// the bus as the context.
TEST(HD63701Init, StoresAQuarterOfTheClockAndZeroFills) {
    HD63701 cpu(6'000'003);
    std::memset(&cpu.state(), 0xA5, sizeof(HD63701State));
    FlatBus8 bus;
    const CpuMemoryCallbacks table = FlatBus8::hd63701Table(false, false);
    cpu.init(&bus, &table);
    EXPECT_EQ(cpu.state().eClock, 1'500'000);
    EXPECT_EQ(cpu.state().pc, 0u);
    EXPECT_EQ(cpu.state().portRead, nullptr);
    EXPECT_EQ(cpu.state().irqAcknowledge, nullptr);
    EXPECT_EQ(cpu.state().context, &bus);
}

// execute(0) still runs one instruction, so the NOP at 0x1000 moves pc to 0x1001.
TEST_F(HD63701Fixture, ExecuteZeroRunsOneInstructionAfterAPendingInterrupt) {
    st().s = 0x0200;
    code(0x1000, {0x01, 0x01});
    cpu.execute(0);
    EXPECT_EQ(st().pc, 0x1001u);
    bus.load(handlerFor(0xFFFC), {0x01, 0x01});
    cpu.setInputLine(kLineNmi, 1);
    // With the NMI raised, the same zero budget first enters the handler and then runs one NOP
    // there.
    cpu.execute(0);
    EXPECT_EQ(st().ppc, handlerFor(0xFFFC)) << "NMI first, then one instruction";
    EXPECT_EQ(st().pc, handlerFor(0xFFFC) + 1u);
    // A sleeping core runs nothing.
    code(0x2000, {0x1A, 0x01});
    // This call runs the SLP (0x1A) at 0x2000 and leaves the sleep state set.
    cpu.execute(0);
    EXPECT_EQ(st().waitState, kWaitSleep);
    const uint32_t pc = st().pc;
    // A second zero-budget call while asleep must leave pc where the sleep left it.
    cpu.execute(0);
    EXPECT_EQ(st().pc, pc);
}

// From reset the two events fall on counter 0xFFFF and then every 65,536.
TEST_F(HD63701Fixture, TimerEventsAtFFFFAndNormalisation) {
    // Each NOP here advances the counter by one cycle, so the counter can be stepped exactly to
    // the event.
    std::fill(bus.mem.begin() + 0x1000, bus.mem.begin() + 0x3000, 0x01);  // NOPs
    st().pc = 0x1000;
    st().counter = 0xF000;  // as if 0xF000 cycles had run since reset
    // 0x0FFE cycles from 0xF000 reach 0xFFFE, one short of the event, so no flag is set yet.
    cpu.execute(0x0FFE);
    EXPECT_EQ(st().counter, 0xFFFEu);
    EXPECT_EQ(st().tcsr, 0);
    // Reaching 0xFFFF sets OCF and TOF, also records them in pendingTcsr, and moves output
    // compare, overflow point and timerNext on by 0x10000 to 0x1FFFF.
    cpu.execute(1);
    EXPECT_EQ(st().counter, 0xFFFFu);
    EXPECT_EQ(st().tcsr, kOcf | kTof);
    EXPECT_EQ(st().pendingTcsr, kOcf | kTof);
    EXPECT_EQ(st().outputCompare, 0x1FFFFu);
    EXPECT_EQ(st().overflowPoint, 0x1FFFFu);
    EXPECT_EQ(st().timerNext, 0x1FFFFu);
    // The counter passes 0xFFFF without wrapping and holds 0x10000 until the next call.
    cpu.execute(1);
    EXPECT_EQ(st().counter, 0x10000u);
    // Normalising subtracts 0x10000 from all three values. The counter 0x10000 becomes 0 and the
    // NOP makes it 1, while both points drop from 0x1FFFF back to 0xFFFF.
    cpu.execute(1);  // normalised first, then one NOP
    EXPECT_EQ(st().counter, 0x0001u);
    EXPECT_EQ(st().outputCompare, 0xFFFFu);
    EXPECT_EQ(st().overflowPoint, 0xFFFFu);
}

// What the event does with the enable bits and the I mask.
struct TimerCase {
    const char* name;
    uint8_t enables;  // EOCI / ETOI in tcsr
    uint8_t cc;
    uint16_t expectedPc;  // handler entered, or 0 for none
    uint8_t waitState;    // state before the event
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TimerCase& c, std::ostream* os) {
    *os << c.name;
}

class HD63701TimerEvent : public HD63701Fixture, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(HD63701TimerEvent, RaisesFlagsAndEntersTheEnabledInterrupt) {
    const TimerCase& c = GetParam();
    st().tcsr = c.enables;
    st().cc = c.cc;
    st().s = 0x0200;
    st().pc = 0x1234;
    st().counter = 0xFFFF;
    st().waitState = c.waitState;
    st().remainingCycles = 0;
    hd63701UpdateTimerNext(st());
    hd63701TimerEvent(st());
    EXPECT_EQ(st().tcsr & (kOcf | kTof), kOcf | kTof);
    // Each flag in bits 5 to 7 counts only when its enable, three bits lower, is also set. The
    // shift by 3 lines each enable up under its flag, and the mask 0xE0 keeps only the flag bits.
    EXPECT_EQ(st().timerIrqFlags, static_cast<uint8_t>(st().tcsr & (st().tcsr << 3) & 0xE0));
    if (c.expectedPc != 0) {
        EXPECT_EQ(st().pc, c.expectedPc);
        EXPECT_TRUE(st().cc & kCcI);
    } else {
        EXPECT_EQ(st().pc, 0x1234u);
    }
    if (c.enables != 0) {
        EXPECT_EQ(st().waitState & kWaitSleep, 0) << "an enabled event ends a sleep";
    }
    // Timer entries never call the acknowledge entry.
    EXPECT_TRUE(bus.acks.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HD63701TimerEvent,
    ::testing::Values(TimerCase{"NoEnable", 0, 0x00, 0, 0},
                      TimerCase{"OciEnabled", kEoci, 0x00, handlerFor(0xFFF4), 0},
                      TimerCase{"ToiEnabled", kEtoi, 0x00, handlerFor(0xFFF2), 0},
                      TimerCase{"BothEnabledOciFirstThenMasked", kEoci | kEtoi, 0x00,
                                handlerFor(0xFFF4), 0},
                      TimerCase{"MaskedOci", kEoci, kCcI, 0, 0},
                      TimerCase{"MaskedOciEndsSleep", kEoci, kCcI, 0, kWaitSleep},
                      TimerCase{"SleepingToi", kEtoi, 0x00, handlerFor(0xFFF2), kWaitSleep}),
    [](const auto& info) { return std::string(info.param.name); });

// The trap for opcode 0x00 costs 17, the 5 shown for an undefined opcode plus 12 for entry. From a
// budget of 1 that leaves -16, while the counter moves only 5. The seven bytes from 0x01FF down
// are the return address 0x1001 (low byte first), X, A, B and CC, so S falls from 0x01FF to
// 0x01F8.
TEST_F(HD63701Fixture, TrapPushesTheFrameAndCostsSeventeen) {
    code(0x1000, {0x00});
    st().s = 0x01FF;
    st().x = 0xABCD;
    st().d = 0x1234;
    st().cc = 0xC1;
    bus.logging = true;
    cpu.execute(1);
    EXPECT_EQ(st().remainingCycles, 1 - 17);
    EXPECT_EQ(st().counter, 5u) << "entry cycles are charged to the budget alone";
    EXPECT_EQ(st().pc, handlerFor(0xFFEE));
    EXPECT_EQ(st().s, 0x01F8u);
    EXPECT_TRUE(st().cc & kCcI);
    const uint8_t frame[7] = {0x01, 0x10, 0xCD, 0xAB, 0x12, 0x34, 0xC1};  // 0x01FF downwards
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bus.mem[0x01FF - i], frame[i]) << i;
    ASSERT_GE(bus.log.size(), 2u);
    EXPECT_EQ(bus.log[1], (td::test::BusEvent{Access::FetchOperand, 0x1000, 0x00}))
        << "the opcode is read again as an operand";
    EXPECT_TRUE(bus.acks.lines.empty());
}

// CLI, SEI and TAP run the next instruction before interrupts are checked.
struct OrderCase {
    const char* name;
    std::vector<uint8_t> code;  // at 0x1000, followed by NOPs
    // The value put in A before the step. For TAP it becomes CC: 0x00 clears the mask, and 0x10
    // keeps IRQ1 held off, as the TapKeepingI case shows.
    uint8_t a;
    uint16_t pushedPc;  // return address of the IRQ1, 0 for none taken
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class HD63701CcOrdering : public HD63701Fixture, public ::testing::WithParamInterface<OrderCase> {};

// cc 0xD0 leaves IRQ1 unanswered when the step starts. After the CC instruction, the NOP that
// follows it runs, and only then is the pending IRQ1 checked. CLI at 0x1000 and a NOP at 0x1001
// therefore give the return address 0x1002.
TEST_P(HD63701CcOrdering, TheFollowingInstructionRunsBeforeTheInterrupt) {
    const OrderCase& c = GetParam();
    std::fill(bus.mem.begin() + 0x1000, bus.mem.begin() + 0x1100, 0x01);
    bus.load(0x1000, c.code);
    st().pc = 0x1000;
    st().s = 0x0200;
    st().cc = 0xD0;
    setA(c.a);
    cpu.setInputLine(kLineIrq1, 1);
    const int cycles = step();
    if (c.pushedPc != 0) {
        EXPECT_EQ(st().pc, handlerFor(0xFFF8));
        EXPECT_EQ(bus.word(0x01FF), c.pushedPc);
        EXPECT_EQ(bus.acks.lines, std::vector<int>{0});
        // 1 for the CC instruction, 1 for the following NOP and 12 for interrupt entry.
        EXPECT_EQ(cycles, 1 + 1 + 12);
    } else {
        // When nothing is taken, pc ends one past the following NOP and the step costs 2.
        EXPECT_EQ(st().pc, 0x1000u + c.code.size() + 1);
        EXPECT_TRUE(bus.acks.lines.empty());
        EXPECT_EQ(cycles, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HD63701CcOrdering,
                         ::testing::Values(OrderCase{"CliThenNop", {0x0E}, 0x00, 0x1002},
                                           OrderCase{"TapClearingI", {0x06}, 0x00, 0x1002},
                                           OrderCase{"TapKeepingI", {0x06}, 0x10, 0},
                                           OrderCase{"Sei", {0x0F}, 0x00, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The loop keeps the same order. A budget of 1 still runs CLI and the NOP before IRQ1 is entered.
TEST_F(HD63701Fixture, CliAfterNopOrderIsKeptInTheLoop) {
    code(0x1000, {0x0E, 0x01, 0x01});
    st().s = 0x0200;
    cpu.setInputLine(kLineIrq1, 1);
    cpu.execute(1);
    EXPECT_EQ(bus.word(0x01FF), 0x1002) << "NOP ran before the IRQ1";
    EXPECT_EQ(st().pc, handlerFor(0xFFF8));
}

// Each CLI makes the next instruction run before the check. With CLI at every address, execute
// must still return once the budget of 100000 is spent.
TEST_F(HD63701Fixture, ALongRunOfCliStopsNestingAndTheBudgetEnds) {
    std::fill(bus.mem.begin(), bus.mem.begin() + 0xFF00, 0x0E);  // CLI everywhere
    st().pc = 0;
    cpu.execute(100000);
    EXPECT_LE(st().remainingCycles, 0);
}

// WAI (0x3E) pushes its seven-byte frame at once, so S goes from 0x0200 to 0x01F9. The budget of
// 100 is used up waiting, and then WAI's own 9 are charged, giving -9.
TEST_F(HD63701Fixture, WaiThenNmiEntersWithoutPushingAgain) {
    code(0x1000, {0x3E});
    st().s = 0x0200;
    st().x = 0x5566;
    st().d = 0x7788;
    cpu.execute(100);
    EXPECT_EQ(st().waitState, kWaitWai);
    EXPECT_EQ(st().s, 0x01F9u);
    EXPECT_EQ(st().remainingCycles, -9) << "the wait spends the budget, then WAI's 9 are charged";
    cpu.setInputLine(kLineNmi, 3);
    bus.load(handlerFor(0xFFFC), {0x01});
    // NMI entry from the wait reuses the WAI frame. It costs 4 and the NOP at the handler costs 1,
    // so a budget of 1 ends at 1 - 4 - 1 = -6.
    cpu.execute(1);
    EXPECT_EQ(st().ppc, handlerFor(0xFFFC));
    EXPECT_EQ(st().s, 0x01F9u) << "no second frame";
    EXPECT_EQ(st().waitState, 0);
    EXPECT_EQ(bus.word(0x01FF), 0x1001) << "the frame of the WAI";
    EXPECT_EQ(st().remainingCycles, 1 - 4 - 1);
}

// Raising the NMI line twice at level 3 gives one entry (S 0x0200 to 0x01F9). Holding the line
// adds nothing. Lowering it to 0 and raising it again gives a second frame 7 bytes lower at
// 0x01F2, and NMI never calls the acknowledge entry.
TEST_F(HD63701Fixture, NmiIsAnEdge) {
    std::fill(bus.mem.begin(), bus.mem.begin() + 0xFF00, 0x01);
    st().pc = 0x1000;
    st().s = 0x0200;
    cpu.setInputLine(kLineNmi, 3);
    cpu.setInputLine(kLineNmi, 3);
    cpu.execute(1);
    EXPECT_EQ(st().s, 0x01F9u);
    cpu.execute(1);
    EXPECT_EQ(st().s, 0x01F9u) << "held line: one NMI";
    cpu.setInputLine(kLineNmi, 0);
    cpu.setInputLine(kLineNmi, 3);
    cpu.execute(1);
    EXPECT_EQ(st().s, 0x01F2u);
    EXPECT_TRUE(bus.acks.lines.empty());
}

// IRQ1 is raised while masked by cc 0xD0 and the core is asleep after SLP. The core wakes and runs
// the NOP at 0x1001 without entering a handler, and the line stays set with no acknowledge.
TEST_F(HD63701Fixture, MaskedIrq1StaysPendingAndOnlyEndsASleep) {
    code(0x1000, {0x1A, 0x01, 0x01});
    st().cc = 0xD0;
    cpu.execute(50);
    EXPECT_EQ(st().waitState, kWaitSleep);
    cpu.setInputLine(kLineIrq1, 1);
    cpu.execute(1);
    EXPECT_EQ(st().ppc, 0x1001u) << "resumes after SLP";
    EXPECT_EQ(st().irqLines[0], 1) << "still pending";
    EXPECT_TRUE(bus.acks.lines.empty());
}

// Which internal interrupts call the acknowledge entry.
struct InternalCase {
    const char* name;
    uint8_t tcsr;
    uint8_t trcsr;
    uint16_t vector;
    // The lines the acknowledge entry must receive, in call order.
    std::vector<int> acks;
};

void PrintTo(const InternalCase& c, std::ostream* os) {
    *os << c.name;
}

class HD63701Internal : public HD63701Fixture,
                        public ::testing::WithParamInterface<InternalCase> {};

TEST_P(HD63701Internal, TakenAtTheCheckInPriorityOrder) {
    const InternalCase& c = GetParam();
    st().tcsr = c.tcsr;
    st().trcsr = c.trcsr;
    st().cc = 0x00;
    st().s = 0x0200;
    bus.acks.onAcknowledge = nullptr;
    hd63701CheckInterrupts(st());
    EXPECT_EQ(st().pc, handlerFor(c.vector));
    EXPECT_EQ(bus.acks.lines, c.acks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HD63701Internal,
    ::testing::Values(InternalCase{"Ici", kIcf | kEici | kOcf | kEoci, 0x20, 0xFFF6, {1}},
                      InternalCase{"Oci", kOcf | kEoci | kTof | kEtoi, 0x20, 0xFFF4, {}},
                      InternalCase{"Toi", kTof | kEtoi, 0x20, 0xFFF2, {}},
                      InternalCase{"SciReceive", 0, 0x90, 0xFFF0, {}},
                      InternalCase{"SciTransmit", 0, 0x24, 0xFFF0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The input-capture pin captures the counter on the edge IEDG selects.
struct EdgeCase {
    const char* name;
    // Written into tcsr as the IEDG bit, or 0.
    uint8_t iedg;
    // from is the level already held in irqLines[1]; to is the new level passed to setInputLine.
    uint8_t from, to;
    bool captures;
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class HD63701Capture : public HD63701Fixture, public ::testing::WithParamInterface<EdgeCase> {};

// A capture stores the counter's low 16 bits, so 0x12345 becomes 0x2345. With IEDG clear only a
// 1-to-0 change captures, with it set only 0-to-1, and an unchanged level never does.
TEST_P(HD63701Capture, CapturesOnTheSelectedEdgeOnly) {
    const EdgeCase& c = GetParam();
    st().tcsr = c.iedg;
    st().irqLines[1] = c.from;
    st().counter = 0x12345;
    st().inputCapture = 0;
    cpu.setInputLine(kLineInputCapture, c.to);
    EXPECT_EQ(st().irqLines[1], c.to);
    EXPECT_EQ((st().tcsr & kIcf) != 0, c.captures);
    EXPECT_EQ(st().inputCapture, c.captures ? 0x2345 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HD63701Capture,
                         ::testing::Values(EdgeCase{"FallingWithIedgClear", 0, 1, 0, true},
                                           EdgeCase{"RisingWithIedgClear", 0, 0, 1, false},
                                           EdgeCase{"SameStateWithIedgClear", 0, 0, 0, false},
                                           EdgeCase{"RisingWithIedgSet", kIedg, 0, 1, true},
                                           EdgeCase{"FallingWithIedgSet", kIedg, 1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With p3csr 0x08, the SC1 strobe reads port 3 once. DDR 0x0F keeps the output low nibble of 0x3C
// (C) and takes the input high nibble from the port value 0xA5 (A), giving 0xAC. p3csr gains 0x80
// to become 0x88.
TEST_F(HD63701Fixture, Sc1StrobeLatchesPort3WhenEnabled) {
    bus.portValue = 0xA5;
    st().p3csr = 0x08;
    st().portDdr[2] = 0x0F;
    st().portData[2] = 0x3C;
    bus.logging = true;
    cpu.setInputLine(kLineSc1, 1);
    EXPECT_EQ(st().portData[2], 0xAC) << "inputs from the port, outputs kept";
    EXPECT_EQ(st().p3csr, 0x88);
    EXPECT_EQ(st().port3Latched, 1u);
    ASSERT_EQ(bus.log.size(), 1u);
    EXPECT_EQ(bus.log[0].address, kPort3);
    cpu.setInputLine(kLineSc1, 0);
    cpu.setInputLine(kLineSc1, 1);
    EXPECT_EQ(bus.log.size(), 1u) << "latched once";
    EXPECT_EQ(st().sc1Line, 1);
}

// Builds the fixture without a port-read entry or an acknowledge entry.
class HD63701NoPorts : public HD63701Fixture {
protected:
    HD63701NoPorts() : HD63701Fixture(false, false) {}
};

// Without a port-read entry, the strobe leaves portData at 0x3C but still sets port3Latched. IRQ1
// is still entered when there is no acknowledge entry to call.
TEST_F(HD63701NoPorts, MissingPortReadIsSkippedAndInterruptsStillTaken) {
    st().p3csr = 0x08;
    st().portData[2] = 0x3C;
    cpu.setInputLine(kLineSc1, 1);
    EXPECT_EQ(st().portData[2], 0x3C);
    EXPECT_EQ(st().port3Latched, 1u);
    code(0x1000, {0x01});
    st().cc = 0;
    st().s = 0x0200;
    cpu.setInputLine(kLineIrq1, 1);
    cpu.execute(1);
    EXPECT_EQ(st().ppc, handlerFor(0xFFF8)) << "null acknowledge skipped";
}

// Blocks that the core never writes itself: the wait must still end.
struct CraftedCase {
    const char* name;
    uint8_t waitState;
    // The values these cases set directly: event points behind the counter, or far ahead of it.
    uint32_t counter, outputCompare, overflowPoint;
};

void PrintTo(const CraftedCase& c, std::ostream* os) {
    *os << c.name;
}

class HD63701CraftedBlock : public HD63701Fixture,
                            public ::testing::WithParamInterface<CraftedCase> {};

// The state is passed through saveState and loadState as a loaded block would be. With cc 0xD0 and
// no timer interrupt enabled nothing wakes the core, so each call of execute(1000) must still
// return with its budget spent.
TEST_P(HD63701CraftedBlock, ExecuteReturnsWithTheBudgetSpent) {
    const CraftedCase& c = GetParam();
    st().waitState = c.waitState;
    st().counter = c.counter;
    st().outputCompare = c.outputCompare;
    st().overflowPoint = c.overflowPoint;
    st().cc = 0xD0;
    std::array<uint8_t, 128> block{};
    uint8_t* w = block.data();
    cpu.saveState(&w);
    const uint8_t* r = block.data();
    cpu.loadState(&r);
    for (int call = 0; call < 3; ++call) {
        cpu.execute(1000);
        EXPECT_LE(st().remainingCycles, 0);
    }
    EXPECT_EQ(st().waitState & c.waitState, c.waitState) << "still waiting: no interrupt enabled";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HD63701CraftedBlock,
    ::testing::Values(CraftedCase{"WaitBothBehind", kWaitWai, 0x20005, 0x3, 0x3},
                      CraftedCase{"SleepBothBehind", kWaitSleep, 0x0500, 0x0100, 0x0200},
                      CraftedCase{"WaitFarAhead", kWaitWai, 0x0010, 0x90000000u, 0x90000000u},
                      CraftedCase{"WaitOneBehindOneFar", kWaitWai, 0x20005, 0x3, 0x80020000u}),
    [](const auto& info) { return std::string(info.param.name); });

// The block is 128 bytes. Offsets 0 to 95 hold 32-bit little-endian words, with spareWords at 56
// to 84 (100 at 56 and 107 at 56 + 7 * 4), and negative values stored in two's complement (-2 as
// 0xFFFFFFFE, -3 as 0xFFFFFFFD). inputCapture takes 2 bytes at 96, and single bytes follow from
// 98: DDRs 106 to 109, port data 110 to 113 and serial bytes 120 to 124. Offset 36 holds the
// timerNext value.
TEST_F(HD63701Fixture, SaveBlockLayoutAndRoundTrip) {
    HD63701State& s = st();
    s.pc = 0x1111;
    s.ppc = 0x2222;
    s.d = 0x3344;
    s.s = 0x0555;
    s.x = 0x6666;
    s.counter = 0x17777;
    s.outputCompare = 0x18888;
    s.overflowPoint = 0x19999;
    s.effectiveAddress = 0xAAAA;
    s.sc1Line = -2;
    s.spareWord = 0xBB;
    s.port3Latched = 1;
    s.eClock = 1500000;
    for (int i = 0; i < 8; ++i) s.spareWords[i] = i + 100;
    s.remainingCycles = -3;
    s.spareWord2 = 0xCC;
    s.inputCapture = 0xDDEE;
    s.cc = 0xC5;
    s.waitState = kWaitWai;
    s.nmiLine = 3;
    s.irqLines[0] = 1;
    s.irqLines[1] = 2;
    s.irqLines[2] = 9;
    s.nmiPending = 1;
    s.spareByte = 7;
    for (int i = 0; i < 4; ++i) {
        s.portDdr[i] = static_cast<uint8_t>(0x10 + i);
        s.portData[i] = static_cast<uint8_t>(0x20 + i);
    }
    s.p3csr = 0x88;
    s.tcsr = 0x4C;
    s.pendingTcsr = 0x60;
    s.timerIrqFlags = 0x40;
    s.ramControl = 0x40;
    s.trcsr = 0x20;
    for (int i = 0; i < 5; ++i) s.serialBytes[i] = static_cast<uint8_t>(0x30 + i);
    s.timerNext = 0x18888;

    std::array<uint8_t, 136> buf;
    buf.fill(0xEE);
    uint8_t* cursor = buf.data();
    EXPECT_EQ(cpu.saveState(&cursor), 128);
    EXPECT_EQ(cursor, buf.data() + 128);
    auto le = [&](int off, int size) {
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(buf[off + i]) << (8 * i);
        return v;
    };
    struct Field {
        int offset, size;
        uint32_t value;
    };
    const Field fields[] = {
        {0, 4, 0x1111},      {4, 4, 0x2222},   {8, 4, 0x3344},      {12, 4, 0x0555},
        {16, 4, 0x6666},     {20, 4, 0x17777}, {24, 4, 0x18888},    {28, 4, 0x19999},
        {32, 4, 0xAAAA},     {36, 4, 0x18888}, {40, 4, 0xFFFFFFFE}, {44, 4, 0xBB},
        {48, 4, 1},          {52, 4, 1500000}, {56, 4, 100},        {84, 4, 107},
        {88, 4, 0xFFFFFFFD}, {92, 4, 0xCC},    {96, 2, 0xDDEE},     {98, 1, 0xC5},
        {99, 1, kWaitWai},   {100, 1, 3},      {101, 1, 1},         {102, 1, 2},
        {103, 1, 9},         {104, 1, 1},      {105, 1, 7},         {106, 1, 0x10},
        {109, 1, 0x13},      {110, 1, 0x20},   {113, 1, 0x23},      {114, 1, 0x88},
        {115, 1, 0x4C},      {116, 1, 0x60},   {117, 1, 0x40},      {118, 1, 0x40},
        {119, 1, 0x20},      {120, 1, 0x30},   {124, 1, 0x34}};
    for (const Field& f : fields) EXPECT_EQ(le(f.offset, f.size), f.value) << "offset " << f.offset;
    // The cursor moves to 128 but bytes 125 to 127 are never written, so the 0xEE fill remains
    // there.
    for (int i = 125; i < 128; ++i) EXPECT_EQ(buf[i], 0xEE) << "padding " << i;

    // timerNext is zeroed after reset, so the memcmp shows that loadState restores every byte,
    // timerNext included.
    const HD63701State saved = s;
    cpu.reset();
    s.timerNext = 0;
    const uint8_t* rc = buf.data();
    EXPECT_EQ(cpu.loadState(&rc), 128);
    EXPECT_EQ(rc, buf.data() + 128);
    EXPECT_EQ(std::memcmp(&saved, &s, sizeof saved), 0);
    EXPECT_EQ(s.timerNext, 0x18888u);
}

// Each core keeps its own timer schedule: a block loaded into a second core
// (as a board checks a block on a scratch core) changes nothing in the first,
// neither its saved block nor when its next timer event falls.
TEST_F(HD63701Fixture, ALoadIntoAnotherCoreLeavesThisCoresScheduleAlone) {
    std::fill(bus.mem.begin() + 0x1000, bus.mem.begin() + 0x3000, 0x01);  // NOPs
    st().pc = 0x1000;
    st().counter = 0xF000;
    cpu.execute(0x100);
    std::array<uint8_t, 128> mine{};
    uint8_t* w = mine.data();
    ASSERT_EQ(cpu.saveState(&w), 128);

    HD63701 other;
    FlatBus8 otherBus;
    const CpuMemoryCallbacks table = FlatBus8::hd63701Table(false, false);
    other.init(&otherBus, &table);
    std::array<uint8_t, 128> foreign = mine;
    // Offset 23 is the top byte of the counter word at 20, and offset 27 the top byte of the
    // output-compare word at 24.
    foreign[23] = 0x18;  // counter far on
    foreign[27] = 0xFF;  // output compare further still
    const uint8_t* r = foreign.data();
    ASSERT_EQ(other.loadState(&r), 128);
    EXPECT_NE(other.state().timerNext, st().timerNext);

    std::array<uint8_t, 128> again{};
    w = again.data();
    ASSERT_EQ(cpu.saveState(&w), 128);
    EXPECT_EQ(again, mine);
    // The first core still reaches its events at 0xFFFF.
    cpu.execute(static_cast<int32_t>(0xFFFF - st().counter));
    EXPECT_EQ(st().tcsr & (kOcf | kTof), kOcf | kTof);
}

}  // namespace
}  // namespace emu::test
