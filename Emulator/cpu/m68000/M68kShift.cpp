// Shifts and rotates: register forms (immediate or register count) and the
// one-bit memory forms. Counts up to 63 are computed in 64-bit arithmetic so
// no host shift ever reaches the operand width.
#include "Emulator/cpu/m68000/M68kInternal.h"

namespace emu::m68k {
namespace {

// The order matters: the value goes into bits 4-3 of register forms and bits 10-9 of memory forms.
enum ShiftOp { kAs, kLs, kRox, kRo };

// Mask with the top k bits of an S-bit value set (all S bits for k >= S).
template <int S>
constexpr uint32_t topBits(unsigned k) {
    // Built in 64 bits so that S = 32 needs no 32-bit shift; topBits<8>(3) is 0xE0.
    constexpr uint64_t full = (uint64_t{1} << S) - 1;
    if (k >= S) return static_cast<uint32_t>(full);
    return static_cast<uint32_t>(full & ~((uint64_t{1} << (S - k)) - 1));
}

// C and X are kept at bit 8, where flagCset and xBit look.
inline void setXC(uint32_t bit) {
    g.flagX = g.flagC = bit << 8;
}

// Shifts the operand v (cut to size) by c (0..63); sets the flags; returns the result.
template <int Op, bool Left, int Sz>
inline uint32_t shiftValue(uint32_t v, unsigned c) {
    constexpr unsigned S = Sz * 8;
    constexpr uint32_t mask = sizeMask<Sz>();
    uint32_t r = v;
    g.flagV = 0;
    // A zero count leaves the value and X alone and clears C, except for ROXL/ROXR, which copy X
    // into C.
    if (c == 0) {
        g.flagC = (Op == kRox) ? g.flagX : 0;
    } else if constexpr (Op == kAs || Op == kLs) {
        if constexpr (Left) {
            if (c < S) {
                r = static_cast<uint32_t>(static_cast<uint64_t>(v) << c) & mask;
                setXC((v >> (S - c)) & 1);
                // V is set if the top c + 1 bits differ, meaning the sign changed on some step:
                // byte 0x40 shifted by 1 gives t = 0x40 under m = 0xC0.
                if constexpr (Op == kAs) {
                    uint32_t m = topBits<S>(c + 1);
                    uint32_t t = v & m;
                    g.flagV = (t != 0 && t != m) ? 0x80 : 0;
                }
            } else {
                // With c >= S every bit leaves; the last one out is bit 0 only when c equals S.
                r = 0;
                setXC(c == S ? (v & 1) : 0);
                if constexpr (Op == kAs) g.flagV = v != 0 ? 0x80 : 0;
            }
        } else if constexpr (Op == kAs) {
            // Vacated bits take the sign: byte 0x80 shifted by 2 gives 0xE0, with C from bit 1,
            // here 0.
            uint32_t sign = (v >> (S - 1)) & 1;
            if (c < S) {
                r = ((v >> c) | (sign ? topBits<S>(c) : 0)) & mask;
                setXC((v >> (c - 1)) & 1);
            } else {
                r = sign ? mask : 0;
                setXC(sign);
            }
        } else {
            if (c < S) {
                r = v >> c;
                setXC((v >> (c - 1)) & 1);
            } else {
                r = 0;
                setXC(c == S ? (v >> (S - 1)) & 1 : 0);
            }
        }
    } else if constexpr (Op == kRo) {
        // X is not touched; C is the last bit rotated, which is bit 0 of the result for left and
        // the top bit for right, even when n is 0.
        unsigned n = c % S;
        if (n != 0) {
            if constexpr (Left)
                r = ((v << n) | (v >> (S - n))) & mask;
            else
                r = ((v >> n) | (v << (S - n))) & mask;
        }
        g.flagC = Left ? (r & 1) << 8 : ((r >> (S - 1)) & 1) << 8;
    } else {  // rotate through X over S + 1 bits
        // X sits above the operand as bit S; a byte count of 9 gives n = 0, which leaves v and
        // copies X to C.
        unsigned n = c % (S + 1);
        constexpr uint64_t wideMask = (uint64_t{1} << (S + 1)) - 1;
        uint64_t w = (static_cast<uint64_t>(xBit()) << S) | v;
        if (n != 0) {
            if constexpr (Left)
                w = ((w << n) | (w >> (S + 1 - n))) & wideMask;
            else
                w = ((w >> n) | (w << (S + 1 - n))) & wideMask;
        }
        r = static_cast<uint32_t>(w) & mask;
        setXC(static_cast<uint32_t>(w >> S) & 1);
    }
    g.flagN = nWord<Sz>(r);
    g.flagNotZ = r;
    return r;
}

template <int Op, bool Left, int Sz>
void opShiftImm() {
    // A count field of 0 stands for 8: ((0 - 1) & 7) + 1 = 8.
    unsigned c = (((g.opcode >> 9) - 1) & 7) + 1;
    unsigned y = ry();
    setD<Sz>(y, shiftValue<Op, Left, Sz>(D(y) & sizeMask<Sz>(), c));
}

template <int Op, bool Left, int Sz>
void opShiftReg() {
    // The count is taken modulo 64; each step costs cycles, scaled by shiftCycleShift and taken
    // straight from remainingCycles.
    unsigned c = D(rx()) & 63;
    unsigned y = ry();
    if (c != 0) g.remainingCycles -= static_cast<int32_t>(c << g.shiftCycleShift);
    setD<Sz>(y, shiftValue<Op, Left, Sz>(D(y) & sizeMask<Sz>(), c));
}

template <int Op, bool Left, int M>
void opShiftMem() {
    // Memory forms are word-sized and shift by one.
    uint32_t a = eaAddr<M, 2>(ry());
    uint32_t v = rd16(a);
    wr16(a, shiftValue<Op, Left, 2>(v, 1));
}

constexpr Cyc kMem = alt(-1, 12, 12, 14, 16, 18, 16, 20);

template <int Op, bool Left>
void addOp(Records& v) {
    // Bit 8 gives the direction and bit 5 (0x20) a register count; the mask leaves bits 11-9 and
    // 2-0 free for the count and the register.
    const uint32_t dir = Left ? 0x100 : 0;
    const uint32_t base = 0xE000 | dir | (static_cast<uint32_t>(Op) << 3);
    add<&opShiftImm<Op, Left, 1>>(v, 0xF1F8, base | 0x00, 6);
    add<&opShiftImm<Op, Left, 2>>(v, 0xF1F8, base | 0x40, 6);
    add<&opShiftImm<Op, Left, 4>>(v, 0xF1F8, base | 0x80, 8);
    add<&opShiftReg<Op, Left, 1>>(v, 0xF1F8, base | 0x20, 6);
    add<&opShiftReg<Op, Left, 2>>(v, 0xF1F8, base | 0x60, 6);
    add<&opShiftReg<Op, Left, 4>>(v, 0xF1F8, base | 0xA0, 8);
    // Size field 11 marks the memory form; PI7 and PD7 are skipped because words step A7 by 2, as
    // PI and PD do.
    const uint32_t memBase = 0xE0C0 | (static_cast<uint32_t>(Op) << 9) | dir;
    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        if constexpr (M != PI7 && M != PD7 && kMem[M] >= 0)
            addEa<&opShiftMem<Op, Left, M>>(v, 0xFFC0, memBase, M, kMem[M]);
    });
}

}  // namespace

void addShiftRecords(Records& v) {
    addOp<kAs, false>(v);
    addOp<kLs, false>(v);
    addOp<kRox, false>(v);
    addOp<kRo, false>(v);
    addOp<kAs, true>(v);
    addOp<kLs, true>(v);
    addOp<kRox, true>(v);
    addOp<kRo, true>(v);
}

}  // namespace emu::m68k
