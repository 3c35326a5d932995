// Opcode handlers the M6809 and the HD63701 share: the accumulator
// instructions (SUB, CMP, SBC, ADD, ADC, AND, BIT, EOR, OR, LD, ST on A and B;
// SUBD and ADDD) and the read-modify-write instructions on A, B and memory,
// over each core's own addressing modes.
//
// A core describes its addressing with a struct:
//   using State = <the core's record>;
//   template <Mode M> static uint32_t effective(State&);   // sets and returns
//                                                          // effectiveAddress
//   template <Mode M> static uint8_t operand8(State&);
//   template <Mode M> static uint16_t operand16(State&);
// and takes the handlers as HandlerFamilies<ItsAddressing>::... (its own
// opcode tables decide which opcode runs which).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Emulator/cpu/mc68xx/Mc68xxOps.h"

namespace emu::mc68xx {

enum class Mode { Imm, Dir, Idx, Ext };
enum class Acc { A, B };

template <Acc R, typename S>
[[gnu::always_inline]] inline uint8_t getAcc(const S& s) {
    return R == Acc::A ? getA(s) : getB(s);
}
template <Acc R, typename S>
[[gnu::always_inline]] inline void setAcc(S& s, uint8_t v) {
    if constexpr (R == Acc::A)
        setA(s, v);
    else
        setB(s, v);
}

template <typename Addressing>
struct HandlerFamilies {
    using S = typename Addressing::State;
    using Unary = uint8_t (*)(S&, uint32_t);

    template <Mode M>
    static uint8_t operand8(S& s) {
        return Addressing::template operand8<M>(s);
    }
    template <Mode M>
    static uint16_t operand16(S& s) {
        return Addressing::template operand16<M>(s);
    }

    // --- Accumulator instructions -----------------------------------------------------

    template <Acc R, Mode M>
    static void sub(S& s) {
        setAcc<R>(s, sub8(s, getAcc<R>(s), operand8<M>(s), 0));
    }
    template <Acc R, Mode M>
    static void cmp(S& s) {
        sub8(s, getAcc<R>(s), operand8<M>(s), 0);
    }
    template <Acc R, Mode M>
    static void sbc(S& s) {
        const uint8_t m = operand8<M>(s);
        setAcc<R>(s, sub8(s, getAcc<R>(s), m, s.cc & kCcC));
    }
    template <Acc R, Mode M>
    static void add(S& s) {
        setAcc<R>(s, add8(s, getAcc<R>(s), operand8<M>(s), 0));
    }
    template <Acc R, Mode M>
    static void adc(S& s) {
        const uint8_t m = operand8<M>(s);
        setAcc<R>(s, add8(s, getAcc<R>(s), m, s.cc & kCcC));
    }
    template <Acc R, Mode M>
    static void andA(S& s) {
        setAcc<R>(s, and8(s, getAcc<R>(s), operand8<M>(s)));
    }
    template <Acc R, Mode M>
    static void bit(S& s) {
        and8(s, getAcc<R>(s), operand8<M>(s));
    }
    template <Acc R, Mode M>
    static void eor(S& s) {
        setAcc<R>(s, eor8(s, getAcc<R>(s), operand8<M>(s)));
    }
    template <Acc R, Mode M>
    static void orA(S& s) {
        setAcc<R>(s, or8(s, getAcc<R>(s), operand8<M>(s)));
    }
    template <Acc R, Mode M>
    static void ld8(S& s) {
        const uint8_t r = operand8<M>(s);
        setAcc<R>(s, r);
        setNZ8V0(s, r);
    }
    // The store-immediate forms store over the operand byte, which is skipped.
    template <Acc R, Mode M>
    static void st8(S& s) {
        const uint32_t a = Addressing::template effective<M>(s);
        if constexpr (M == Mode::Imm) s.pc = (s.pc + 1) & 0xFFFF;
        const uint8_t v = getAcc<R>(s);
        setNZ8V0(s, v);
        wr(s, a, v);
    }
    template <Mode M>
    static void subD(S& s) {
        setD(s, sub16(s, getD(s), operand16<M>(s), 0));
    }
    template <Mode M>
    static void addD(S& s) {
        setD(s, add16(s, getD(s), operand16<M>(s), 0));
    }

    // --- Read-modify-write instructions ------------------------------------------------

    template <Unary F>
    static void onA(S& s) {
        setA(s, F(s, getA(s)));
    }
    template <Unary F>
    static void onB(S& s) {
        setB(s, F(s, getB(s)));
    }
    template <Unary F, Mode M>
    static void onMemory(S& s) {
        const uint32_t a = Addressing::template effective<M>(s);
        const uint8_t v = rd(s, a);
        wr(s, a, F(s, v));
    }
    template <Mode M>
    static void jmp(S& s) {
        s.pc = Addressing::template effective<M>(s);
    }

    // Columns 0x0-0xB of an accumulator row (0x80-0xFF), where the 6800 and
    // 6809 opcode maps agree: SUB CMP SBC SUBD (A rows) or ADDD (B rows), AND
    // BIT LD ST EOR ADC OR ADD. Columns 0xC-0xF are each core's own.
    template <Acc R, Mode M, std::size_t N>
    static constexpr void fillAccumulatorColumns(std::array<void (*)(S&), N>& t, int base) {
        t[base + 0x0] = sub<R, M>;
        t[base + 0x1] = cmp<R, M>;
        t[base + 0x2] = sbc<R, M>;
        t[base + 0x3] = R == Acc::A ? subD<M> : addD<M>;
        t[base + 0x4] = andA<R, M>;
        t[base + 0x5] = bit<R, M>;
        t[base + 0x6] = ld8<R, M>;
        t[base + 0x7] = st8<R, M>;
        t[base + 0x8] = eor<R, M>;
        t[base + 0x9] = adc<R, M>;
        t[base + 0xA] = orA<R, M>;
        t[base + 0xB] = add<R, M>;
    }
};

}  // namespace emu::mc68xx
