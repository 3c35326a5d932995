// Condition-code arithmetic of the Motorola 6800/6809 family, as pure
// functions of the operands: the M6809, the HD6309 and the HD63701 keep H, N,
// Z, V and C at the same bit positions and set them the same way for the
// operations here.
#pragma once

#include <cstdint>

namespace emu::mc68xx {

inline constexpr uint8_t kCcH = 0x20, kCcN = 0x08, kCcZ = 0x04, kCcV = 0x02, kCcC = 0x01;
inline constexpr uint8_t kNZ = kCcN | kCcZ;
inline constexpr uint8_t kNZV = kCcN | kCcZ | kCcV;
inline constexpr uint8_t kNZC = kCcN | kCcZ | kCcC;
inline constexpr uint8_t kNZVC = kCcN | kCcZ | kCcV | kCcC;

// N and Z of an 8- or 16-bit result (bits above the width are ignored).
[[gnu::always_inline]] constexpr uint8_t nz8(uint32_t r) {
    return static_cast<uint8_t>(((r & 0x80) ? kCcN : 0) | ((r & 0xFF) == 0 ? kCcZ : 0));
}
[[gnu::always_inline]] constexpr uint8_t nz16(uint32_t r) {
    return static_cast<uint8_t>(((r & 0x8000) ? kCcN : 0) | ((r & 0xFFFF) == 0 ? kCcZ : 0));
}

// N, Z, V and C of a sum a + b (+ carry) or a difference a - b (- borrow),
// given its unwrapped 32-bit result r: C is bit 8 (16) of r, which is the
// carry out of an addition and the borrow of a subtraction; V is the carry
// into the sign bit differing from the carry out of it.
[[gnu::always_inline]] constexpr uint8_t arith8(uint32_t a, uint32_t b, uint32_t r) {
    return static_cast<uint8_t>(nz8(r) | (((a ^ b ^ r ^ (r >> 1)) & 0x80) ? kCcV : 0) |
                                ((r & 0x100) ? kCcC : 0));
}
[[gnu::always_inline]] constexpr uint8_t arith16(uint32_t a, uint32_t b, uint32_t r) {
    return static_cast<uint8_t>(nz16(r) | (((a ^ b ^ r ^ (r >> 1)) & 0x8000) ? kCcV : 0) |
                                ((r & 0x10000) ? kCcC : 0));
}
// H of an 8-bit addition: the carry out of bit 3.
[[gnu::always_inline]] constexpr uint8_t halfCarry(uint32_t a, uint32_t b, uint32_t r) {
    return ((a ^ b ^ r) & 0x10) ? kCcH : 0;
}

// A value and the flags it sets.
struct Flagged {
    uint32_t value;
    uint8_t flags;
};

// ADD/ADC (H, N, Z, V, C), SUB/SBC/CMP (N, Z, V, C), 8 and 16 bits, with a
// carry or borrow in of 0 or 1.
[[gnu::always_inline]] constexpr Flagged add8(uint32_t a, uint32_t b, uint32_t carry) {
    const uint32_t r = a + b + carry;
    return {r & 0xFF, static_cast<uint8_t>(arith8(a, b, r) | halfCarry(a, b, r))};
}
[[gnu::always_inline]] constexpr Flagged sub8(uint32_t a, uint32_t b, uint32_t borrow) {
    const uint32_t r = a - b - borrow;
    return {r & 0xFF, arith8(a, b, r)};
}
[[gnu::always_inline]] constexpr Flagged add16(uint32_t a, uint32_t b, uint32_t carry) {
    const uint32_t r = a + b + carry;
    return {r & 0xFFFF, arith16(a, b, r)};
}
[[gnu::always_inline]] constexpr Flagged sub16(uint32_t a, uint32_t b, uint32_t borrow) {
    const uint32_t r = a - b - borrow;
    return {r & 0xFFFF, arith16(a, b, r)};
}

// Condition c of a branch (the low nibble of its opcode, 0x20-0x2F) on cc.
template <int c>
[[gnu::always_inline]] constexpr bool condition(uint8_t cc) {
    [[maybe_unused]] const bool n = cc & kCcN, z = cc & kCcZ, v = cc & kCcV, cy = cc & kCcC;
    static_assert(c >= 0 && c <= 15);
    if constexpr (c == 0x0) return true;
    if constexpr (c == 0x1) return false;
    if constexpr (c == 0x2) return !(cy || z);
    if constexpr (c == 0x3) return cy || z;
    if constexpr (c == 0x4) return !cy;
    if constexpr (c == 0x5) return cy;
    if constexpr (c == 0x6) return !z;
    if constexpr (c == 0x7) return z;
    if constexpr (c == 0x8) return !v;
    if constexpr (c == 0x9) return v;
    if constexpr (c == 0xA) return !n;
    if constexpr (c == 0xB) return n;
    if constexpr (c == 0xC) return n == v;
    if constexpr (c == 0xD) return n != v;
    if constexpr (c == 0xE) return !z && n == v;
    if constexpr (c == 0xF) return z || n != v;
}

}  // namespace emu::mc68xx
