// Inline memory and stack helpers shared by the HD6309 execution loop and its
// opcode handlers. Every access goes through the board's callbacks with the
// context first; addresses wrap at 16 bits.
#pragma once

#include <cstdint>

#include "Emulator/cpu/hd6309/HD6309.h"

namespace emu::hd6309 {

using S = HD6309State;

inline uint8_t rd(S& s, uint32_t a) {
    return static_cast<uint8_t>(s.read(s.context, static_cast<uint16_t>(a)));
}
inline void wr(S& s, uint32_t a, uint32_t v) {
    s.write(s.context, static_cast<uint16_t>(a), static_cast<int>(v & 0xFF));
}
inline uint16_t rd16(S& s, uint32_t a) {
    uint32_t hi = rd(s, a);
    return static_cast<uint16_t>((hi << 8) | rd(s, a + 1));
}
inline void wr16(S& s, uint32_t a, uint32_t v) {
    wr(s, a, v >> 8);
    wr(s, a + 1, v);
}

// Instruction-stream bytes.
inline uint8_t imm8(S& s) {
    uint8_t v = static_cast<uint8_t>(s.fetchOperand(s.context, static_cast<uint16_t>(s.pc)));
    s.pc = (s.pc + 1) & 0xFFFF;
    return v;
}
// A 16-bit operand: the low byte is fetched first, from pc + 1.
inline uint16_t imm16(S& s) {
    uint32_t lo = static_cast<uint8_t>(s.fetchOperand(s.context, static_cast<uint16_t>(s.pc + 1)));
    uint32_t hi = static_cast<uint8_t>(s.fetchOperand(s.context, static_cast<uint16_t>(s.pc)));
    s.pc = (s.pc + 2) & 0xFFFF;
    return static_cast<uint16_t>((hi << 8) | lo);
}

// Stack pushes store the low byte first, so a value lies high byte first.
inline void push8(S& s, uint32_t& sp, uint32_t v) {
    sp = (sp - 1) & 0xFFFF;
    wr(s, sp, v);
}
inline void push16(S& s, uint32_t& sp, uint32_t v) {
    push8(s, sp, v);
    push8(s, sp, v >> 8);
}
inline uint8_t pull8(S& s, uint32_t& sp) {
    uint8_t v = rd(s, sp);
    sp = (sp + 1) & 0xFFFF;
    return v;
}
inline uint16_t pull16(S& s, uint32_t& sp) {
    uint32_t hi = pull8(s, sp);
    return static_cast<uint16_t>((hi << 8) | pull8(s, sp));
}

inline uint8_t regA(const S& s) {
    return static_cast<uint8_t>(s.d >> 8);
}
inline uint8_t regB(const S& s) {
    return static_cast<uint8_t>(s.d);
}
inline uint8_t regE(const S& s) {
    return static_cast<uint8_t>(s.w >> 8);
}
inline uint8_t regF(const S& s) {
    return static_cast<uint8_t>(s.w);
}
inline void setA(S& s, uint32_t v) {
    s.d = (s.d & 0x00FF) | ((v & 0xFF) << 8);
}
inline void setB(S& s, uint32_t v) {
    s.d = (s.d & 0xFF00) | (v & 0xFF);
}
inline void setE(S& s, uint32_t v) {
    s.w = (s.w & 0x00FF) | ((v & 0xFF) << 8);
}
inline void setF(S& s, uint32_t v) {
    s.w = (s.w & 0xFF00) | (v & 0xFF);
}

}  // namespace emu::hd6309
