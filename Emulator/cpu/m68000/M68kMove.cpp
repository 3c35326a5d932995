// MOVE, MOVEA and MOVEQ.
#include "Emulator/cpu/m68000/M68kInternal.h"

namespace emu::m68k {
namespace {

// The source is read, with its extension words, before the destination address is formed, so the
// destination's extension words follow in the stream. The flags come from v, already cut to the
// size.
template <int Sz, int S, int Dm>
void opMove() {
    uint32_t v = readEa<S, Sz>(ry());
    writeEa<Dm, Sz>(rx(), v);
    logicFlags<Sz>(v);
}

// No flags change; a word source is sign-extended, so 0x8000 loads 0xFFFF8000.
template <int Sz, int S>
void opMoveA() {
    uint32_t v = readEa<S, Sz>(ry());
    if constexpr (Sz == 2) v = sext16(v);
    A(rx()) = v;
}

void opMoveQ() {
    // The low byte of the opcode is sign-extended: 0x70FF gives 0xFFFFFFFF, and N is taken from
    // bit 31 through r >> 24.
    uint32_t r = sext8(g.opcode);
    D(rx()) = r;
    g.flagN = r >> 24;
    g.flagNotZ = r;
    g.flagV = 0;
    g.flagC = 0;
}

// Cycle parts of the source (by mode) and destination (by mode); the table
// entry is their sum.
constexpr int kSrcWord[kModeCount] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4, 4, 6};
constexpr int kSrcLong[kModeCount] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8, 8, 10};
constexpr int kDstWord[kModeCount] = {4, 4, 8, 8, 8, 12, 14, 12, 16, -1, -1, -1, 8, 8};
constexpr int kDstLong[kModeCount] = {4, 4, 12, 12, 12, 16, 18, 16, 20, -1, -1, -1, 12, 12};

// Destination field (bits 11-6) of MOVE for a mode, and its mask.
constexpr uint32_t dstField(int m) {
    // MOVE's destination keeps the register in bits 11-9 and the mode in bits 8-6; AL, for
    // example, is mode 7 with register 1, giving 0x3C0.
    switch (m) {
        case AW:
            return 7u << 6;
        case AL:
            return (7u << 6) | (1u << 9);
        case PI7:
            return (3u << 6) | (7u << 9);
        case PD7:
            return (4u << 6) | (7u << 9);
        default:
            return static_cast<uint32_t>(m) << 6;
    }
}
constexpr uint32_t dstMask(int m) {
    return (m == AW || m == AL || m == PI7 || m == PD7) ? 0xFC0u : 0x1C0u;
}

constexpr bool isA7(int m) {
    return m == PI7 || m == PD7;
}

// Byte moves from An get no record, and A7 destinations get only the byte size. Each entry costs
// source plus destination, e.g. MOVE.W (An),(An) is 4 + 8 = 12.
template <int Sz, int S>
void addSource(Records& v, uint32_t sizeBase) {
    const int* src = Sz == 4 ? kSrcLong : kSrcWord;
    const int* dst = Sz == 4 ? kDstLong : kDstWord;
    if constexpr (Sz != 1 || (S != AN)) {
        forEachMode([&](auto dm) {
            constexpr int Dm = decltype(dm)::value;
            if constexpr (Dm != AN && Dm != PCDI && Dm != PCIX && Dm != IMM &&
                          (Sz == 1 || !isA7(Dm))) {
                addEa<&opMove<Sz, S, Dm>>(v, 0xF000 | dstMask(Dm), sizeBase | dstField(Dm), S,
                                          src[S] + dst[Dm]);
            }
        });
    }
    if constexpr (Sz != 1 && !isA7(S)) {
        addEa<&opMoveA<Sz, S>>(v, 0xF1C0, sizeBase | 0x40, S, src[S] + dst[AN]);
    }
}

template <int Sz>
void addSize(Records& v, uint32_t sizeBase) {
    forEachMode([&](auto sm) {
        constexpr int S = decltype(sm)::value;
        if constexpr (Sz == 1 || !isA7(S)) addSource<Sz, S>(v, sizeBase);
    });
}

}  // namespace

// Size fields in bits 13-12 are 1 for byte, 3 for word and 2 for long.
void addMoveRecords(Records& v) {
    add<&opMoveQ>(v, 0xF100, 0x7000, 4);
    addSize<1>(v, 0x1000);
    addSize<2>(v, 0x3000);
    addSize<4>(v, 0x2000);
}

}  // namespace emu::m68k
