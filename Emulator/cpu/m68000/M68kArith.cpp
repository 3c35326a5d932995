// Addition and subtraction; multiply, divide and decimal arithmetic.
#include "Emulator/cpu/m68000/M68kInternal.h"

namespace emu::m68k {
namespace {

template <bool Sub, int Sz>
inline uint32_t addSub(uint32_t s, uint32_t d) {
    uint32_t r;
    if constexpr (Sub) {
        r = d - s;
        subFlagsNoZ<Sz>(s, d, r);
    } else {
        r = d + s;
        addFlagsNoZ<Sz>(s, d, r);
    }
    // r keeps any carry or borrow above the operand size; only the Z test is masked to the size.
    g.flagNotZ = r & sizeMask<Sz>();
    return r;
}

// ADD/SUB <ea>,Dn
template <bool Sub, int Sz, int M>
void opEaToDn() {
    uint32_t s = readEa<M, Sz>(ry());
    unsigned x = rx();
    // The destination is masked to the operand size before the operation.
    setD<Sz>(x, addSub<Sub, Sz>(s, D(x) & sizeMask<Sz>()));
}

// ADD/SUB Dn,<ea>
template <bool Sub, int Sz, int M>
void opDnToEa() {
    unsigned x = rx();
    // The lambda is handed to modifyEa, which supplies the destination value and stores the
    // result.
    modifyEa<M, Sz>(ry(), [x](uint32_t d) { return addSub<Sub, Sz>(D(x) & sizeMask<Sz>(), d); });
}

// ADDA/SUBA
template <bool Sub, int Sz, int M>
void opAddA() {
    uint32_t s = readEa<M, Sz>(ry());
    // A word source is sign-extended and the whole of An changes, with no flags. Example: word
    // 0xFFFE becomes 0xFFFFFFFE, so ADDA.W #-2 takes 2 from An.
    if constexpr (Sz == 2) s = sext16(s);
    unsigned x = rx();
    if constexpr (Sub)
        A(x) -= s;
    else
        A(x) += s;
}

// ADDI/SUBI
template <bool Sub, int Sz, int M>
void opAddI() {
    // The immediate is fetched before modifyEa reads any extension words of the destination,
    // keeping them in program order.
    uint32_t s = fetchImm<Sz>();
    modifyEa<M, Sz>(ry(), [s](uint32_t d) { return addSub<Sub, Sz>(s, d); });
}

inline uint32_t quickData() {
    // Bits 9-11, with 0 standing for 8. Example: field 0 gives ((0-1)&7)+1 = 8, and field 3 gives
    // 3.
    return (((g.opcode >> 9) - 1) & 7) + 1;
}

// ADDQ/SUBQ to Dn or memory
template <bool Sub, int Sz, int M>
void opAddQ() {
    uint32_t s = quickData();
    modifyEa<M, Sz>(ry(), [s](uint32_t d) { return addSub<Sub, Sz>(s, d); });
}

// ADDQ/SUBQ to An (word and long alike)
template <bool Sub>
void opAddQA() {
    uint32_t s = quickData();
    // The whole address register changes and no flags are set, for word and long alike.
    if constexpr (Sub)
        A(ry()) -= s;
    else
        A(ry()) += s;
}

template <bool Sub, int Sz>
inline uint32_t addSubX(uint32_t s, uint32_t d) {
    uint32_t r;
    if constexpr (Sub) {
        r = d - s - xBit();
        subFlagsNoZ<Sz>(s, d, r);
    } else {
        r = d + s + xBit();
        addFlagsNoZ<Sz>(s, d, r);
    }
    // Z is only ever cleared here, never set: a zero result keeps the Z left by the previous part.
    // A multi-word ADDX chain is thus zero only if every part was.
    g.flagNotZ |= r & sizeMask<Sz>();
    return r;
}

template <bool Sub, int Sz>
void opAddXReg() {
    unsigned x = rx();
    setD<Sz>(x, addSubX<Sub, Sz>(D(ry()) & sizeMask<Sz>(), D(x) & sizeMask<Sz>()));
}

// ADDX/SUBX -(Ay),-(Ax); SrcM/DstM are PD or PD7.
template <bool Sub, int Sz, int SrcM, int DstM>
void opAddXMem() {
    // The source address, with its predecrement, is formed before the destination's. When both use
    // the same register, the destination is the next lower operand.
    uint32_t s = readMem<Sz>(eaAddr<SrcM, Sz>(ry()));
    uint32_t a = eaAddr<DstM, Sz>(rx());
    uint32_t d = readMem<Sz>(a);
    writeMem<Sz>(a, addSubX<Sub, Sz>(s, d));
}

// --- multiply and divide ---
template <bool Signed, int M>
void opMul() {
    uint32_t s = readEa<M, 2>(ry());
    unsigned x = rx();
    uint32_t r;
    if constexpr (Signed) {
        // Signed form: both low words are taken as int16. The unsigned form uses the low word of
        // Dn times the 16-bit source.
        r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(s)) *
                                  static_cast<int32_t>(static_cast<int16_t>(D(x))));
    } else {
        r = (D(x) & 0xFFFF) * s;
    }
    D(x) = r;
    // N is kept in bit 7, so shifting by 24 puts result bit 31 there; Z looks at all 32 bits.
    g.flagN = r >> 24;
    g.flagNotZ = r;
    g.flagV = 0;
    g.flagC = 0;
}

template <int M>
void opDivu() {
    uint32_t s = readEa<M, 2>(ry());
    unsigned x = rx();
    // A zero divisor raises trap 5 and leaves Dn unchanged.
    if (s == 0) {
        raiseTrap(5);
        return;
    }
    uint32_t q = D(x) / s;
    uint32_t rem = D(x) % s;
    // A quotient over 16 bits sets V and leaves Dn and the other flags as they were. Example:
    // 0x00100000 / 1.
    if (q > 0xFFFF) {
        g.flagV = 0x80;
        return;
    }
    // Remainder in the high word, quotient in the low. Example: 100 / 7 gives 0x0002000E.
    D(x) = (rem << 16) | q;
    g.flagN = q >> 8;
    g.flagNotZ = q;
    g.flagV = 0;
    g.flagC = 0;
}

template <int M>
void opDivs() {
    int32_t s = static_cast<int16_t>(readEa<M, 2>(ry()));
    unsigned x = rx();
    if (s == 0) {
        raiseTrap(5);
        return;
    }
    int32_t d = static_cast<int32_t>(D(x));
    if (D(x) == 0x80000000u && s == -1) {
        // The one quotient the host cannot form: the core reports 0 and no overflow.
        D(x) = 0;
        g.flagNotZ = 0;
        g.flagN = 0;
        g.flagV = 0;
        g.flagC = 0;
        return;
    }
    // The host truncates toward zero and gives the remainder the dividend's sign. Example: -7 / 2
    // gives q = -3 and rem = -1, so Dn = 0xFFFFFFFD.
    int32_t q = d / s;
    int32_t rem = d % s;
    if (q < -32768 || q > 32767) {
        g.flagV = 0x80;
        return;
    }
    uint32_t uq = static_cast<uint32_t>(q) & 0xFFFF;
    D(x) = (static_cast<uint32_t>(rem) << 16) | uq;
    g.flagN = uq >> 8;
    g.flagNotZ = uq;
    g.flagV = 0;
    g.flagC = 0;
}

// --- decimal ---
inline uint32_t abcd(uint32_t s, uint32_t d) {
    // A low digit above 9 gets 6 added, which carries it into the high digit. Example: 0x45 + 0x67
    // with X clear gives 12 -> 18 (0x12), then 0xB2 > 0x99, so the result is 0x12 with X and C
    // set.
    uint32_t low = (s & 0x0F) + (d & 0x0F) + xBit();
    uint32_t r = low;
    if (r > 9) r += 6;
    r += (s & 0xF0) + (d & 0xF0);
    if (r > 0x99) {
        r -= 0xA0;
        g.flagX = g.flagC = 0x100;
    } else {
        g.flagX = g.flagC = 0;
    }
    g.flagN = r;
    // V takes the bits that are 0 in the binary low sum and 1 in the corrected result. Z is
    // sticky, as in ADDX.
    g.flagV = ~low & r;
    g.flagNotZ |= r & 0xFF;
    return r & 0xFF;
}

inline uint32_t sbcd(uint32_t s, uint32_t d) {
    g.flagV = 0;
    // The unsigned subtraction wraps on a borrow, so r > 9 catches both a digit over 9 and a
    // negative low digit. Example: 0x10 - 0x01 gives 0xFFFFFFF9 after the -6, then +0x10 wraps to
    // 0x09.
    uint32_t r = (d & 0x0F) - (s & 0x0F) - xBit();
    if (r > 9) r -= 6;
    r += (d & 0xF0) - (s & 0xF0);
    if (r > 0x99) {
        r += 0xA0;
        g.flagX = g.flagC = 0x100;
        g.flagN = 0x80;
    } else {
        g.flagX = g.flagC = 0;
        g.flagN = 0;
    }
    g.flagNotZ |= r & 0xFF;
    return r & 0xFF;
}

template <bool Sub>
void opBcdReg() {
    unsigned x = rx();
    uint32_t s = D(ry()) & 0xFF, d = D(x) & 0xFF;
    setD<1>(x, Sub ? sbcd(s, d) : abcd(s, d));
}

template <bool Sub, int SrcM, int DstM>
void opBcdMem() {
    uint32_t s = readMem<1>(eaAddr<SrcM, 1>(ry()));
    uint32_t a = eaAddr<DstM, 1>(rx());
    uint32_t d = readMem<1>(a);
    writeMem<1>(a, Sub ? sbcd(s, d) : abcd(s, d));
}

template <int M>
void opNbcd() {
    uint32_t a = 0;
    uint32_t d;
    if constexpr (M == DN)
        d = D(ry()) & 0xFF;
    else {
        a = eaAddr<M, 1>(ry());
        d = readMem<1>(a);
    }
    // r == 0x9A happens only when the operand and X are both 0. The operand is then not written, C
    // and X are cleared, and Z is kept.
    uint32_t r = (0x9A - d - xBit()) & 0xFF;
    if (r == 0x9A) {
        g.flagV = 0;
        g.flagC = g.flagX = 0;
        g.flagN = r;
        return;
    }
    uint32_t t = r;
    // A low digit of 0x0A becomes 0 with a carry into the high digit. Example: 0x10 gives 0x8A,
    // which is stored as 0x90 with C and X set.
    if ((r & 0x0F) == 0x0A) r = (r & 0xF0) + 0x10;
    r &= 0xFF;
    g.flagV = ~t & r;
    if constexpr (M == DN)
        setD<1>(ry(), r);
    else
        writeMem<1>(a, r);
    g.flagNotZ |= r;
    g.flagC = g.flagX = 0x100;
    g.flagN = r;
}

// --- cycle rows ---
constexpr Cyc kEaDn[3] = {
    row(4, -1, 8, 8, 10, 12, 14, 12, 16, 12, 14, 10),
    row(4, 4, 8, 8, 10, 12, 14, 12, 16, 12, 14, 10),
    row(6, 6, 14, 14, 16, 18, 20, 18, 22, 18, 20, 16),
};
// Indexed by the mode M; -1 marks a mode with no record for that size.
constexpr Cyc kDnEa[3] = {
    alt(-1, 12, 12, 14, 16, 18, 16, 20),
    alt(-1, 12, 12, 14, 16, 18, 16, 20),
    alt(-1, 20, 20, 22, 24, 26, 24, 28),
};
constexpr Cyc kAddA[2] = {
    row(8, 8, 12, 12, 14, 16, 18, 16, 20, 16, 18, 14),
    row(6, 6, 14, 14, 16, 18, 20, 18, 22, 18, 20, 16),
};
constexpr Cyc kAddI[3] = {
    alt(8, 16, 16, 18, 20, 22, 20, 24),
    alt(8, 16, 16, 18, 20, 22, 20, 24),
    alt(16, 28, 28, 30, 32, 34, 32, 36),
};
constexpr Cyc kAddQ[3] = {
    alt(4, 12, 12, 14, 16, 18, 16, 20),
    alt(4, 12, 12, 14, 16, 18, 16, 20),
    alt(8, 20, 20, 22, 24, 26, 24, 28),
};
constexpr Cyc kMul = row(54, -1, 58, 58, 60, 62, 64, 62, 66, 62, 64, 58);
constexpr Cyc kDivu = row(140, -1, 144, 144, 146, 148, 150, 148, 152, 148, 150, 144);
constexpr Cyc kDivs = row(158, -1, 162, 162, 164, 166, 168, 166, 170, 166, 168, 162);
constexpr Cyc kNbcd = alt(6, 12, 12, 14, 16, 18, 16, 20);

// These A7 modes are built only for byte size, where A7 keeps even alignment.
constexpr bool isA7Byte(int m) {
    return m == PI7 || m == PD7;
}

template <bool Sub, int SzIdx>
void addSizeRecords(Records& v) {
    // SzIdx 0-2 gives 1, 2 or 4 bytes and fills size bits 6-7.
    constexpr int Sz = SzIdx == 0 ? 1 : SzIdx == 1 ? 2 : 4;
    const uint32_t base = Sub ? 0x9000 : 0xD000;
    const uint32_t sizeBits = static_cast<uint32_t>(SzIdx) << 6;
    const uint32_t iBase = Sub ? 0x0400 : 0x0600;
    const uint32_t qBase = Sub ? 0x5100 : 0x5000;
    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        if constexpr (!isA7Byte(M) || Sz == 1) {
            if constexpr (kEaDn[SzIdx][M] >= 0)
                addEa<&opEaToDn<Sub, Sz, M>>(v, 0xF1C0, base | sizeBits, M, kEaDn[SzIdx][M]);
            if constexpr (kDnEa[SzIdx][M] >= 0)
                addEa<&opDnToEa<Sub, Sz, M>>(v, 0xF1C0, base | 0x100 | sizeBits, M,
                                             kDnEa[SzIdx][M]);
            if constexpr (kAddI[SzIdx][M] >= 0)
                addEa<&opAddI<Sub, Sz, M>>(v, 0xFFC0, iBase | sizeBits, M, kAddI[SzIdx][M]);
            if constexpr (kAddQ[SzIdx][M] >= 0)
                addEa<&opAddQ<Sub, Sz, M>>(v, 0xF1C0, qBase | sizeBits, M, kAddQ[SzIdx][M]);
        }
    });
    // ADDX/SUBX
    add<&opAddXReg<Sub, Sz>>(v, 0xF1F8, base | 0x100 | sizeBits, Sz == 4 ? 8 : 4);
    int memCycles = Sz == 4 ? 30 : 18;
    add<&opAddXMem<Sub, Sz, PD, PD>>(v, 0xF1F8, base | 0x108 | sizeBits, memCycles);
    if constexpr (Sz == 1) {
        // Byte forms with A7: the masks fix the source register (0xF1FF) or the destination
        // register (0xFFF8, bits 9-11 = 7) to A7.
        add<&opAddXMem<Sub, 1, PD7, PD>>(v, 0xF1FF, base | 0x10F, 18);
        add<&opAddXMem<Sub, 1, PD, PD7>>(v, 0xFFF8, base | 0xF08, 18);
        add<&opAddXMem<Sub, 1, PD7, PD7>>(v, 0xFFFF, base | 0xF0F, 18);
    }
}

template <bool Sub>
void addBcdRecords(Records& v, uint32_t base) {
    add<&opBcdReg<Sub>>(v, 0xF1F8, base, 6);
    add<&opBcdMem<Sub, PD, PD>>(v, 0xF1F8, base | 8, 18);
    add<&opBcdMem<Sub, PD7, PD>>(v, 0xF1FF, base | 0xF, 18);
    add<&opBcdMem<Sub, PD, PD7>>(v, 0xFFF8, base | 0xE08, 18);
    add<&opBcdMem<Sub, PD7, PD7>>(v, 0xFFFF, base | 0xE0F, 18);
}

}  // namespace

void addArithmeticRecords(Records& v) {
    addSizeRecords<false, 0>(v);
    addSizeRecords<false, 1>(v);
    addSizeRecords<false, 2>(v);
    addSizeRecords<true, 0>(v);
    addSizeRecords<true, 1>(v);
    addSizeRecords<true, 2>(v);
    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        if constexpr (!isA7Byte(M)) {
            // All four ADDA/SUBA records share the word row's -1 pattern.
            if constexpr (kAddA[0][M] >= 0) {
                addEa<&opAddA<false, 2, M>>(v, 0xF1C0, 0xD0C0, M, kAddA[0][M]);
                addEa<&opAddA<true, 2, M>>(v, 0xF1C0, 0x90C0, M, kAddA[0][M]);
                addEa<&opAddA<false, 4, M>>(v, 0xF1C0, 0xD1C0, M, kAddA[1][M]);
                addEa<&opAddA<true, 4, M>>(v, 0xF1C0, 0x91C0, M, kAddA[1][M]);
            }
            // Multiply and divide take their modes from the multiply row.
            if constexpr (kMul[M] >= 0) {
                addEa<&opMul<false, M>>(v, 0xF1C0, 0xC0C0, M, kMul[M]);
                addEa<&opMul<true, M>>(v, 0xF1C0, 0xC1C0, M, kMul[M]);
                addEa<&opDivu<M>>(v, 0xF1C0, 0x80C0, M, kDivu[M]);
                addEa<&opDivs<M>>(v, 0xF1C0, 0x81C0, M, kDivs[M]);
            }
        }
        // NBCD is not filtered by isA7Byte, so it gets records for the A7 modes as well.
        if constexpr (kNbcd[M] >= 0) addEa<&opNbcd<M>>(v, 0xFFC0, 0x4800, M, kNbcd[M]);
    });
    // ADDQ/SUBQ to An: one handler per direction, word and long records.
    add<&opAddQA<false>>(v, 0xF1F8, 0x5048, 4);
    // ADDQ.L to An is charged 8 cycles and the word form 4; both SUBQ forms are 8.
    add<&opAddQA<false>>(v, 0xF1F8, 0x5088, 8);
    add<&opAddQA<true>>(v, 0xF1F8, 0x5148, 8);
    add<&opAddQA<true>>(v, 0xF1F8, 0x5188, 8);
    // ABCD / SBCD
    addBcdRecords<false>(v, 0xC100);
    addBcdRecords<true>(v, 0x8100);
}

}  // namespace emu::m68k
