// The Z80 interpreter: flag tables, the unprefixed page, the CB and ED pages,
// the DD/FD index pages and the indexed bit page, interrupts and the save block.
//
// Handlers are generated from templates over the opcode byte (and, for the
// instructions that the index pages redirect, over the register that stands
// in for HL), so each table entry is a small straight-line function.
#include "Emulator/cpu/z80/Z80.h"

#include <array>
#include <bit>
#include <cstddef>
#include <type_traits>
#include <utility>

// Z80_INLINE forces inlining, so that the execute loop runs as one function
// (see "Register views and shared routines" below). The sanitizer builds
// leave inlining to the compiler: they check what the code does, not how fast
// it runs, and instrumenting the loop with every handler forced into it takes
// minutes of compile time (this file: 282 CPU-seconds under ASan + UBSan
// against 13).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define Z80_INLINE inline
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define Z80_INLINE inline
#endif
#endif
#ifndef Z80_INLINE
#define Z80_INLINE [[gnu::always_inline]] inline
#endif

namespace emu {

Z80State* z80Current = nullptr;
uint8_t z80Suspended = 0;
uint8_t z80ParityTable[256];

void z80BuildParityTable() {
    for (int n = 0; n < 256; ++n) {
        uint8_t p = 1;
        for (int b = 0; b < 8; ++b) {
            if ((n >> b) & 1) p ^= 1;
        }
        z80ParityTable[n] = p;
    }
}

namespace {

// The bodies of z80PackFlags and z80UnpackFlags, inlined where PUSH AF, POP
// AF and EX AF,AF' use them.
Z80_INLINE uint8_t packFlags(const Z80State& s) {
    return static_cast<uint8_t>(((s.flagS != 0) << 7) | ((s.flagZ != 0) << 6) |
                                ((s.flagH != 0) << 4) | ((s.flagPV != 0) << 2) |
                                ((s.flagN != 0) << 1) | (s.flagC != 0));
}

Z80_INLINE void unpackFlags(Z80State& s, uint8_t f) {
    s.flagS = (f >> 7) & 1;
    s.flagZ = (f >> 6) & 1;
    s.flagH = (f >> 4) & 1;
    s.flagPV = (f >> 2) & 1;
    s.flagN = (f >> 1) & 1;
    s.flagC = f & 1;
}

}  // namespace

uint8_t z80PackFlags(const Z80State& s) {
    return packFlags(s);
}

void z80UnpackFlags(Z80State& s, uint8_t f) {
    unpackFlags(s, f);
}

namespace {

static_assert(std::endian::native == std::endian::little,
              "the register byte views assume a little-endian host");

using S = Z80State;

// The registers that every instruction moves, held in locals while the core
// runs: execute() and each entry from outside copy them out of the record
// (enter) and back (leave), and the handlers work on this copy, so they stay
// in machine registers instead of being stored and loaded through the record
// on every instruction. Handlers that are not inlined into the execute loop
// get a copy of their own (outOfLine), so that the loop's copy never has its
// address taken. Everything else stays in the record.
struct Z {
    S* s;
    uint16_t pc;
    uint16_t sp;
    uint32_t r;           // R's count: bits 0-6 are R's, the rest is ignored
    int64_t remaining;    // the budget less the charged extra cycles (the record's remainingCycles)
    int64_t spent;        // the execute loop's table cycles, charged when it ends
    uint64_t extra;       // extra cycles charged, added to cycleTotal when the core leaves
    uint8_t haltEntered;  // set by HALT: the rest of the budget was dropped
    // The fetch span of the program pages (set between execute calls).
    const uint8_t* spanMemory;
    uint32_t spanBase;
    uint32_t spanSize;
};

Z80_INLINE Z enter(S& s) {
    return Z{&s,
             s.pc,
             s.sp,
             s.r,
             s.remainingCycles,
             0,
             0,
             0,
             s.fetchPages.spanMemory,
             s.fetchPages.spanBase,
             s.fetchPages.spanSize};
}
using Handler = void (*)(Z&);
using IndexedCbHandler = void (*)(Z&, uint16_t);

// --- Cycle tables -------------------------------------------------------------

// clang-format off
constexpr std::array<uint8_t, 256> z80MainCycles = {
    4, 10,  7,  6,  4,  4,  7,  4,  4, 11,  7,  6,  4,  4,  7,  4,
   10, 10,  7,  6,  4,  4,  7,  4, 12, 11,  7,  6,  4,  4,  7,  4,
    7, 10, 16,  6,  4,  4,  7,  4,  7, 11, 16,  6,  4,  4,  7,  4,
    7, 10, 13,  6, 11, 11, 10,  4,  7, 11, 13,  6,  4,  4,  7,  4,
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7,  4,
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,
    5, 10, 10, 10, 10, 11,  7, 11,  5, 10, 10,  0, 10, 17,  7, 11,
    5, 10, 10, 11, 10, 11,  7, 11,  5,  4, 10, 11, 10,  0,  7, 11,
    5, 10, 10, 19, 10, 11,  7, 11,  5,  4, 10,  4, 10,  0,  7, 11,
    5, 10, 10,  4, 10, 11,  7, 11,  5,  6, 10,  4, 10,  0,  7, 11,
};

constexpr std::array<uint8_t, 256> z80CbCycles = [] {
    std::array<uint8_t, 256> t{};
    for (int op = 0; op < 256; ++op) {
        if ((op & 7) != 6) t[op] = 8;
        else t[op] = (op >= 0x40 && op < 0x80) ? 12 : 15;
    }
    return t;
}();

constexpr std::array<uint8_t, 256> z80EdCycles = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
   12, 12, 15, 20,  8,  8,  8,  9, 12, 12, 15, 20,  8,  8,  8,  9,
   12, 12, 15, 20,  8,  8,  8,  9, 12, 12, 15, 20,  8,  8,  8,  9,
   12, 12, 15, 20,  8,  8,  8, 18, 12, 12, 15, 20,  8,  8,  8, 18,
   12, 12, 15, 20,  8,  8,  8,  8, 12, 12, 15, 20,  8,  8,  8,  8,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
   16, 16, 16, 16,  8,  8,  8,  8, 16, 16, 16, 16,  8,  8,  8,  8,
   16, 16, 16, 16,  8,  8,  8,  8, 16, 16, 16, 16,  8,  8,  8,  8,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};

// Whole cost of the instructions that the index pages perform themselves;
// 4 (added to the unprefixed cost) for those that fall through.
constexpr std::array<uint8_t, 256> z80IndexedCycles = {
    4,  4,  4,  4,  4,  4,  4,  4,  4, 15,  4,  4,  4,  4,  4,  4,
    4,  4,  4,  4,  4,  4,  4,  4,  4, 15,  4,  4,  4,  4,  4,  4,
    4, 14, 20, 10,  8,  8, 11,  4,  4, 15, 20, 10,  8,  8, 11,  4,
    4,  4,  4,  4, 23, 23, 19,  4,  4, 15,  4,  4,  4,  4,  4,  4,
    4,  4,  4,  4,  8,  8, 19,  4,  4,  4,  4,  4,  8,  8, 19,  4,
    4,  4,  4,  4,  8,  8, 19,  4,  4,  4,  4,  4,  8,  8, 19,  4,
    8,  8,  8,  8,  4,  8, 19,  8,  8,  8,  8,  8,  8,  4, 19,  8,
   19, 19, 19, 19, 19, 19,  4, 19,  4,  4,  4,  4,  8,  8, 19,  4,
    4,  4,  4,  4,  8,  8, 19,  4,  4,  4,  4,  4,  8,  8, 19,  4,
    4,  4,  4,  4,  8,  8, 19,  4,  4,  4,  4,  4,  8,  8, 19,  4,
    4,  4,  4,  4,  8,  8, 19,  4,  4,  4,  4,  4,  8,  8, 19,  4,
    4,  4,  4,  4,  8,  8, 19,  4,  4,  4,  4,  4,  8,  8, 19,  4,
    4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  0,  4,  4,  4,  4,
    4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,
    4, 14,  4, 23,  4, 15,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,
    4,  4,  4,  4,  4,  4,  4,  4,  4, 10,  4,  4,  4,  4,  4,  4,
};
// clang-format on

constexpr std::array<uint8_t, 4> z80IndexedCbCycles = {23, 20, 23, 23};

// The index pages perform an opcode themselves exactly where its cost entry
// is not the fall-through 4 (0xCB, whose entry is 0, has its own decoder).
constexpr bool indexPageOwns(int op) {
    return op != 0xCB && z80IndexedCycles[op] != 4;
}

// What one pass through an index page charges after the handler: the whole
// cost for the page's own opcodes, 4 plus the unprefixed cost otherwise, and
// 4 for the ED page (whose decoder charges the ED cost itself).
constexpr std::array<uint8_t, 256> indexedPassCycles = [] {
    std::array<uint8_t, 256> t{};
    for (int op = 0; op < 256; ++op) {
        if (op == 0xED || op == 0xDD || op == 0xFD || op == 0xCB)
            t[op] = z80IndexedCycles[op];
        else if (indexPageOwns(op))
            t[op] = z80IndexedCycles[op];
        else
            t[op] = static_cast<uint8_t>(z80IndexedCycles[op] + z80MainCycles[op]);
    }
    return t;
}();

// --- Register views and shared routines ----------------------------------------
// The small routines here and the handlers are forced inline: the execute
// loop's switch inlines every unprefixed handler, and past that size the
// compiler stops inlining them on its own (a call per flag or byte access).

Z80_INLINE uint8_t* bytesOf(uint32_t& w) {
    return reinterpret_cast<uint8_t*>(&w);
}
Z80_INLINE uint8_t& regA(S& s) {
    return bytesOf(s.af)[1];
}
Z80_INLINE uint8_t& regB(S& s) {
    return bytesOf(s.bc)[1];
}
Z80_INLINE uint16_t low16(uint32_t w) {
    return static_cast<uint16_t>(w);
}
Z80_INLINE void setLow16(uint32_t& w, uint32_t v) {
    w = (w & 0xFFFF0000u) | (v & 0xFFFFu);
}

// P selects the register that stands in for HL: 0 HL, 1 IX, 2 IY.
template <int P>
Z80_INLINE uint32_t& pairHL(S& s) {
    if constexpr (P == 0)
        return s.hl;
    else if constexpr (P == 1)
        return s.ix;
    else
        return s.iy;
}

// 8-bit operand R (0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A); H and L follow P.
template <int P, int R>
Z80_INLINE uint8_t& reg(S& s) {
    static_assert(R >= 0 && R <= 7 && R != 6, "(HL) is not a register");
    if constexpr (R == 0)
        return bytesOf(s.bc)[1];
    else if constexpr (R == 1)
        return bytesOf(s.bc)[0];
    else if constexpr (R == 2)
        return bytesOf(s.de)[1];
    else if constexpr (R == 3)
        return bytesOf(s.de)[0];
    else if constexpr (R == 4)
        return bytesOf(pairHL<P>(s))[1];
    else if constexpr (R == 5)
        return bytesOf(pairHL<P>(s))[0];
    else
        return bytesOf(s.af)[1];
}

// 16-bit pair RP (0 BC, 1 DE, 2 HL/IX/IY, 3 SP).
template <int P, int RP>
Z80_INLINE uint16_t getPair(Z& cpu) {
    S& s = *cpu.s;
    if constexpr (RP == 0)
        return low16(s.bc);
    else if constexpr (RP == 1)
        return low16(s.de);
    else if constexpr (RP == 2)
        return low16(pairHL<P>(s));
    else
        return cpu.sp;
}

template <int P, int RP>
Z80_INLINE void setPair(Z& cpu, uint32_t v) {
    S& s = *cpu.s;
    if constexpr (RP == 0)
        setLow16(s.bc, v);
    else if constexpr (RP == 1)
        setLow16(s.de, v);
    else if constexpr (RP == 2)
        setLow16(pairHL<P>(s), v);
    else
        cpu.sp = static_cast<uint16_t>(v);
}

Z80_INLINE void charge(Z& cpu, int k) {
    cpu.remaining -= k;
    cpu.extra += static_cast<uint64_t>(static_cast<int64_t>(k));
}

// R's low seven bits count instructions; bit 7 stays as the program set it.
// The count runs on in cpu.r and is folded into the record by flush().
Z80_INLINE void stepR(Z& cpu) {
    ++cpu.r;
}

// Callbacks see the program counter and R in the record as the instruction
// left them, and whatever a callback changes there (an interrupt taken from
// inside it, a new PC) carries on when it returns.
Z80_INLINE void flush(Z& cpu) {
    S& s = *cpu.s;
    s.pc = cpu.pc;
    s.sp = cpu.sp;
    s.r = static_cast<uint8_t>((s.r & 0x80) | (cpu.r & 0x7F));
}
// Writes the locals back when the core returns to its caller.
Z80_INLINE void leave(Z& cpu) {
    flush(cpu);
    cpu.s->remainingCycles = static_cast<int32_t>(cpu.remaining - cpu.spent);
    cpu.s->cycleTotal += cpu.extra + static_cast<uint64_t>(cpu.spent);
}
Z80_INLINE void reload(Z& cpu) {
    cpu.pc = cpu.s->pc;
    cpu.sp = cpu.s->sp;
    cpu.r = cpu.s->r;
}

// Calls a board callback with the record up to date: flush before, reload
// after.
template <class Result, class... Args>
Z80_INLINE Result callOut(Z& cpu, Result (*fn)(void*, Args...),
                          std::type_identity_t<Args>... args) {
    flush(cpu);
    const Result result = fn(cpu.s->context, args...);
    reload(cpu);
    return result;
}
template <class... Args>
Z80_INLINE void callOut(Z& cpu, void (*fn)(void*, Args...), std::type_identity_t<Args>... args) {
    flush(cpu);
    fn(cpu.s->context, args...);
    reload(cpu);
}

// A data byte: from its mapped page, else through the callback. The second
// byte of a word at 0xFFFF is address 0x10000; addresses are taken as 16
// bits, so it is 0x0000.
Z80_INLINE uint8_t rd(Z& cpu, uint32_t a) {
    S& s = *cpu.s;
    const uint16_t address = static_cast<uint16_t>(a);
    const uint8_t* p = s.readPage[address >> 8];
    return p != nullptr ? p[address & 0xFF] : static_cast<uint8_t>(callOut(cpu, s.read, address));
}
Z80_INLINE void wr(Z& cpu, uint32_t a, uint32_t v) {
    S& s = *cpu.s;
    const uint16_t address = static_cast<uint16_t>(a);
    uint8_t* p = s.writePage[address >> 8];
    if (p != nullptr)
        p[address & 0xFF] = static_cast<uint8_t>(v);
    else
        callOut(cpu, s.write, address, static_cast<int>(v & 0xFF));
}

// A byte of the program at `a`: from the span or its mapped program page,
// else through `fetch` (the opcode fetch or the data read: both read the
// same bytes wherever both are mapped).
template <bool Opcode>
Z80_INLINE uint8_t programByte(Z& cpu, uint32_t a) {
    const uint16_t address = static_cast<uint16_t>(a);
    const uint32_t offset = static_cast<uint32_t>(address) - cpu.spanBase;
    if (offset < cpu.spanSize) return cpu.spanMemory[offset];
    const uint8_t* p = cpu.s->fetchPages.page[address >> 8];
    if (p != nullptr) return p[address & 0xFF];
    if constexpr (Opcode)
        return static_cast<uint8_t>(callOut(cpu, cpu.s->fetchOpcode, address));
    else
        return rd(cpu, address);
}

Z80_INLINE uint8_t fetchOp(Z& cpu) {
    const uint8_t op = programByte<true>(cpu, cpu.pc);
    cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
    return op;
}

// High byte (address + 1) first, then the low byte. A word inside one mapped
// page is read from it at once (memory has no order to keep).
Z80_INLINE uint16_t z80Read16(Z& cpu, uint32_t a) {
    S& s = *cpu.s;
    const uint16_t address = static_cast<uint16_t>(a);
    const uint8_t* p = s.readPage[address >> 8];
    if (p != nullptr && (address & 0xFF) != 0xFF) {
        p += address & 0xFF;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    uint8_t hi = rd(cpu, a + 1);
    uint8_t lo = rd(cpu, a);
    return static_cast<uint16_t>((hi << 8) | lo);
}

// Low byte first, then the high byte (address + 1).
Z80_INLINE void z80Write16(Z& cpu, uint32_t a, uint32_t v) {
    S& s = *cpu.s;
    const uint16_t address = static_cast<uint16_t>(a);
    uint8_t* p = s.writePage[address >> 8];
    if (p != nullptr && (address & 0xFF) != 0xFF) {
        p += address & 0xFF;
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        return;
    }
    wr(cpu, a, v);
    wr(cpu, a + 1, v >> 8);
}

Z80_INLINE uint8_t imm8(Z& cpu) {
    uint8_t v = programByte<false>(cpu, cpu.pc);
    cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
    return v;
}

// A word of the program, high byte first as z80Read16; a word inside the
// span is read from it at once.
Z80_INLINE uint16_t programWord(Z& cpu, uint32_t a) {
    // 64-bit, so that the byte before the span (offset 2^32 - 1) is not taken
    // for its first.
    const uint32_t offset = static_cast<uint32_t>(static_cast<uint16_t>(a)) - cpu.spanBase;
    if (uint64_t{offset} + 1 < cpu.spanSize) {
        const uint8_t* p = cpu.spanMemory + offset;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    uint8_t hi = programByte<false>(cpu, a + 1);
    uint8_t lo = programByte<false>(cpu, a);
    return static_cast<uint16_t>((hi << 8) | lo);
}

Z80_INLINE uint16_t imm16(Z& cpu) {
    uint16_t v = programWord(cpu, cpu.pc);
    cpu.pc = static_cast<uint16_t>(cpu.pc + 2);
    return v;
}

Z80_INLINE void push16(Z& cpu, uint32_t v) {
    cpu.sp = static_cast<uint16_t>(cpu.sp - 2);
    z80Write16(cpu, cpu.sp, v);
}

Z80_INLINE uint16_t pop16(Z& cpu) {
    uint16_t v = z80Read16(cpu, cpu.sp);
    cpu.sp = static_cast<uint16_t>(cpu.sp + 2);
    return v;
}

Z80_INLINE void setSZP(S& s, uint8_t v) {
    s.flagS = v >> 7;
    s.flagZ = v == 0;
    s.flagPV = z80ParityTable[v];
}

// --- Shared arithmetic ----------------------------------------------------------

// A + v + carry, flags as an addition; returns the 8-bit sum.
Z80_INLINE uint8_t addFlags(S& s, unsigned v, unsigned carry) {
    unsigned a = regA(s);
    unsigned r = a + v + carry;
    uint8_t r8 = static_cast<uint8_t>(r);
    s.flagS = r8 >> 7;
    s.flagZ = r8 == 0;
    s.flagH = ((a ^ v ^ r) >> 4) & 1;
    s.flagPV = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
    s.flagN = 0;
    s.flagC = (r >> 8) & 1;
    return r8;
}

Z80_INLINE void z80Add8(S& s, uint8_t v) {
    regA(s) = addFlags(s, v, 0);
}
Z80_INLINE void z80Adc8(S& s, uint8_t v) {
    regA(s) = addFlags(s, v, s.flagC);
}

// A - v - borrow, flags as a subtraction; returns the 8-bit difference.
Z80_INLINE uint8_t subFlags(S& s, unsigned v, unsigned borrow) {
    unsigned a = regA(s);
    unsigned r = a - v - borrow;
    uint8_t r8 = static_cast<uint8_t>(r);
    s.flagS = r8 >> 7;
    s.flagZ = r8 == 0;
    s.flagH = ((a ^ v ^ r) >> 4) & 1;
    s.flagPV = (((a ^ v) & (a ^ r)) >> 7) & 1;
    s.flagN = 1;
    s.flagC = (r >> 8) & 1;
    return r8;
}

Z80_INLINE void z80Sub8(S& s, uint8_t v) {
    regA(s) = subFlags(s, v, 0);
}
Z80_INLINE void z80Sbc8(S& s, uint8_t v) {
    regA(s) = subFlags(s, v, s.flagC);
}
Z80_INLINE void z80Cp8(S& s, uint8_t v) {
    subFlags(s, v, 0);
}

Z80_INLINE void logicFlags(S& s, uint8_t r, uint8_t h) {
    setSZP(s, r);
    s.flagH = h;
    s.flagN = 0;
    s.flagC = 0;
    regA(s) = r;
}

Z80_INLINE void z80And8(S& s, uint8_t v) {
    logicFlags(s, regA(s) & v, 1);
}
Z80_INLINE void z80Xor8(S& s, uint8_t v) {
    logicFlags(s, regA(s) ^ v, 0);
}
Z80_INLINE void z80Or8(S& s, uint8_t v) {
    logicFlags(s, regA(s) | v, 0);
}

Z80_INLINE uint8_t z80Inc8(S& s, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v + 1);
    s.flagS = r >> 7;
    s.flagZ = r == 0;
    s.flagH = (v & 0x0F) == 0x0F;
    s.flagPV = v == 0x7F;
    s.flagN = 0;
    return r;
}

Z80_INLINE uint8_t z80Dec8(S& s, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v - 1);
    s.flagS = r >> 7;
    s.flagZ = r == 0;
    s.flagH = (v & 0x0F) == 0;
    s.flagPV = v == 0x80;
    s.flagN = 1;
    return r;
}

Z80_INLINE uint16_t z80AddWord(S& s, unsigned a, unsigned b) {
    unsigned sum = a + b;
    s.flagH = ((a ^ b ^ sum) >> 12) & 1;
    s.flagN = 0;
    s.flagC = (sum >> 16) & 1;
    return static_cast<uint16_t>(sum);
}

template <int OP>
Z80_INLINE void alu(S& s, uint8_t v) {
    if constexpr (OP == 0)
        z80Add8(s, v);
    else if constexpr (OP == 1)
        z80Adc8(s, v);
    else if constexpr (OP == 2)
        z80Sub8(s, v);
    else if constexpr (OP == 3)
        z80Sbc8(s, v);
    else if constexpr (OP == 4)
        z80And8(s, v);
    else if constexpr (OP == 5)
        z80Xor8(s, v);
    else if constexpr (OP == 6)
        z80Or8(s, v);
    else
        z80Cp8(s, v);
}

template <int CC>
Z80_INLINE bool condition(const S& s) {
    if constexpr (CC == 0)
        return !s.flagZ;
    else if constexpr (CC == 1)
        return s.flagZ;
    else if constexpr (CC == 2)
        return !s.flagC;
    else if constexpr (CC == 3)
        return s.flagC;
    else if constexpr (CC == 4)
        return !s.flagPV;
    else if constexpr (CC == 5)
        return s.flagPV;
    else if constexpr (CC == 6)
        return !s.flagS;
    else
        return s.flagS;
}

// Address of the memory operand: HL, or (index + d) with d read at PC.
template <int P>
Z80_INLINE uint16_t memAddr(Z& cpu) {
    S& s = *cpu.s;
    if constexpr (P == 0) {
        return low16(s.hl);
    } else {
        int8_t d = static_cast<int8_t>(imm8(cpu));
        return static_cast<uint16_t>(pairHL<P>(s) + d);
    }
}

// --- Non-template handlers defined after the tables ---------------------------------

void opEI(Z& cpu);
// Runs an out-of-line handler on a copy of the caller's locals and takes the
// result back, so that the caller's copy never has its address taken.
template <void (*F)(Z&)>
Z80_INLINE void outOfLine(Z& cpu) {
    Z inner = cpu;
    F(inner);
    cpu = inner;
}
void z80DecodeCb(Z& cpu);
void z80DecodeEd(Z& cpu);
void decodeIndexed(Z& cpu, int page);
void z80CheckInterrupts(Z& cpu);
void opDD(Z& cpu) {
    decodeIndexed(cpu, 1);
}
void opFD(Z& cpu) {
    decodeIndexed(cpu, 2);
}
void opNop(Z&) {}

// --- Unprefixed page ---------------------------------------------------------------

void daa(S& s) {
    const uint8_t a = regA(s);
    const unsigned lo = a & 0x0F, hi = a >> 4;
    unsigned adjust;
    if (s.flagC) {
        adjust = (lo > 9 || s.flagH) ? 0x66 : 0x60;
    } else if (lo >= 10) {
        adjust = hi >= 9 ? 0x66 : 0x06;
    } else {
        adjust = (hi >= 10 ? 0x60 : 0) + (s.flagH ? 0x06 : 0);
    }
    const uint8_t r = static_cast<uint8_t>(s.flagN ? a - adjust : a + adjust);
    regA(s) = r;
    setSZP(s, r);
    if ((lo <= 9 && hi >= 10) || (lo >= 10 && hi >= 9)) s.flagC = 1;
    s.flagH = s.flagN ? (s.flagH && lo <= 5) : (lo >= 10);
}

void exAfAf(S& s) {
    const uint16_t old = s.afAlt;
    s.afAlt = static_cast<uint16_t>((regA(s) << 8) | packFlags(s));
    regA(s) = static_cast<uint8_t>(old >> 8);
    unpackFlags(s, static_cast<uint8_t>(old));
}

void exx(S& s) {
    uint16_t t = low16(s.bc);
    setLow16(s.bc, s.bcAlt);
    s.bcAlt = t;
    t = low16(s.de);
    setLow16(s.de, s.deAlt);
    s.deAlt = t;
    t = low16(s.hl);
    setLow16(s.hl, s.hlAlt);
    s.hlAlt = t;
}

void halt(Z& cpu) {
    S& s = *cpu.s;
    cpu.pc = static_cast<uint16_t>(cpu.pc - 1);
    s.halted = 1;
    cpu.remaining = 0;
    cpu.haltEntered = 1;
}

template <int P, int OP>
Z80_INLINE void mainOp(Z& cpu) {
    S& s = *cpu.s;
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7, p = y >> 1, q = y & 1;
    if constexpr (x == 1) {
        if constexpr (OP == 0x76) {
            halt(cpu);
        } else if constexpr (y == 6) {
            const uint16_t a = memAddr<P>(cpu);
            wr(cpu, a, reg<0, z>(s));
        } else if constexpr (z == 6) {
            const uint16_t a = memAddr<P>(cpu);
            reg<0, y>(s) = rd(cpu, a);
        } else {
            reg<P, y>(s) = reg<P, z>(s);
        }
    } else if constexpr (x == 2) {
        if constexpr (z == 6)
            alu<y>(s, rd(cpu, memAddr<P>(cpu)));
        else
            alu<y>(s, reg<P, z>(s));
    } else if constexpr (x == 0) {
        if constexpr (z == 0) {
            if constexpr (y == 0) {
                // NOP
            } else if constexpr (y == 1) {
                exAfAf(s);
            } else if constexpr (y == 2) {  // DJNZ e
                uint8_t& b = regB(s);
                b = static_cast<uint8_t>(b - 1);
                if (b != 0) {
                    charge(cpu, 3);
                    const int8_t e = static_cast<int8_t>(imm8(cpu));
                    cpu.pc = static_cast<uint16_t>(cpu.pc + e);
                } else {
                    cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
                }
            } else if constexpr (y == 3) {  // JR e
                const int8_t e = static_cast<int8_t>(imm8(cpu));
                cpu.pc = static_cast<uint16_t>(cpu.pc + e);
            } else {  // JR cc,e
                if (condition<y - 4>(s)) {
                    charge(cpu, 5);
                    const int8_t e = static_cast<int8_t>(imm8(cpu));
                    cpu.pc = static_cast<uint16_t>(cpu.pc + e);
                } else {
                    cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
                }
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0)
                setPair<P, p>(cpu, imm16(cpu));
            else
                setPair<P, 2>(cpu, z80AddWord(s, getPair<P, 2>(cpu), getPair<P, p>(cpu)));
        } else if constexpr (z == 2) {
            if constexpr (q == 0) {
                if constexpr (p == 0)
                    wr(cpu, low16(s.bc), regA(s));
                else if constexpr (p == 1)
                    wr(cpu, low16(s.de), regA(s));
                else if constexpr (p == 2)
                    z80Write16(cpu, imm16(cpu), getPair<P, 2>(cpu));
                else
                    wr(cpu, imm16(cpu), regA(s));
            } else {
                if constexpr (p == 0)
                    regA(s) = rd(cpu, low16(s.bc));
                else if constexpr (p == 1)
                    regA(s) = rd(cpu, low16(s.de));
                else if constexpr (p == 2)
                    setPair<P, 2>(cpu, z80Read16(cpu, imm16(cpu)));
                else
                    regA(s) = rd(cpu, imm16(cpu));
            }
        } else if constexpr (z == 3) {
            if constexpr (q == 0)
                setPair<P, p>(cpu, getPair<P, p>(cpu) + 1u);
            else
                setPair<P, p>(cpu, getPair<P, p>(cpu) - 1u);
        } else if constexpr (z == 4 || z == 5) {
            if constexpr (y == 6) {
                const uint16_t a = memAddr<P>(cpu);
                const uint8_t v = rd(cpu, a);
                wr(cpu, a, z == 4 ? z80Inc8(s, v) : z80Dec8(s, v));
            } else {
                uint8_t& r = reg<P, y>(s);
                r = z == 4 ? z80Inc8(s, r) : z80Dec8(s, r);
            }
        } else if constexpr (z == 6) {
            if constexpr (y == 6) {
                const uint16_t a = memAddr<P>(cpu);
                const uint8_t n = imm8(cpu);
                wr(cpu, a, n);
            } else {
                reg<P, y>(s) = imm8(cpu);
            }
        } else {
            uint8_t& a = regA(s);
            if constexpr (y == 0) {  // RLCA
                s.flagC = a >> 7;
                a = static_cast<uint8_t>((a << 1) | (a >> 7));
                s.flagN = s.flagH = 0;
            } else if constexpr (y == 1) {  // RRCA
                s.flagC = a & 1;
                a = static_cast<uint8_t>((a >> 1) | (a << 7));
                s.flagN = s.flagH = 0;
            } else if constexpr (y == 2) {  // RLA
                const uint8_t c = s.flagC;
                s.flagC = a >> 7;
                a = static_cast<uint8_t>((a << 1) | c);
                s.flagN = s.flagH = 0;
            } else if constexpr (y == 3) {  // RRA
                const uint8_t c = s.flagC;
                s.flagC = a & 1;
                a = static_cast<uint8_t>((a >> 1) | (c << 7));
                s.flagN = s.flagH = 0;
            } else if constexpr (y == 4) {
                daa(s);
            } else if constexpr (y == 5) {  // CPL
                a = static_cast<uint8_t>(~a);
                s.flagN = s.flagH = 1;
            } else if constexpr (y == 6) {  // SCF
                s.flagC = 1;
                s.flagN = s.flagH = 0;
            } else {  // CCF
                s.flagH = s.flagC;
                s.flagC = !s.flagC;
                s.flagN = 0;
            }
        }
    } else {                     // x == 3
        if constexpr (z == 0) {  // RET cc
            if (condition<y>(s)) {
                charge(cpu, 6);
                cpu.pc = pop16(cpu);
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) {
                if constexpr (p == 3) {  // POP AF
                    const uint16_t v = pop16(cpu);
                    regA(s) = static_cast<uint8_t>(v >> 8);
                    unpackFlags(s, static_cast<uint8_t>(v));
                } else {
                    setPair<P, p>(cpu, pop16(cpu));
                }
            } else if constexpr (p == 0) {
                cpu.pc = pop16(cpu);
            } else if constexpr (p == 1) {
                exx(s);
            } else if constexpr (p == 2) {
                cpu.pc = getPair<P, 2>(cpu);
            } else {
                cpu.sp = getPair<P, 2>(cpu);
            }
        } else if constexpr (z == 2) {  // JP cc,nn
            if (condition<y>(s))
                cpu.pc = imm16(cpu);
            else
                cpu.pc = static_cast<uint16_t>(cpu.pc + 2);
        } else if constexpr (z == 3) {
            if constexpr (y == 0) {
                cpu.pc = imm16(cpu);
            } else if constexpr (y == 1) {
                outOfLine<z80DecodeCb>(cpu);
            } else if constexpr (y == 2) {  // OUT (n),A
                const uint8_t n = imm8(cpu);
                callOut(cpu, s.portOut, static_cast<uint16_t>((regA(s) << 8) | n), regA(s));
            } else if constexpr (y == 3) {  // IN A,(n)
                const uint8_t n = imm8(cpu);
                regA(s) = static_cast<uint8_t>(
                    callOut(cpu, s.portIn, static_cast<uint16_t>((regA(s) << 8) | n)));
            } else if constexpr (y == 4) {  // EX (SP),HL
                const uint16_t v = z80Read16(cpu, cpu.sp);
                z80Write16(cpu, cpu.sp, getPair<P, 2>(cpu));
                setPair<P, 2>(cpu, v);
            } else if constexpr (y == 5) {  // EX DE,HL
                const uint16_t t = low16(s.de);
                setLow16(s.de, s.hl);
                setLow16(s.hl, t);
            } else if constexpr (y == 6) {  // DI
                s.iff1 = s.iff2 = 0;
            } else {
                outOfLine<opEI>(cpu);
            }
        } else if constexpr (z == 4) {  // CALL cc,nn
            if (condition<y>(s)) {
                charge(cpu, 7);
                push16(cpu, cpu.pc + 2u);
                cpu.pc = programWord(cpu, cpu.pc);
            } else {
                cpu.pc = static_cast<uint16_t>(cpu.pc + 2);
            }
        } else if constexpr (z == 5) {
            if constexpr (q == 0) {
                if constexpr (p == 3)
                    push16(cpu, (regA(s) << 8) | packFlags(s));
                else
                    push16(cpu, getPair<P, p>(cpu));
            } else if constexpr (p == 0) {  // CALL nn: push first, then read the target
                push16(cpu, cpu.pc + 2u);
                cpu.pc = programWord(cpu, cpu.pc);
            } else if constexpr (p == 1) {
                outOfLine<opDD>(cpu);
            } else if constexpr (p == 2) {
                outOfLine<z80DecodeEd>(cpu);
            } else {
                outOfLine<opFD>(cpu);
            }
        } else if constexpr (z == 6) {
            alu<y>(s, imm8(cpu));
        } else {  // RST
            push16(cpu, cpu.pc);
            cpu.pc = static_cast<uint16_t>(y * 8);
        }
    }
}

template <int P, std::size_t... I>
constexpr std::array<Handler, 256> makeMainTable(std::index_sequence<I...>) {
    return {{&mainOp<P, static_cast<int>(I)>...}};
}

constexpr std::array<Handler, 256> z80MainHandlers =
    makeMainTable<0>(std::make_index_sequence<256>{});

// Whether running opcode OP of the unprefixed page may enter HALT: HALT
// itself, the index prefixes (whose pages fall through to it) and EI (which
// runs the next instruction).
constexpr bool mayEnterHalt(int op) {
    return op == 0x76 || op == 0xDD || op == 0xFD || op == 0xFB;
}

// One instruction of the execute loop after its opcode: the handler, then its
// table cycles added to `spent`. HALT drops the rest of the budget: what was
// summed before it is charged to the total at once, and only the HALT's own
// cycles remain.
template <int OP>
Z80_INLINE void runMainOp(Z& cpu) {
    mainOp<0, OP>(cpu);
    if constexpr (mayEnterHalt(OP)) {
        if (cpu.haltEntered) {
            cpu.haltEntered = 0;
            cpu.extra += static_cast<uint64_t>(cpu.spent);
            cpu.spent = 0;
        }
    }
    cpu.spent += z80MainCycles[OP];
}

// The execute loop's dispatch: the handlers of z80MainHandlers as the cases of
// one switch, so that each is inlined into the loop (no call, and the
// record's address and the tables stay in registers).
#define Z80_CASE(n)          \
    case (n):                \
        runMainOp<(n)>(cpu); \
        break;
#define Z80_CASE4(n) Z80_CASE(n) Z80_CASE((n) + 1) Z80_CASE((n) + 2) Z80_CASE((n) + 3)
#define Z80_CASE16(n) Z80_CASE4(n) Z80_CASE4((n) + 4) Z80_CASE4((n) + 8) Z80_CASE4((n) + 12)
#define Z80_CASE64(n) Z80_CASE16(n) Z80_CASE16((n) + 16) Z80_CASE16((n) + 32) Z80_CASE16((n) + 48)

Z80_INLINE void dispatchMainOp(Z& cpu, uint8_t op) {
    switch (op) {
        Z80_CASE64(0x00)
        Z80_CASE64(0x40)
        Z80_CASE64(0x80)
        Z80_CASE64(0xC0)
    }
}

#undef Z80_CASE64
#undef Z80_CASE16
#undef Z80_CASE4
#undef Z80_CASE

// --- Bit page -----------------------------------------------------------------------

// Rotate or shift by operation y (0 RLC .. 7 SRL); sets C, S, Z, P/V, H = N = 0.
template <int Y>
Z80_INLINE uint8_t rotate(S& s, uint8_t v) {
    uint8_t r;
    if constexpr (Y == 0) {
        r = static_cast<uint8_t>((v << 1) | (v >> 7));
        s.flagC = v >> 7;
    } else if constexpr (Y == 1) {
        r = static_cast<uint8_t>((v >> 1) | (v << 7));
        s.flagC = v & 1;
    } else if constexpr (Y == 2) {
        r = static_cast<uint8_t>((v << 1) | s.flagC);
        s.flagC = v >> 7;
    } else if constexpr (Y == 3) {
        r = static_cast<uint8_t>((v >> 1) | (s.flagC << 7));
        s.flagC = v & 1;
    } else if constexpr (Y == 4) {
        r = static_cast<uint8_t>(v << 1);
        s.flagC = v >> 7;
    } else if constexpr (Y == 5) {
        r = static_cast<uint8_t>((v >> 1) | (v & 0x80));
        s.flagC = v & 1;
    } else if constexpr (Y == 6) {
        r = static_cast<uint8_t>((v << 1) | 1);
        s.flagC = v >> 7;
    } else {
        r = static_cast<uint8_t>(v >> 1);
        s.flagC = v & 1;
    }
    setSZP(s, r);
    s.flagH = 0;
    s.flagN = 0;
    return r;
}

// BIT b: Z and P/V say whether the bit is clear; only BIT 7 may set S, and
// it never clears it.
template <int B>
Z80_INLINE void bitTest(S& s, uint8_t v) {
    const uint8_t clear = ((v >> B) & 1) ^ 1;
    s.flagZ = clear;
    s.flagPV = clear;
    s.flagH = 1;
    s.flagN = 0;
    if constexpr (B == 7) {
        if (!clear) s.flagS = 1;
    }
}

template <int X, int Y>
Z80_INLINE uint8_t bitPageResult(S& s, uint8_t v) {
    if constexpr (X == 0)
        return rotate<Y>(s, v);
    else if constexpr (X == 2)
        return static_cast<uint8_t>(v & ~(1u << Y));
    else
        return static_cast<uint8_t>(v | (1u << Y));
}

template <int OP>
void cbOp(Z& cpu) {
    S& s = *cpu.s;
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
    if constexpr (z == 6) {
        const uint16_t a = low16(s.hl);
        const uint8_t v = rd(cpu, a);
        if constexpr (x == 1)
            bitTest<y>(s, v);
        else
            wr(cpu, a, bitPageResult<x, y>(s, v));
    } else {
        uint8_t& r = reg<0, z>(s);
        if constexpr (x == 1)
            bitTest<y>(s, r);
        else
            r = bitPageResult<x, y>(s, r);
    }
}

template <int OP>
void indexedCbOp(Z& cpu, uint16_t a) {
    S& s = *cpu.s;
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
    const uint8_t v = rd(cpu, a);
    if constexpr (x == 1) {
        bitTest<y>(s, v);
    } else {
        const uint8_t r = bitPageResult<x, y>(s, v);
        wr(cpu, a, r);
        if constexpr (z != 6) reg<0, z>(s) = r;
    }
}

template <std::size_t... I>
constexpr std::array<Handler, 256> makeCbTable(std::index_sequence<I...>) {
    return {{&cbOp<static_cast<int>(I)>...}};
}

template <std::size_t... I>
constexpr std::array<IndexedCbHandler, 256> makeIndexedCbTable(std::index_sequence<I...>) {
    return {{&indexedCbOp<static_cast<int>(I)>...}};
}

constexpr std::array<Handler, 256> z80CbHandlers = makeCbTable(std::make_index_sequence<256>{});
constexpr std::array<IndexedCbHandler, 256> z80IndexedCbHandlers =
    makeIndexedCbTable(std::make_index_sequence<256>{});

// --- Index pages ------------------------------------------------------------------

void edFromIndexPage(Z& cpu) {
    z80DecodeEd(cpu);
}

template <int P, int OP>
constexpr Handler indexedEntry() {
    if constexpr (OP == 0xED)
        return &edFromIndexPage;
    else if constexpr (OP == 0xCB || OP == 0xDD || OP == 0xFD)
        return &opNop;  // decoded before the table
    else if constexpr (indexPageOwns(OP))
        return &mainOp<P, OP>;
    else
        return &mainOp<0, OP>;
}

template <int P, std::size_t... I>
constexpr std::array<Handler, 256> makeIndexedTable(std::index_sequence<I...>) {
    return {{indexedEntry<P, static_cast<int>(I)>()...}};
}

constexpr std::array<Handler, 256> ixHandlers =
    makeIndexedTable<1>(std::make_index_sequence<256>{});
constexpr std::array<Handler, 256> iyHandlers =
    makeIndexedTable<2>(std::make_index_sequence<256>{});

// Runs the instruction after a 0xDD (page 1, IX) or 0xFD (page 2, IY) prefix.
// Further prefixes switch the page and add 4 cycles each, charged after the
// instruction; the last prefix names the register used. The loop stops after
// a whole address space of prefixes so that memory full of them cannot hang
// the core.
void decodeIndexed(Z& cpu, int page) {
    S& s = *cpu.s;
    int extra = 0;
    uint8_t op = fetchOp(cpu);
    while ((op == 0xDD || op == 0xFD) && extra < 4 * 0x10000) {
        page = op == 0xDD ? 1 : 2;
        extra += 4;
        op = fetchOp(cpu);
    }
    if (op == 0xDD || op == 0xFD) {
        charge(cpu, extra);
        return;
    }
    if (op == 0xCB) {
        const uint32_t index = page == 1 ? s.ix : s.iy;
        const int8_t d = static_cast<int8_t>(imm8(cpu));
        const uint8_t cbOpcode = imm8(cpu);
        z80IndexedCbHandlers[cbOpcode](cpu, static_cast<uint16_t>(index + d));
        charge(cpu, z80IndexedCbCycles[cbOpcode >> 6] + extra);
        return;
    }
    (page == 1 ? ixHandlers : iyHandlers)[op](cpu);
    charge(cpu, indexedPassCycles[op] + extra);
}

// --- Bit and extended page decoders ---------------------------------------------------

void z80DecodeCb(Z& cpu) {
    const uint8_t op = fetchOp(cpu);
    z80CbHandlers[op](cpu);
    charge(cpu, z80CbCycles[op]);
}

uint16_t portBC(S& s) {
    return low16(s.bc);
}

// IN r,(BC): reads the whole 16-bit BC port; S, Z, P/V from the byte, H = N = 0.
uint8_t z80InFlags(Z& cpu) {
    S& s = *cpu.s;
    const uint8_t v = static_cast<uint8_t>(callOut(cpu, s.portIn, portBC(s)));
    setSZP(s, v);
    s.flagH = 0;
    s.flagN = 0;
    return v;
}

template <int RP>
void sbcHL(Z& cpu) {
    S& s = *cpu.s;
    const unsigned h = low16(s.hl), v = getPair<0, RP>(cpu);
    const unsigned r = h - v - s.flagC;
    const uint16_t r16 = static_cast<uint16_t>(r);
    s.flagC = (r >> 16) & 1;
    s.flagPV = (((h ^ v) & (h ^ r)) >> 15) & 1;
    s.flagH = ((h ^ v ^ r) >> 12) & 1;
    s.flagS = r16 >> 15;
    s.flagZ = r16 == 0;
    s.flagN = 1;
    setLow16(s.hl, r16);
}

template <int RP>
void adcHL(Z& cpu) {
    S& s = *cpu.s;
    const unsigned h = low16(s.hl), v = getPair<0, RP>(cpu);
    const unsigned r = h + v + s.flagC;
    const uint16_t r16 = static_cast<uint16_t>(r);
    s.flagC = (r >> 16) & 1;
    s.flagPV = ((~(h ^ v) & (h ^ r)) >> 15) & 1;
    s.flagH = ((h ^ v ^ r) >> 12) & 1;
    s.flagS = r16 >> 15;
    s.flagZ = r16 == 0;
    s.flagN = 0;
    setLow16(s.hl, r16);
}

void neg(S& s) {
    const unsigned a = regA(s);
    const unsigned r = 0u - a;
    const uint8_t r8 = static_cast<uint8_t>(r);
    s.flagS = r8 >> 7;
    s.flagZ = r8 == 0;
    s.flagH = ((a ^ r) >> 4) & 1;
    s.flagPV = a == 0x80;
    s.flagN = 1;
    s.flagC = a != 0;
    regA(s) = r8;
}

void ldAFromSpecial(S& s, uint8_t v) {
    regA(s) = v;
    s.flagS = v >> 7;
    s.flagZ = v == 0;
    s.flagPV = s.iff2 != 0;
    s.flagH = 0;
    s.flagN = 0;
}

void rrd(Z& cpu) {
    S& s = *cpu.s;
    const uint16_t a = low16(s.hl);
    const uint8_t m = rd(cpu, a);
    const uint8_t oldA = regA(s);
    const uint8_t newA = static_cast<uint8_t>((oldA & 0xF0) | (m & 0x0F));
    wr(cpu, a, ((oldA << 4) | (m >> 4)) & 0xFF);
    regA(s) = newA;
    setSZP(s, newA);
    s.flagH = 0;
    s.flagN = 0;
}

void rld(Z& cpu) {
    S& s = *cpu.s;
    const uint16_t a = low16(s.hl);
    const uint8_t m = rd(cpu, a);
    const uint8_t oldA = regA(s);
    const uint8_t newA = static_cast<uint8_t>((oldA & 0xF0) | (m >> 4));
    wr(cpu, a, ((m << 4) | (oldA & 0x0F)) & 0xFF);
    regA(s) = newA;
    setSZP(s, newA);
    s.flagH = 0;
    s.flagN = 0;
}

// One step of LDI/LDD; returns BC != 0.
template <int DIR>
bool ldStep(Z& cpu) {
    S& s = *cpu.s;
    const uint8_t v = rd(cpu, low16(s.hl));
    wr(cpu, low16(s.de), v);
    setLow16(s.de, low16(s.de) + DIR);
    setLow16(s.hl, low16(s.hl) + DIR);
    setLow16(s.bc, low16(s.bc) - 1u);
    const bool more = low16(s.bc) != 0;
    s.flagPV = more;
    s.flagH = 0;
    s.flagN = 0;
    return more;
}

// One step of CPI/CPD; returns true while the block instruction should repeat.
template <int DIR>
bool cpStep(Z& cpu) {
    S& s = *cpu.s;
    const uint8_t v = rd(cpu, low16(s.hl));
    setLow16(s.hl, low16(s.hl) + DIR);
    setLow16(s.bc, low16(s.bc) - 1u);
    const unsigned a = regA(s);
    const uint8_t t = static_cast<uint8_t>(a - v);
    s.flagS = t >> 7;
    s.flagZ = t == 0;
    s.flagH = ((a ^ v ^ t) >> 4) & 1;
    const bool more = low16(s.bc) != 0;
    s.flagPV = more;
    s.flagN = 1;
    return more && !s.flagZ;
}

// Flags shared by the block I/O steps; b1 is B after the decrement.
Z80_INLINE void blockIoFlags(S& s, uint8_t oldB, uint8_t b1, uint8_t v, unsigned k) {
    s.flagS = b1 >> 7;
    s.flagZ = b1 == 0;
    s.flagPV = oldB == 0x80;
    s.flagN = v >> 7;
    const uint8_t carry = (v + k) > 255;
    s.flagH = carry;
    s.flagC = carry;
}

// One step of INI/IND; returns B' != 0.
template <int DIR>
bool inStep(Z& cpu) {
    S& s = *cpu.s;
    const uint8_t oldB = regB(s);
    const uint8_t v = static_cast<uint8_t>(callOut(cpu, s.portIn, portBC(s)));
    wr(cpu, low16(s.hl), v);
    const uint8_t b1 = static_cast<uint8_t>(oldB - 1);
    regB(s) = b1;
    setLow16(s.hl, low16(s.hl) + DIR);
    blockIoFlags(s, oldB, b1, v, static_cast<uint8_t>(b1 + DIR));
    return b1 != 0;
}

// One step of OUTI/OUTD; returns B' != 0.
template <int DIR>
bool outStep(Z& cpu) {
    S& s = *cpu.s;
    const uint8_t oldB = regB(s);
    const uint8_t v = rd(cpu, low16(s.hl));
    callOut(cpu, s.portOut, portBC(s), v);
    setLow16(s.hl, low16(s.hl) + DIR);
    const uint8_t b1 = static_cast<uint8_t>(oldB - 1);
    regB(s) = b1;
    blockIoFlags(s, oldB, b1, v, static_cast<uint8_t>(s.hl));
    return b1 != 0;
}

Z80_INLINE void repeatIf(Z& cpu, bool again) {
    if (again) cpu.pc = static_cast<uint16_t>(cpu.pc - 2);
}

template <int R>
void inReg(Z& cpu) {
    S& s = *cpu.s;
    reg<0, R>(s) = z80InFlags(cpu);
}

template <int R>
void outReg(Z& cpu) {
    S& s = *cpu.s;
    callOut(cpu, s.portOut, portBC(s), reg<0, R>(s));
}

void z80DecodeEd(Z& cpu) {
    S& s = *cpu.s;
    const uint8_t op = fetchOp(cpu);
    switch (op) {
        case 0x40:
            inReg<0>(cpu);
            break;
        case 0x48:
            inReg<1>(cpu);
            break;
        case 0x50:
            inReg<2>(cpu);
            break;
        case 0x58:
            inReg<3>(cpu);
            break;
        case 0x60:
            inReg<4>(cpu);
            break;
        case 0x68:
            inReg<5>(cpu);
            break;
        case 0x78:
            inReg<7>(cpu);
            break;
        case 0x70:
            z80UnpackFlags(s, z80InFlags(cpu));
            break;
        case 0x41:
            outReg<0>(cpu);
            break;
        case 0x49:
            outReg<1>(cpu);
            break;
        case 0x51:
            outReg<2>(cpu);
            break;
        case 0x59:
            outReg<3>(cpu);
            break;
        case 0x61:
            outReg<4>(cpu);
            break;
        case 0x69:
            outReg<5>(cpu);
            break;
        case 0x79:
            outReg<7>(cpu);
            break;
        case 0x71:
            callOut(cpu, s.portOut, portBC(s), z80PackFlags(s));
            break;
        case 0x42:
            sbcHL<0>(cpu);
            break;
        case 0x52:
            sbcHL<1>(cpu);
            break;
        case 0x62:
            sbcHL<2>(cpu);
            break;
        case 0x72:
            sbcHL<3>(cpu);
            break;
        case 0x4A:
            adcHL<0>(cpu);
            break;
        case 0x5A:
            adcHL<1>(cpu);
            break;
        case 0x6A:
            adcHL<2>(cpu);
            break;
        case 0x7A:
            adcHL<3>(cpu);
            break;
        case 0x43:
            z80Write16(cpu, imm16(cpu), getPair<0, 0>(cpu));
            break;
        case 0x53:
            z80Write16(cpu, imm16(cpu), getPair<0, 1>(cpu));
            break;
        case 0x63:
            z80Write16(cpu, imm16(cpu), getPair<0, 2>(cpu));
            break;
        case 0x73:
            z80Write16(cpu, imm16(cpu), getPair<0, 3>(cpu));
            break;
        case 0x4B:
            setPair<0, 0>(cpu, z80Read16(cpu, imm16(cpu)));
            break;
        case 0x5B:
            setPair<0, 1>(cpu, z80Read16(cpu, imm16(cpu)));
            break;
        case 0x6B:
            setPair<0, 2>(cpu, z80Read16(cpu, imm16(cpu)));
            break;
        case 0x7B:
            setPair<0, 3>(cpu, z80Read16(cpu, imm16(cpu)));
            break;
        case 0x44:
        case 0x4C:
        case 0x54:
        case 0x5C:
        case 0x64:
        case 0x6C:
        case 0x74:
        case 0x7C:
            neg(s);
            break;
        case 0x45:
        case 0x55:
        case 0x5D:
        case 0x65:
        case 0x6D:
        case 0x75:
        case 0x7D:  // RETN
            s.iff1 = s.iff2;
            cpu.pc = pop16(cpu);
            z80CheckInterrupts(cpu);
            break;
        case 0x4D:  // RETI
            s.iff1 = 1;
            cpu.pc = pop16(cpu);
            break;
        case 0x46:
        case 0x4E:
        case 0x66:
        case 0x6E:
            s.im = 0;
            break;
        case 0x56:
            s.im = 1;
            break;
        case 0x5E:
        case 0x76:
        case 0x7E:
            s.im = 2;
            break;
        case 0x47:
            s.i = regA(s);
            break;
        case 0x4F:
            s.r = regA(s);  // bit 7 too
            cpu.r = s.r;
            break;
        case 0x57:
            ldAFromSpecial(s, s.i);
            break;
        case 0x5F:
            flush(cpu);
            ldAFromSpecial(s, s.r);
            break;
        case 0x67:
            rrd(cpu);
            break;
        case 0x6F:
            rld(cpu);
            break;
        case 0xA0:
            ldStep<1>(cpu);
            break;
        case 0xA8:
            ldStep<-1>(cpu);
            break;
        case 0xB0:
            repeatIf(cpu, ldStep<1>(cpu));
            break;
        case 0xB8:
            repeatIf(cpu, ldStep<-1>(cpu));
            break;
        case 0xA1:
            cpStep<1>(cpu);
            break;
        case 0xA9:
            cpStep<-1>(cpu);
            break;
        case 0xB1:
            repeatIf(cpu, cpStep<1>(cpu));
            break;
        case 0xB9:
            repeatIf(cpu, cpStep<-1>(cpu));
            break;
        case 0xA2:
            inStep<1>(cpu);
            break;
        case 0xAA:
            inStep<-1>(cpu);
            break;
        case 0xB2:
            repeatIf(cpu, inStep<1>(cpu));
            break;
        case 0xBA:
            repeatIf(cpu, inStep<-1>(cpu));
            break;
        case 0xA3:
            outStep<1>(cpu);
            break;
        case 0xAB:
            outStep<-1>(cpu);
            break;
        case 0xB3:
            repeatIf(cpu, outStep<1>(cpu));
            break;
        case 0xBB:
            repeatIf(cpu, outStep<-1>(cpu));
            break;
        default:
            break;  // no operation: only the cost below
    }
    charge(cpu, z80EdCycles[op]);
}

// --- Interrupts ---------------------------------------------------------------------

void z80TakeIrq(Z& cpu) {
    S& s = *cpu.s;
    if (!s.iff1 || !s.irqLine) return;
    s.iff1 = 0;
    s.iff2 = 0;
    s.irqLine = 0;
    if (s.halted) {
        cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
        s.halted = 0;
    }
    stepR(cpu);
    switch (s.im) {
        case 0:
            // The data byte runs as if just fetched; operands come from PC.
            z80MainHandlers[s.irqVector](cpu);
            charge(cpu, z80MainCycles[s.irqVector]);
            break;
        case 1:
            push16(cpu, cpu.pc);
            charge(cpu, 13);
            cpu.pc = 0x0038;
            break;
        case 2:
            push16(cpu, cpu.pc);
            cpu.pc = z80Read16(cpu, (static_cast<unsigned>(s.i) << 8) + s.irqVector);
            charge(cpu, 19);
            break;
        default:
            break;
    }
}

void z80TakeNmi(Z& cpu) {
    S& s = *cpu.s;
    if (s.halted) {
        cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
        s.halted = 0;
    }
    cpu.sp = static_cast<uint16_t>(cpu.sp - 2);
    s.iff1 = 0;
    s.nmiPending = 0;
    wr(cpu, cpu.sp, cpu.pc);
    wr(cpu, cpu.sp + 1u, cpu.pc >> 8);
    cpu.pc = 0x0066;
}

void z80CheckInterrupts(Z& cpu) {
    S& s = *cpu.s;
    if (s.nmiPending) {
        z80TakeNmi(cpu);
        charge(cpu, 11);
    } else if (s.iff1 && s.irqLine) {
        z80TakeIrq(cpu);
    }
}

// EI runs the following instruction before enabling. A run of EIs is
// unrolled here rather than recursed: the first non-EI instruction runs,
// then each EI of the run, innermost first, enables and checks interrupts,
// with the cost of each inner EI charged after its check (the outermost
// one is charged by the execute loop). A whole address space of EIs ends
// the run so that memory full of them cannot hang the core.
void opEI(Z& cpu) {
    S& s = *cpu.s;
    uint32_t inner = 0;
    for (;;) {
        const uint8_t op = fetchOp(cpu);
        if (op == 0xFB) {
            if (++inner < 0x10000) continue;
            break;
        }
        z80MainHandlers[op](cpu);
        charge(cpu, z80MainCycles[op]);
        break;
    }
    for (uint32_t k = 0; k <= inner; ++k) {
        s.iff1 = 1;
        s.iff2 = 1;
        z80CheckInterrupts(cpu);
        if (k < inner) charge(cpu, z80MainCycles[0xFB]);
    }
}

int portInAbsent(void*, uint16_t) {
    return 0xFF;
}
void portOutAbsent(void*, uint16_t, int) {}

void installCallbacks(S& s, const Z80Callbacks& table) {
    const Z80Callbacks t = withOpenBus(table);
    s.fetchOpcode = t.fetchOpcode;
    s.read = t.read;
    s.write = t.write;
    s.portIn = t.portIn != nullptr ? t.portIn : portInAbsent;
    s.portOut = t.portOut != nullptr ? t.portOut : portOutAbsent;
}

}  // namespace

// --- The object ------------------------------------------------------------------------

Z80::Z80() : state_(new Z80State{}) {
    z80Current = state_;
    state_->halted = 0;
    state_->cycleTotal = 0;
    state_->irqVector = 0;
    // Until init hands over the board's table, memory reads 0xFF and writes vanish.
    installCallbacks(*state_, Z80Callbacks{});
    z80BuildParityTable();
}

Z80::~Z80() {
    z80Current = state_;
    delete state_;
    z80Current = nullptr;  // no pointer to freed memory survives
}

void Z80::init(void* context, const Z80Callbacks* callbacks) {
    z80Current = state_;
    installCallbacks(*state_, callbacks != nullptr ? *callbacks : Z80Callbacks{});
    state_->context = context;
    clearFetchRegions();
    clearDataRegions();
}

bool Z80::setFetchRegion(uint32_t base, uint32_t size, const uint8_t* memory) {
    return state_->fetchPages.map(base, size, memory);
}

void Z80::clearFetchRegions() {
    state_->fetchPages.clear();
}

bool Z80::setReadRegion(uint32_t base, uint32_t size, const uint8_t* memory) {
    return mapWholePages(state_->readPage, base, size, memory);
}

bool Z80::setWriteRegion(uint32_t base, uint32_t size, uint8_t* memory) {
    return mapWholePages(state_->writePage, base, size, memory);
}

void Z80::clearDataRegions() {
    for (const uint8_t*& p : state_->readPage) p = nullptr;
    for (uint8_t*& p : state_->writePage) p = nullptr;
}

void Z80::reset() {
    S& s = *state_;
    z80Current = &s;
    s.remainingCycles = 0;
    bytesOf(s.af)[1] = 0;
    setLow16(s.bc, 0);
    setLow16(s.de, 0);
    setLow16(s.hl, 0);
    setLow16(s.ix, 0xFFFF);
    setLow16(s.iy, 0xFFFF);
    s.afAlt = s.bcAlt = s.deAlt = s.hlAlt = 0;
    s.pc = 0;
    s.sp = 0xFFFF;
    s.i = 0;
    s.r = 0;
    s.iff1 = s.iff2 = 0;
    s.im = 0;
    s.flagC = s.flagPV = s.flagS = s.flagN = s.flagH = 0;
    s.flagZ = 1;
    s.nmiPending = 0;
    s.irqLine = 0;
    s.halted = 0;
    clearFetchRegions();
    clearDataRegions();
}

int32_t Z80::execute(int32_t budget) {
    S& s = *state_;
    z80Current = &s;
    if (z80Suspended) {
        s.cycleTotal += static_cast<uint64_t>(static_cast<int64_t>(budget));
        return budget;
    }
    s.remainingCycles = budget;
    Z cpu = enter(s);
    if (s.nmiPending || (s.iff1 && s.irqLine)) outOfLine<z80CheckInterrupts>(cpu);
    if (s.halted) {
        leave(cpu);
        s.cycleTotal += static_cast<uint64_t>(static_cast<int64_t>(budget));
        return budget;
    }
    // The table cycles of the loop's instructions are summed in cpu.spent and
    // charged when the loop ends; handlers charge their extra cycles in
    // cpu.remaining and cpu.extra.
    cpu.haltEntered = 0;
    while (cpu.remaining > cpu.spent) {
        stepR(cpu);
        dispatchMainOp(cpu, fetchOp(cpu));
    }
    leave(cpu);
    return static_cast<int32_t>(static_cast<int64_t>(budget) - s.remainingCycles);
}

void Z80::setInputLine(int32_t line, int32_t state) {
    S& s = *state_;
    z80Current = &s;
    switch (line) {
        case kIrqLine:
            if (state != 0) {
                s.irqLine = 1;
                if (s.iff1) {
                    // Charged to cycleTotal only: the next execute starts from its own budget.
                    const int32_t keep = s.remainingCycles;
                    Z cpu = enter(s);
                    z80TakeIrq(cpu);
                    leave(cpu);
                    s.remainingCycles = keep;
                }
            } else {
                s.irqLine = 0;
            }
            break;
        case kNmiLine:
            if (state != 0) s.nmiPending = 1;
            break;
        case kSuspendLine:
            z80Suspended = state != 0 ? 1 : 0;
            break;
        default:
            break;
    }
}

void Z80::setVector(int32_t which, int32_t value) {
    z80Current = state_;
    if (which == kIrqVector)
        state_->irqVector = static_cast<uint8_t>(value);
    else if (which == kSecondVector)
        state_->irqVector2 = static_cast<uint8_t>(value);
}

namespace {

// The 64-byte save block, one field list for both directions.
void describeBlock(StateArchive& ar, S& s) {
    ar.field(s.cycleTotal);
    ar.field(s.af);
    ar.field(s.bc);
    ar.field(s.de);
    ar.field(s.hl);
    ar.field(s.ix);
    ar.field(s.iy);
    ar.field(s.remainingCycles);
    ar.field(s.afAlt);
    ar.field(s.bcAlt);
    ar.field(s.deAlt);
    ar.field(s.hlAlt);
    ar.field(s.pc);
    ar.field(s.sp);
    ar.field(s.i);
    ar.field(s.r);
    ar.field(s.iff1);
    ar.field(s.iff2);
    ar.field(s.im);
    ar.field(s.irqVector);
    ar.field(s.irqVector2);
    ar.field(s.nmiPending);
    ar.field(s.irqLine);
    ar.field(s.flagC);
    ar.field(s.flagPV);
    ar.field(s.flagS);
    ar.field(s.flagZ);
    ar.field(s.flagN);
    ar.field(s.flagH);
    ar.field(s.halted);
}

}  // namespace

bool z80CheckRestored(Z80State& s) {
    // The interrupt mode selects how an interrupt is taken: 0, 1 or 2.
    if (s.im > 2) return false;
    // The flags and the halt state are 0 or 1 wherever they are used.
    for (uint8_t* f : {&s.flagC, &s.flagPV, &s.flagS, &s.flagZ, &s.flagN, &s.flagH, &s.halted}) {
        *f = *f != 0 ? 1 : 0;
    }
    return true;
}

bool Z80::save(StateArchive& ar) {
    z80Current = state_;
    return saveBlock(ar, *state_, describeBlock);
}

bool Z80::load(StateArchive& ar) {
    z80Current = state_;
    return loadCheckedBlock(ar, *state_, describeBlock, z80CheckRestored);
}

int32_t Z80::saveState(uint8_t** cursor) {
    return saveBlockAtCursor(cursor, kSaveBlockSize, [this](StateArchive& ar) { save(ar); });
}

int32_t Z80::loadState(const uint8_t** cursor) {
    return loadBlockAtCursor(cursor, kSaveBlockSize, [this](StateArchive& ar) { return load(ar); });
}

}  // namespace emu
