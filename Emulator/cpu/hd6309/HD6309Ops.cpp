// HD6309 opcode handlers and the three opcode tables. Handlers are plain
// functions over the state record; each fetches its own operand bytes. The
// page tables are charged by the caller (the run loop or the page prefix);
// handlers subtract only what depends on the operand (the index post-byte,
// stack transfers, taken long branches, RTI's full frame, TFM's last pass,
// the division-by-zero trap).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/hd6309/HD6309Internal.h"

namespace emu {

using namespace hd6309;

namespace {

// --- Flags ---------------------------------------------------------------------------

using mc68xx::arith16;
using mc68xx::arith8;
using mc68xx::condition;
using mc68xx::kNZ;
using mc68xx::kNZV;
using mc68xx::kNZVC;
using mc68xx::nz16;
using mc68xx::nz8;
using mc68xx::setFlags;

// Extra cycles of PSHS/PULS/PSHU/PULU by post-byte: 2 per 16-bit register, 1 per 8-bit one.
constexpr std::array<uint8_t, 256> makeStackCost() {
    // Bits 7 to 4 of a stack post-byte name PC, the other stack pointer, Y and X, which are all
    // 16-bit. Bits 3 to 0 name DP, B, A and CC, which are all 8-bit. So the high nibble's set bits
    // cost 2 each and the low nibble's cost 1 each. For example, post-byte 0xF6 costs 4 * 2 + 2 =
    // 10.
    std::array<uint8_t, 256> t{};
    for (int p = 0; p < 256; ++p) {
        t[p] = static_cast<uint8_t>(2 * std::popcount(static_cast<unsigned>(p >> 4)) +
                                    std::popcount(static_cast<unsigned>(p & 0x0F)));
    }
    return t;
}
// The table is built at compile time, so the stack handlers pay only one table lookup.
constexpr auto kStackCost = makeStackCost();

// Sign-extends the low byte to 32 bits, so adding the result to a 16-bit value and masking moves
// it backwards. For example, 0xF0 becomes 0xFFFFFFF0, and 0x1000 plus that, masked to 16 bits, is
// 0x0FF0.
inline uint32_t sext8(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
}

// --- Registers and addressing modes -------------------------------------------------

enum class R8 { A, B, E, F };
// Only the registers the templated handlers name. The TFR and EXG codes further down reach the
// rest.
enum class R16 { D, W, X, Y, U, S };
// Given: the run loop has formed the direct or extended address already.
enum class M { Imm, Dir, Idx, Ext, Given };

// The `if constexpr` chain leaves one read per instantiation. Each of the four enumerators
// returns, so no path falls off the end.
template <R8 r>
inline uint8_t get8(const S& s) {
    if constexpr (r == R8::A) return regA(s);
    if constexpr (r == R8::B) return regB(s);
    if constexpr (r == R8::E) return regE(s);
    if constexpr (r == R8::F) return regF(s);
}
template <R8 r>
inline void set8(S& s, uint32_t v) {
    if constexpr (r == R8::A) setA(s, v);
    if constexpr (r == R8::B) setB(s, v);
    if constexpr (r == R8::E) setE(s, v);
    if constexpr (r == R8::F) setF(s, v);
}
// Returns a reference to the record's field, so callers read and write the register in place.
// Callers mask reads to 16 bits themselves.
template <R16 r>
inline uint32_t& ref16(S& s) {
    if constexpr (r == R16::D) return s.d;
    if constexpr (r == R16::W) return s.w;
    if constexpr (r == R16::X) return s.x;
    if constexpr (r == R16::Y) return s.y;
    if constexpr (r == R16::U) return s.u;
    if constexpr (r == R16::S) return s.s;
}

// Sets effectiveAddress for the direct, indexed and extended modes; false
// when an undefined index post-byte took the trap (the instruction ends there).
template <M m>
[[gnu::always_inline]] inline bool address(S& s) {
    // Direct mode: the dp field holds the page in its high byte. With dp 0x1200 and operand byte
    // 0x34, the address is 0x1234.
    if constexpr (m == M::Dir) {
        s.effectiveAddress = (s.dp & 0xFF00) | imm8(s);
        return true;
    } else if constexpr (m == M::Ext) {
        s.effectiveAddress = imm16(s);
        return true;
    } else if constexpr (m == M::Given) {
        // The run loop's step has already written effectiveAddress from its local program counter,
        // so no operand bytes are taken here.
        return true;
    } else {
        static_assert(m == M::Idx);
        // Indexed mode charges the post-byte's extra cycles itself. It returns false after taking
        // the illegal-post-byte trap, and every caller then returns at once without touching
        // memory.
        return hd6309IndexedAddress(s);
    }
}
// Immediate operands come straight from the instruction stream. Every other mode reads the byte at
// the address that address<m> formed.
template <M m>
[[gnu::always_inline]] inline bool operand8(S& s, uint32_t& v) {
    if constexpr (m == M::Imm) {
        v = imm8(s);
        return true;
    } else {
        if (!address<m>(s)) return false;
        v = rd(s, s.effectiveAddress);
        return true;
    }
}
template <M m>
[[gnu::always_inline]] inline bool operand16(S& s, uint32_t& v) {
    if constexpr (m == M::Imm) {
        v = imm16(s);
        return true;
    } else {
        if (!address<m>(s)) return false;
        v = rd16(s, s.effectiveAddress);
        return true;
    }
}

// --- Read-modify-write family ------------------------------------------------------------

enum class Rmw { Neg, Com, Lsr, Ror, Asr, Asl, Rol, Dec, Inc, Tst, Clr };

// Each Rmw value except Tst hands the operand to the shared 8-bit helper, which sets the flags and
// returns the result to store.
template <Rmw op>
inline uint32_t rmw8(S& s, uint32_t m) {
    if constexpr (op == Rmw::Neg) return mc68xx::neg8(s, m);
    if constexpr (op == Rmw::Com) return mc68xx::com8(s, m);
    if constexpr (op == Rmw::Lsr) return mc68xx::lsr8(s, m);
    if constexpr (op == Rmw::Ror) return mc68xx::ror8(s, m);
    if constexpr (op == Rmw::Asr) return mc68xx::asr8(s, m);
    if constexpr (op == Rmw::Asl) return mc68xx::asl8(s, m);
    if constexpr (op == Rmw::Rol) return mc68xx::rol8(s, m);
    if constexpr (op == Rmw::Dec) return mc68xx::dec8(s, m);
    if constexpr (op == Rmw::Inc) return mc68xx::inc8(s, m);
    if constexpr (op == Rmw::Tst) {
        setFlags(s, kNZV, nz8(m));  // C is kept
        return m;
    }
    if constexpr (op == Rmw::Clr) return mc68xx::clr8(s, m);
}

// TST only sets flags, so the register is left untouched.
template <Rmw op, R8 reg>
void rmwReg8(S& s) {
    uint32_t r = rmw8<op>(s, get8<reg>(s));
    if constexpr (op != Rmw::Tst) set8<reg>(s, r);
}

// The address is formed before any access, so an undefined index post-byte ends the instruction
// with memory unread.
template <Rmw op, M m>
void rmwMem(S& s) {
    if (!address<m>(s)) return;
    // CLR still reads the location before writing zero, so the board's read callback sees the same
    // accesses as for the other read-modify-write operations. The flags come from clearing a zero
    // value.
    if constexpr (op == Rmw::Clr) {
        (void)rd(s, s.effectiveAddress);
        rmw8<op>(s, 0);
        wr(s, s.effectiveAddress, 0);
    } else {
        uint32_t r = rmw8<op>(s, rd(s, s.effectiveAddress));
        // TST reads the location but never writes it back.
        if constexpr (op != Rmw::Tst) wr(s, s.effectiveAddress, r);
    }
}

// With the Given mode the address was formed by the loop; an indexed trap leaves pc wherever the
// trap put it.
template <M m>
void jmp(S& s) {
    if (!address<m>(s)) return;
    s.pc = s.effectiveAddress;
}

// 16-bit forms on D and W.
template <Rmw op, R16 reg>
void rmwReg16(S& s) {
    // Works on the full 16-bit value of D or W; the mask strips anything above bit 15 that the
    // record might hold.
    uint32_t& rr = ref16<reg>(s);
    const uint32_t m = rr & 0xFFFF;
    uint32_t r = 0;
    if constexpr (op == Rmw::Neg) {
        // 0x8000 is the only input whose negation overflows, so it alone sets V. C is set for
        // every nonzero input. For example, m = 1 gives r = 0xFFFF with N and C set.
        r = (0u - m) & 0xFFFF;
        setFlags(s, kNZVC,
                 static_cast<uint8_t>(nz16(r) | (m == 0x8000 ? kCcV : 0) | (m != 0 ? kCcC : 0)));
    } else if constexpr (op == Rmw::Com) {
        r = ~m & 0xFFFF;
        // COM always sets C and clears V.
        setFlags(s, kNZVC, static_cast<uint8_t>(nz16(r) | kCcC));
    } else if constexpr (op == Rmw::Lsr) {
        r = m >> 1;
        // N is in the mask but never in the value, so it is always cleared: bit 15 of a logical
        // right shift is zero.
        setFlags(s, kCcN | kCcZ | kCcC, static_cast<uint8_t>((r == 0 ? kCcZ : 0) | (m & 1)));
    } else if constexpr (op == Rmw::Ror) {
        // The old carry enters at bit 15, and bit 0 leaves into C.
        r = (m >> 1) | (static_cast<uint32_t>(s.cc & kCcC) << 15);
        setFlags(s, kCcN | kCcZ | kCcC, static_cast<uint8_t>(nz16(r) | (m & 1)));
    } else if constexpr (op == Rmw::Asr) {
        // Bit 15 is copied back, so the sign is kept. For example, 0x8001 becomes 0xC000 with C
        // set.
        r = (m >> 1) | (m & 0x8000);
        setFlags(s, kCcN | kCcZ | kCcC, static_cast<uint8_t>(nz16(r) | (m & 1)));
    } else if constexpr (op == Rmw::Asl || op == Rmw::Rol) {
        r = ((m << 1) | (op == Rmw::Rol ? (s.cc & kCcC) : 0u)) & 0xFFFF;
        // V is bit 15 XOR bit 14 of the input, and C is the old bit 15. For example, ASL of 0x4000
        // gives 0x8000 with N and V set and C clear.
        setFlags(
            s, kNZVC,
            static_cast<uint8_t>(nz16(r) | ((((m >> 15) ^ (m >> 14)) & 1) ? kCcV : 0) | (m >> 15)));
    } else if constexpr (op == Rmw::Dec || op == Rmw::Inc) {
        // C and V come from the 32-bit result of the unsigned register +/- 1.
        const uint32_t wide = (op == Rmw::Dec) ? m - 1 : m + 1;
        // Traced: INC of 0xFFFF gives wide 0x10000, so bit 16 is 1 and bit 15 is 0: V and C are
        // both set and r is 0. INC of 0x7FFF gives 0x8000, setting V only. DEC of 0 gives
        // 0xFFFFFFFF, where bits 16 and 15 are equal, so V is clear and C is set.
        r = wide & 0xFFFF;
        setFlags(s, kNZVC,
                 static_cast<uint8_t>(nz16(r) | ((((wide >> 16) ^ (wide >> 15)) & 1) ? kCcV : 0) |
                                      ((wide >> 16) & 1)));
    } else if constexpr (op == Rmw::Tst) {
        // TST keeps C, as the 8-bit form does.
        r = m;
        setFlags(s, kNZV, nz16(r));
    } else {
        static_assert(op == Rmw::Clr);
        // r stays 0 and is written back below. Only Z ends up set.
        setFlags(s, kNZVC, kCcZ);
    }
    // Writes through the reference, so the result lands in D or W directly.
    if constexpr (op != Rmw::Tst) rr = r;
}

// --- Two-operand families ------------------------------------------------------------------

enum class Alu { Sub, Cmp, Sbc, And, Bit, Ld, Eor, Adc, Or, Add };

// The operation on the accumulator with the operand b (the run loop calls it
// with an immediate operand it fetched itself).
template <Alu op, R8 reg>
[[gnu::always_inline]] inline void alu8With(S& s, uint32_t b) {
    // a is the accumulator's current 8-bit value. r is stored through set8 below, so bits above 7
    // of a sum do not reach the register.
    const uint32_t a = get8<reg>(s);
    uint32_t r;
    if constexpr (op == Alu::Sub || op == Alu::Cmp || op == Alu::Sbc) {
        // SBC passes the current carry as the borrow-in, and SUB and CMP pass 0. CMP shares the
        // subtraction only for its flags.
        r = mc68xx::sub8(s, a, b, op == Alu::Sbc ? (s.cc & kCcC) : 0u);
    } else if constexpr (op == Alu::Add || op == Alu::Adc) {
        r = mc68xx::add8(s, a, b, op == Alu::Adc ? (s.cc & kCcC) : 0u);
    } else {
        if constexpr (op == Alu::And || op == Alu::Bit) r = a & b;
        if constexpr (op == Alu::Or) r = a | b;
        if constexpr (op == Alu::Eor) r = a ^ b;
        if constexpr (op == Alu::Ld) r = b;
        // The logical operations and LD clear V and leave C as it was.
        setFlags(s, kNZV, nz8(r));
    }
    // CMP and BIT set flags only; the accumulator keeps its value.
    if constexpr (op != Alu::Cmp && op != Alu::Bit) set8<reg>(s, r);
}

template <Alu op, R8 reg, M m>
void alu8(S& s) {
    // An indexed trap returns before the accumulator or the flags change.
    uint32_t b;
    if (!operand8<m>(s, b)) return;
    alu8With<op, reg>(s, b);
}

template <R8 reg, M m>
void st8(S& s) {
    // The store writes the register's current value, and its flags are then set from that same
    // value, clearing V.
    if (!address<m>(s)) return;
    const uint32_t v = get8<reg>(s);
    wr(s, s.effectiveAddress, v);
    setFlags(s, kNZV, nz8(v));
}

template <Alu op, R16 reg>
[[gnu::always_inline]] inline void alu16With(S& s, uint32_t b) {
    // Same scheme as alu8With, on a 16-bit register reached by reference. For example, alu16<Sub,
    // D> reads D masked to 16 bits.
    uint32_t& rr = ref16<reg>(s);
    const uint32_t a = rr & 0xFFFF;
    uint32_t r;
    if constexpr (op == Alu::Sub || op == Alu::Cmp || op == Alu::Sbc) {
        r = mc68xx::sub16(s, a, b, op == Alu::Sbc ? (s.cc & kCcC) : 0u);
    } else if constexpr (op == Alu::Add || op == Alu::Adc) {
        r = mc68xx::add16(s, a, b, op == Alu::Adc ? (s.cc & kCcC) : 0u);
    } else {
        if constexpr (op == Alu::And || op == Alu::Bit) r = a & b;
        if constexpr (op == Alu::Or) r = a | b;
        if constexpr (op == Alu::Eor) r = a ^ b;
        if constexpr (op == Alu::Ld) r = b;
        setFlags(s, kNZV, nz16(r));
    }
    // The result is masked to 16 bits here, so a carry out of bit 15 never reaches the register.
    if constexpr (op != Alu::Cmp && op != Alu::Bit) rr = r & 0xFFFF;
    // Loading S arms NMI. LEAS also arms it; loading S by PULU, TFR or EXG does not.
    if constexpr (op == Alu::Ld && reg == R16::S) s.waitState |= kWaitNmiArmed;
}

template <Alu op, R16 reg, M m>
void alu16(S& s) {
    uint32_t b;
    if (!operand16<m>(s, b)) return;
    alu16With<op, reg>(s, b);
}

template <R16 reg, M m>
void st16(S& s) {
    if (!address<m>(s)) return;
    const uint32_t v = ref16<reg>(s) & 0xFFFF;
    wr16(s, s.effectiveAddress, v);
    setFlags(s, kNZV, nz16(v));
}

// --- 32-bit loads and stores, multiply and divide ---------------------------------------------

inline void setQFlags(S& s) {
    // Q is D in the high word and W in the low one. N comes from bit 31, Z from all 32 bits, and V
    // is cleared.
    const uint32_t q = ((s.d & 0xFFFF) << 16) | (s.w & 0xFFFF);
    setFlags(s, kNZV, static_cast<uint8_t>(((q & 0x80000000u) ? kCcN : 0) | (q == 0 ? kCcZ : 0)));
}

template <M m>
void ldq(S& s) {
    uint32_t b[4];
    if constexpr (m == M::Imm) {
        // Immediate LDQ takes four bytes from the stream in order: the first two form D, the last
        // two form W.
        for (auto& v : b) v = imm8(s);
    } else {
        if (!address<m>(s)) return;
        // Reads the four bytes in ascending address order, most significant first, matching the
        // order STQ writes them.
        for (uint32_t i = 0; i < 4; ++i) b[i] = rd(s, s.effectiveAddress + i);
    }
    s.d = (b[0] << 8) | b[1];
    s.w = (b[2] << 8) | b[3];
    setQFlags(s);
}

template <M m>
void stq(S& s) {
    if (!address<m>(s)) return;
    const uint32_t ea = s.effectiveAddress;
    // Writes A, B, E, F to four ascending addresses, so memory holds Q most significant byte
    // first.
    wr(s, ea, regA(s));
    wr(s, ea + 1, regB(s));
    wr(s, ea + 2, regE(s));
    wr(s, ea + 3, regF(s));
    setQFlags(s);
}

template <M m>
void muld(S& s) {
    uint32_t b;
    if (!operand16<m>(s, b)) return;
    // A signed 16 x 16 product always fits in 32 bits. For example, D = 0xFFFF (-1) times 2 gives
    // 0xFFFFFFFE, so D = 0xFFFF and W = 0xFFFE.
    const int32_t product =
        static_cast<int32_t>(static_cast<int16_t>(s.d)) * static_cast<int16_t>(b);
    const uint32_t q = static_cast<uint32_t>(product);
    s.d = q >> 16;
    s.w = q & 0xFFFF;
    // Flags come from D, the high word, alone.
    setFlags(s, kNZVC, nz16(s.d));
}

template <M m>
void divd(S& s) {
    uint32_t b;
    if (!operand8<m>(s, b)) return;
    // Division by zero costs 8 more cycles, sets the divide-by-zero bit in MD and takes the trap,
    // leaving D as it was.
    if (b == 0) {
        s.remainingCycles -= 8;
        s.md |= kMdDivZero;
        hd6309Trap(s);
        return;
    }
    // Signed 16 / 8 division. C++ truncates towards zero and gives the remainder the sign of the
    // dividend. For example, 100 / 7 leaves D = 0x020E (A = 2, B = 14), and -7 / 2 gives quotient
    // 0xFD and remainder 0xFF.
    const int32_t dividend = static_cast<int16_t>(s.d);
    const int32_t divisor = static_cast<int8_t>(b);
    const int32_t quotient = dividend / divisor;
    const int32_t remainder = dividend % divisor;
    const uint32_t qb = static_cast<uint32_t>(quotient) & 0xFF;
    const uint32_t ra = static_cast<uint32_t>(remainder) & 0xFF;
    // C is bit 0 of the quotient byte. N also comes from bit 7 of the remainder byte.
    uint8_t f = static_cast<uint8_t>(nz8(qb) | (qb & 1) | ((ra & 0x80) ? kCcN : 0));
    // A quotient outside -128..127 sets V. Up to -256..255 the truncated bytes are still written
    // below. For example, 200 / 1 stores quotient 0xC8 with V set.
    if (quotient > 127 || quotient < -128) {
        f |= kCcV;
        // Beyond that range, D becomes the dividend's magnitude. For example, 0x7FFF / 1 leaves D
        // = 0x7FFF with V set.
        if (quotient > 255 || quotient < -256) {
            if (dividend < 0) f |= kCcN;
            s.d = static_cast<uint32_t>(dividend < 0 ? -dividend : dividend) & 0xFFFF;
            setFlags(s, kNZVC, f);
            return;
        }
    }
    s.d = (ra << 8) | qb;
    setFlags(s, kNZVC, f);
}

// 32 / 16 signed division of Q by the operand. The quotient goes to W and the remainder to D.
template <M m>
void divq(S& s) {
    uint32_t b;
    if (!operand16<m>(s, b)) return;
    if (b == 0) {
        // Unlike DIVD, no extra cycles are charged here.
        s.md |= kMdDivZero;
        hd6309Trap(s);
        return;
    }
    // 64-bit arithmetic: 0x80000000 / -1 does not fit in 32 bits.
    const int64_t dividend = static_cast<int32_t>(((s.d & 0xFFFF) << 16) | (s.w & 0xFFFF));
    const int64_t divisor = static_cast<int16_t>(b);
    const int64_t quotient = dividend / divisor;
    const int64_t remainder = dividend % divisor;
    const uint32_t qw = static_cast<uint32_t>(quotient) & 0xFFFF;
    uint8_t f = static_cast<uint8_t>(nz16(qw) | (qw & 1));
    // Outside -32768..32767, V is set. Up to -65536..65535 the truncated words are still stored.
    // For example, 0x00010000 / 2 gives W = 0x8000, D = 0, with V set.
    if (quotient > 32767 || quotient < -32768) {
        f |= kCcV;
        if (quotient > 65535 || quotient < -65536) {
            if (dividend < 0) f |= kCcN;
            setFlags(s, kNZVC, f);  // D and W keep their values
            return;
        }
    }
    s.d = static_cast<uint32_t>(remainder) & 0xFFFF;
    s.w = qw;
    setFlags(s, kNZVC, f);
}

// --- Logic between memory and an immediate byte (OIM, AIM, EIM, TIM) --------------------------

enum class Logic { Or, And, Eor, Test };

template <Logic op, M m>
void immMem(S& s) {
    // The immediate byte is taken before the address operand, so the direct, indexed or extended
    // bytes follow it in the stream.
    const uint32_t imm = imm8(s);
    if (!address<m>(s)) return;
    const uint32_t v = rd(s, s.effectiveAddress);
    uint32_t r;
    if constexpr (op == Logic::Or) r = v | imm;
    if constexpr (op == Logic::And || op == Logic::Test) r = v & imm;
    if constexpr (op == Logic::Eor) r = v ^ imm;
    // Every form clears V and keeps C; TIM sets flags without writing memory.
    setFlags(s, kNZV, nz8(r));
    if constexpr (op != Logic::Test) wr(s, s.effectiveAddress, r);
}

// --- Branches, jumps, subroutines ---------------------------------------------------------

template <int c>
void branch(S& s) {
    mc68xx::branch<c>(s);
}

template <int c>
void longBranch(S& s) {
    // The 16-bit offset is taken even when the branch is not taken, so pc always ends past the
    // instruction.
    const uint32_t off = imm16(s);
    if constexpr (c == 1) {
        s.effectiveAddress = off;  // LBRN
    } else if (condition<c>(s.cc)) {
        // The offset wraps modulo 0x10000. For example, pc 0x1000 plus 0xFFFE is 0x0FFE, a branch
        // two bytes back.
        s.pc = (s.pc + off) & 0xFFFF;
        // A taken long branch costs one more cycle only when the native-mode bit of MD is clear.
        if (!(s.md & kMdNative)) s.remainingCycles -= 1;
    }
}

void lbra(S& s) {
    const uint32_t off = imm16(s);
    // Records the raw offset in effectiveAddress, as LBRN and LBSR do.
    s.effectiveAddress = off;
    s.pc = (s.pc + off) & 0xFFFF;
}

void lbsr(S& s) {
    const uint32_t off = imm16(s);
    s.effectiveAddress = off;
    // pc is already past the offset here, so the pushed return address is that of the next
    // instruction.
    push16(s, s.s, s.pc);
    s.pc = (s.pc + off) & 0xFFFF;
}

void bsr(S& s) {
    // The 8-bit offset is sign-extended, then added and masked after the return address is pushed.
    const uint32_t off = sext8(imm8(s));
    push16(s, s.s, s.pc);
    s.pc = (s.pc + off) & 0xFFFF;
}

template <M m>
void jsr(S& s) {
    if (!address<m>(s)) return;
    // Pushes pc only after the address operand has been consumed, so RTS returns to the following
    // instruction.
    push16(s, s.s, s.pc);
    s.pc = s.effectiveAddress;
}

void rts(S& s) {
    s.pc = pull16(s, s.s);
}

// --- Load effective address ---------------------------------------------------------------------

template <R16 reg>
void lea(S& s) {
    // An undefined post-byte takes the trap and returns before the destination register changes.
    if (!hd6309IndexedAddress(s)) return;
    ref16<reg>(s) = s.effectiveAddress;
    if constexpr (reg == R16::X || reg == R16::Y) {
        // LEAX and LEAY set Z from the new address, while LEAS and LEAU leave every flag as it
        // was.
        setFlags(s, kCcZ, s.effectiveAddress == 0 ? kCcZ : 0);
    }
    if constexpr (reg == R16::S) s.waitState |= kWaitNmiArmed;
}

// --- Stack transfers
// -------------------------------------------------------------------------------

template <bool userStack>
void pushRegs(S& s) {
    const uint8_t post = imm8(s);
    // Refers to U for PSHU and S for PSHS. Bit 0x40 below pushes the other stack pointer.
    uint32_t& sp = userStack ? s.u : s.s;
    // Pushes run from PC down to CC, the reverse of the pull order, so a PULS with the same
    // post-byte restores the same registers.
    if (post & 0x80) push16(s, sp, s.pc);
    if (post & 0x40) push16(s, sp, userStack ? s.s : s.u);
    if (post & 0x20) push16(s, sp, s.y);
    if (post & 0x10) push16(s, sp, s.x);
    // dp keeps the page in its high byte, so only that byte is pushed.
    if (post & 0x08) push8(s, sp, s.dp >> 8);
    if (post & 0x04) push8(s, sp, regB(s));
    if (post & 0x02) push8(s, sp, regA(s));
    if (post & 0x01) push8(s, sp, s.cc);
    // The variable cost is charged after the transfers; the base cost comes from the caller's
    // table.
    s.remainingCycles -= kStackCost[post];
}

template <bool userStack>
void pullRegs(S& s) {
    const uint8_t post = imm8(s);
    uint32_t& sp = userStack ? s.u : s.s;
    // CC comes off first and PC last, mirroring pushRegs.
    if (post & 0x01) s.cc = pull8(s, sp);
    if (post & 0x02) setA(s, pull8(s, sp));
    if (post & 0x04) setB(s, pull8(s, sp));
    // The pulled byte goes back into the high byte of dp.
    if (post & 0x08) s.dp = static_cast<uint32_t>(pull8(s, sp)) << 8;
    if (post & 0x10) s.x = pull16(s, sp);
    if (post & 0x20) s.y = pull16(s, sp);
    if (post & 0x40) {
        const uint32_t v = pull16(s, sp);  // S loaded here does not arm NMI
        if (userStack)
            s.s = v;
        else
            s.u = v;
    }
    if (post & 0x80) s.pc = pull16(s, sp);
    s.remainingCycles -= kStackCost[post];
    // Checked only after every register is restored, since a pulled CC may have unmasked a pending
    // interrupt.
    if (post & 0x01) hd6309CheckInterrupts(s);
}

template <bool userStack>
void pushW(S& s) {
    // PSHSW and PSHUW charge no per-register cycles here.
    push16(s, userStack ? s.u : s.s, s.w);
}
template <bool userStack>
void pullW(S& s) {
    s.w = pull16(s, userStack ? s.u : s.s);
}

void rti(S& s) {
    s.cc = pull8(s, s.s);
    // E set in the pulled CC means the frame holds every register, not just CC and PC.
    if (s.cc & kCcE) {
        setA(s, pull8(s, s.s));
        setB(s, pull8(s, s.s));
        // The full frame costs 9 more cycles, plus 2 in native mode, where E and F are in the
        // frame too.
        s.remainingCycles -= 9;
        if (s.md & kMdNative) {
            setE(s, pull8(s, s.s));
            setF(s, pull8(s, s.s));
            s.remainingCycles -= 2;
        }
        s.dp = static_cast<uint32_t>(pull8(s, s.s)) << 8;
        s.x = pull16(s, s.s);
        s.y = pull16(s, s.s);
        s.u = pull16(s, s.s);
    }
    s.pc = pull16(s, s.s);
    // The interrupts are checked after PC is restored, so one taken here stacks the return point
    // of the interrupted code.
    hd6309CheckInterrupts(s);
}

template <uint16_t vector, bool maskInterrupts>
void swi(S& s) {
    // E is set before the push, so the stacked CC marks a full frame and RTI pulls everything
    // back.
    s.cc |= kCcE;
    hd6309PushAll(s);
    // SWI masks IRQ and FIRQ after stacking. SWI2 and SWI3 leave the masks alone.
    if constexpr (maskInterrupts) s.cc |= kCcI | kCcF;
    // The new pc is read from the fixed vector through the board's read callback.
    s.pc = rd16(s, vector);
}

void cwai(S& s) {
    const uint8_t mask = imm8(s);
    // CC is ANDed with the immediate mask, which may unmask interrupts, and E is set so the frame
    // is a full one.
    s.cc = static_cast<uint8_t>((s.cc & mask) | kCcE);
    hd6309PushAll(s);
    s.waitState |= kWaitCwai;
    // An interrupt already pending is taken at once and clears the wait; otherwise the budget is
    // cut.
    hd6309CheckInterrupts(s);
    // Only a positive budget is set to zero, so the loop stops after this instruction and any
    // overdraw is kept.
    if ((s.waitState & kWaitCwai) && s.remainingCycles > 0) s.remainingCycles = 0;
}

void sync(S& s) {
    // Unlike CWAI, SYNC stacks nothing and leaves CC alone.
    s.waitState |= kWaitSync;
    hd6309CheckInterrupts(s);
    if ((s.waitState & kWaitSync) && s.remainingCycles > 0) s.remainingCycles = 0;
}

// --- Miscellaneous inherent instructions
// ---------------------------------------------------------------

void nop(S&) {}

void orcc(S& s) {
    s.cc |= imm8(s);
    // The new CC may change the interrupt masks, so pending interrupts are checked immediately.
    hd6309CheckInterrupts(s);
}
void andcc(S& s) {
    s.cc &= imm8(s);
    hd6309CheckInterrupts(s);
}

void daa(S& s) {
    const uint32_t a = regA(s);
    const uint32_t lo = a & 0x0F, hi = a >> 4;
    uint32_t correction = 0;
    // Traced from A = 0x9A: the low digit 0xA is over 9, adding 0x06. Since A >= 0x90 with a low
    // digit over 9, 0x60 is added too. r = 0x100, so A becomes 0x00 and C is set.
    if (lo > 9 || (s.cc & kCcH)) correction |= 0x06;
    if (hi > 9 || (s.cc & kCcC) || (a >= 0x90 && lo > 9)) correction |= 0x60;
    const uint32_t r = a + correction;
    setA(s, r);
    setFlags(s, kNZV, nz8(r));
    // C is outside the mask above, so DAA can set C but never clears it.
    if (r & 0x100) s.cc |= kCcC;
}

void sex(S& s) {
    // sext8 takes the low byte of D, which is B. For example, B = 0x80 makes D = 0xFF80.
    s.d = sext8(s.d) & 0xFFFF;
    setFlags(s, kNZ, nz16(s.d));
}

void sexw(S& s) {
    const uint32_t w = s.w & 0xFFFF;
    // D is filled with copies of W's sign bit, and the flags are taken from W.
    s.d = (w & 0x8000) ? 0xFFFF : 0;
    setFlags(s, kNZ, nz16(w));
}

void abx(S& s) {
    // An unsigned add of B with no flags changed. For example, X = 0xFFFF plus B = 2 wraps to
    // 0x0001.
    s.x = (s.x + regB(s)) & 0xFFFF;
}

void mul(S& s) {
    // Unsigned 8 x 8 product, at most 0xFE01, so it always fits in D.
    s.d = static_cast<uint32_t>(regA(s)) * regB(s);
    // C is bit 7 of the product. For example, 0x10 * 0x10 = 0x0100 leaves C and Z clear.
    setFlags(s, kCcZ | kCcC, static_cast<uint8_t>((s.d == 0 ? kCcZ : 0) | ((s.d >> 7) & 1)));
}

// --- Register codes: TFR, EXG and the register-to-register instructions ---------------------

constexpr int kCodeA = 8, kCodeB = 9, kCodeCC = 10, kCodeDP = 11, kCodeE = 14, kCodeF = 15;

// The value of a register in its own width (codes 0-7 16-bit, 8-15 8-bit).
inline uint32_t readCode(const S& s, int code) {
    // Codes 12 and 13 fall to the default and read as zero.
    switch (code) {
        case 0:
            return s.d & 0xFFFF;
        case 1:
            return s.x & 0xFFFF;
        case 2:
            return s.y & 0xFFFF;
        case 3:
            return s.u & 0xFFFF;
        case 4:
            return s.s & 0xFFFF;
        case 5:
            return s.pc & 0xFFFF;
        case 6:
            return s.w & 0xFFFF;
        case 7:
            return s.v & 0xFFFF;
        case kCodeA:
            return regA(s);
        case kCodeB:
            return regB(s);
        case kCodeCC:
            return s.cc;
        case kCodeDP:
            return (s.dp >> 8) & 0xFF;
        case kCodeE:
            return regE(s);
        case kCodeF:
            return regF(s);
        default:
            return 0;  // the zero registers
    }
}

// Each 16-bit destination is masked, and 8-bit destinations go through their setters, so an
// oversized value never widens a register.
inline void writeCode(S& s, int code, uint32_t v) {
    switch (code) {
        case 0:
            s.d = v & 0xFFFF;
            break;
        case 1:
            s.x = v & 0xFFFF;
            break;
        case 2:
            s.y = v & 0xFFFF;
            break;
        case 3:
            s.u = v & 0xFFFF;
            break;
        case 4:
            s.s = v & 0xFFFF;
            break;  // does not arm NMI
        case 5:
            s.pc = v & 0xFFFF;
            break;
        case 6:
            s.w = v & 0xFFFF;
            break;
        case 7:
            s.v = v & 0xFFFF;
            break;
        case kCodeA:
            setA(s, v);
            break;
        case kCodeB:
            setB(s, v);
            break;
        case kCodeCC:
            s.cc = static_cast<uint8_t>(v);
            break;  // no interrupt check
        case kCodeDP:
            // The byte goes back into the page position of dp, matching readCode's shift.
            s.dp = (v & 0xFF) << 8;
            break;
        case kCodeE:
            setE(s, v);
            break;
        case kCodeF:
            setF(s, v);
            break;
        default:
            break;  // the zero registers discard writes
    }
}

// TFR/EXG conversion of a value read from `from` for register `to`.
inline uint32_t convertCode(uint32_t v, int from, int to) {
    // For example, A = 0x12 moved to X becomes 0x1212. X = 0x1234 moved to A, DP or E gives 0x12,
    // and moved to B, CC or F gives 0x34.
    const bool fromWide = from < 8, toWide = to < 8;
    if (fromWide == toWide) return v;
    if (!fromWide) return v * 0x0101;
    return (to == kCodeA || to == kCodeDP || to == kCodeE) ? (v >> 8) : (v & 0xFF);
}

void tfr(S& s) {
    const uint8_t post = imm8(s);
    const int src = post >> 4, dst = post & 0x0F;
    // The source code is the high nibble. For example, post-byte 0x89 copies A to B.
    writeCode(s, dst, convertCode(readCode(s, src), src, dst));
}

void exg(S& s) {
    const uint8_t post = imm8(s);
    const int r1 = post >> 4, r2 = post & 0x0F;
    // Both values are read before either write, so exchanging a register with itself leaves it as
    // it was.
    const uint32_t v1 = readCode(s, r1), v2 = readCode(s, r2);
    writeCode(s, r1, convertCode(v2, r2, r1));
    writeCode(s, r2, convertCode(v1, r1, r2));
}

// In a 16-bit register-to-register operation an 8-bit code stands for its pair.
inline int widenCode(int code) {
    // Codes 0 to 7 are already 16-bit.
    if (code < 8) return code;
    // A or B stands for D.
    if (code == kCodeA || code == kCodeB) return 0;
    // E or F stands for W.
    if (code == kCodeE || code == kCodeF) return 6;
    return -1;  // CC, DP and the zero codes: a 16-bit zero
}

enum class RegOp { Add, Adc, Sub, Sbc, And, Or, Eor, Cmp };

template <RegOp op>
void regToReg(S& s) {
    const uint8_t post = imm8(s);
    int src = post >> 4, dst = post & 0x0F;
    // A single 16-bit code makes the whole operation 16-bit. For example, post-byte 0x86 (A to W)
    // becomes D added into W.
    const bool wide = src < 8 || dst < 8;
    uint32_t a, b, r;
    uint8_t mask, flags;
    if (wide) {
        src = widenCode(src);
        dst = widenCode(dst);
        // A code that widened to -1 reads as zero.
        b = src < 0 ? 0 : readCode(s, src);
        a = dst < 0 ? 0 : readCode(s, dst);
    } else {
        b = readCode(s, src);
        a = readCode(s, dst);
    }
    const uint32_t carry = s.cc & kCcC;
    if constexpr (op == RegOp::Add || op == RegOp::Adc) {
        r = a + b + (op == RegOp::Adc ? carry : 0u);
        mask = kNZVC;
        // Neither a nor b is masked here, so the flag helpers see the raw sum or difference with
        // carries above bit 7 or 15.
        flags = wide ? arith16(a, b, r) : arith8(a, b, r);
    } else if constexpr (op == RegOp::Sub || op == RegOp::Sbc || op == RegOp::Cmp) {
        r = a - b - (op == RegOp::Sbc ? carry : 0u);
        mask = kNZVC;
        flags = wide ? arith16(a, b, r) : arith8(a, b, r);
    } else {
        if constexpr (op == RegOp::And) r = a & b;
        if constexpr (op == RegOp::Or) r = a | b;
        if constexpr (op == RegOp::Eor) r = a ^ b;
        mask = kNZV;
        flags = wide ? nz16(r) : nz8(r);
    }
    if constexpr (op != RegOp::Cmp) {
        // In 8-bit mode a result written to CC replaces it, ORed with the operation's own flags,
        // and the usual flag update is skipped.
        if (!wide && dst == kCodeCC) {
            s.cc = static_cast<uint8_t>((r & 0xFF) | flags);
            return;
        }
        // A 16-bit operation aimed at CC, DP or a zero code discards its result but still sets the
        // flags below.
        if (dst >= 0) writeCode(s, dst, r & (wide ? 0xFFFF : 0xFF));
    }
    setFlags(s, mask, flags);
}

// --- Block transfer
// ---------------------------------------------------------------------------------

inline uint32_t* tfmRegister(S& s, int code) {
    // Only D, X, Y, U and S can serve as TFM pointers; any other code is illegal.
    switch (code) {
        case 0:
            return &s.d;
        case 1:
            return &s.x;
        case 2:
            return &s.y;
        case 3:
            return &s.u;
        case 4:
            return &s.s;
        default:
            return nullptr;
    }
}

// kind 0: r+,r+   1: r-,r-   2: r+,r   3: r,r+
template <int kind>
void tfm(S& s) {
    const uint8_t post = imm8(s);
    // W counts the bytes left. When it is zero the instruction costs 6 cycles and ends without
    // moving anything.
    if ((s.w & 0xFFFF) == 0) {
        s.remainingCycles -= 6;
        return;
    }
    uint32_t* src = tfmRegister(s, post >> 4);
    if (src == nullptr) {
        hd6309IllegalOpcode(s);
        return;
    }
    // One byte moves per pass. The source pointer advances before the destination code is checked.
    const uint8_t v = rd(s, *src);
    if constexpr (kind == 0 || kind == 2) *src = (*src + 1) & 0xFFFF;
    if constexpr (kind == 1) *src = (*src - 1) & 0xFFFF;
    uint32_t* dst = tfmRegister(s, post & 0x0F);
    if (dst == nullptr) {
        hd6309IllegalOpcode(s);
        return;
    }
    wr(s, *dst, v);
    if constexpr (kind == 0 || kind == 3) *dst = (*dst + 1) & 0xFFFF;
    if constexpr (kind == 1) *dst = (*dst - 1) & 0xFFFF;
    // pc is moved back over the three bytes of the prefix, the opcode and the post-byte, so the
    // loop runs the instruction again for the next byte. Each pass is then one trip through the
    // run loop, charged again.
    s.pc = (s.pc - 3) & 0xFFFF;
    // The count drops once per byte. At W = 0 the check above ends the transfer with pc past the
    // instruction.
    s.w = (s.w - 1) & 0xFFFF;
}

// --- Bit transfer and bit logic ------------------------------------------------------------------

enum class BitOp { And, IAnd, Or, IOr, Eor, IEor, Ld, St };

template <BitOp op>
void bitOp(S& s) {
    const uint8_t post = imm8(s);
    // The memory operand is always a direct-page address, formed from the second byte.
    s.effectiveAddress = (s.dp & 0xFF00) | imm8(s);
    const uint32_t mem = rd(s, s.effectiveAddress);
    // The top two post-byte bits pick an entry of the record's bitRegisters.
    uint8_t& reg = *s.bitRegisters[post >> 6];
    // Bits 5 to 3 select the memory bit and bits 2 to 0 the register bit. For example, post-byte
    // 0x4A gives entry 1, memory bit 1, register bit 2.
    const uint32_t memBit = (post >> 3) & 7, regBit = post & 7;
    const uint32_t mb = (mem >> memBit) & 1;
    const uint32_t rb = (reg >> regBit) & 1;
    if constexpr (op == BitOp::St) {
        // STBT writes the register bit into memory; every other operation writes the register.
        wr(s, s.effectiveAddress, (mem & ~(1u << memBit)) | (rb << memBit));
        return;
    } else {
        uint32_t nb;
        if constexpr (op == BitOp::And) nb = rb & mb;
        if constexpr (op == BitOp::IAnd) nb = rb & (mb ^ 1);
        if constexpr (op == BitOp::Or) nb = rb | mb;
        if constexpr (op == BitOp::IOr) nb = rb | (mb ^ 1);
        if constexpr (op == BitOp::Eor) nb = rb ^ mb;
        if constexpr (op == BitOp::IEor) nb = rb ^ (mb ^ 1);
        if constexpr (op == BitOp::Ld) nb = mb;
        reg = static_cast<uint8_t>((reg & ~(1u << regBit)) | (nb << regBit));
    }
}

// --- Mode register
// --------------------------------------------------------------------------------

void ldmd(S& s) {
    s.md = imm8(s);
    // Every MD write goes through here, so the cycle tables are reselected each time.
    hd6309SelectCycleTables(s);
}

void bitmd(S& s) {
    const uint8_t v = static_cast<uint8_t>(s.md & imm8(s));
    // Z is set when none of the tested MD bits is set.
    setFlags(s, kCcZ, v == 0 ? kCcZ : 0);
    // Of the tested bits, only the illegal-instruction and divide-by-zero bits that were set are
    // cleared.
    s.md &= static_cast<uint8_t>(~(v & (kMdIllegal | kMdDivZero)));
}

// --- Table construction
// -----------------------------------------------------------------------------

using Table = HD6309OpcodeTable;

constexpr Table blankTable() {
    Table t{};
    // Every opcode not set later in a table falls to the illegal-opcode handler.
    for (auto& h : t) h = &hd6309IllegalOpcode;
    return t;
}

// The three memory modes of a column (rows base, base + 0x10, base + 0x20).
#define TD_MEM3(t, base, fn, ...)                              \
    t[(base)] = &fn<__VA_ARGS__ __VA_OPT__(, ) M::Dir>;        \
    t[(base) + 0x10] = &fn<__VA_ARGS__ __VA_OPT__(, ) M::Idx>; \
    t[(base) + 0x20] = &fn<__VA_ARGS__ __VA_OPT__(, ) M::Ext>
// The four modes of a column (immediate at `base`, then the three memory modes).
#define TD_ALL4(t, base, fn, ...)                       \
    t[(base)] = &fn<__VA_ARGS__ __VA_OPT__(, ) M::Imm>; \
    TD_MEM3(t, (base) + 0x10, fn, __VA_ARGS__)

template <Rmw op>
constexpr void rmwColumn(Table& t, int col) {
    // Direct, indexed and extended sit in rows 0x00, 0x60 and 0x70 of the column. A and B sit in
    // rows 0x40 and 0x50.
    t[0x00 + col] = &rmwMem<op, M::Dir>;
    t[0x60 + col] = &rmwMem<op, M::Idx>;
    t[0x70 + col] = &rmwMem<op, M::Ext>;
    t[0x40 + col] = &rmwReg8<op, R8::A>;
    t[0x50 + col] = &rmwReg8<op, R8::B>;
}

template <Logic op>
constexpr void immMemColumn(Table& t, int col) {
    t[0x00 + col] = &immMem<op, M::Dir>;
    t[0x60 + col] = &immMem<op, M::Idx>;
    t[0x70 + col] = &immMem<op, M::Ext>;
}

template <R8 reg>
constexpr void alu8Block(Table& t, int base) {
    // base + 0x0 is the immediate row, and the direct, indexed and extended rows follow at +0x10,
    // +0x20 and +0x30.
    TD_ALL4(t, base + 0x0, alu8, Alu::Sub, reg);
    TD_ALL4(t, base + 0x1, alu8, Alu::Cmp, reg);
    TD_ALL4(t, base + 0x4, alu8, Alu::And, reg);
    TD_ALL4(t, base + 0x6, alu8, Alu::Ld, reg);
    // There is no immediate store, so the STA or STB column starts at the direct row of column 7.
    TD_MEM3(t, base + 0x17, st8, reg);
    TD_ALL4(t, base + 0xB, alu8, Alu::Add, reg);
}

template <int c>
constexpr void branches(Table& t) {
    // Compile-time recursion over the sixteen condition codes fills 0x20 to 0x2F, each entry with
    // the condition its low nibble selects.
    if constexpr (c < 16) {
        t[0x20 + c] = &branch<c>;
        branches<c + 1>(t);
    }
}
template <int c>
constexpr void longBranches(Table& t) {
    if constexpr (c < 16) {
        t[0x20 + c] = &longBranch<c>;
        longBranches<c + 1>(t);
    }
}

constexpr Table makePage0() {
    Table t = blankTable();
    rmwColumn<Rmw::Neg>(t, 0x0);
    rmwColumn<Rmw::Com>(t, 0x3);
    rmwColumn<Rmw::Lsr>(t, 0x4);
    rmwColumn<Rmw::Ror>(t, 0x6);
    rmwColumn<Rmw::Asr>(t, 0x7);
    rmwColumn<Rmw::Asl>(t, 0x8);
    rmwColumn<Rmw::Rol>(t, 0x9);
    rmwColumn<Rmw::Dec>(t, 0xA);
    rmwColumn<Rmw::Inc>(t, 0xC);
    rmwColumn<Rmw::Tst>(t, 0xD);
    rmwColumn<Rmw::Clr>(t, 0xF);
    immMemColumn<Logic::Or>(t, 0x1);
    immMemColumn<Logic::And>(t, 0x2);
    immMemColumn<Logic::Eor>(t, 0x5);
    immMemColumn<Logic::Test>(t, 0xB);
    t[0x0E] = &jmp<M::Dir>;
    t[0x6E] = &jmp<M::Idx>;
    t[0x7E] = &jmp<M::Ext>;

    // Opcodes 0x10 and 0x11 are prefix handlers that read a second opcode and dispatch through the
    // page tables below.
    t[0x10] = &hd6309Page10;
    t[0x11] = &hd6309Page11;
    t[0x12] = &nop;
    t[0x13] = &sync;
    t[0x14] = &sexw;
    t[0x16] = &lbra;
    t[0x17] = &lbsr;
    t[0x19] = &daa;
    t[0x1A] = &orcc;
    t[0x1C] = &andcc;
    t[0x1D] = &sex;
    t[0x1E] = &exg;
    t[0x1F] = &tfr;

    branches<0>(t);

    t[0x30] = &lea<R16::X>;
    t[0x31] = &lea<R16::Y>;
    t[0x32] = &lea<R16::S>;
    t[0x33] = &lea<R16::U>;
    t[0x34] = &pushRegs<false>;
    t[0x35] = &pullRegs<false>;
    t[0x36] = &pushRegs<true>;
    t[0x37] = &pullRegs<true>;
    t[0x39] = &rts;
    t[0x3A] = &abx;
    t[0x3B] = &rti;
    t[0x3C] = &cwai;
    t[0x3D] = &mul;
    t[0x3F] = &swi<0xFFFA, true>;

    alu8Block<R8::A>(t, 0x80);
    TD_ALL4(t, 0x82, alu8, Alu::Sbc, R8::A);
    TD_ALL4(t, 0x83, alu16, Alu::Sub, R16::D);
    TD_ALL4(t, 0x85, alu8, Alu::Bit, R8::A);
    TD_ALL4(t, 0x88, alu8, Alu::Eor, R8::A);
    TD_ALL4(t, 0x89, alu8, Alu::Adc, R8::A);
    TD_ALL4(t, 0x8A, alu8, Alu::Or, R8::A);
    TD_ALL4(t, 0x8C, alu16, Alu::Cmp, R16::X);
    // BSR fills the immediate slot of the JSR column, whose memory forms are set on the next line.
    t[0x8D] = &bsr;
    TD_MEM3(t, 0x9D, jsr);
    TD_ALL4(t, 0x8E, alu16, Alu::Ld, R16::X);
    TD_MEM3(t, 0x9F, st16, R16::X);

    alu8Block<R8::B>(t, 0xC0);
    TD_ALL4(t, 0xC2, alu8, Alu::Sbc, R8::B);
    TD_ALL4(t, 0xC3, alu16, Alu::Add, R16::D);
    TD_ALL4(t, 0xC5, alu8, Alu::Bit, R8::B);
    TD_ALL4(t, 0xC8, alu8, Alu::Eor, R8::B);
    TD_ALL4(t, 0xC9, alu8, Alu::Adc, R8::B);
    TD_ALL4(t, 0xCA, alu8, Alu::Or, R8::B);
    TD_ALL4(t, 0xCC, alu16, Alu::Ld, R16::D);
    // Only the immediate LDQ lives on page 0; its memory forms are on page 0x10.
    t[0xCD] = &ldq<M::Imm>;
    TD_MEM3(t, 0xDD, st16, R16::D);
    TD_ALL4(t, 0xCE, alu16, Alu::Ld, R16::U);
    TD_MEM3(t, 0xDF, st16, R16::U);
    return t;
}

constexpr Table makePage10() {
    Table t = blankTable();
    // Starts at condition 1, so 0x1021 is LBRN and 0x1022 to 0x102F are the conditional long
    // branches.
    longBranches<1>(t);  // 0x20 is undefined on this page

    t[0x30] = &regToReg<RegOp::Add>;
    t[0x31] = &regToReg<RegOp::Adc>;
    t[0x32] = &regToReg<RegOp::Sub>;
    t[0x33] = &regToReg<RegOp::Sbc>;
    t[0x34] = &regToReg<RegOp::And>;
    t[0x35] = &regToReg<RegOp::Or>;
    t[0x36] = &regToReg<RegOp::Eor>;
    t[0x37] = &regToReg<RegOp::Cmp>;
    t[0x38] = &pushW<false>;
    t[0x39] = &pullW<false>;
    t[0x3A] = &pushW<true>;
    t[0x3B] = &pullW<true>;
    t[0x3F] = &swi<0xFFF4, false>;

    t[0x40] = &rmwReg16<Rmw::Neg, R16::D>;
    t[0x43] = &rmwReg16<Rmw::Com, R16::D>;
    t[0x44] = &rmwReg16<Rmw::Lsr, R16::D>;
    t[0x46] = &rmwReg16<Rmw::Ror, R16::D>;
    t[0x47] = &rmwReg16<Rmw::Asr, R16::D>;
    t[0x48] = &rmwReg16<Rmw::Asl, R16::D>;
    t[0x49] = &rmwReg16<Rmw::Rol, R16::D>;
    t[0x4A] = &rmwReg16<Rmw::Dec, R16::D>;
    t[0x4C] = &rmwReg16<Rmw::Inc, R16::D>;
    t[0x4D] = &rmwReg16<Rmw::Tst, R16::D>;
    t[0x4F] = &rmwReg16<Rmw::Clr, R16::D>;
    // The W row has no NEG, ASR or ASL, so 0x1050, 0x1057 and 0x1058 keep the illegal handler.
    t[0x53] = &rmwReg16<Rmw::Com, R16::W>;
    t[0x54] = &rmwReg16<Rmw::Lsr, R16::W>;
    t[0x56] = &rmwReg16<Rmw::Ror, R16::W>;
    t[0x59] = &rmwReg16<Rmw::Rol, R16::W>;
    t[0x5A] = &rmwReg16<Rmw::Dec, R16::W>;
    t[0x5C] = &rmwReg16<Rmw::Inc, R16::W>;
    t[0x5D] = &rmwReg16<Rmw::Tst, R16::W>;
    t[0x5F] = &rmwReg16<Rmw::Clr, R16::W>;

    TD_ALL4(t, 0x80, alu16, Alu::Sub, R16::W);
    TD_ALL4(t, 0x81, alu16, Alu::Cmp, R16::W);
    TD_ALL4(t, 0x82, alu16, Alu::Sbc, R16::D);
    TD_ALL4(t, 0x83, alu16, Alu::Cmp, R16::D);
    TD_ALL4(t, 0x84, alu16, Alu::And, R16::D);
    TD_ALL4(t, 0x85, alu16, Alu::Bit, R16::D);
    TD_ALL4(t, 0x86, alu16, Alu::Ld, R16::W);
    TD_MEM3(t, 0x97, st16, R16::W);
    TD_ALL4(t, 0x88, alu16, Alu::Eor, R16::D);
    TD_ALL4(t, 0x89, alu16, Alu::Adc, R16::D);
    TD_ALL4(t, 0x8A, alu16, Alu::Or, R16::D);
    TD_ALL4(t, 0x8B, alu16, Alu::Add, R16::W);
    TD_ALL4(t, 0x8C, alu16, Alu::Cmp, R16::Y);
    TD_ALL4(t, 0x8E, alu16, Alu::Ld, R16::Y);
    TD_MEM3(t, 0x9F, st16, R16::Y);

    // LDQ and STQ memory forms sit in the direct, indexed and extended rows of columns C and D.
    TD_MEM3(t, 0xDC, ldq);
    TD_MEM3(t, 0xDD, stq);
    TD_ALL4(t, 0xCE, alu16, Alu::Ld, R16::S);
    TD_MEM3(t, 0xDF, st16, R16::S);
    return t;
}

constexpr Table makePage11() {
    Table t = blankTable();
    t[0x30] = &bitOp<BitOp::And>;
    t[0x31] = &bitOp<BitOp::IAnd>;
    t[0x32] = &bitOp<BitOp::Or>;
    t[0x33] = &bitOp<BitOp::IOr>;
    t[0x34] = &bitOp<BitOp::Eor>;
    t[0x35] = &bitOp<BitOp::IEor>;
    t[0x36] = &bitOp<BitOp::Ld>;
    t[0x37] = &bitOp<BitOp::St>;
    t[0x38] = &tfm<0>;
    t[0x39] = &tfm<1>;
    t[0x3A] = &tfm<2>;
    t[0x3B] = &tfm<3>;
    t[0x3C] = &bitmd;
    t[0x3D] = &ldmd;
    t[0x3F] = &swi<0xFFF2, false>;

    t[0x43] = &rmwReg8<Rmw::Com, R8::E>;
    t[0x4A] = &rmwReg8<Rmw::Dec, R8::E>;
    t[0x4C] = &rmwReg8<Rmw::Inc, R8::E>;
    t[0x4D] = &rmwReg8<Rmw::Tst, R8::E>;
    t[0x4F] = &rmwReg8<Rmw::Clr, R8::E>;
    t[0x53] = &rmwReg8<Rmw::Com, R8::F>;
    t[0x5A] = &rmwReg8<Rmw::Dec, R8::F>;
    t[0x5C] = &rmwReg8<Rmw::Inc, R8::F>;
    t[0x5D] = &rmwReg8<Rmw::Tst, R8::F>;
    t[0x5F] = &rmwReg8<Rmw::Clr, R8::F>;

    // Reuses the accumulator layout for E and F. The loop below then undoes the AND column that
    // alu8Block filled.
    alu8Block<R8::E>(t, 0x80);
    alu8Block<R8::F>(t, 0xC0);
    // Only SUB, CMP, LD, ST and ADD exist for E and F.
    for (int row = 0x80; row <= 0xF0; row += 0x10) t[row + 0x4] = &hd6309IllegalOpcode;
    // These sixteen-bit compares take the column 3 slots in the E rows.
    TD_ALL4(t, 0x83, alu16, Alu::Cmp, R16::U);
    TD_ALL4(t, 0x8C, alu16, Alu::Cmp, R16::S);
    // Column D's immediate slot is DIVD; its memory forms follow in the next three rows.
    TD_ALL4(t, 0x8D, divd);
    TD_ALL4(t, 0x8E, divq);
    TD_ALL4(t, 0x8F, muld);
    return t;
}

#undef TD_ALL4
#undef TD_MEM3

}  // namespace

// --- Indexed addressing --------------------------------------------------------------------------

bool hd6309IndexedAddress(HD6309State& s) {
    // Bit 7 clear selects the 5-bit offset form. Otherwise the low five bits choose among the
    // forms below.
    const uint8_t post = imm8(s);
    // r is a reference, so any change a form makes to the register lands in the record.
    uint32_t& r = mc68xx::indexRegister(s, post);
    uint32_t ea;
    if (!(post & 0x80)) {
        ea = mc68xx::offset5(r, post);
    } else {
        using mc68xx::indexedForm;
        switch (post & 0x1F) {
            // The forms the 6809 has too, then their indirect variants.
            case 0x00:
                ea = indexedForm<0x0>(s, r);
                break;
            case 0x01:
                ea = indexedForm<0x1>(s, r);
                break;
            case 0x02:
                ea = indexedForm<0x2>(s, r);
                break;
            case 0x03:
                ea = indexedForm<0x3>(s, r);
                break;
            case 0x04:
                ea = indexedForm<0x4>(s, r);
                break;
            case 0x05:
                ea = indexedForm<0x5>(s, r);
                break;
            case 0x06:
                ea = indexedForm<0x6>(s, r);
                break;
            case 0x08:
                ea = indexedForm<0x8>(s, r);
                break;
            case 0x09:
                ea = indexedForm<0x9>(s, r);
                break;
            case 0x0B:
                ea = indexedForm<0xB>(s, r);
                break;
            case 0x0C:
                ea = indexedForm<0xC>(s, r);
                break;
            case 0x0D:
                ea = indexedForm<0xD>(s, r);
                break;
            case 0x11:
                ea = rd16(s, indexedForm<0x1>(s, r));
                break;
            case 0x13:
                ea = rd16(s, indexedForm<0x3>(s, r));
                break;
            case 0x14:
                ea = rd16(s, indexedForm<0x4>(s, r));
                break;
            case 0x15:
                ea = rd16(s, indexedForm<0x5>(s, r));
                break;
            case 0x16:
                ea = rd16(s, indexedForm<0x6>(s, r));
                break;
            case 0x18:
                ea = rd16(s, indexedForm<0x8>(s, r));
                break;
            case 0x19:
                ea = rd16(s, indexedForm<0x9>(s, r));
                break;
            case 0x1B:
                ea = rd16(s, indexedForm<0xB>(s, r));
                break;
            case 0x1C:
                ea = rd16(s, indexedForm<0xC>(s, r));
                break;
            case 0x1D:
                ea = rd16(s, indexedForm<0xD>(s, r));
                break;
            // The HD6309's own: E, F and W offsets and the W-based forms.
            case 0x07:
                // E and F are sign-extended offsets. For example, X = 0x1000 with E = 0xFF
                // addresses 0x0FFF.
                ea = r + sext8(regE(s));
                break;
            case 0x0A:
                ea = r + sext8(regF(s));
                break;
            case 0x0E:
                // W is added unsigned. The sum may pass 0xFFFF and is masked only at the end.
                ea = r + s.w;
                break;
            case 0x0F:
                // With the low five bits 0x0F and bit 7 set, only 0x8F, 0xAF, 0xCF and 0xEF can
                // reach here, so the default is 0xEF.
                switch (post) {
                    case 0x8F:
                        ea = s.w;
                        break;
                    case 0xAF:
                        // W plus a 16-bit offset from the stream.
                        ea = s.w + imm16(s);
                        break;
                    case 0xCF:
                        ea = s.w;
                        // Post-increment: the address is the old W, and W then moves on by 2.
                        s.w = (s.w + 2) & 0xFFFF;
                        break;
                    default:  // 0xEF
                        // Pre-decrement: W drops by 2 first, and the new value is the address.
                        s.w = (s.w - 2) & 0xFFFF;
                        ea = s.w;
                        break;
                }
                break;
            case 0x10:
                switch (post) {
                    case 0x90:
                        ea = rd16(s, s.w);
                        break;
                    case 0xB0:
                        ea = rd16(s, s.w + imm16(s));
                        break;
                    // The pointer is saved before W advances, so the word is read from the old W.
                    case 0xD0: {
                        const uint32_t a = s.w;
                        s.w = (s.w + 2) & 0xFFFF;
                        ea = rd16(s, a);
                        break;
                    }
                    default:  // 0xF0
                        s.w = (s.w - 2) & 0xFFFF;
                        ea = rd16(s, s.w);
                        break;
                }
                break;
            case 0x17:
                ea = rd16(s, r + sext8(regE(s)));
                break;
            case 0x1A:
                ea = rd16(s, r + sext8(regF(s)));
                break;
            case 0x1E:
                ea = rd16(s, r + s.w);
                break;
            case 0x1F:
                // Of 0x9F, 0xBF, 0xDF and 0xFF, only 0x9F is extended indirect. The other three
                // trap.
                if (post == 0x9F) {
                    ea = rd16(s, imm16(s));
                    break;
                }
                [[fallthrough]];
            default:  // 0x12 and the undefined [d16] forms
                s.md |= kMdIllegal;
                hd6309Trap(s);
                // The cycles for an undefined post-byte are still charged after the trap.
                s.remainingCycles -= s.cycleTables[3][post];
                return false;
        }
    }
    // Every form ends masked to 16 bits. For example, X = 0xFFF0 plus W = 0x0020 gives 0x0010.
    s.effectiveAddress = ea & 0xFFFF;
    s.remainingCycles -= s.cycleTables[3][post];
    return true;
}

// `constinit` makes the three tables constant-initialised, so no dynamic initialisation runs
// before their first use.
constinit const HD6309OpcodeTable kHD6309Page0 = makePage0();
constinit const HD6309OpcodeTable kHD6309Page10 = makePage10();
constinit const HD6309OpcodeTable kHD6309Page11 = makePage11();

// --- The run loop ----------------------------------------------------------------------------
//
// The program counter lives in a local across the loop. The page-0 opcodes
// that touch it only to fetch one operand byte and never reach memory (the
// register-only ones, the short branches and the 8-bit immediate arithmetic)
// run on the local; every other handler finds it in the record and the loop
// takes it back afterwards, so a memory callback, an interrupt taken inside
// one or a trap sees the record as before. ppc and opcode, read by nothing
// during a run, are written once at its end.

namespace {

// Record is the first enumerator, so every opcode not marked otherwise defaults to it: the program
// counter is handed to the record and taken back around the handler.
enum class Form : uint8_t { Record, Register, Branch, Immediate8, Immediate16, Direct, Extended };
using ImmediateHandler = void (*)(S&, uint32_t);

// The immediate arithmetic with its operand fetched by the loop. Each entry
// is checked against the page-0 table's immediate handler.
struct ImmediateTable {
    constexpr void set(int op, ImmediateHandler given, HD6309Handler immediateFn, bool wide) {
        // During constant evaluation a reached `throw` makes the initialiser non-constant. A table
        // entry that does not match the page-0 immediate handler therefore fails the build.
        if (page0[op] != immediateFn) throw "the opcode is not the handler's immediate form";
        // The loop calls this handler with the operand it fetched itself, skipping the page-0
        // handler's own fetch.
        handler[op] = given;
        word[op] = wide;
        present[op] = true;
    }
    // A private copy of the page-0 table that set() compares against.
    Table page0 = makePage0();
    std::array<ImmediateHandler, 256> handler{};
    std::array<bool, 256> word{};
    // Set entries, kept beside the handlers: a handler's address compared
    // with null is not a constant expression in the sanitizer builds (GCC's
    // -fno-delete-null-pointer-checks).
    std::array<bool, 256> present{};
};

#define TD_IMM8(t, op, alu, reg) t.set((op), &alu8With<alu, reg>, &alu8<alu, reg, M::Imm>, false)
#define TD_IMM16(t, op, alu, reg) t.set((op), &alu16With<alu, reg>, &alu16<alu, reg, M::Imm>, true)

template <R8 reg>
constexpr void immediate8Block(ImmediateTable& t, int base) {
    TD_IMM8(t, base + 0x0, Alu::Sub, reg);
    TD_IMM8(t, base + 0x1, Alu::Cmp, reg);
    TD_IMM8(t, base + 0x2, Alu::Sbc, reg);
    TD_IMM8(t, base + 0x4, Alu::And, reg);
    TD_IMM8(t, base + 0x5, Alu::Bit, reg);
    TD_IMM8(t, base + 0x6, Alu::Ld, reg);
    TD_IMM8(t, base + 0x8, Alu::Eor, reg);
    TD_IMM8(t, base + 0x9, Alu::Adc, reg);
    TD_IMM8(t, base + 0xA, Alu::Or, reg);
    TD_IMM8(t, base + 0xB, Alu::Add, reg);
}

constexpr ImmediateTable makeImmediates() {
    ImmediateTable t;
    immediate8Block<R8::A>(t, 0x80);
    immediate8Block<R8::B>(t, 0xC0);
    TD_IMM16(t, 0x83, Alu::Sub, R16::D);
    TD_IMM16(t, 0x8C, Alu::Cmp, R16::X);
    TD_IMM16(t, 0x8E, Alu::Ld, R16::X);
    TD_IMM16(t, 0xC3, Alu::Add, R16::D);
    TD_IMM16(t, 0xCC, Alu::Ld, R16::D);
    TD_IMM16(t, 0xCE, Alu::Ld, R16::U);
    return t;
}

#undef TD_IMM8
#undef TD_IMM16

// Being constexpr, the whole table and each of its checks are evaluated at compile time.
constexpr ImmediateTable kImmediates = makeImmediates();

// The direct and extended memory operations, run on the address the loop
// formed (M::Given). Each entry is checked against the page-0 table's
// handlers of the two modes.
struct GivenTable {
    constexpr void set(int direct, int extended, HD6309Handler given, HD6309Handler directFn,
                       HD6309Handler extendedFn) {
        // Both the direct and the extended opcodes must hold the handler's matching mode, or the
        // build fails as in ImmediateTable.
        if (page0[direct] != directFn || page0[extended] != extendedFn) {
            throw "the opcode is not the handler's direct or extended form";
        }
        // One Given handler serves both opcodes, since the loop has already formed the address.
        handler[direct] = given;
        handler[extended] = given;
        present[direct] = true;
        present[extended] = true;
    }
    Table page0 = makePage0();
    Table handler{};
    std::array<bool, 256> present{};  // as in ImmediateTable
};

// The handler in the given, direct and extended modes.
#define TD_GIVEN(g, direct, extended, fn, ...)                            \
    g.set((direct), (extended), &fn<__VA_ARGS__ __VA_OPT__(, ) M::Given>, \
          &fn<__VA_ARGS__ __VA_OPT__(, ) M::Dir>, &fn<__VA_ARGS__ __VA_OPT__(, ) M::Ext>)

template <R8 reg>
constexpr void givenAlu8Block(GivenTable& g, int direct) {
    // Direct rows and extended rows differ by 0x20 throughout. For example, SUBA direct is 0x90
    // and extended is 0xB0.
    TD_GIVEN(g, direct + 0x0, direct + 0x20, alu8, Alu::Sub, reg);
    TD_GIVEN(g, direct + 0x1, direct + 0x21, alu8, Alu::Cmp, reg);
    TD_GIVEN(g, direct + 0x2, direct + 0x22, alu8, Alu::Sbc, reg);
    TD_GIVEN(g, direct + 0x4, direct + 0x24, alu8, Alu::And, reg);
    TD_GIVEN(g, direct + 0x5, direct + 0x25, alu8, Alu::Bit, reg);
    TD_GIVEN(g, direct + 0x6, direct + 0x26, alu8, Alu::Ld, reg);
    // STA and STB are included here too, so stores also run on the loop's address.
    TD_GIVEN(g, direct + 0x7, direct + 0x27, st8, reg);
    TD_GIVEN(g, direct + 0x8, direct + 0x28, alu8, Alu::Eor, reg);
    TD_GIVEN(g, direct + 0x9, direct + 0x29, alu8, Alu::Adc, reg);
    TD_GIVEN(g, direct + 0xA, direct + 0x2A, alu8, Alu::Or, reg);
    TD_GIVEN(g, direct + 0xB, direct + 0x2B, alu8, Alu::Add, reg);
}

constexpr GivenTable makeGiven() {
    GivenTable g;
    // Only the direct and extended forms are given. The indexed forms stay Record, since their
    // post-byte needs the full handler.
    TD_GIVEN(g, 0x00, 0x70, rmwMem, Rmw::Neg);
    TD_GIVEN(g, 0x03, 0x73, rmwMem, Rmw::Com);
    TD_GIVEN(g, 0x04, 0x74, rmwMem, Rmw::Lsr);
    TD_GIVEN(g, 0x06, 0x76, rmwMem, Rmw::Ror);
    TD_GIVEN(g, 0x07, 0x77, rmwMem, Rmw::Asr);
    TD_GIVEN(g, 0x08, 0x78, rmwMem, Rmw::Asl);
    TD_GIVEN(g, 0x09, 0x79, rmwMem, Rmw::Rol);
    TD_GIVEN(g, 0x0A, 0x7A, rmwMem, Rmw::Dec);
    TD_GIVEN(g, 0x0C, 0x7C, rmwMem, Rmw::Inc);
    TD_GIVEN(g, 0x0D, 0x7D, rmwMem, Rmw::Tst);
    TD_GIVEN(g, 0x0F, 0x7F, rmwMem, Rmw::Clr);
    // JMP and JSR also run on the given address.
    TD_GIVEN(g, 0x0E, 0x7E, jmp);
    TD_GIVEN(g, 0x9D, 0xBD, jsr);
    givenAlu8Block<R8::A>(g, 0x90);
    givenAlu8Block<R8::B>(g, 0xD0);
    return g;
}

#undef TD_GIVEN

constexpr GivenTable kGiven = makeGiven();

constexpr std::array<Form, 256> makePage0Forms() {
    std::array<Form, 256> f{};
    // Rows 0x40 and 0x50 hold the read-modify-write operations on A and B in
    // the columns of NEG, COM, LSR, ROR, ASR, ASL, ROL, DEC, INC, TST and CLR
    // (the others trap, with pc in the record).
    for (int column : {0x0, 0x3, 0x4, 0x6, 0x7, 0x8, 0x9, 0xA, 0xC, 0xD, 0xF}) {
        // RMW opcodes on A and B touch only registers and flags, so they can run without the
        // program counter in the record.
        f[0x40 + column] = Form::Register;
        f[0x50 + column] = Form::Register;
    }
    // These are NOP, SEXW, DAA, SEX, ABX and MUL, which never read the stream; the static_assert
    // below pins them.
    for (int op : {0x12, 0x14, 0x19, 0x1D, 0x3A, 0x3D}) f[op] = Form::Register;
    // All sixteen short branches, BRA and BRN included, run on the local program counter.
    for (int op = 0x20; op < 0x30; ++op) f[op] = Form::Branch;
    for (int op = 0; op < 256; ++op) {
        if (kImmediates.present[op]) {
            // The immediate marks are applied first, then the given marks. An opcode in both would
            // end up Direct or Extended.
            f[op] = kImmediates.word[op] ? Form::Immediate16 : Form::Immediate8;
        }
        // The direct rows (0x00, 0x90, 0xD0) have bit 5 clear, the extended
        // ones (0x70, 0xB0, 0xF0) set.
        if (kGiven.present[op]) f[op] = (op & 0x20) == 0 ? Form::Direct : Form::Extended;
    }
    return f;
}

// Computed once at compile time; step reads it as a constant per opcode.
constexpr std::array<Form, 256> kPage0Forms = makePage0Forms();
// Breaks the build if a Register-form opcode stops mapping to the handler it was checked against.
// Such a handler must not need the program counter in the record.
static_assert(kPage0Forms[0x12] == Form::Register && makePage0()[0x12] == &nop &&
              makePage0()[0x14] == &sexw && makePage0()[0x19] == &daa &&
              makePage0()[0x1D] == &sex && makePage0()[0x3A] == &abx && makePage0()[0x3D] == &mul);

// A byte of the instruction stream at pc, which then moves past it. A byte
// outside the direct pages comes through `fetch` with pc in the record, as
// the handlers fetch (the callback may take an interrupt that moves it).
[[gnu::always_inline]] inline uint8_t streamByte(S& s, uint32_t& pc, Read8Fn fetch) {
    // The span and the per-page pointers give direct access to memory. Only addresses outside both
    // go through the callback.
    const FetchPages& pages = s.fetchPages;
    // A restored record may hold a pc past 16 bits: it fetches at its low 16.
    const uint16_t address = static_cast<uint16_t>(pc);
    // The unsigned subtraction wraps for an address below spanBase. For example, base 0x8000 and
    // pc 0x7FFF give 0xFFFFFFFF, which fails the span test.
    const uint32_t offset = address - pages.spanBase;
    uint8_t v;
    if (offset < pages.spanSize) {
        v = pages.spanMemory[offset];
    } else if (const uint8_t* p = pages.page[address >> 8]) {
        v = p[address & 0xFF];
    } else {
        // The record's pc is synced before the callback and reloaded after it.
        s.pc = pc;
        v = static_cast<uint8_t>(fetch(s.context, address));
        pc = s.pc;
    }
    // The increment wraps, so a fetch at 0xFFFF leaves pc at 0x0000.
    pc = (pc + 1) & 0xFFFF;
    return v;
}

// A 16-bit operand at pc, which then moves past it. Outside the direct
// pages both bytes come as the handlers fetch them (low byte first).
[[gnu::always_inline]] inline uint32_t streamWord(S& s, uint32_t& pc) {
    // Uses the same span as streamByte. With base 0x8000, size 0x100 and pc 0x80FF, the second
    // byte falls outside, so both bytes take the slow path.
    const FetchPages& pages = s.fetchPages;
    const uint16_t address = static_cast<uint16_t>(pc);
    const uint32_t offset = address - pages.spanBase;
    uint32_t v;
    if (offset < pages.spanSize && offset + 1 < pages.spanSize) {
        // The span is read most significant byte first.
        v = static_cast<uint32_t>(pages.spanMemory[offset] << 8) | pages.spanMemory[offset + 1];
    } else {
        s.pc = pc;
        // imm16 advances the record's pc itself, so the local copy is reloaded from it instead of
        // adding 2.
        v = imm16(s);
        pc = s.pc;
        return v;
    }
    pc = (pc + 2) & 0xFFFF;
    return v;
}

}  // namespace

namespace {

// A constexpr copy, so step can take each handler as a compile-time constant.
constexpr Table kPage0Handlers = makePage0();

// One page-0 instruction after its opcode byte, on the program counter the
// loop passes; returns the next one.
template <int op>
uint32_t step(S& s, uint32_t pc) {
    // Form and handler are constants of the opcode, so each instantiation keeps only its one path.
    constexpr Form form = kPage0Forms[op];
    constexpr HD6309Handler handler = kPage0Handlers[op];
    if constexpr (form == Form::Register) {
        // Register-form handlers need no program counter, so the record's pc is left stale.
        handler(s);
    } else if constexpr (form == Form::Branch) {
        // The branch runs on the local pc without calling the page-0 branch handler. The condition
        // comes from the opcode's low nibble.
        const uint32_t offset = sext8(streamByte(s, pc, s.fetchOperand));
        if (condition<op & 0x0F>(s.cc)) pc = (pc + offset) & 0xFFFF;
    } else if constexpr (form == Form::Immediate8) {
        constexpr ImmediateHandler immediate = kImmediates.handler[op];
        // The immediate byte is read into a local and passed on; the handler never sees the
        // stream.
        immediate(s, streamByte(s, pc, s.fetchOperand));
    } else if constexpr (form == Form::Immediate16) {
        constexpr ImmediateHandler immediate = kImmediates.handler[op];
        immediate(s, streamWord(s, pc));
    } else if constexpr (form == Form::Direct || form == Form::Extended) {
        constexpr HD6309Handler given = kGiven.handler[op];
        if constexpr (form == Form::Direct) {
            // The address is formed from the local pc, then pc is synced so the handler's memory
            // callbacks and any trap see it.
            s.effectiveAddress = (s.dp & 0xFF00) | streamByte(s, pc, s.fetchOperand);
        } else {
            s.effectiveAddress = streamWord(s, pc);
        }
        s.pc = pc;
        given(s);
        pc = s.pc;
    } else {
        // Record form: the full handler gets pc in the record, including those that change it, and
        // the new value is taken back afterwards.
        s.pc = pc;
        handler(s);
        pc = s.pc;
    }
    return pc;
}

using Step = uint32_t (*)(S&, uint32_t);
template <std::size_t... op>
constexpr std::array<Step, 256> makeSteps(std::index_sequence<op...>) {
    // Expands to 256 pointers, one step instantiation per opcode, all built at compile time.
    return {&step<static_cast<int>(op)>...};
}
constexpr std::array<Step, 256> kSteps = makeSteps(std::make_index_sequence<256>());

}  // namespace

void hd6309RunInstructions(HD6309State& s) {
    // The do-while runs at least one instruction even when the budget is already used up on entry.
    uint32_t pc = s.pc;
    uint32_t at;
    uint8_t op;
    do {
        // The start of each instruction is kept so ppc can name the last one at the end.
        at = pc;
        // The opcode byte comes through fetchOpcode, while operands use fetchOperand.
        op = streamByte(s, pc, s.fetchOpcode);
        pc = kSteps[op](s, pc);
        // The base cost is charged after the handler, on top of any extras the handler subtracted
        // itself. Prefixed opcodes are charged by their prefix handlers.
        s.remainingCycles -= s.cycleTables[0][op];
    } while (s.remainingCycles > 0);
    s.pc = pc;
    // ppc holds the start of the last instruction executed, and opcode holds its first byte.
    s.ppc = at;
    s.opcode = op;
}

}  // namespace emu
