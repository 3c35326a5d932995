// Operations shared by the M6809, HD6309 and HD63701 interpreters, as
// templates over each core's own state record. A record provides the
// callbacks `read`, `write` and `fetchOperand` with their `context`, and the
// registers `pc`, `d` (A in bits 8-15, B in bits 0-7) and `cc`, each 16-bit
// register in a 32-bit word whose upper half stays 0.
//
// What the chips do differently stays in each core: the HD63701's stack
// (store, then decrement) and its TST (which clears C), the 6809s' direct
// page and indexed modes beyond the common ones, the HD6309's extra
// registers and traps, the cycle tables.
#pragma once

#include <cstdint>

#include "Emulator/cpu/mc68xx/Mc68xxFlags.h"

namespace emu::mc68xx {

// --- Memory and the instruction stream -------------------------------------------------
// Addresses wrap at 16 bits; a word is big-endian.

template <typename S>
inline uint8_t rd(S& s, uint32_t a) {
    return static_cast<uint8_t>(s.read(s.context, static_cast<uint16_t>(a)));
}
template <typename S>
inline void wr(S& s, uint32_t a, uint32_t v) {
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

// The next byte of the instruction stream.
template <typename S>
inline uint8_t fetchByte(S& s) {
    const uint8_t v = static_cast<uint8_t>(s.fetchOperand(s.context, static_cast<uint16_t>(s.pc)));
    s.pc = (s.pc + 1) & 0xFFFF;
    return v;
}
// A 16-bit operand: the low byte is fetched first, from pc + 1.
template <typename S>
inline uint16_t fetchWord(S& s) {
    const uint32_t lo =
        static_cast<uint8_t>(s.fetchOperand(s.context, static_cast<uint16_t>(s.pc + 1)));
    const uint32_t hi =
        static_cast<uint8_t>(s.fetchOperand(s.context, static_cast<uint16_t>(s.pc)));
    s.pc = (s.pc + 2) & 0xFFFF;
    return static_cast<uint16_t>((hi << 8) | lo);
}

// --- Accumulators ---------------------------------------------------------------------------

template <typename S>
inline uint8_t getA(const S& s) {
    return static_cast<uint8_t>(s.d >> 8);
}
template <typename S>
inline uint8_t getB(const S& s) {
    return static_cast<uint8_t>(s.d);
}
template <typename S>
inline void setA(S& s, uint32_t v) {
    s.d = (s.d & 0x00FFu) | ((v & 0xFF) << 8);
}
template <typename S>
inline void setB(S& s, uint32_t v) {
    s.d = (s.d & 0xFF00u) | (v & 0xFF);
}
template <typename S>
inline uint16_t getD(const S& s) {
    return static_cast<uint16_t>(s.d);
}
template <typename S>
inline void setD(S& s, uint32_t v) {
    s.d = v & 0xFFFF;
}

// --- The 6809 stacks (S and U): decrement, then store ------------------------------------

template <typename S>
inline void push8(S& s, uint32_t& sp, uint32_t v) {
    sp = (sp - 1) & 0xFFFF;
    wr(s, sp, v);
}
// The low byte is pushed first, so the value lies high byte first.
template <typename S>
inline void push16(S& s, uint32_t& sp, uint32_t v) {
    push8(s, sp, v);
    push8(s, sp, v >> 8);
}
template <typename S>
inline uint8_t pull8(S& s, uint32_t& sp) {
    const uint8_t v = rd(s, sp);
    sp = (sp + 1) & 0xFFFF;
    return v;
}
template <typename S>
inline uint16_t pull16(S& s, uint32_t& sp) {
    const uint32_t hi = pull8(s, sp);
    return static_cast<uint16_t>((hi << 8) | pull8(s, sp));
}

// --- Flags ---------------------------------------------------------------------------------------

// Replaces the bits of `mask` in CC by `flags`.
template <typename S>
inline void setFlags(S& s, uint8_t mask, uint8_t flags) {
    s.cc = static_cast<uint8_t>((s.cc & ~mask) | flags);
}
template <typename S>
inline void setNZ8(S& s, uint32_t r) {
    setFlags(s, kNZ, nz8(r));
}
template <typename S>
inline void setNZ16(S& s, uint32_t r) {
    setFlags(s, kNZ, nz16(r));
}
// N and Z of the result, V cleared: loads, stores and the logic operations.
template <typename S>
inline void setNZ8V0(S& s, uint32_t r) {
    setFlags(s, kNZV, nz8(r));
}
template <typename S>
inline void setNZ16V0(S& s, uint32_t r) {
    setFlags(s, kNZV, nz16(r));
}

// --- Arithmetic ------------------------------------------------------------------------------
// Each returns the result and sets the flags of the instruction.

template <typename S>
inline uint8_t add8(S& s, uint32_t a, uint32_t b, uint32_t carry) {
    const Flagged f = mc68xx::add8(a, b, carry);
    setFlags(s, kNZVC | kCcH, f.flags);
    return static_cast<uint8_t>(f.value);
}
template <typename S>
inline uint8_t sub8(S& s, uint32_t a, uint32_t b, uint32_t borrow) {
    const Flagged f = mc68xx::sub8(a, b, borrow);
    setFlags(s, kNZVC, f.flags);
    return static_cast<uint8_t>(f.value);
}
template <typename S>
inline uint16_t add16(S& s, uint32_t a, uint32_t b, uint32_t carry) {
    const Flagged f = mc68xx::add16(a, b, carry);
    setFlags(s, kNZVC, f.flags);
    return static_cast<uint16_t>(f.value);
}
template <typename S>
inline uint16_t sub16(S& s, uint32_t a, uint32_t b, uint32_t borrow) {
    const Flagged f = mc68xx::sub16(a, b, borrow);
    setFlags(s, kNZVC, f.flags);
    return static_cast<uint16_t>(f.value);
}

// --- Logic -------------------------------------------------------------------------------------

template <typename S>
inline uint8_t and8(S& s, uint32_t a, uint32_t b) {
    const uint8_t r = static_cast<uint8_t>(a & b);
    setNZ8V0(s, r);
    return r;
}
template <typename S>
inline uint8_t or8(S& s, uint32_t a, uint32_t b) {
    const uint8_t r = static_cast<uint8_t>(a | b);
    setNZ8V0(s, r);
    return r;
}
template <typename S>
inline uint8_t eor8(S& s, uint32_t a, uint32_t b) {
    const uint8_t r = static_cast<uint8_t>(a ^ b);
    setNZ8V0(s, r);
    return r;
}

// --- Read-modify-write operations on a byte -----------------------------------------------

template <typename S>
inline uint8_t neg8(S& s, uint32_t m) {
    return sub8(s, 0, m, 0);
}
template <typename S>
inline uint8_t com8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>(~m);
    setFlags(s, kNZVC, static_cast<uint8_t>(nz8(r) | kCcC));
    return r;
}
template <typename S>
inline uint8_t lsr8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>((m & 0xFF) >> 1);
    setFlags(s, kNZC, static_cast<uint8_t>((r == 0 ? kCcZ : 0) | (m & 1)));
    return r;
}
template <typename S>
inline uint8_t ror8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>(((m & 0xFF) >> 1) | ((s.cc & kCcC) << 7));
    setFlags(s, kNZC, static_cast<uint8_t>(nz8(r) | (m & 1)));
    return r;
}
template <typename S>
inline uint8_t asr8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>((m & 0x80) | ((m & 0xFF) >> 1));
    setFlags(s, kNZC, static_cast<uint8_t>(nz8(r) | (m & 1)));
    return r;
}
// ASL and ROL: C is the bit shifted out, V is N XOR C.
template <typename S>
inline uint8_t shiftLeft8(S& s, uint32_t m, uint32_t in) {
    const uint8_t r = static_cast<uint8_t>((m << 1) | in);
    setFlags(
        s, kNZVC,
        static_cast<uint8_t>(nz8(r) | ((((m >> 7) ^ (m >> 6)) & 1) ? kCcV : 0) | ((m >> 7) & 1)));
    return r;
}
template <typename S>
inline uint8_t asl8(S& s, uint32_t m) {
    return shiftLeft8(s, m, 0);
}
template <typename S>
inline uint8_t rol8(S& s, uint32_t m) {
    return shiftLeft8(s, m, s.cc & kCcC);
}
template <typename S>
inline uint8_t dec8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>(m - 1);
    setFlags(s, kNZV, static_cast<uint8_t>(nz8(r) | (r == 0x7F ? kCcV : 0)));
    return r;
}
template <typename S>
inline uint8_t inc8(S& s, uint32_t m) {
    const uint8_t r = static_cast<uint8_t>(m + 1);
    setFlags(s, kNZV, static_cast<uint8_t>(nz8(r) | (r == 0x80 ? kCcV : 0)));
    return r;
}
template <typename S>
inline uint8_t clr8(S& s, uint32_t) {
    setFlags(s, kNZVC, kCcZ);
    return 0;
}

// --- Branches -----------------------------------------------------------------------------

// A short branch: the signed offset byte, then the jump when condition c holds.
template <int c, typename S>
inline void branch(S& s) {
    const int8_t off = static_cast<int8_t>(fetchByte(s));
    if (condition<c>(s.cc)) s.pc = (s.pc + static_cast<uint32_t>(off)) & 0xFFFF;
}

// --- The indexed forms the 6809 and the HD6309 share --------------------------------------

// The index register a post-byte selects (bits 5-6: X, Y, U, S).
template <typename S>
inline uint32_t& indexRegister(S& s, uint8_t post) {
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

// The 5-bit signed offset form (post-byte bit 7 clear).
inline uint32_t offset5(uint32_t r, uint8_t post) {
    return (r + ((post & 0x1F) ^ 0x10) - 0x10) & 0xFFFF;
}

// The address of the forms both chips define by the post-byte's low nibble
// (,R+ ,R++ ,-R ,--R ,R B,R A,R n8,R n16,R D,R n8,PC n16,PC), before any
// indirection; false for the other nibbles (7, A, E, F), which each chip
// decodes itself. Auto-increment and auto-decrement update r.
template <typename S>
inline bool commonIndexed(S& s, uint8_t post, uint32_t& r, uint32_t& ea) {
    switch (post & 0x0F) {
        case 0x0:
            ea = r & 0xFFFF;
            r = (r + 1) & 0xFFFF;
            return true;
        case 0x1:
            ea = r & 0xFFFF;
            r = (r + 2) & 0xFFFF;
            return true;
        case 0x2:
            r = (r - 1) & 0xFFFF;
            ea = r;
            return true;
        case 0x3:
            r = (r - 2) & 0xFFFF;
            ea = r;
            return true;
        case 0x4:
            ea = r & 0xFFFF;
            return true;
        case 0x5:
            ea = (r + static_cast<uint32_t>(static_cast<int8_t>(getB(s)))) & 0xFFFF;
            return true;
        case 0x6:
            ea = (r + static_cast<uint32_t>(static_cast<int8_t>(getA(s)))) & 0xFFFF;
            return true;
        case 0x8:
            ea = (r + static_cast<uint32_t>(static_cast<int8_t>(fetchByte(s)))) & 0xFFFF;
            return true;
        case 0x9:
            ea = (r + fetchWord(s)) & 0xFFFF;
            return true;
        case 0xB:
            ea = (r + getD(s)) & 0xFFFF;
            return true;
        case 0xC: {
            const uint32_t off = static_cast<uint32_t>(static_cast<int8_t>(fetchByte(s)));
            ea = (s.pc + off) & 0xFFFF;
            return true;
        }
        case 0xD: {
            const uint32_t off = fetchWord(s);
            ea = (s.pc + off) & 0xFFFF;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace emu::mc68xx
