// Program control (Bcc, BRA, BSR, DBcc, Scc, JMP, JSR, RTS, RTR, NOP, TAS)
// and the multiple, peripheral and address moves (MOVEM, MOVEP, EXG, SWAP,
// LEA, PEA, LINK, UNLK).
#include "Emulator/cpu/m68000/M68kInternal.h"

namespace emu::m68k {
namespace {

// --- branches ---
template <int CC>
void opBccByte() {
    // CC 0 is BRA and CC 1 is BSR. A branch landing on its own first word calls dropBudget, after
    // which m68kRun charges only this instruction's table cycles.
    if constexpr (CC == 0) {
        g.pc += sext8(g.opcode);
        if (g.pc == g.instructionStart) dropBudget();
    } else if constexpr (CC == 1) {
        // The displacement is the opcode's low byte, sign-extended: 0x61FE gives -2. The pushed
        // return address is g.pc, which already points past the opcode.
        uint32_t disp = sext8(g.opcode);
        A(7) -= 4;
        wr32(A(7), g.pc);
        g.pc += disp;
    } else {
        if (cond<CC>())
            g.pc += sext8(g.opcode);
        else
            g.remainingCycles -= g.bccNotTakenByteCycles;
    }
}

template <int CC>
void opBccWord() {
    // Displacements are relative to the address of the displacement word itself, so base is
    // captured before fetch16 advances the PC: base 0x1002 with 0xFFFE targets 0x1000.
    uint32_t base = g.pc;
    if constexpr (CC == 0) {
        g.pc = base + sext16(fetch16());
        if (g.pc == g.instructionStart) dropBudget();
    } else if constexpr (CC == 1) {
        uint32_t disp = sext16(fetch16());
        A(7) -= 4;
        // After fetch16, g.pc points past the displacement word, so the return lands on the next
        // instruction.
        wr32(A(7), g.pc);
        g.pc = base + disp;
    } else {
        if (cond<CC>()) {
            g.pc = base + sext16(fetch16());
        } else {
            // The branch is not taken, so the displacement word is skipped without being read.
            g.pc += 2;
            g.remainingCycles -= g.bccNotTakenWordCycles;
        }
    }
}

template <int CC>
void opDbcc() {
    // When the condition holds there is no decrement, and the displacement word is stepped over.
    if (cond<CC>()) {
        g.pc += 2;
        return;
    }
    uint32_t& d = D(ry());
    // Only the low word counts down, and the loop ends when it wraps to 0xFFFF: 0x00050000 becomes
    // 0x0005FFFF and falls through.
    uint32_t lo = (d - 1) & 0xFFFF;
    d = (d & 0xFFFF0000u) | lo;
    if (lo != 0xFFFF) {
        uint32_t base = g.pc;
        g.pc = base + sext16(fetch16());
        // CC 1 takes no adjustment; its table entry alone sets its cost.
        if constexpr (CC != 1) g.remainingCycles -= g.dbccBranchCycles;
    } else {
        g.pc += 2;
        if constexpr (CC != 1) g.remainingCycles -= g.dbccExpiredCycles;
    }
}

template <int CC, int M>
void opScc() {
    // Scc stores one byte, 0xFF when the condition holds and 0x00 otherwise.
    writeEa<M, 1>(ry(), cond<CC>() ? 0xFF : 0x00);
}

template <int M>
void opJmp() {
    g.pc = eaAddr<M, 4>(ry());
    if (g.pc == g.instructionStart) dropBudget();
}

template <int M>
void opJsr() {
    // The target is computed before A7 is decremented, so an addressing mode based on A7 sees its
    // old value.
    uint32_t target = eaAddr<M, 4>(ry());
    A(7) -= 4;
    wr32(A(7), g.pc);
    g.pc = target;
}

void opRts() {
    g.pc = rd32(A(7));
    A(7) += 4;
}

void opRtr() {
    // RTR pops the CCR word first, then the return PC; only the CCR bits are restored.
    uint32_t w = rd16(A(7));
    A(7) += 2;
    writeCcr(w);
    g.pc = rd32(A(7));
    A(7) += 4;
}

void opNop() {}

template <int M>
void opTas() {
    if constexpr (M == DN) {
        uint32_t& d = D(ry());
        // Flags come from the byte before bit 7 is set; flagN takes d unshifted because N is read
        // from bit 7.
        g.flagNotZ = d & 0xFF;
        g.flagN = d;
        g.flagV = 0;
        g.flagC = 0;
        d |= 0x80;
    } else {
        uint32_t a = eaAddr<M, 1>(ry());
        uint32_t b = rd8(a);
        g.flagNotZ = b;
        g.flagN = b;
        g.flagV = 0;
        g.flagC = 0;
        wr8(a, b | 0x80);
    }
}

// --- MOVEM ---
template <int Sz>
inline void chargeMovem(int n) {
    // Each moved register costs 1 << shift cycles; with the model's shifts of 2 and 3, three longs
    // cost 24.
    g.remainingCycles -= n << (Sz == 2 ? g.movemWordShift : g.movemLongShift);
}

template <int Sz, int M>
void opMovemToMem() {
    uint32_t list = fetch16();
    int n = 0;
    // In predecrement mode the mask is read reversed: bit i selects register 15 - i, so bit 0 is
    // A7, and registers are stored downward from the highest address. Ar is updated only if at
    // least one register was stored.
    if constexpr (M == PD) {
        unsigned r = ry();
        uint32_t a = A(r);
        for (int i = 0; i < 16; ++i) {
            if (list & (1u << i)) {
                a -= Sz;
                writeMem<Sz>(a, g.registers[15 - i]);
                ++n;
            }
        }
        if (n != 0) A(r) = a;
    } else {
        uint32_t a = eaAddr<M, Sz>(ry());
        for (int i = 0; i < 16; ++i) {
            if (list & (1u << i)) {
                writeMem<Sz>(a, g.registers[i]);
                a += Sz;
                ++n;
            }
        }
    }
    chargeMovem<Sz>(n);
}

template <int Sz, int M>
void opMovemToReg() {
    uint32_t list = fetch16();
    unsigned r = ry();
    uint32_t a;
    // Postincrement starts from Ar directly and writes the final address back afterwards; other
    // modes go through eaAddr.
    if constexpr (M == PI)
        a = A(r);
    else
        a = eaAddr<M, Sz>(r);
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        if (list & (1u << i)) {
            uint32_t v = readMem<Sz>(a);
            // Word loads are sign-extended into every register, data or address: 0x8001 becomes
            // 0xFFFF8001.
            g.registers[i] = Sz == 2 ? sext16(v) : v;
            a += Sz;
            ++n;
        }
    }
    // Ar is written back after the loop, so if Ar is also in the list, the final address overrides
    // the value loaded into it.
    if constexpr (M == PI) A(r) = a;
    chargeMovem<Sz>(n);
}

// --- MOVEP ---
template <int Sz, bool ToMemory>
void opMovep() {
    // MOVEP touches every other byte starting at Ay plus a signed displacement; storing 0x11223344
    // puts 0x11, 0x22, 0x33 and 0x44 at a, a+2, a+4 and a+6.
    uint32_t a = A(ry()) + sext16(fetch16());
    unsigned x = rx();
    if constexpr (ToMemory) {
        for (int k = Sz - 1; k >= 0; --k) {
            wr8(a, D(x) >> (8 * k));
            a += 2;
        }
    } else {
        // Bytes are assembled with the highest first, mirroring the order of the store.
        uint32_t v = 0;
        for (int k = 0; k < Sz; ++k) {
            v = (v << 8) | rd8(a);
            a += 2;
        }
        setD<Sz>(x, v);
    }
}

// --- EXG, SWAP, LEA, PEA, LINK, UNLK ---
template <unsigned XBase, unsigned YBase>
void opExg() {
    // A base of 0 selects the data registers and 8 the address registers, so <0, 8> exchanges Dx
    // with Ay.
    uint32_t& a = g.registers[XBase + rx()];
    uint32_t& b = g.registers[YBase + ry()];
    uint32_t t = a;
    a = b;
    b = t;
}

void opSwap() {
    uint32_t& d = D(ry());
    d = (d << 16) | (d >> 16);
    logicFlags<4>(d);
}

template <int M>
void opLea() {
    A(rx()) = eaAddr<M, 4>(ry());
}

template <int M>
void opPea() {
    uint32_t a = eaAddr<M, 4>(ry());
    A(7) -= 4;
    wr32(A(7), a);
}

// LINK pushes An, points An at the saved slot, then adds the signed displacement to A7; a
// displacement of 0xFFF8 reserves 8 bytes.
void opLink() {
    unsigned r = ry();
    A(7) -= 4;
    wr32(A(7), A(r));
    A(r) = A(7);
    A(7) += sext16(fetch16());
}

// With A7 as the frame register, the pushed value is A7 already decremented, and the An = A7 step
// has no effect.
void opLinkA7() {
    A(7) -= 4;
    wr32(A(7), A(7));
    A(7) += sext16(fetch16());
}

// The old An is read first because for UNLK A7 would alias it; A7 pops to just above the saved
// slot.
void opUnlk() {
    unsigned r = ry();
    uint32_t old = A(r);
    A(7) = old + 4;
    A(r) = rd32(old);
}

void opUnlkA7() {
    A(7) = rd32(A(7));
}

// A cycle of -1 marks a mode that is never registered. kJmp's pattern also gates JSR, LEA and PEA,
// which have -1 in the same places.
constexpr Cyc kScc = alt(4, 12, 12, 14, 16, 18, 16, 20);
constexpr Cyc kJmp = row(-1, -1, 8, -1, -1, 10, 12, 10, 12, 10, 14, -1);
constexpr Cyc kJsr = row(-1, -1, 16, -1, -1, 18, 22, 18, 20, 18, 22, -1);
constexpr Cyc kTas = alt(4, 18, 18, 20, 22, 24, 22, 26);
constexpr Cyc kLea = row(-1, -1, 4, -1, -1, 8, 12, 8, 12, 8, 12, -1);
constexpr Cyc kPea = row(-1, -1, 10, -1, -1, 16, 20, 16, 20, 16, 20, -1);
// These are word costs; the long forms add 4, except MOVEM to memory with predecrement and MOVEM
// to registers with postincrement.
constexpr Cyc kMovemToMemW = row(-1, -1, 12, -1, 8, 16, 18, 16, 20, -1, -1, -1);
constexpr Cyc kMovemToRegW = row(-1, -1, 16, 12, -1, 20, 22, 20, 24, 16, 18, -1);

template <int CC>
void addCondition(Records& v) {
    // The condition code occupies opcode bits 8-11.
    const uint32_t c = static_cast<uint32_t>(CC) << 8;
    int byteCycles = CC == 0 ? 10 : CC == 1 ? 18 : 8;
    add<&opBccByte<CC>>(v, 0xFF00, 0x6000 | c, byteCycles);
    // A zero displacement byte means a word displacement follows. The exact-match mask outranks
    // the byte form's 0xFF00, so this record wins for those opcodes.
    add<&opBccWord<CC>>(v, 0xFFFF, 0x6000 | c, CC == 1 ? 18 : 10);
    add<&opDbcc<CC>>(v, 0xFFF8, 0x50C8 | c, CC == 1 ? 14 : 12);
    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        if constexpr (kScc[M] >= 0) {
            // ST on a data register (CC 0) costs 6 instead of kScc's entry.
            int cycles = (M == DN && CC == 0) ? 6 : kScc[M];
            addEa<&opScc<CC, M>>(v, 0xFFC0, 0x50C0 | c, M, cycles);
        }
    });
}

}  // namespace

void addMiscRecords(Records& v) {
    // The fold instantiates addCondition for every condition code from 0 through 15.
    [&]<int... CCs>(std::integer_sequence<int, CCs...>) {
        (addCondition<CCs>(v), ...);
    }
    (std::make_integer_sequence<int, 16>{});

    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        if constexpr (kJmp[M] >= 0) {
            addEa<&opJmp<M>>(v, 0xFFC0, 0x4EC0, M, kJmp[M]);
            addEa<&opJsr<M>>(v, 0xFFC0, 0x4E80, M, kJsr[M]);
            addEa<&opLea<M>>(v, 0xF1C0, 0x41C0, M, kLea[M]);
            addEa<&opPea<M>>(v, 0xFFC0, 0x4840, M, kPea[M]);
        }
        if constexpr (kTas[M] >= 0) addEa<&opTas<M>>(v, 0xFFC0, 0x4AC0, M, kTas[M]);
        if constexpr (M != PI7 && M != PD7 && kMovemToMemW[M] >= 0) {
            addEa<&opMovemToMem<2, M>>(v, 0xFFC0, 0x4880, M, kMovemToMemW[M]);
            // Long MOVEM adds 4 cycles to the word cost, except in predecrement mode.
            addEa<&opMovemToMem<4, M>>(v, 0xFFC0, 0x48C0, M, kMovemToMemW[M] + (M == PD ? 0 : 4));
        }
        if constexpr (M != PI7 && M != PD7 && kMovemToRegW[M] >= 0) {
            addEa<&opMovemToReg<2, M>>(v, 0xFFC0, 0x4C80, M, kMovemToRegW[M]);
            addEa<&opMovemToReg<4, M>>(v, 0xFFC0, 0x4CC0, M, kMovemToRegW[M] + (M == PI ? 0 : 4));
        }
    });
    add<&opRts>(v, 0xFFFF, 0x4E75, 16);
    add<&opRtr>(v, 0xFFFF, 0x4E77, 20);
    add<&opNop>(v, 0xFFFF, 0x4E71, 4);

    add<&opMovep<2, false>>(v, 0xF1F8, 0x0108, 16);
    add<&opMovep<4, false>>(v, 0xF1F8, 0x0148, 24);
    add<&opMovep<2, true>>(v, 0xF1F8, 0x0188, 16);
    add<&opMovep<4, true>>(v, 0xF1F8, 0x01C8, 24);
    // The three EXG opmodes pair D with D, A with A, and D with A.
    add<&opExg<0, 0>>(v, 0xF1F8, 0xC140, 6);
    add<&opExg<8, 8>>(v, 0xF1F8, 0xC148, 6);
    add<&opExg<0, 8>>(v, 0xF1F8, 0xC188, 6);
    add<&opSwap>(v, 0xFFF8, 0x4840, 4);
    add<&opLink>(v, 0xFFF8, 0x4E50, 16);
    // The A7 forms of LINK and UNLK use exact masks, which outrank the 0xFFF8 records, so they
    // replace those entries for register 7.
    add<&opLinkA7>(v, 0xFFFF, 0x4E57, 16);
    add<&opUnlk>(v, 0xFFF8, 0x4E58, 12);
    add<&opUnlkA7>(v, 0xFFFF, 0x4E5F, 12);
}

}  // namespace emu::m68k
