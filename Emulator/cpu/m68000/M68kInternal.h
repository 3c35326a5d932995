// Shared pieces of the 68000 handlers: the process-wide state, memory access
// through the callbacks, operand access per addressing mode, flag helpers and
// the record list the opcode table is built from.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Emulator/cpu/m68000/M68000.h"

namespace emu::m68k {

extern M68000State g;

// --- registers ---------------------------------------------------------------
inline uint32_t& D(unsigned n) {
    return g.registers[n];
}
inline uint32_t& A(unsigned n) {
    return g.registers[8 + n];
}
inline unsigned ry() {
    return g.opcode & 7;
}
inline unsigned rx() {
    return (g.opcode >> 9) & 7;
}

template <int Sz>
constexpr uint32_t sizeMask() {
    if constexpr (Sz == 1)
        return 0xFFu;
    else if constexpr (Sz == 2)
        return 0xFFFFu;
    else
        return 0xFFFFFFFFu;
}

// Replaces the low 8, 16 or 32 bits of a data register.
template <int Sz>
inline void setD(unsigned n, uint32_t v) {
    if constexpr (Sz == 4)
        D(n) = v;
    else
        D(n) = (D(n) & ~sizeMask<Sz>()) | (v & sizeMask<Sz>());
}

inline uint32_t sext8(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
}
inline uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}

// --- memory -------------------------------------------------------------------
// The 68000's 24-bit address bus. The state's addressMask holds the same value
// for the save block (reset sets it, a load refuses any other); the accesses
// use the constant so that they need not load it.
constexpr uint32_t kAddressMask = 0x00FFFFFF;
inline uint32_t rd8(uint32_t a) {
    return g.callbacks.read8(g.context, a & kAddressMask) & 0xFFu;
}
// Word index of `a` in a region starting at `base`. Rotating the offset
// right by one turns an odd offset into a huge index, so one compare checks
// both the range and the alignment.
inline uint32_t regionIndex(uint32_t a, uint32_t base) {
    return std::rotr((a & kAddressMask) - base, 1);
}
inline uint32_t rd16(uint32_t a) {
    const uint32_t k = regionIndex(a, g.dataBase);
    if (k < g.dataWords16) return g.dataMemory[k];
    return g.callbacks.read16(g.context, a & kAddressMask) & 0xFFFFu;
}
inline uint32_t rd32(uint32_t a) {
    const uint32_t k = regionIndex(a, g.dataBase);
    if (k < g.dataWords32) return uint32_t{g.dataMemory[k]} << 16 | g.dataMemory[k + 1];
    return g.callbacks.read32(g.context, a & kAddressMask);
}
inline void wr8(uint32_t a, uint32_t v) {
    g.callbacks.write8(g.context, a & kAddressMask, v & 0xFFu);
}
inline void wr16(uint32_t a, uint32_t v) {
    const uint32_t k = regionIndex(a, g.dataBase);
    if (k < g.dataWords16) {
        g.dataMemory[k] = static_cast<uint16_t>(v);
        return;
    }
    g.callbacks.write16(g.context, a & kAddressMask, v & 0xFFFFu);
}
inline void wr32(uint32_t a, uint32_t v) {
    const uint32_t k = regionIndex(a, g.dataBase);
    if (k < g.dataWords32) {
        g.dataMemory[k] = static_cast<uint16_t>(v >> 16);
        g.dataMemory[k + 1] = static_cast<uint16_t>(v);
        return;
    }
    g.callbacks.write32(g.context, a & kAddressMask, v);
}

template <int Sz>
[[gnu::always_inline]] inline uint32_t readMem(uint32_t a) {
    if constexpr (Sz == 1)
        return rd8(a);
    else if constexpr (Sz == 2)
        return rd16(a);
    else
        return rd32(a);
}
template <int Sz>
[[gnu::always_inline]] inline void writeMem(uint32_t a, uint32_t v) {
    if constexpr (Sz == 1)
        wr8(a, v);
    else if constexpr (Sz == 2)
        wr16(a, v);
    else
        wr32(a, v);
}

// Program fetches at the PC: through the fetch region when the whole word
// (or long) lies in it at an even offset, through the callbacks otherwise
// (never through the data region, which serves data accesses only).
// fetchAt gives the word at `pc`, which the caller then steps past; a fetch
// through the callbacks reloads `pc` from the record, as the callback may
// have moved it (an interrupt taken from a read).
[[gnu::always_inline]] inline uint32_t fetchAt(uint32_t& pc) {
    const uint32_t k = regionIndex(pc, g.fetchBase);
    if (k < g.fetchWords16) {
        const uint8_t* p = g.fetchMemory + 2 * static_cast<std::size_t>(k);
        return uint32_t{p[0]} << 8 | p[1];
    }
    const uint32_t v = g.callbacks.read16(g.context, pc & kAddressMask) & 0xFFFFu;
    pc = g.pc;
    return v;
}
inline uint32_t fetch16() {
    const uint32_t v = fetchAt(g.pc);
    g.pc += 2;
    return v;
}
[[gnu::always_inline]] inline uint32_t fetch32() {
    const uint32_t k = regionIndex(g.pc, g.fetchBase);
    uint32_t v;
    if (k < g.fetchWords32) {
        const uint8_t* p = g.fetchMemory + 2 * static_cast<std::size_t>(k);
        v = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    } else {
        v = g.callbacks.read32(g.context, g.pc & kAddressMask);
    }
    g.pc += 4;
    return v;
}

// --- addressing modes -----------------------------------------------------------
enum Mode : int { DN, AN, AI, PI, PD, DI, IX, AW, AL, PCDI, PCIX, IMM, PI7, PD7, kModeCount };

constexpr bool isMemoryMode(int m) {
    return m != DN && m != AN && m != IMM;
}

// Brief extension word: bits 15-12 index register, bit 11 long index, bits 7-0 d8.
inline uint32_t indexed(uint32_t base) {
    uint32_t ext = fetch16();
    uint32_t idx = g.registers[ext >> 12];
    if (!(ext & 0x800)) idx = sext16(idx);
    return base + idx + sext8(ext);
}

// Forms the address of a memory operand (with its extension words and any
// register step). `r` is the register field of the operand.
template <int M, int Sz>
[[gnu::always_inline]] inline uint32_t eaAddr(unsigned r) {
    if constexpr (M == AI) {
        return A(r);
    } else if constexpr (M == PI) {
        uint32_t a = A(r);
        A(r) = a + Sz;
        return a;
    } else if constexpr (M == PI7) {
        uint32_t a = A(7);
        A(7) = a + (Sz == 1 ? 2 : Sz);
        return a;
    } else if constexpr (M == PD) {
        return A(r) -= Sz;
    } else if constexpr (M == PD7) {
        return A(7) -= (Sz == 1 ? 2 : Sz);
    } else if constexpr (M == DI) {
        uint32_t d = sext16(fetch16());
        return A(r) + d;
    } else if constexpr (M == IX) {
        return indexed(A(r));
    } else if constexpr (M == AW) {
        return sext16(fetch16());
    } else if constexpr (M == AL) {
        return fetch32();
    } else if constexpr (M == PCDI) {
        uint32_t base = g.pc;
        return base + sext16(fetch16());
    } else if constexpr (M == PCIX) {
        return indexed(g.pc);
    } else {
        static_assert(M == AI, "mode has no address");
        return 0;
    }
}

template <int Sz>
[[gnu::always_inline]] inline uint32_t fetchImm() {
    if constexpr (Sz == 1)
        return fetch16() & 0xFFu;
    else if constexpr (Sz == 2)
        return fetch16();
    else
        return fetch32();
}

// Reads a source operand, zero-extended from its size.
template <int M, int Sz>
[[gnu::always_inline]] inline uint32_t readEa(unsigned r) {
    if constexpr (M == DN)
        return D(r) & sizeMask<Sz>();
    else if constexpr (M == AN)
        return A(r) & sizeMask<Sz>();
    else if constexpr (M == IMM)
        return fetchImm<Sz>();
    else
        return readMem<Sz>(eaAddr<M, Sz>(r));
}

// Writes a destination operand without reading it first.
template <int M, int Sz>
[[gnu::always_inline]] inline void writeEa(unsigned r, uint32_t v) {
    if constexpr (M == DN)
        setD<Sz>(r, v);
    else
        writeMem<Sz>(eaAddr<M, Sz>(r), v);
}

// Read-modify-write of a destination: the address is formed once, the
// operand read, `f` computes the result (and the flags), the result written
// back to the same place.
template <int M, int Sz, class F>
[[gnu::always_inline]] inline void modifyEa(unsigned r, F&& f) {
    if constexpr (M == DN) {
        setD<Sz>(r, f(D(r) & sizeMask<Sz>()));
    } else {
        uint32_t a = eaAddr<M, Sz>(r);
        uint32_t v = readMem<Sz>(a);
        writeMem<Sz>(a, f(v));
    }
}

// --- flags -----------------------------------------------------------------------
template <int Sz>
inline uint32_t nWord(uint32_t r) {
    if constexpr (Sz == 1)
        return r;
    else if constexpr (Sz == 2)
        return r >> 8;
    else
        return r >> 24;
}

// N and Z from a result cut to the size; V and C cleared.
template <int Sz>
inline void logicFlags(uint32_t r) {
    g.flagN = nWord<Sz>(r);
    g.flagNotZ = r;
    g.flagV = 0;
    g.flagC = 0;
}

// r = d + s (+X), unmasked 32-bit. Sets N, V, C, X; returns the value for Z.
template <int Sz>
inline void addFlagsNoZ(uint32_t s, uint32_t d, uint32_t r) {
    if constexpr (Sz == 4) {
        g.flagN = r >> 24;
        g.flagX = g.flagC = ((s & d) | (~r & (s | d))) >> 23;
        g.flagV = ((s ^ r) & (d ^ r)) >> 24;
    } else {
        constexpr int sh = Sz == 1 ? 0 : 8;
        g.flagN = r >> sh;
        g.flagX = g.flagC = r >> sh;
        g.flagV = ((s ^ r) & (d ^ r)) >> sh;
    }
}
template <int Sz>
inline void subFlagsNoZ(uint32_t s, uint32_t d, uint32_t r) {
    if constexpr (Sz == 4) {
        g.flagN = r >> 24;
        g.flagX = g.flagC = ((s & r) | (~d & (s | r))) >> 23;
        g.flagV = ((s ^ d) & (r ^ d)) >> 24;
    } else {
        constexpr int sh = Sz == 1 ? 0 : 8;
        g.flagN = r >> sh;
        g.flagX = g.flagC = r >> sh;
        g.flagV = ((s ^ d) & (r ^ d)) >> sh;
    }
}
// Compare: as subtraction without X.
template <int Sz>
inline void cmpFlags(uint32_t s, uint32_t d) {
    uint32_t r = d - s;
    if constexpr (Sz == 4) {
        g.flagN = r >> 24;
        g.flagC = ((s & r) | (~d & (s | r))) >> 23;
        g.flagV = ((s ^ d) & (r ^ d)) >> 24;
    } else {
        constexpr int sh = Sz == 1 ? 0 : 8;
        g.flagN = r >> sh;
        g.flagC = r >> sh;
        g.flagV = ((s ^ d) & (r ^ d)) >> sh;
    }
    g.flagNotZ = r & sizeMask<Sz>();
}

inline bool flagZ() {
    return g.flagNotZ == 0;
}
inline bool flagCset() {
    return (g.flagC & 0x100) != 0;
}
inline bool flagNset() {
    return (g.flagN & 0x80) != 0;
}
inline bool flagVset() {
    return (g.flagV & 0x80) != 0;
}
inline uint32_t xBit() {
    return (g.flagX >> 8) & 1;
}

template <int CC>
inline bool cond() {
    if constexpr (CC == 0)
        return true;
    else if constexpr (CC == 1)
        return false;
    else if constexpr (CC == 2)
        return !flagCset() && !flagZ();
    else if constexpr (CC == 3)
        return flagCset() || flagZ();
    else if constexpr (CC == 4)
        return !flagCset();
    else if constexpr (CC == 5)
        return flagCset();
    else if constexpr (CC == 6)
        return !flagZ();
    else if constexpr (CC == 7)
        return flagZ();
    else if constexpr (CC == 8)
        return !flagVset();
    else if constexpr (CC == 9)
        return flagVset();
    else if constexpr (CC == 10)
        return !flagNset();
    else if constexpr (CC == 11)
        return flagNset();
    else if constexpr (CC == 12)
        return flagNset() == flagVset();
    else if constexpr (CC == 13)
        return flagNset() != flagVset();
    else if constexpr (CC == 14)
        return !flagZ() && flagNset() == flagVset();
    else
        return flagZ() || flagNset() != flagVset();
}

// Ends the budget of the current m68kRun: nothing is left after this
// instruction but its own cycles.
inline void dropBudget() {
    g.remainingCycles = 0;
    g.budgetDropped = 1;
}

// --- exceptions (M68kCore.cpp) ------------------------------------------------------
void writeCcr(uint32_t value);
uint32_t packCcr();
void servePendingInterrupt();
void raiseTrap(uint32_t vector);
void raisePrivilegeViolation();

// --- descriptor records -------------------------------------------------------------
// Fixed capacity: the table build runs inside the first reset and allocates nothing.
struct Records {
    static constexpr std::size_t kCapacity = 2400;
    M68000OpcodeDescriptor items[kCapacity];
    std::size_t count = 0;
    void push_back(const M68000OpcodeDescriptor& d) {
        if (count < kCapacity) items[count++] = d;
    }
    const M68000OpcodeDescriptor* begin() const { return items; }
    const M68000OpcodeDescriptor* end() const { return items + count; }
};

inline void add(Records& v, M68kHandler h, uint32_t mask, uint32_t match, int cycles) {
    v.push_back({h, mask, match, static_cast<uint8_t>(cycles), 0, 0, 0});
}

// Pattern of an effective address in bits 5-0: base/baseMask hold the other bits.
inline void addEa(Records& v, M68kHandler h, uint32_t baseMask, uint32_t base, int mode,
                  int cycles) {
    static constexpr uint32_t kField[kModeCount] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30,
                                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x1F, 0x27};
    bool fixedReg = mode >= AW;
    add(v, h, baseMask | (fixedReg ? 0x3Fu : 0x38u), base | kField[mode], cycles);
}

// The table entry of an instruction body F: the run loop passes the PC after
// the opcode word and the opcode in registers, F works on the state record,
// and the entry returns the next PC. F is inlined here, so within it the PC
// and the opcode need not be loaded back from the record (until a callback,
// which may look at the record, is called).
template <void (*F)()>
uint32_t entry(uint32_t pc, uint32_t op) {
    g.pc = pc;
    g.opcode = op;
    F();
    return g.pc;
}

template <void (*F)()>
inline void add(Records& v, uint32_t mask, uint32_t match, int cycles) {
    add(v, &entry<F>, mask, match, cycles);
}
template <void (*F)()>
inline void addEa(Records& v, uint32_t baseMask, uint32_t base, int mode, int cycles) {
    addEa(v, &entry<F>, baseMask, base, mode, cycles);
}

// Calls f(std::integral_constant<int, M>) for every mode M.
template <class F>
inline void forEachMode(F&& f) {
    [&]<int... Ms>(std::integer_sequence<int, Ms...>) {
        (f(std::integral_constant<int, Ms>{}), ...);
    }
    (std::make_integer_sequence<int, kModeCount>{});
}

// Per-mode cycle rows: index by Mode; -1 = no such form. PI7/PD7 copy PI/PD.
struct Cyc {
    int c[kModeCount];
    constexpr int operator[](int m) const { return c[m]; }
};
// Builds a row from the twelve modes DN..IMM; A7 byte forms take PI/PD.
constexpr Cyc row(int dn, int an, int ai, int pi, int pd, int di, int ix, int aw, int al, int pcdi,
                  int pcix, int imm) {
    return Cyc{{dn, an, ai, pi, pd, di, ix, aw, al, pcdi, pcix, imm, pi, pd}};
}
// Data-alterable destinations (Dn and memory alterable).
constexpr Cyc alt(int dn, int ai, int pi, int pd, int di, int ix, int aw, int al) {
    return row(dn, -1, ai, pi, pd, di, ix, aw, al, -1, -1, -1);
}

// Record producers, one per family file.
void addArithmeticRecords(Records& v);
void addCompareRecords(Records& v);
void addLogicRecords(Records& v);
void addShiftRecords(Records& v);
void addBitRecords(Records& v);
void addMoveRecords(Records& v);
void addMiscRecords(Records& v);
void addSystemRecords(Records& v);

}  // namespace emu::m68k
