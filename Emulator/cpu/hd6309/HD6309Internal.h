// Inline memory, stack and register helpers shared by the HD6309 execution
// loop and its opcode handlers. Every access goes through the board's
// callbacks with the context first; addresses wrap at 16 bits.
#pragma once

#include <cstdint>

#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/mc68xx/Mc68xxOps.h"

namespace emu::hd6309 {

using S = HD6309State;

// Memory, the instruction stream, the S and U stacks and A/B: the family's
// shared helpers.
using mc68xx::pull16;
using mc68xx::pull8;
using mc68xx::push16;
using mc68xx::push8;
using mc68xx::rd;
using mc68xx::rd16;
using mc68xx::setA;
using mc68xx::setB;
using mc68xx::wr;
using mc68xx::wr16;

[[gnu::always_inline]] inline uint8_t imm8(S& s) {
    return mc68xx::fetchByte(s);
}
[[gnu::always_inline]] inline uint16_t imm16(S& s) {
    return mc68xx::fetchWord(s);
}
[[gnu::always_inline]] inline uint8_t regA(const S& s) {
    return mc68xx::getA(s);
}
[[gnu::always_inline]] inline uint8_t regB(const S& s) {
    return mc68xx::getB(s);
}
inline uint8_t regE(const S& s) {
    return static_cast<uint8_t>(s.w >> 8);
}
inline uint8_t regF(const S& s) {
    return static_cast<uint8_t>(s.w);
}
inline void setE(S& s, uint32_t v) {
    s.w = (s.w & 0x00FF) | ((v & 0xFF) << 8);
}
inline void setF(S& s, uint32_t v) {
    s.w = (s.w & 0xFF00) | (v & 0xFF);
}

}  // namespace emu::hd6309
