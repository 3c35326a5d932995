// Compare, negate, clear, sign-extend and test.
#include "Emulator/cpu/m68000/M68kInternal.h"

namespace emu::m68k {
namespace {

template <int Sz, int M>
void opCmp() {
    uint32_t s = readEa<M, Sz>(ry());
    // CMP compares against Dx masked to the operand size and writes no register; only the flags
    // change.
    cmpFlags<Sz>(s, D(rx()) & sizeMask<Sz>());
}

template <int Sz, int M>
void opCmpA() {
    uint32_t s = readEa<M, Sz>(ry());
    // CMPA.W sign-extends its word source and compares all 32 bits of Ax: 0x8000 becomes
    // 0xFFFF8000.
    if constexpr (Sz == 2) s = sext16(s);
    cmpFlags<4>(s, A(rx()));
}

template <int Sz, int M>
void opCmpI() {
    // The immediate comes before the destination's extension words in the instruction stream, so
    // it must be fetched before readEa.
    uint32_t s = fetchImm<Sz>();
    uint32_t d = readEa<M, Sz>(ry());
    cmpFlags<Sz>(s, d);
}

template <int Sz, int SrcM, int DstM>
void opCmpM() {
    // The source address (Ay) is computed and read before the destination's (Ax); with the same
    // register on both sides it advances twice, once per operand.
    uint32_t s = readMem<Sz>(eaAddr<SrcM, Sz>(ry()));
    uint32_t d = readMem<Sz>(eaAddr<DstM, Sz>(rx()));
    cmpFlags<Sz>(s, d);
}

// NEG / NEGX flag words; w is the whole register for Dn forms, else the operand.
template <int Sz, bool WithX>
inline uint32_t negate(uint32_t s, uint32_t w) {
    // Flag words keep the sign at bit 7 and the borrow at bit 8, where packCcr reads them; for a
    // long, r >> 24 moves bit 31 to bit 7 and (s | r) >> 23 moves it to bit 8. V is set only when
    // operand and result are both negative, as for 0x80000000. For a byte, s = 1 gives r =
    // 0xFFFFFFFF, setting C and X; s = 0 gives r = 0, leaving them clear.
    uint32_t r = 0 - s - (WithX ? xBit() : 0);
    if constexpr (Sz == 4) {
        g.flagN = r >> 24;
        g.flagV = (s & r) >> 24;
        g.flagX = g.flagC = (s | r) >> 23;
    } else {
        constexpr int sh = Sz == 1 ? 0 : 8;
        g.flagN = r >> sh;
        g.flagV = (w & r) >> sh;
        g.flagX = g.flagC = r >> sh;
    }
    // The NEGX form can only clear Z, never set it, so a zero result leaves Z as it was.
    if constexpr (WithX)
        g.flagNotZ |= r & sizeMask<Sz>();
    else
        g.flagNotZ = r & sizeMask<Sz>();
    return r;
}

template <int Sz, int M, bool WithX>
void opNeg() {
    unsigned r = ry();
    if constexpr (M == DN) {
        uint32_t w = D(r);
        // The masked operand is negated, while the whole register is passed as w and supplies the
        // sign bit that V tests.
        setD<Sz>(r, negate<Sz, WithX>(w & sizeMask<Sz>(), w));
    } else {
        modifyEa<M, Sz>(r, [](uint32_t s) { return negate<Sz, WithX>(s, s); });
    }
}

template <int Sz, int M>
void opClr() {
    // X is left untouched by CLR.
    writeEa<M, Sz>(ry(), 0);
    g.flagN = 0;
    g.flagNotZ = 0;
    g.flagV = 0;
    g.flagC = 0;
}

template <int Sz, int M>
void opTst() {
    uint32_t v = readEa<M, Sz>(ry());
    g.flagN = nWord<Sz>(v);
    g.flagNotZ = v;
    g.flagV = 0;
    g.flagC = 0;
}

void opExtW() {
    uint32_t& d = D(ry());
    // Only the low word changes: 0x12340080 becomes 0x1234FF80. The shift d >> 8 moves bit 15 to
    // bit 7 for N.
    d = (d & 0xFFFF0000u) | (sext8(d) & 0xFFFF);
    g.flagN = d >> 8;
    g.flagNotZ = d & 0xFFFF;
    g.flagV = 0;
    g.flagC = 0;
}

void opExtL() {
    uint32_t& d = D(ry());
    // The whole register takes the sign-extended word: 0x00008000 becomes 0xFFFF8000.
    d = sext16(d);
    g.flagN = d >> 24;
    g.flagNotZ = d;
    g.flagV = 0;
    g.flagC = 0;
}

constexpr Cyc kCmp[3] = {
    row(4, -1, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8),
    row(4, 4, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8),
    row(6, 6, 14, 14, 16, 18, 20, 18, 22, 18, 20, 14),
};
constexpr Cyc kCmpA[2] = {
    row(6, 6, 10, 10, 12, 14, 16, 14, 18, 14, 16, 10),
    row(6, 6, 14, 14, 16, 18, 20, 18, 22, 18, 20, 14),
};
constexpr Cyc kCmpI[3] = {
    alt(8, 12, 12, 14, 16, 18, 16, 20),
    alt(8, 12, 12, 14, 16, 18, 16, 20),
    alt(14, 20, 20, 22, 24, 26, 24, 28),
};
constexpr Cyc kNeg[3] = {
    alt(4, 12, 12, 14, 16, 18, 16, 20),
    alt(4, 12, 12, 14, 16, 18, 16, 20),
    alt(6, 20, 20, 22, 24, 26, 24, 28),
};
constexpr Cyc kTst[3] = {
    alt(4, 8, 8, 10, 12, 14, 12, 16),
    alt(4, 8, 8, 10, 12, 14, 12, 16),
    alt(4, 12, 12, 14, 16, 18, 16, 20),
};

template <int SzIdx>
void addSize(Records& v) {
    // SzIdx 0, 1 and 2 select 1, 2 and 4 bytes, and sb puts the same index into opcode bits 6-7,
    // e.g. 0x80 for long.
    constexpr int Sz = SzIdx == 0 ? 1 : SzIdx == 1 ? 2 : 4;
    const uint32_t sb = static_cast<uint32_t>(SzIdx) << 6;
    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        // The A7 postincrement and predecrement mode variants are registered for byte size only.
        if constexpr ((M != PI7 && M != PD7) || Sz == 1) {
            if constexpr (kCmp[SzIdx][M] >= 0)
                addEa<&opCmp<Sz, M>>(v, 0xF1C0, 0xB000 | sb, M, kCmp[SzIdx][M]);
            if constexpr (kCmpI[SzIdx][M] >= 0)
                addEa<&opCmpI<Sz, M>>(v, 0xFFC0, 0x0C00 | sb, M, kCmpI[SzIdx][M]);
            if constexpr (kNeg[SzIdx][M] >= 0) {
                addEa<&opNeg<Sz, M, false>>(v, 0xFFC0, 0x4400 | sb, M, kNeg[SzIdx][M]);
                addEa<&opNeg<Sz, M, true>>(v, 0xFFC0, 0x4000 | sb, M, kNeg[SzIdx][M]);
                // CLR reuses NEG's cycle row.
                addEa<&opClr<Sz, M>>(v, 0xFFC0, 0x4200 | sb, M, kNeg[SzIdx][M]);
            }
            if constexpr (kTst[SzIdx][M] >= 0)
                addEa<&opTst<Sz, M>>(v, 0xFFC0, 0x4A00 | sb, M, kTst[SzIdx][M]);
        }
    });
    // Register-pair CMPM uses mask 0xF1F8. The byte-size A7 variants below have narrower masks,
    // which the table build applies in a later pass, so they replace those entries.
    add<&opCmpM<Sz, PI, PI>>(v, 0xF1F8, 0xB108 | sb, Sz == 4 ? 20 : 12);
    if constexpr (Sz == 1) {
        add<&opCmpM<1, PI, PI7>>(v, 0xFFF8, 0xBF08, 12);
        add<&opCmpM<1, PI7, PI>>(v, 0xF1FF, 0xB10F, 12);
        add<&opCmpM<1, PI7, PI7>>(v, 0xFFFF, 0xBF0F, 12);
    }
}

}  // namespace

void addCompareRecords(Records& v) {
    addSize<0>(v);
    addSize<1>(v);
    addSize<2>(v);
    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        // CMPA.W and CMPA.L share one mode gate; their cycles come from the two kCmpA rows.
        if constexpr (M != PI7 && M != PD7 && kCmpA[0][M] >= 0) {
            addEa<&opCmpA<2, M>>(v, 0xF1C0, 0xB0C0, M, kCmpA[0][M]);
            addEa<&opCmpA<4, M>>(v, 0xF1C0, 0xB1C0, M, kCmpA[1][M]);
        }
    });
    add<&opExtW>(v, 0xFFF8, 0x4880, 4);
    add<&opExtL>(v, 0xFFF8, 0x48C0, 4);
}

}  // namespace emu::m68k
