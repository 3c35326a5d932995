// BTST, BCHG, BCLR, BSET with the bit number in a register or an extension word.
#include "Emulator/cpu/m68000/M68kInternal.h"

namespace emu::m68k {
namespace {

// The enumerator values double as opcode bits 6-7, which addOp shifts into place.
enum BitOp { kTst, kChg, kClr, kSet };

template <int Op>
inline uint32_t modify(uint32_t v, uint32_t bit) {
    if constexpr (Op == kChg)
        return v ^ bit;
    else if constexpr (Op == kClr)
        return v & ~bit;
    else
        return v | bit;
}

template <int Op, bool Dynamic, int M>
void opBit() {
    // The static form's bit-number word is fetched here, before eaAddr reads any extension words
    // of the operand, because it comes first in the instruction stream.
    uint32_t n = Dynamic ? D(rx()) : fetch16();
    if constexpr (M == DN) {
        // A data register is 32 bits wide, so the bit number is taken modulo 32: n = 33 tests bit
        // 1. Z reflects the bit before it is changed.
        uint32_t bit = 1u << (n & 31);
        uint32_t& d = D(ry());
        g.flagNotZ = d & bit;
        if constexpr (Op != kTst) d = modify<Op>(d, bit);
    } else if constexpr (M == IMM) {
        // The operand is the low byte of the next word, tested at bit n modulo 8.
        uint32_t v = fetch16() & 0xFF;
        g.flagNotZ = v & (1u << (n & 7));
    } else {
        // Memory operands are single bytes, so only the low three bits of n count: n = 9 tests bit
        // 1.
        uint32_t bit = 1u << (n & 7);
        uint32_t a = eaAddr<M, 1>(ry());
        uint32_t v = rd8(a);
        g.flagNotZ = v & bit;
        if constexpr (Op != kTst) wr8(a, modify<Op>(v, bit));
    }
}

constexpr Cyc kDyn[4] = {
    row(6, -1, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8),
    alt(8, 12, 12, 14, 16, 18, 16, 20),
    alt(10, 12, 12, 14, 16, 18, 16, 20),
    alt(8, 12, 12, 14, 16, 18, 16, 20),
};
constexpr Cyc kStatic[4] = {
    row(10, -1, 12, 12, 14, 16, 18, 16, 20, 16, 18, -1),
    alt(12, 16, 16, 18, 20, 22, 20, 24),
    alt(14, 16, 16, 18, 20, 22, 20, 24),
    alt(12, 16, 16, 18, 20, 22, 20, 24),
};

template <int Op>
void addOp(Records& v) {
    // kTst to kSet become 0x00, 0x40, 0x80 and 0xC0; BSET with an extension word thus matches
    // 0x08C0 under mask 0xFFC0.
    const uint32_t opBits = static_cast<uint32_t>(Op) << 6;
    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        if constexpr (kDyn[Op][M] >= 0)
            addEa<&opBit<Op, true, M>>(v, 0xF1C0, 0x0100 | opBits, M, kDyn[Op][M]);
        if constexpr (kStatic[Op][M] >= 0)
            addEa<&opBit<Op, false, M>>(v, 0xFFC0, 0x0800 | opBits, M, kStatic[Op][M]);
    });
}

}  // namespace

void addBitRecords(Records& v) {
    addOp<kTst>(v);
    addOp<kChg>(v);
    addOp<kClr>(v);
    addOp<kSet>(v);
}

}  // namespace emu::m68k
