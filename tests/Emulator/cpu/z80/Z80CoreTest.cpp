// The Z80 object: reset values, the execute loop and its budget, the input
// lines and the suspend flag, interrupt modes, NMI, HALT, EI, the shared
// process-wide items and the 64-byte save block.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/z80/Z80Rig.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

using td::test::Access;
using td::test::BusEvent;

class Z80Core : public ::testing::Test {
protected:
    void TearDown() override { z80Suspended = 0; }
};

TEST_F(Z80Core, ResetGivesPowerOnRegistersAndKeepsWhatResetDoesNotOwn) {
    Z80Rig rig;
    Z80State& s = rig.s();
    s.af = 0xAB12'34CDu;  // spare bytes 0, 2 and 3 survive reset
    s.bc = 0x5555'1234u;
    s.ix = 0x7777'0000u;
    s.cycleTotal = 1234;
    s.irqVector = 0x56;
    s.irqVector2 = 0x78;
    s.halted = 1;
    s.nmiPending = 1;
    s.irqLine = 1;
    s.iff1 = s.iff2 = 1;
    s.im = 2;
    s.r = 0x99;
    s.pc = 0x4321;
    rig.cpu.reset();

    EXPECT_EQ(s.pc, 0);
    EXPECT_EQ(s.sp, 0xFFFF);
    EXPECT_EQ(s.ix, 0x7777'FFFFu);
    EXPECT_EQ(s.iy & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(s.af, 0xAB12'00CDu);
    EXPECT_EQ(s.bc, 0x5555'0000u);
    EXPECT_EQ(rig.de(), 0);
    EXPECT_EQ(rig.hl(), 0);
    EXPECT_EQ(rig.f(), 0x40);
    EXPECT_EQ(s.i, 0);
    EXPECT_EQ(s.r, 0);
    EXPECT_EQ(s.iff1, 0);
    EXPECT_EQ(s.iff2, 0);
    EXPECT_EQ(s.im, 0);
    EXPECT_EQ(s.halted, 0);
    EXPECT_EQ(s.nmiPending, 0);
    EXPECT_EQ(s.irqLine, 0);
    EXPECT_EQ(s.cycleTotal, 1234u);
    EXPECT_EQ(s.irqVector, 0x56);
    EXPECT_EQ(s.irqVector2, 0x78);
}

TEST_F(Z80Core, CreationMakesRecordCurrentAndBuildsParityTable) {
    z80ParityTable[0] = 0;
    z80ParityTable[1] = 1;
    Z80 cpu;
    EXPECT_EQ(z80Current, &cpu.state());
    struct Entry {
        int n;
        uint8_t parity;
    };
    for (Entry e : {Entry{0x00, 1}, Entry{0x03, 1}, Entry{0xFF, 1}, Entry{0x01, 0}, Entry{0x80, 0},
                    Entry{0x7F, 0}}) {
        EXPECT_EQ(z80ParityTable[e.n], e.parity) << "entry " << e.n;
    }
    EXPECT_EQ(cpu.state().cycleTotal, 0u);
    EXPECT_EQ(cpu.state().halted, 0);
}

TEST_F(Z80Core, BudgetStopsAtFirstBoundaryAtOrBelowZeroWithoutCarryingOverrun) {
    Z80Rig rig;
    // LD BC,nn (10) repeated: a budget of 1 runs exactly one, as does the next call.
    rig.program(0, {0x01, 0, 0, 0x01, 0, 0, 0x01, 0, 0, 0x01, 0, 0});
    EXPECT_EQ(rig.cpu.execute(1), 10);
    EXPECT_EQ(rig.s().pc, 3);
    EXPECT_EQ(rig.cpu.execute(1), 10);
    EXPECT_EQ(rig.s().pc, 6);
    EXPECT_EQ(rig.cpu.execute(15), 20);  // two instructions; the second overruns by 5
    EXPECT_EQ(rig.s().pc, 12);
    EXPECT_EQ(rig.s().remainingCycles, -5);
    EXPECT_EQ(rig.s().cycleTotal, 40u);
}

TEST_F(Z80Core, SuspendOnOneZ80OnlyCountsCyclesOnEveryZ80) {
    Z80Rig first, second;
    second.program(0, {0x00, 0x00});
    second.cpu.setInputLine(Z80::kNmiLine, 1);
    first.cpu.setInputLine(Z80::kSuspendLine, 1);
    EXPECT_EQ(z80Suspended, 1);
    second.s().remainingCycles = 77;
    EXPECT_EQ(second.cpu.execute(100), 100);
    EXPECT_EQ(second.s().cycleTotal, 100u);
    EXPECT_EQ(second.s().pc, 0);                // nothing ran
    EXPECT_EQ(second.s().nmiPending, 1);        // and the NMI waits
    EXPECT_EQ(second.s().remainingCycles, 77);  // untouched

    second.cpu.setInputLine(Z80::kSuspendLine, 0);  // cleared on any Z80
    EXPECT_EQ(z80Suspended, 0);
    second.cpu.execute(1);
    EXPECT_EQ(second.s().nmiPending, 0);
    EXPECT_EQ(second.s().pc, 0x0066);
}

TEST_F(Z80Core, IrqAssertedWithIff1SetIsTakenInsideSetInputLine) {
    Z80Rig rig;
    rig.s().pc = 0x1234;
    rig.s().sp = 0x8000;
    rig.s().iff1 = rig.s().iff2 = 1;
    rig.s().im = 1;
    rig.s().remainingCycles = 42;
    rig.cpu.setInputLine(Z80::kIrqLine, 1);
    EXPECT_EQ(rig.s().pc, 0x0038);
    EXPECT_EQ(rig.bus.word(0x7FFE), 0x3412);  // little-endian push of 0x1234
    EXPECT_EQ(rig.s().sp, 0x7FFE);
    EXPECT_EQ(rig.s().cycleTotal, 13u);
    EXPECT_EQ(rig.s().remainingCycles, 42);  // only cycleTotal is charged here
    EXPECT_EQ(rig.s().irqLine, 0);
    EXPECT_EQ(rig.s().iff1, 0);
    EXPECT_EQ(rig.s().iff2, 0);
    EXPECT_EQ(rig.s().r, 1);
}

// A board callback runs in the middle of an instruction: it sees PC, SP and
// R as the instruction has left them so far, and what it changes there (an
// interrupt it raises on the same Z80, taken at once) is where the core
// carries on. Every kind of callback: memory read and write, port in and out.
TEST_F(Z80Core, CallbacksSeeTheRunningRegistersAndTheirChangesCarryOn) {
    struct Board {
        std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
        Z80* cpu = nullptr;
        int calls = 0;
        uint16_t seenPc = 0, seenSp = 0;
        uint8_t seenR = 0;
        // Notes the registers and raises the IRQ.
        void visit() {
            ++calls;
            seenPc = cpu->state().pc;
            seenSp = cpu->state().sp;
            seenR = cpu->state().r;
            cpu->setInputLine(Z80::kIrqLine, 1);
        }
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // after PUSH BC at 0x0100
        int32_t cycles;             // PUSH BC and the instruction
    };
    const Case cases[] = {
        {"LD (nn),A", {0x32, 0x00, 0x80}, 11 + 13},
        {"LD A,(nn)", {0x3A, 0x00, 0x80}, 11 + 13},
        {"OUT (n),A", {0xD3, 0x80}, 11 + 11},
        {"IN A,(n)", {0xDB, 0x80}, 11 + 11},
    };
    for (const Case& c : cases) {
        Board board;
        Z80 cpu;
        board.cpu = &cpu;
        Z80Callbacks table;
        table.fetchOpcode = [](void* ctx, uint16_t a) {
            return static_cast<int>(static_cast<Board*>(ctx)->mem[a]);
        };
        table.read = [](void* ctx, uint16_t a) {
            Board& b = *static_cast<Board*>(ctx);
            if (a == 0x8000) b.visit();
            return static_cast<int>(b.mem[a]);
        };
        table.write = [](void* ctx, uint16_t a, int v) {
            Board& b = *static_cast<Board*>(ctx);
            b.mem[a] = static_cast<uint8_t>(v);
            if (a == 0x8000) b.visit();
        };
        table.portIn = [](void* ctx, uint16_t) {
            static_cast<Board*>(ctx)->visit();
            return 0;
        };
        table.portOut = [](void* ctx, uint16_t, int) { static_cast<Board*>(ctx)->visit(); };
        cpu.init(&board, &table);
        cpu.reset();
        board.mem[0x0100] = 0xC5;  // PUSH BC
        std::copy(c.code.begin(), c.code.end(), board.mem.begin() + 0x0101);
        Z80State& s = cpu.state();
        s.pc = 0x0100;
        s.sp = 0x9000;
        s.r = 0x80;
        s.iff1 = s.iff2 = 1;
        s.im = 1;
        cpu.execute(c.cycles);
        const uint16_t next = static_cast<uint16_t>(0x0101 + c.code.size());
        EXPECT_EQ(board.calls, 1) << c.name;
        EXPECT_EQ(board.seenPc, next) << c.name;
        EXPECT_EQ(board.seenSp, 0x8FFE) << c.name;
        EXPECT_EQ(board.seenR, 0x82) << c.name;
        // The interrupt taken inside the callback pushed the next PC and jumped to 0x0038.
        EXPECT_EQ(s.pc, 0x0038) << c.name;
        EXPECT_EQ(s.sp, 0x8FFC) << c.name;
        EXPECT_EQ(board.mem[0x8FFC] | (board.mem[0x8FFD] << 8), next) << c.name;
        EXPECT_EQ(s.r, 0x83) << c.name;
        EXPECT_EQ(s.iff1, 0) << c.name;
    }
}

TEST_F(Z80Core, IrqWithIff1ClearStaysLatchedUntilEiAndOneMoreInstruction) {
    Z80Rig rig;
    rig.s().sp = 0x8000;
    rig.s().im = 1;
    rig.program(0x0100, {0xFB, 0x04, 0x04, 0x04});  // EI; INC B; INC B; INC B
    rig.cpu.setInputLine(Z80::kIrqLine, 1);
    EXPECT_EQ(rig.s().irqLine, 1);
    EXPECT_EQ(rig.s().pc, 0x0100);
    // EI (4) + INC B (4) + IRQ (13) in one step.
    EXPECT_EQ(rig.step(), 21);
    EXPECT_EQ(rig.b(), 1);  // the instruction after EI ran first
    EXPECT_EQ(rig.s().pc, 0x0038);
    EXPECT_EQ(rig.bus.word(0x7FFE), 0x0201);  // returns to 0x0102
}

TEST_F(Z80Core, IrqLatchedIsTakenAtStartOfExecuteOnceIff1IsSet) {
    Z80Rig rig;
    rig.s().sp = 0x8000;
    rig.s().im = 1;
    rig.cpu.setInputLine(Z80::kIrqLine, 1);
    rig.s().iff1 = 1;
    rig.bus.load(0x0038, {0x00});
    // The interrupt's 13 cycles use up a budget of 1: no instruction runs.
    EXPECT_EQ(rig.cpu.execute(1), 13);
    EXPECT_EQ(rig.s().pc, 0x0038);
    EXPECT_EQ(rig.s().irqLine, 0);
    EXPECT_EQ(rig.cpu.execute(1), 4);  // then the NOP at 0x38
    EXPECT_EQ(rig.s().pc, 0x0039);
}

struct ImCase {
    const char* name;
    uint8_t im;
    uint8_t vector;
    uint16_t expectedPc;
    uint64_t expectedCycles;
    bool pushes;
};

void PrintTo(const ImCase& c, std::ostream* os) {
    *os << c.name;
}

class Z80InterruptModes : public ::testing::TestWithParam<ImCase> {
protected:
    void TearDown() override { z80Suspended = 0; }
};

TEST_P(Z80InterruptModes, TakesInterruptByMode) {
    const ImCase c = GetParam();
    Z80Rig rig;
    rig.s().pc = 0x2000;
    rig.s().sp = 0x8000;
    rig.s().i = 0x12;
    rig.s().im = c.im;
    rig.s().iff1 = rig.s().iff2 = 1;
    rig.cpu.setVector(Z80::kIrqVector, c.vector);
    rig.bus.load(0x1234, {0x56, 0x78});  // IM 2 table entry 0x7856, low byte first
    rig.bus.logging = true;
    rig.cpu.setInputLine(Z80::kIrqLine, 1);
    EXPECT_EQ(rig.s().pc, c.expectedPc);
    EXPECT_EQ(rig.s().cycleTotal, c.expectedCycles);
    EXPECT_EQ(rig.s().sp, c.pushes ? 0x7FFE : 0x8000);
    EXPECT_EQ(rig.s().iff1, 0);
    EXPECT_EQ(rig.s().r, 1);
    if (c.pushes) {
        EXPECT_EQ(rig.bus.word(0x7FFE), 0x0020);
    }
    if (c.im == 2) {
        // Push first (low byte, then high), then the table: high byte at
        // 0x1235 before the low byte at 0x1234.
        const std::vector<BusEvent> expected = {{Access::Write, 0x7FFE, 0x00},
                                                {Access::Write, 0x7FFF, 0x20},
                                                {Access::Read, 0x1235, 0x78},
                                                {Access::Read, 0x1234, 0x56}};
        EXPECT_EQ(rig.bus.log, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Z80InterruptModes,
                         ::testing::Values(ImCase{"im0_rst38", 0, 0xFF, 0x0038, 11, true},
                                           ImCase{"im0_nop", 0, 0x00, 0x2000, 4, false},
                                           ImCase{"im0_rst10", 0, 0xD7, 0x0010, 11, true},
                                           ImCase{"im1", 1, 0x00, 0x0038, 13, true},
                                           ImCase{"im2", 2, 0x34, 0x7856, 19, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Z80Core, NmiLatchIgnoresClearAndCollapsesRepeatedAssertions) {
    Z80Rig rig;
    rig.s().sp = 0x8000;
    rig.s().iff1 = rig.s().iff2 = 1;
    rig.s().pc = 0x0400;
    rig.cpu.setInputLine(Z80::kNmiLine, 3);
    rig.cpu.setInputLine(Z80::kNmiLine, 1);
    rig.cpu.setInputLine(Z80::kNmiLine, 0);  // does not cancel
    EXPECT_EQ(rig.s().pc, 0x0400);           // never taken inside setInputLine
    EXPECT_EQ(rig.cpu.execute(5), 11);       // the NMI's cost uses the whole budget
    EXPECT_EQ(rig.s().pc, 0x0066);
    EXPECT_EQ(rig.s().iff1, 0);
    EXPECT_EQ(rig.s().iff2, 1);  // kept for RETN
    EXPECT_EQ(rig.s().r, 0);     // NMI does not advance R
    EXPECT_EQ(rig.bus.word(0x7FFE), 0x0004);
    EXPECT_EQ(rig.s().nmiPending, 0);
    rig.bus.load(0x0066, {0x00});
    EXPECT_EQ(rig.cpu.execute(1), 4);  // only one NMI for the two assertions
    EXPECT_EQ(rig.s().pc, 0x0067);
}

TEST_F(Z80Core, NmiHasPriorityAndIrqLatchStaysSet) {
    Z80Rig rig;
    rig.s().sp = 0x8000;
    rig.s().im = 1;
    rig.cpu.setInputLine(Z80::kIrqLine, 1);  // iff1 clear: latched
    rig.s().iff1 = 1;
    rig.cpu.setInputLine(Z80::kNmiLine, 1);
    rig.bus.load(0x0066, {0xED, 0x45});  // RETN: iff1 = iff2 (0), no IRQ afterwards
    rig.cpu.execute(11);
    EXPECT_EQ(rig.s().pc, 0x0066);
    EXPECT_EQ(rig.s().irqLine, 1);
}

TEST_F(Z80Core, HaltSpendsWholeBudgetsUntilInterruptReturnsPastIt) {
    Z80Rig rig;
    rig.s().sp = 0x8000;
    rig.s().im = 1;
    rig.program(0x0200, {0x01, 0x00, 0x00, 0x76, 0x00});  // LD BC,0 (10); HALT
    // HALT after 10 cycles of a 100-cycle budget ends the call: 100 + 4.
    EXPECT_EQ(rig.cpu.execute(100), 104);
    EXPECT_EQ(rig.s().halted, 1);
    EXPECT_EQ(rig.s().pc, 0x0203);
    const uint8_t r = rig.s().r;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.cpu.execute(50), 50);
    EXPECT_EQ(rig.s().pc, 0x0203);
    EXPECT_EQ(rig.s().r, r);
    EXPECT_EQ(rig.s().cycleTotal, 14u + 150u);
    rig.s().iff1 = 1;
    rig.cpu.setInputLine(Z80::kIrqLine, 1);
    EXPECT_EQ(rig.s().halted, 0);
    EXPECT_EQ(rig.bus.word(0x7FFE), 0x0402);  // return address 0x0204, past the HALT
}

TEST_F(Z80Core, EiThenDiLeavesInterruptsEnabled) {
    Z80Rig rig;
    rig.program(0, {0xFB, 0xF3, 0x00});
    EXPECT_EQ(rig.step(), 8);
    EXPECT_EQ(rig.s().iff1, 1);
    EXPECT_EQ(rig.s().iff2, 1);
    EXPECT_EQ(rig.s().pc, 2);
    EXPECT_EQ(rig.s().r, 1);  // EI's follower does not advance R
}

TEST_F(Z80Core, EiThenEiRunsTheInstructionAfterTheSecondBeforeEnabling) {
    Z80Rig rig;
    rig.s().sp = 0x8000;
    rig.s().im = 1;
    rig.cpu.setInputLine(Z80::kIrqLine, 1);
    rig.program(0, {0xFB, 0xFB, 0x04, 0x04});
    EXPECT_EQ(rig.step(), 4 + 4 + 4 + 13);
    EXPECT_EQ(rig.b(), 1);
    EXPECT_EQ(rig.s().pc, 0x0038);
    EXPECT_EQ(rig.bus.word(0x7FFE), 0x0300);
}

TEST_F(Z80Core, PushAtSpOneWrapsTheHighByteToAddressZero) {
    Z80Rig rig;
    rig.s().sp = 0x0001;
    rig.setBC(0xBEEF);
    rig.program(0x0100, {0xC5});  // PUSH BC
    rig.bus.logging = true;
    rig.step();
    const std::vector<BusEvent> writes = [&] {
        std::vector<BusEvent> w;
        for (const auto& e : rig.bus.log) {
            if (e.kind == Access::Write) w.push_back(e);
        }
        return w;
    }();
    const std::vector<BusEvent> expected = {{Access::Write, 0xFFFF, 0xEF},
                                            {Access::Write, 0x0000, 0xBE}};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(rig.s().sp, 0xFFFF + 0u);
}

TEST_F(Z80Core, AbsentPortCallbacksReadFFAndDropWrites) {
    Z80Rig rig(false);
    rig.a() = 0x12;
    rig.setBC(0x0301);
    rig.setHL(0x4000);
    // IN A,(n); OUT (n),A; IN B,(C); OUT (C),A; INI; OTIR
    rig.program(0, {0xDB, 0x34, 0xD3, 0x34, 0xED, 0x40, 0xED, 0x79, 0xED, 0xA2});
    rig.step();
    EXPECT_EQ(rig.a(), 0xFF);
    rig.step();
    rig.step();
    EXPECT_EQ(rig.b(), 0xFF);
    rig.step();
    rig.setBC(0x0301);
    rig.step();
    EXPECT_EQ(rig.bus.mem[0x4000], 0xFF);
    EXPECT_TRUE(rig.bus.portWrites.empty());
}

TEST_F(Z80Core, SetVectorStoresOnlyTheKnownSelectors) {
    Z80Rig rig;
    rig.cpu.setVector(Z80::kIrqVector, 0x1FE);
    rig.cpu.setVector(Z80::kSecondVector, 0x33);
    rig.cpu.setVector(2, 0x44);
    rig.cpu.setInputLine(7, 1);  // unknown line: ignored
    EXPECT_EQ(rig.s().irqVector, 0xFE);
    EXPECT_EQ(rig.s().irqVector2, 0x33);
    EXPECT_EQ(rig.s().irqLine, 0);
    EXPECT_EQ(rig.s().nmiPending, 0);
}

TEST_F(Z80Core, RAdvancesOncePerInstructionKeepingBit7) {
    struct Case {
        std::vector<uint8_t> code;
        uint8_t rBefore;
        uint8_t rAfter;
    };
    const Case cases[] = {
        {{0x00}, 0x7F, 0x00},                    // wraps in the low 7 bits
        {{0x00}, 0xFF, 0x80},                    // bit 7 kept
        {{0xCB, 0x00}, 0x10, 0x11},              // prefixed: once
        {{0xDD, 0xCB, 0x00, 0x06}, 0x10, 0x11},  // indexed bit: once
        {{0xDD, 0xFD, 0x21, 0, 0}, 0x10, 0x11},  // nested prefixes: once
        {{0x3E, 0x85, 0xED, 0x4F}, 0x10, 0x85},  // LD A,n; LD R,A sets all eight bits
    };
    for (const Case& c : cases) {
        Z80Rig rig;
        rig.bus.load(0, c.code);
        rig.s().r = c.rBefore;
        while (rig.s().pc < c.code.size()) rig.cpu.execute(1);
        EXPECT_EQ(rig.s().r, c.rAfter) << "first opcode " << int(c.code[0]);
    }
}

// Memory full of prefixes or of EIs: the chip would keep going forever
// inside one instruction; the core ends the run after one pass over the
// address space instead of recursing or hanging.
TEST_F(Z80Core, EndlessPrefixOrEiRunsEndInsteadOfHanging) {
    for (uint8_t fill : {uint8_t{0xDD}, uint8_t{0xFD}, uint8_t{0xFB}}) {
        Z80Rig rig;
        std::fill(rig.bus.mem.begin(), rig.bus.mem.end(), fill);
        const int32_t used = rig.cpu.execute(1);
        EXPECT_GT(used, 65535 * 4) << "fill " << int(fill);
        EXPECT_EQ(rig.s().r, 1) << "fill " << int(fill);
        if (fill == 0xFB) {
            EXPECT_EQ(rig.s().iff1, 1);
            EXPECT_EQ(rig.s().iff2, 1);
        }
    }
}

// --- Two Z80s in turn -------------------------------------------------------------

// A program that sums 1..n into HL, then halts.
std::vector<uint8_t> sumProgram(uint8_t n) {
    return {0x21, 0x00, 0x00,  // LD HL,0
            0x06, n,           // LD B,n
            0x16, 0x00,        // LD D,0
            0x58,              // loop: LD E,B
            0x19,              // ADD HL,DE
            0x10, 0xFC,        // DJNZ loop
            0x76};             // HALT
}

TEST_F(Z80Core, TwoInterleavedZ80sKeepSeparateState) {
    // Reference: each program alone.
    std::array<Z80State, 2> alone{};
    const uint8_t counts[2] = {100, 20};
    for (int k = 0; k < 2; ++k) {
        Z80Rig rig;
        rig.bus.load(0, sumProgram(counts[k]));
        rig.s().sp = static_cast<uint16_t>(0x1111 * (k + 1));
        while (!rig.s().halted) rig.cpu.execute(100);
        alone[k] = rig.s();
    }

    Z80Rig one, two;
    one.bus.load(0, sumProgram(counts[0]));
    two.bus.load(0, sumProgram(counts[1]));
    one.s().sp = 0x1111;
    two.s().sp = 0x2222;
    for (int slice = 0; slice < 400 && !(one.s().halted && two.s().halted); ++slice) {
        one.cpu.execute(13);
        EXPECT_EQ(z80Current, &one.s());
        two.cpu.execute(7);
        EXPECT_EQ(z80Current, &two.s());
    }
    Z80Rig* rigs[2] = {&one, &two};
    for (int k = 0; k < 2; ++k) {
        const Z80State& s = rigs[k]->s();
        EXPECT_EQ(s.hl, alone[k].hl) << "core " << k;
        EXPECT_EQ(s.bc, alone[k].bc) << "core " << k;
        EXPECT_EQ(s.de, alone[k].de) << "core " << k;
        EXPECT_EQ(s.af, alone[k].af) << "core " << k;
        EXPECT_EQ(z80PackFlags(s), z80PackFlags(alone[k])) << "core " << k;
        EXPECT_EQ(s.sp, alone[k].sp) << "core " << k;
        EXPECT_EQ(s.pc, alone[k].pc) << "core " << k;
        EXPECT_EQ(s.r, alone[k].r) << "core " << k;
        EXPECT_EQ(s.halted, 1) << "core " << k;
    }
    EXPECT_EQ(one.hl(), 5050);
    EXPECT_EQ(two.hl(), 210);
}

TEST_F(Z80Core, DestroyingAZ80LeavesNoDanglingCurrentPointer) {
    auto* cpu = new Z80;
    delete cpu;
    EXPECT_EQ(z80Current, nullptr);
}

// --- Save block ---------------------------------------------------------------------

void fillDistinct(Z80State& s) {
    s.cycleTotal = 0x1122334455667788ull;
    s.af = 0xA1A2A3A4u;
    s.bc = 0xB1B2B3B4u;
    s.de = 0xC1C2C3C4u;
    s.hl = 0xD1D2D3D4u;
    s.ix = 0xE1E2E3E4u;
    s.iy = 0xF1F2F3F4u;
    s.remainingCycles = -2;
    s.afAlt = 0x0102;
    s.bcAlt = 0x0304;
    s.deAlt = 0x0506;
    s.hlAlt = 0x0708;
    s.pc = 0x090A;
    s.sp = 0x0B0C;
    s.i = 0x0D;
    s.r = 0x0E;
    s.iff1 = 1;
    s.iff2 = 0;
    s.im = 2;
    s.irqVector = 0x0F;
    s.irqVector2 = 0x10;
    s.nmiPending = 1;
    s.irqLine = 0;
    s.flagC = 1;
    s.flagPV = 0;
    s.flagS = 1;
    s.flagZ = 0;
    s.flagN = 1;
    s.flagH = 0;
    s.halted = 1;
}

TEST_F(Z80Core, SaveBlockLayoutIsSixtyFourLittleEndianBytes) {
    Z80Rig rig;
    fillDistinct(rig.s());
    std::array<uint8_t, 72> buf;
    buf.fill(0xEE);
    uint8_t* cursor = buf.data();
    EXPECT_EQ(rig.cpu.saveState(&cursor), 64);
    EXPECT_EQ(cursor, buf.data() + 64);
    const std::array<uint8_t, 64> expected = {
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,        // cycleTotal low, high
        0xA4, 0xA3, 0xA2, 0xA1, 0xB4, 0xB3, 0xB2, 0xB1,        // af, bc
        0xC4, 0xC3, 0xC2, 0xC1, 0xD4, 0xD3, 0xD2, 0xD1,        // de, hl
        0xE4, 0xE3, 0xE2, 0xE1, 0xF4, 0xF3, 0xF2, 0xF1,        // ix, iy
        0xFE, 0xFF, 0xFF, 0xFF,                                // remainingCycles
        0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07,        // alternates
        0x0A, 0x09, 0x0C, 0x0B,                                // pc, sp
        0x0D, 0x0E, 0x01, 0x00, 0x02, 0x0F, 0x10, 0x01, 0x00,  // i r iff1 iff2 im vec vec2 nmi irq
        0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01,              // C PV S Z N H halted
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(buf[i], expected[i]) << "offset " << i;
    EXPECT_EQ(buf[64], 0xEE);
}

TEST_F(Z80Core, SaveLoadSaveIsIdentityAndLeavesCallbacksAlone) {
    Z80Rig source, target;
    fillDistinct(source.s());
    uint8_t first[64], second[64];
    uint8_t* w = first;
    source.cpu.saveState(&w);
    const Z80State before = target.s();
    const uint8_t* r = first;
    EXPECT_EQ(target.cpu.loadState(&r), 64);
    EXPECT_EQ(r, first + 64);
    EXPECT_EQ(z80Current, &target.s());
    EXPECT_EQ(target.s().read, before.read);
    EXPECT_EQ(target.s().fetchOpcode, before.fetchOpcode);
    EXPECT_EQ(target.s().write, before.write);
    EXPECT_EQ(target.s().portIn, before.portIn);
    EXPECT_EQ(target.s().context, before.context);
    w = second;
    target.cpu.saveState(&w);
    EXPECT_EQ(0, std::memcmp(first, second, 64));
}

TEST_F(Z80Core, LoadNormalisesFlagBytesButStoresOtherBytesAsTheyAre) {
    Z80Rig rig;
    std::array<uint8_t, 64> block{};
    block[50] = 0x80;  // iff1
    block[55] = 0x02;  // nmiPending
    block[60] = 0x80;  // flagZ
    block[63] = 0x40;  // halted
    const uint8_t* cursor = block.data();
    rig.cpu.loadState(&cursor);
    EXPECT_EQ(rig.s().iff1, 0x80);
    EXPECT_EQ(rig.s().nmiPending, 0x02);
    EXPECT_EQ(rig.s().flagZ, 1);
    EXPECT_EQ(rig.s().halted, 1);
}

}  // namespace
}  // namespace emu::test
