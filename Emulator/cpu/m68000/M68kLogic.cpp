// AND, OR, EOR (register and immediate forms) and NOT.
#include "Emulator/cpu/m68000/M68kInternal.h"

namespace emu::m68k {
namespace {

enum LogicOp { kAnd, kOr, kEor };

template <int Op>
inline uint32_t apply(uint32_t a, uint32_t b) {
    if constexpr (Op == kAnd)
        return a & b;
    else if constexpr (Op == kOr)
        return a | b;
    else
        return a ^ b;
}

// Reads the source first, so its extension words are taken before anything else. The result is cut
// to the size before setD and logicFlags because D(x) still carries the bits above the size, which
// setD leaves in place.
template <int Op, int Sz, int M>
void opEaToDn() {
    uint32_t s = readEa<M, Sz>(ry());
    unsigned x = rx();
    uint32_t r = apply<Op>(D(x), s) & sizeMask<Sz>();
    setD<Sz>(x, r);
    logicFlags<Sz>(r);
}

// No masking after apply: the lambda's operand comes from modifyEa already cut to the size, and s
// is cut here, so the result fits. The flags are set inside the lambda, before the write-back.
template <int Op, int Sz, int M>
void opDnToEa() {
    uint32_t s = D(rx()) & sizeMask<Sz>();
    modifyEa<M, Sz>(ry(), [s](uint32_t d) {
        uint32_t r = apply<Op>(d, s);
        logicFlags<Sz>(r);
        return r;
    });
}

// The immediate is fetched before modifyEa forms the address, so the destination's extension words
// are read after it. A byte immediate takes a whole word, and only its low byte is kept.
template <int Op, int Sz, int M>
void opImm() {
    uint32_t s = fetchImm<Sz>();
    modifyEa<M, Sz>(ry(), [s](uint32_t d) {
        uint32_t r = apply<Op>(d, s);
        logicFlags<Sz>(r);
        return r;
    });
}

template <int Sz, int M>
void opNot() {
    modifyEa<M, Sz>(ry(), [](uint32_t d) {
        // ~d sets every bit above the size, so the mask is needed for both the flags and the
        // stored value.
        uint32_t r = ~d & sizeMask<Sz>();
        logicFlags<Sz>(r);
        return r;
    });
}

// Cycle rows are indexed by size (0 byte, 1 word, 2 long) and then by Mode; -1 drops the form,
// here An as a source.
constexpr Cyc kEaDn[3] = {
    row(4, -1, 8, 8, 10, 12, 14, 12, 16, 12, 14, 10),
    row(4, -1, 8, 8, 10, 12, 14, 12, 16, 12, 14, 10),
    row(6, -1, 14, 14, 16, 18, 20, 18, 22, 18, 20, 16),
};
constexpr Cyc kDnEa[3] = {
    alt(-1, 12, 12, 14, 16, 18, 16, 20),
    alt(-1, 12, 12, 14, 16, 18, 16, 20),
    alt(-1, 20, 20, 22, 24, 26, 24, 28),
};
constexpr Cyc kEorCyc[3] = {
    alt(4, 12, 12, 14, 16, 18, 16, 20),
    alt(4, 12, 12, 14, 16, 18, 16, 20),
    alt(8, 20, 20, 22, 24, 26, 24, 28),
};
constexpr Cyc kImm[3] = {
    alt(8, 16, 16, 18, 20, 22, 20, 24),
    alt(8, 16, 16, 18, 20, 22, 20, 24),
    alt(16, 28, 28, 30, 32, 34, 32, 36),
};
constexpr Cyc kNot[3] = {
    alt(4, 12, 12, 14, 16, 18, 16, 20),
    alt(4, 12, 12, 14, 16, 18, 16, 20),
    alt(6, 20, 20, 22, 24, 26, 24, 28),
};

// SzIdx also gives the size field in bits 7-6: for SzIdx 1, sb is 0x40, so AND.W Dn,(An) matches
// 0xC150 under mask 0xF1F8.
template <int SzIdx>
void addSize(Records& v) {
    constexpr int Sz = SzIdx == 0 ? 1 : SzIdx == 1 ? 2 : 4;
    const uint32_t sb = static_cast<uint32_t>(SzIdx) << 6;
    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        // PI7 and PD7 records exist only for bytes, where A7 steps by 2; for words and longs the
        // PI and PD records already match A7.
        if constexpr ((M != PI7 && M != PD7) || Sz == 1) {
            if constexpr (kEaDn[SzIdx][M] >= 0) {
                addEa<&opEaToDn<kAnd, Sz, M>>(v, 0xF1C0, 0xC000 | sb, M, kEaDn[SzIdx][M]);
                addEa<&opEaToDn<kOr, Sz, M>>(v, 0xF1C0, 0x8000 | sb, M, kEaDn[SzIdx][M]);
            }
            if constexpr (kDnEa[SzIdx][M] >= 0) {
                addEa<&opDnToEa<kAnd, Sz, M>>(v, 0xF1C0, 0xC100 | sb, M, kDnEa[SzIdx][M]);
                addEa<&opDnToEa<kOr, Sz, M>>(v, 0xF1C0, 0x8100 | sb, M, kDnEa[SzIdx][M]);
            }
            if constexpr (kEorCyc[SzIdx][M] >= 0)
                addEa<&opDnToEa<kEor, Sz, M>>(v, 0xF1C0, 0xB100 | sb, M, kEorCyc[SzIdx][M]);
            if constexpr (kImm[SzIdx][M] >= 0) {
                // ANDI.L #,Dn is 2 cycles cheaper than ORI.L and EORI.L.
                int andCycles = (M == DN && Sz == 4) ? 14 : kImm[SzIdx][M];
                addEa<&opImm<kAnd, Sz, M>>(v, 0xFFC0, 0x0200 | sb, M, andCycles);
                addEa<&opImm<kOr, Sz, M>>(v, 0xFFC0, 0x0000 | sb, M, kImm[SzIdx][M]);
                addEa<&opImm<kEor, Sz, M>>(v, 0xFFC0, 0x0A00 | sb, M, kImm[SzIdx][M]);
            }
            if constexpr (kNot[SzIdx][M] >= 0)
                addEa<&opNot<Sz, M>>(v, 0xFFC0, 0x4600 | sb, M, kNot[SzIdx][M]);
        }
    });
}

}  // namespace

void addLogicRecords(Records& v) {
    addSize<0>(v);
    addSize<1>(v);
    addSize<2>(v);
}

}  // namespace emu::m68k
