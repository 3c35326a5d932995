// Operations shared by the M6809, HD6309 and HD63701 interpreters, as
// templates over each core's own state record. A record provides the
// callbacks `read`, `write` and `fetchOperand` with their `context`, the
// direct program pages `fetchPages`, and the registers `pc`, `d` (A in bits
// 8-15, B in bits 0-7) and `cc`, each 16-bit register in a 32-bit word whose
// upper half stays 0.
//
// What the chips do differently stays in each core: the HD63701's stack
// (store, then decrement) and its TST (which clears C), the 6809s' direct
// page and indexed modes beyond the common ones, the HD6309's extra
// registers and traps, the cycle tables.
#pragma once

// The helpers here are forced inline: each is a few instructions on the
// interpreter's hot path, and as templates (unlike the file-local functions
// they replace) the compiler would otherwise leave some of them out of line.
// The two-byte memory accesses are left to the compiler: forced into the
// indexed decode they cost more in register saves than they save.

#include <array>
#include <cstdint>

#include "Emulator/cpu/mc68xx/Mc68xxFlags.h"

namespace emu::mc68xx {

// --- Memory and the instruction stream -------------------------------------------------
// Addresses wrap at 16 bits; a word is big-endian.

template <typename S>
[[gnu::always_inline]] inline uint8_t rd(S& s, uint32_t a) {
    return static_cast<uint8_t>(s.read(s.context, static_cast<uint16_t>(a)));
}
template <typename S>
[[gnu::always_inline]] inline void wr(S& s, uint32_t a, uint32_t v) {
    s.write(s.context, static_cast<uint16_t>(a), static_cast<int>(v & 0xFF));
}
template <typename S>
inline uint16_t rd16(S& s, uint32_t a) {
    const uint32_t hi = rd(s, a);
    return static_cast<uint16_t>((hi << 8) | rd(s, a + 1));
}
template <typename S>
inline void wr16(S& s, uint32_t a, uint32_t v) {
    wr(s, a, v >> 8);
    wr(s, a + 1, v);
}

// An operand byte of the instruction stream at `a`: from its mapped page,
// else through fetchOperand.
template <typename S>
[[gnu::always_inline]] inline uint8_t operandByte(S& s, uint32_t a) {
    return fetchProgramByte(s.fetchPages, s.fetchOperand, s.context, static_cast<uint16_t>(a));
}
// The opcode byte at `a`: from its mapped page, else through fetchOpcode.
template <typename S>
[[gnu::always_inline]] inline uint8_t opcodeByte(S& s, uint32_t a) {
    return fetchProgramByte(s.fetchPages, s.fetchOpcode, s.context, static_cast<uint16_t>(a));
}

// The next byte of the instruction stream.
template <typename S>
[[gnu::always_inline]] inline uint8_t fetchByte(S& s) {
    const uint8_t v = operandByte(s, s.pc);
    s.pc = (s.pc + 1) & 0xFFFF;
    return v;
}
// A 16-bit operand: the low byte is fetched first, from pc + 1.
template <typename S>
[[gnu::always_inline]] inline uint16_t fetchWord(S& s) {
    const uint32_t lo = operandByte(s, s.pc + 1);
    const uint32_t hi = operandByte(s, s.pc);
    s.pc = (s.pc + 2) & 0xFFFF;
    return static_cast<uint16_t>((hi << 8) | lo);
}

// --- Accumulators ---------------------------------------------------------------------------

template <typename S>
[[gnu::always_inline]] inline uint8_t getA(const S& s) {
    return static_cast<uint8_t>(s.d >> 8);
}
template <typename S>
[[gnu::always_inline]] inline uint8_t getB(const S& s) {
    return static_cast<uint8_t>(s.d);
}
template <typename S>
[[gnu::always_inline]] inline void setA(S& s, uint8_t v) {
    s.d = (s.d & 0xFFFF00FFu) | (static_cast<uint32_t>(v) << 8);
}
template <typename S>
[[gnu::always_inline]] inline void setB(S& s, uint8_t v) {
    s.d = (s.d & 0xFFFFFF00u) | v;
}
template <typename S>
[[gnu::always_inline]] inline uint16_t getD(const S& s) {
    return static_cast<uint16_t>(s.d);
}
template <typename S>
[[gnu::always_inline]] inline void setD(S& s, uint32_t v) {
    s.d = v & 0xFFFF;
}

// --- The 6809 stacks (S and U): decrement, then store ------------------------------------

template <typename S>
[[gnu::always_inline]] inline void push8(S& s, uint32_t& sp, uint32_t v) {
    sp = (sp - 1) & 0xFFFF;
    wr(s, sp, v);
}
// The low byte is pushed first, so the value lies high byte first.
template <typename S>
[[gnu::always_inline]] inline void push16(S& s, uint32_t& sp, uint32_t v) {
    push8(s, sp, v);
    push8(s, sp, v >> 8);
}
template <typename S>
[[gnu::always_inline]] inline uint8_t pull8(S& s, uint32_t& sp) {
    const uint8_t v = rd(s, sp);
    sp = (sp + 1) & 0xFFFF;
    return v;
}
template <typename S>
[[gnu::always_inline]] inline uint16_t pull16(S& s, uint32_t& sp) {
    const uint32_t hi = pull8(s, sp);
    return static_cast<uint16_t>((hi << 8) | pull8(s, sp));
}

// --- Flags ---------------------------------------------------------------------------------------

// Replaces the bits of `mask` in CC by `flags`.
template <typename S>
[[gnu::always_inline]] inline void setFlags(S& s, uint8_t mask, uint8_t flags) {
    s.cc = static_cast<uint8_t>((s.cc & ~mask) | flags);
}
template <typename S>
[[gnu::always_inline]] inline void setNZ8(S& s, uint32_t r) {
    setFlags(s, kNZ, nz8(r));
}
template <typename S>
[[gnu::always_inline]] inline void setNZ16(S& s, uint32_t r) {
    setFlags(s, kNZ, nz16(r));
}
// N and Z of the result, V cleared: loads, stores and the logic operations.
template <typename S>
[[gnu::always_inline]] inline void setNZ8V0(S& s, uint32_t r) {
    setFlags(s, kNZV, nz8(r));
}
template <typename S>
[[gnu::always_inline]] inline void setNZ16V0(S& s, uint32_t r) {
    setFlags(s, kNZV, nz16(r));
}

// --- Arithmetic ------------------------------------------------------------------------------
// Each returns the result and sets the flags of the instruction.

template <typename S>
[[gnu::always_inline]] inline uint8_t add8(S& s, uint32_t a, uint32_t b, uint32_t carry) {
    const Flagged f = mc68xx::add8(a, b, carry);
    setFlags(s, kNZVC | kCcH, f.flags);
    return static_cast<uint8_t>(f.value);
}
template <typename S>
[[gnu::always_inline]] inline uint8_t sub8(S& s, uint32_t a, uint32_t b, uint32_t borrow) {
    const Flagged f = mc68xx::sub8(a, b, borrow);
    setFlags(s, kNZVC, f.flags);
    return static_cast<uint8_t>(f.value);
}
template <typename S>
[[gnu::always_inline]] inline uint16_t add16(S& s, uint32_t a, uint32_t b, uint32_t carry) {
    const Flagged f = mc68xx::add16(a, b, carry);
    setFlags(s, kNZVC, f.flags);
    return static_cast<uint16_t>(f.value);
}
template <typename S>
[[gnu::always_inline]] inline uint16_t sub16(S& s, uint32_t a, uint32_t b, uint32_t borrow) {
    const Flagged f = mc68xx::sub16(a, b, borrow);
    setFlags(s, kNZVC, f.flags);
    return static_cast<uint16_t>(f.value);
}

// --- Logic -------------------------------------------------------------------------------------

template <typename S>
[[gnu::always_inline]] inline uint8_t and8(S& s, uint32_t a, uint32_t b) {
    const uint8_t r = static_cast<uint8_t>(a & b);
    setNZ8V0(s, r);
    return r;
}
template <typename S>
[[gnu::always_inline]] inline uint8_t or8(S& s, uint32_t a, uint32_t b) {
    const uint8_t r = static_cast<uint8_t>(a | b);
    setNZ8V0(s, r);
    return r;
}
template <typename S>
[[gnu::always_inline]] inline uint8_t eor8(S& s, uint32_t a, uint32_t b) {
    const uint8_t r = static_cast<uint8_t>(a ^ b);
    setNZ8V0(s, r);
    return r;
}

// --- Read-modify-write operations on a byte -----------------------------------------------

template <typename S>
[[gnu::always_inline]] inline uint8_t neg8(S& s, uint32_t m) {
    return sub8(s, 0, m, 0);
}
template <typename S>
[[gnu::always_inline]] inline uint8_t com8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>(~m);
    setFlags(s, kNZVC, static_cast<uint8_t>(nz8(r) | kCcC));
    return r;
}
template <typename S>
[[gnu::always_inline]] inline uint8_t lsr8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>((m & 0xFF) >> 1);
    setFlags(s, kNZC, static_cast<uint8_t>((r == 0 ? kCcZ : 0) | (m & 1)));
    return r;
}
template <typename S>
[[gnu::always_inline]] inline uint8_t ror8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>(((m & 0xFF) >> 1) | ((s.cc & kCcC) << 7));
    setFlags(s, kNZC, static_cast<uint8_t>(nz8(r) | (m & 1)));
    return r;
}
template <typename S>
[[gnu::always_inline]] inline uint8_t asr8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>((m & 0x80) | ((m & 0xFF) >> 1));
    setFlags(s, kNZC, static_cast<uint8_t>(nz8(r) | (m & 1)));
    return r;
}
// ASL and ROL: C is the bit shifted out, V is N XOR C.
template <typename S>
[[gnu::always_inline]] inline uint8_t shiftLeft8(S& s, uint32_t m, uint32_t in) {
    const uint8_t r = static_cast<uint8_t>((m << 1) | in);
    setFlags(
        s, kNZVC,
        static_cast<uint8_t>(nz8(r) | ((((m >> 7) ^ (m >> 6)) & 1) ? kCcV : 0) | ((m >> 7) & 1)));
    return r;
}
template <typename S>
[[gnu::always_inline]] inline uint8_t asl8(S& s, uint32_t m) {
    return shiftLeft8(s, m, 0);
}
template <typename S>
[[gnu::always_inline]] inline uint8_t rol8(S& s, uint32_t m) {
    return shiftLeft8(s, m, s.cc & kCcC);
}
// N, Z and V of DEC and INC by result (V: the result 0x7F, 0x80), as tables:
// one load instead of the comparisons.
inline constexpr std::array<uint8_t, 256> kDecFlags = [] {
    std::array<uint8_t, 256> t{};
    for (int r = 0; r < 256; ++r) t[r] = static_cast<uint8_t>(nz8(r) | (r == 0x7F ? kCcV : 0));
    return t;
}();
inline constexpr std::array<uint8_t, 256> kIncFlags = [] {
    std::array<uint8_t, 256> t{};
    for (int r = 0; r < 256; ++r) t[r] = static_cast<uint8_t>(nz8(r) | (r == 0x80 ? kCcV : 0));
    return t;
}();

template <typename S>
[[gnu::always_inline]] inline uint8_t dec8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>(m - 1);
    setFlags(s, kNZV, kDecFlags[r]);
    return r;
}
template <typename S>
[[gnu::always_inline]] inline uint8_t inc8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>(m + 1);
    setFlags(s, kNZV, kIncFlags[r]);
    return r;
}
template <typename S>
[[gnu::always_inline]] inline uint8_t clr8(S& s, uint32_t) {
    setFlags(s, kNZVC, kCcZ);
    return 0;
}

// --- Branches -----------------------------------------------------------------------------

// A short branch: the signed offset byte, then the jump when condition c holds.
template <int c, typename S>
[[gnu::always_inline]] inline void branch(S& s) {
    const int8_t off = static_cast<int8_t>(fetchByte(s));
    if (condition<c>(s.cc)) s.pc = (s.pc + static_cast<uint32_t>(off)) & 0xFFFF;
}

// --- The indexed forms the 6809 and the HD6309 share --------------------------------------

// The index register a post-byte selects (bits 5-6: X, Y, U, S).
template <typename S>
[[gnu::always_inline]] inline uint32_t& indexRegister(S& s, uint8_t post) {
    switch ((post >> 5) & 3) {
        case 0:
            return s.x;
        case 1:
            return s.y;
        case 2:
            return s.u;
        default:
            return s.s;
    }
}

// The 5-bit signed offset form (post-byte bit 7 clear). Like indexedForm, it
// leaves the address unmasked: the caller wraps it to 16 bits.
[[gnu::always_inline]] inline uint32_t offset5(uint32_t r, uint8_t post) {
    return r + ((post & 0x1F) ^ 0x10) - 0x10;
}

// The address of one of the forms both chips define, by the post-byte's low
// nibble (,R+ ,R++ ,-R ,--R ,R B,R A,R n8,R n16,R D,R n8,PC n16,PC), before
// any indirection and before wrapping to 16 bits. Auto-increment and
// auto-decrement update r (wrapped).
template <int form, typename S>
[[gnu::always_inline]] inline uint32_t indexedForm(S& s, uint32_t& r) {
    if constexpr (form == 0x0) {
        const uint32_t ea = r;
        r = (r + 1) & 0xFFFF;
        return ea;
    } else if constexpr (form == 0x1) {
        const uint32_t ea = r;
        r = (r + 2) & 0xFFFF;
        return ea;
    } else if constexpr (form == 0x2) {
        r = (r - 1) & 0xFFFF;
        return r;
    } else if constexpr (form == 0x3) {
        r = (r - 2) & 0xFFFF;
        return r;
    } else if constexpr (form == 0x4) {
        return r;
    } else if constexpr (form == 0x5) {
        return r + static_cast<uint32_t>(static_cast<int8_t>(getB(s)));
    } else if constexpr (form == 0x6) {
        return r + static_cast<uint32_t>(static_cast<int8_t>(getA(s)));
    } else if constexpr (form == 0x8) {
        return r + static_cast<uint32_t>(static_cast<int8_t>(fetchByte(s)));
    } else if constexpr (form == 0x9) {
        return r + fetchWord(s);
    } else if constexpr (form == 0xB) {
        return r + getD(s);
    } else if constexpr (form == 0xC) {
        const uint32_t off = static_cast<uint32_t>(static_cast<int8_t>(fetchByte(s)));
        return s.pc + off;
    } else {
        static_assert(form == 0xD, "not a form both chips share");
        const uint32_t off = fetchWord(s);
        return s.pc + off;
    }
}

}  // namespace emu::mc68xx
