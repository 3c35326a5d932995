// Opcode handlers, addressing modes and cycle tables of the M6809.
#include <array>

#include "Emulator/cpu/m6809/M6809.h"
#include "Emulator/cpu/mc68xx/Mc68xxHandlers.h"

namespace emu {

using namespace m6809;

namespace {

using S = M6809State;
using Handler = void (*)(S&);

// --- Cycle tables ---------------------------------------------------------------

// Page-2 and page-3 cycle counts by second opcode byte; 0 where the byte has
// no operation.
constexpr std::array<uint8_t, 256> makePage2Cycles() {
    std::array<uint8_t, 256> t{};
    // 0x21 to 0x2F are the long conditional branches, at 5 cycles; longBranch charges 1 more when
    // the branch is taken.
    for (int op = 0x21; op <= 0x2F; ++op) t[op] = 5;
    // SWI2 costs 20; SWI3 at 0x3F of page 3 costs the same.
    t[0x3F] = 20;
    const uint8_t cmp[4] = {5, 7, 7, 8};
    const uint8_t ldy[4] = {4, 6, 6, 7};
    // Rows 0x80, 0x90, 0xA0 and 0xB0 are immediate, direct, indexed and extended. For example 0x10
    // 0xB3 (row 3) costs 8. Indexed forms add m6809IndexCycleTable through m6809IndexedAddress.
    for (int row = 0; row < 4; ++row) {
        t[0x83 + row * 0x10] = cmp[row];
        t[0x8C + row * 0x10] = cmp[row];
        // Columns 0x8E/0x8F and 0xCE/0xCF of each row hold the 16-bit loads and stores of page 2.
        t[0x8E + row * 0x10] = ldy[row];
        t[0x8F + row * 0x10] = ldy[row];
        t[0xCE + row * 0x10] = ldy[row];
        t[0xCF + row * 0x10] = ldy[row];
    }
    return t;
}

constexpr std::array<uint8_t, 256> makePage3Cycles() {
    std::array<uint8_t, 256> t{};
    t[0x3F] = 20;
    const uint8_t cmp[4] = {5, 7, 7, 8};
    for (int row = 0; row < 4; ++row) {
        t[0x83 + row * 0x10] = cmp[row];
        t[0x8C + row * 0x10] = cmp[row];
    }
    return t;
}

// Dispatch goes by handler presence, not by these counts: a handler whose entry here is 0 runs
// with no page cycles charged.
constexpr std::array<uint8_t, 256> kPage2Cycles = makePage2Cycles();
constexpr std::array<uint8_t, 256> kPage3Cycles = makePage3Cycles();

// --- Memory, registers, stack and flags: the family's shared helpers ------------------

using namespace mc68xx;

// --- Addressing ----------------------------------------------------------------------

using mc68xx::Mode;

uint32_t m6809IndexedAddress(S& s) {
    using mc68xx::indexedForm;
    // Post-byte: with bit 7 clear it is the 5-bit signed offset form, otherwise the low nibble
    // picks the form.
    const uint8_t pb = fetchByte(s);
    // A reference, so forms that step the register can update it in place.
    uint32_t& r = mc68xx::indexRegister(s, pb);
    uint32_t ea = 0;
    if (!(pb & 0x80)) {
        // The offset form gives register plus offset, wrapped to 16 bits.
        ea = mc68xx::offset5(r, pb) & 0xFFFF;
    } else {
        bool hasAddress = true;
        switch (pb & 0x0F) {
            case 0x0:
                ea = indexedForm<0x0>(s, r);
                break;
            case 0x1:
                ea = indexedForm<0x1>(s, r);
                break;
            case 0x2:
                ea = indexedForm<0x2>(s, r);
                break;
            case 0x3:
                ea = indexedForm<0x3>(s, r);
                break;
            case 0x4:
                ea = indexedForm<0x4>(s, r);
                break;
            case 0x5:
                ea = indexedForm<0x5>(s, r);
                break;
            case 0x6:
                ea = indexedForm<0x6>(s, r);
                break;
            case 0x8:
                ea = indexedForm<0x8>(s, r);
                break;
            case 0x9:
                ea = indexedForm<0x9>(s, r);
                break;
            case 0xB:
                ea = indexedForm<0xB>(s, r);
                break;
            case 0xC:
                ea = indexedForm<0xC>(s, r);
                break;
            case 0xD:
                ea = indexedForm<0xD>(s, r);
                break;
            case 0xF:
                ea = fetchWord(s);
                break;
            // No address: the low half becomes 0 and the upper half of the previous
            // effectiveAddress is kept.
            default:  // 0x7, 0xA, 0xE: no address
                hasAddress = false;
                ea = s.effectiveAddress & 0xFFFF0000u;
                break;
        }
        if (hasAddress) {
            ea &= 0xFFFF;
            // Bit 4 marks the indirect forms: the 16-bit word at ea becomes the address. For
            // example post-byte 0x9F fetches a word W and then reads the address stored at W. The
            // no-address forms are never dereferenced.
            if (pb & 0x10) ea = m6809Read16(s, ea);
        }
    }
    s.effectiveAddress = ea;
    // Indexed extra cycles are charged here by post-byte, on top of the opcode's own entry. For
    // example 0x84 adds 0 and 0x9F adds 8.
    s.remainingCycles -= m6809IndexCycleTable[pb];
    return ea;
}

template <Mode M>
inline uint32_t effective(S& s) {
    if constexpr (M == Mode::Dir) {
        const uint8_t n = fetchByte(s);
        // Direct page: the high byte comes from dp and the low byte is fetched. For example DP
        // 0x20 with byte 0x45 gives 0x2045.
        s.effectiveAddress = (s.dp & 0xFF00) | n;
    } else if constexpr (M == Mode::Ext) {
        s.effectiveAddress = fetchWord(s);
    } else if constexpr (M == Mode::Idx) {
        m6809IndexedAddress(s);
    } else {
        // Store-immediate forms: the operand bytes are the destination.
        s.effectiveAddress = s.pc;
    }
    // Every mode leaves the address in effectiveAddress, and the indexed path stores it itself.
    return s.effectiveAddress;
}

template <Mode M>
inline uint8_t operand8(S& s) {
    if constexpr (M == Mode::Imm) {
        return fetchByte(s);
    } else {
        // Non-immediate modes read the byte at the computed address.
        return rd(s, effective<M>(s));
    }
}

template <Mode M>
inline uint16_t operand16(S& s) {
    if constexpr (M == Mode::Imm) {
        return fetchWord(s);
    } else {
        return m6809Read16(s, effective<M>(s));
    }
}

// --- Register selectors ----------------------------------------------------------------

using R8 = mc68xx::Acc;
enum class R16 { D, X, Y, U, S };

template <R8 R>
inline uint8_t get8(const S& s) {
    return R == R8::A ? getA(s) : getB(s);
}
template <R8 R>
inline void set8(S& s, uint8_t v) {
    if constexpr (R == R8::A)
        setA(s, v);
    else
        setB(s, v);
}
template <R16 R>
inline uint32_t& reg16(S& s) {
    // Returns a reference so loads and the LEA-style handlers can assign directly; the selection
    // is resolved at compile time.
    if constexpr (R == R16::D)
        return s.d;
    else if constexpr (R == R16::X)
        return s.x;
    else if constexpr (R == R16::Y)
        return s.y;
    else if constexpr (R == R16::U)
        return s.u;
    else
        return s.s;
}

// --- 8-bit accumulator operations ----------------------------------------------------------

// The accumulator and read-modify-write handlers the family shares, over
// this core's addressing.
struct Addressing {
    using State = S;
    // Adapts this file's addressing templates to the interface HandlerFamilies expects, so the
    // shared accumulator and memory handlers use this core's modes.
    template <Mode M>
    static uint32_t effective(S& s) {
        return emu::effective<M>(s);
    }
    template <Mode M>
    static uint8_t operand8(S& s) {
        return emu::operand8<M>(s);
    }
    template <Mode M>
    static uint16_t operand16(S& s) {
        return emu::operand16<M>(s);
    }
};
using Shared = mc68xx::HandlerFamilies<Addressing>;

// --- 16-bit operations ------------------------------------------------------------------------

template <R16 R, Mode M>
void opCmp16(S& s) {
    const uint16_t m = operand16<M>(s);
    // The register is passed by value, masked to 16 bits, so the compare leaves it unchanged and
    // only sub16's results apply.
    sub16(s, reg16<R>(s) & 0xFFFF, m, 0);
}
template <R16 R, Mode M>
void opLd16(S& s) {
    const uint16_t v = operand16<M>(s);
    reg16<R>(s) = v;
    setNZ16V0(s, v);
    // Loading S also sets kNmiArmed in waitState, as LEAS does.
    if constexpr (R == R16::S) s.waitState |= kNmiArmed;
}
template <R16 R, Mode M>
void opSt16(S& s) {
    const uint32_t a = effective<M>(s);
    // Store-immediate writes over its own operand bytes. effective returns pc, and pc then skips
    // the 2 bytes; for example STX # with pc 0x1001 writes 0x1001 and 0x1002 and resumes at
    // 0x1003.
    if constexpr (M == Mode::Imm) s.pc = (s.pc + 2) & 0xFFFF;
    const uint32_t v = reg16<R>(s) & 0xFFFF;
    setNZ16V0(s, v);
    // N and Z come from the stored word, V is cleared, and the flags are set before the write.
    wr16(s, a, v);
}

// --- Read-modify-write operations --------------------------------------------------------------

using Unary = uint8_t (*)(S&, uint32_t);

// The family's shared unary operations, instantiated for this state; each takes the operand and
// returns the result.
constexpr Unary uNeg = mc68xx::neg8<S>;
constexpr Unary uCom = mc68xx::com8<S>;
constexpr Unary uLsr = mc68xx::lsr8<S>;
constexpr Unary uRor = mc68xx::ror8<S>;
constexpr Unary uAsr = mc68xx::asr8<S>;
constexpr Unary uAsl = mc68xx::asl8<S>;
constexpr Unary uRol = mc68xx::rol8<S>;
constexpr Unary uDec = mc68xx::dec8<S>;
constexpr Unary uInc = mc68xx::inc8<S>;
constexpr Unary uClr = mc68xx::clr8<S>;
// TST of the 6809 leaves C as it was.
uint8_t uTst(S& s, uint32_t m) {
    // Sets N and Z, clears V, keeps C, and returns the operand unchanged.
    setNZ8V0(s, m);
    return static_cast<uint8_t>(m);
}

template <Mode M>
void tstMem(S& s) {
    // Reads the operand but never writes it back, unlike onMemory.
    uTst(s, rd(s, effective<M>(s)));
}
template <Mode M>
void jsr(S& s) {
    // The target is computed before the push because the operand fetch advances pc; the pushed
    // return address is the byte after the instruction.
    const uint32_t a = effective<M>(s);
    push16(s, s.s, s.pc);
    s.pc = a & 0xFFFF;
}

// --- Branches ---------------------------------------------------------------------------------

enum class Cond { RA, RN, HI, LS, CC, CS, NE, EQ, VC, VS, PL, MI, GE, LT, GT, LE };

template <Cond C>
inline bool test(const S& s) {
    return mc68xx::condition<static_cast<int>(C)>(s.cc);
}

template <Cond C>
void branch(S& s) {
    mc68xx::branch<static_cast<int>(C)>(s);
}

template <Cond C>
void longBranch(S& s) {
    const uint16_t off = fetchWord(s);
    // LBRN still consumes its offset, which it stores in effectiveAddress, and never branches.
    if constexpr (C == Cond::RN) {
        s.effectiveAddress = off;
    } else if (test<C>(s)) {
        // The 16-bit offset wraps modulo 0x10000, so pc 0x1004 with offset 0xFFFC lands on 0x1000.
        // A taken branch costs 1 extra cycle.
        s.pc = (s.pc + off) & 0xFFFF;
        s.remainingCycles -= 1;
    }
}

void lbra(S& s) {
    const uint16_t off = fetchWord(s);
    s.effectiveAddress = off;
    s.pc = (s.pc + off) & 0xFFFF;
}
void lbsr(S& s) {
    const uint16_t off = fetchWord(s);
    s.effectiveAddress = off;
    // The pushed return address is pc after the two offset bytes.
    push16(s, s.s, s.pc);
    s.pc = (s.pc + off) & 0xFFFF;
}
void bsr(S& s) {
    const int8_t off = static_cast<int8_t>(fetchByte(s));
    push16(s, s.s, s.pc);
    // The 8-bit offset is sign-extended; -2 from pc 0x1002 gives 0x1000.
    s.pc = (s.pc + static_cast<uint32_t>(off)) & 0xFFFF;
}
void rts(S& s) {
    s.pc = pull16(s, s.s);
}

// --- Inherent and special instructions -----------------------------------------------------------

void nop(S&) {}

void sync(S& s) {
    // SYNC sets its wait bit and checks interrupts at once. If the bit is still set the budget is
    // zeroed, and later m6809Run calls return early while it stays set.
    s.waitState |= kWaitSync;
    m6809CheckInterrupts(s);
    if ((s.waitState & kWaitSync) && s.remainingCycles > 0) s.remainingCycles = 0;
}

void daa(S& s) {
    const uint8_t a = getA(s);
    const uint8_t lsn = a & 0x0F, msn = a & 0xF0;
    uint32_t k = 0;
    // The low-digit correction applies when the low nibble exceeds 9 or H is set.
    if (lsn > 9 || (s.cc & kCcH)) k = 0x06;
    // For example A = 0x9A: the low nibble 0xA gives 0x06, and a high nibble above 0x80 adds 0x60.
    // The sum is 0x100, so A becomes 0x00 and C is set.
    if (msn > 0x80 && lsn > 9) k |= 0x60;
    if (msn > 0x90 || (s.cc & kCcC)) k |= 0x60;
    const uint32_t t = a + k;
    setA(s, static_cast<uint8_t>(t));
    setNZ8V0(s, t);
    // C is only ever set here; setNZ8V0 leaves C, as uTst relies on, so an incoming C stays set.
    if (t & 0x100) s.cc |= kCcC;
}

void orcc(S& s) {
    s.cc |= fetchByte(s);
    m6809CheckInterrupts(s);
}
void andcc(S& s) {
    s.cc &= fetchByte(s);
    m6809CheckInterrupts(s);
}

void sex(S& s) {
    // Sign-extends B into A: B = 0x80 gives D = 0xFF80, and B = 0x7F gives 0x007F.
    const uint32_t d = (getB(s) & 0x80) ? (0xFF00u | getB(s)) : getB(s);
    setD(s, d);
    setNZ16(s, d);
}

// Register codes of EXG and TFR; returns whether the code names a register.
bool readRegister(const S& s, int code, uint32_t& value) {
    // Codes 0 to 5 are 16-bit and 8 to 11 are 8-bit; 6, 7 and 12 to 15 name nothing.
    switch (code) {
        case 0:
            value = getD(s);
            return true;
        case 1:
            value = s.x & 0xFFFF;
            return true;
        case 2:
            value = s.y & 0xFFFF;
            return true;
        case 3:
            value = s.u & 0xFFFF;
            return true;
        case 4:
            value = s.s & 0xFFFF;
            return true;
        case 5:
            value = s.pc & 0xFFFF;
            return true;
        case 8:
            value = getA(s);
            return true;
        case 9:
            value = getB(s);
            return true;
        case 10:
            value = s.cc;
            return true;
        case 11:
            value = (s.dp >> 8) & 0xFF;
            return true;
        default:
            // An unnamed code reads as 0xFF.
            value = 0xFF;
            return false;
    }
}

void writeRegister(S& s, int code, uint32_t value) {
    switch (code) {
        case 0:
            setD(s, value);
            break;
        case 1:
            s.x = value & 0xFFFF;
            break;
        case 2:
            s.y = value & 0xFFFF;
            break;
        case 3:
            s.u = value & 0xFFFF;
            break;
        case 4:
            s.s = value & 0xFFFF;
            break;
        case 5:
            s.pc = value & 0xFFFF;
            break;
        case 8:
            setA(s, static_cast<uint8_t>(value));
            break;
        case 9:
            setB(s, static_cast<uint8_t>(value));
            break;
        case 10:
            s.cc = static_cast<uint8_t>(value);
            break;
        case 11:
            // DP is kept in bits 8 to 15, with the low byte 0.
            s.dp = (value & 0xFF) << 8;
            break;
        default:
            break;
    }
}

void exchangeValues(const S& s, uint8_t pb, uint32_t& first, uint32_t& second) {
    const int a = pb >> 4, b = pb & 0x0F;
    // When bit 3 differs, one code is 8-bit and the other 16-bit. Both values become 0xFF; for
    // example TFR A,X (0x81) leaves X = 0x00FF.
    if ((a ^ b) & 0x08) {
        first = second = 0xFF;
        return;
    }
    readRegister(s, a, first);
    readRegister(s, b, second);
}

void exg(S& s) {
    const uint8_t pb = fetchByte(s);
    uint32_t first = 0, second = 0;
    exchangeValues(s, pb, first, second);
    // Both values are read before either write, so EXG X,Y swaps the two registers.
    writeRegister(s, pb >> 4, second);
    writeRegister(s, pb & 0x0F, first);
}

void tfr(S& s) {
    const uint8_t pb = fetchByte(s);
    uint32_t first = 0, second = 0;
    exchangeValues(s, pb, first, second);
    // The high nibble is the source and the low nibble the destination.
    writeRegister(s, pb & 0x0F, first);
}

void leax(S& s) {
    s.x = m6809IndexedAddress(s) & 0xFFFF;
    // LEAX and LEAY update only Z; LEAS and LEAU leave CC as it is.
    s.cc = static_cast<uint8_t>((s.cc & ~kCcZ) | (s.x == 0 ? kCcZ : 0));
}
void leay(S& s) {
    s.y = m6809IndexedAddress(s) & 0xFFFF;
    s.cc = static_cast<uint8_t>((s.cc & ~kCcZ) | (s.y == 0 ? kCcZ : 0));
}
void leas(S& s) {
    s.s = m6809IndexedAddress(s) & 0xFFFF;
    // Loading S this way arms NMI, as LDS does.
    s.waitState |= kNmiArmed;
}
void leau(S& s) {
    s.u = m6809IndexedAddress(s) & 0xFFFF;
}

// Pushes the registers of the post-byte onto sp; `other` is the other stack pointer.
void pushRegisters(S& s, uint32_t& sp, uint32_t other) {
    const uint8_t pb = fetchByte(s);
    // Pushes run from bit 7 down (PC, other stack pointer, Y, X, DP, B, A, CC). Each 16-bit
    // register costs 2 extra cycles and each byte 1, so post-byte 0xFF adds 12.
    if (pb & 0x80) {
        push16(s, sp, s.pc);
        s.remainingCycles -= 2;
    }
    if (pb & 0x40) {
        push16(s, sp, other);
        s.remainingCycles -= 2;
    }
    if (pb & 0x20) {
        push16(s, sp, s.y);
        s.remainingCycles -= 2;
    }
    if (pb & 0x10) {
        push16(s, sp, s.x);
        s.remainingCycles -= 2;
    }
    if (pb & 0x08) {
        push8(s, sp, static_cast<uint8_t>(s.dp >> 8));
        s.remainingCycles -= 1;
    }
    if (pb & 0x04) {
        push8(s, sp, getB(s));
        s.remainingCycles -= 1;
    }
    if (pb & 0x02) {
        push8(s, sp, getA(s));
        s.remainingCycles -= 1;
    }
    if (pb & 0x01) {
        push8(s, sp, s.cc);
        s.remainingCycles -= 1;
    }
}

// Pulls the registers of the post-byte from sp; `other` is the other stack pointer.
void pullRegisters(S& s, uint32_t& sp, uint32_t& other) {
    const uint8_t pb = fetchByte(s);
    // Pulls run in the reverse order, CC first and PC last, undoing pushRegisters.
    if (pb & 0x01) {
        s.cc = pull8(s, sp);
        s.remainingCycles -= 1;
    }
    if (pb & 0x02) {
        setA(s, pull8(s, sp));
        s.remainingCycles -= 1;
    }
    if (pb & 0x04) {
        setB(s, pull8(s, sp));
        s.remainingCycles -= 1;
    }
    if (pb & 0x08) {
        s.dp = static_cast<uint32_t>(pull8(s, sp)) << 8;
        s.remainingCycles -= 1;
    }
    if (pb & 0x10) {
        s.x = pull16(s, sp);
        s.remainingCycles -= 2;
    }
    if (pb & 0x20) {
        s.y = pull16(s, sp);
        s.remainingCycles -= 2;
    }
    if (pb & 0x40) {
        other = pull16(s, sp);
        s.remainingCycles -= 2;
    }
    if (pb & 0x80) {
        s.pc = pull16(s, sp);
        s.remainingCycles -= 2;
    }
    if (pb & 0x01) m6809CheckInterrupts(s);
}

void pshs(S& s) {
    // The other pointer is passed by value for pushes and by reference for pulls, so PULS can load
    // U and PULU can load S.
    pushRegisters(s, s.s, s.u);
}
void puls(S& s) {
    pullRegisters(s, s.s, s.u);
}
void pshu(S& s) {
    pushRegisters(s, s.u, s.s);
}
void pulu(S& s) {
    pullRegisters(s, s.u, s.s);
}

void abx(S& s) {
    // B is added unsigned and the sum wraps at 16 bits.
    s.x = (s.x + getB(s)) & 0xFFFF;
}

void rti(S& s) {
    s.cc = pull8(s, s.s);
    // With E set in the stacked CC the frame holds every register; with E clear it holds only CC
    // and PC. The 9 extra cycles cover the 9 further bytes.
    if (s.cc & kCcE) {
        setA(s, pull8(s, s.s));
        setB(s, pull8(s, s.s));
        s.dp = static_cast<uint32_t>(pull8(s, s.s)) << 8;
        s.x = pull16(s, s.s);
        s.y = pull16(s, s.s);
        s.u = pull16(s, s.s);
        s.remainingCycles -= 9;
    }
    s.pc = pull16(s, s.s);
    // Interrupts are checked again because the restored CC may unmask them.
    m6809CheckInterrupts(s);
}

void cwai(S& s) {
    const uint8_t mask = fetchByte(s);
    // The mask is ANDed into CC (0xEF clears I), and E is set before the full frame is pushed, so
    // the stacked CC marks a complete frame.
    s.cc = static_cast<uint8_t>((s.cc & mask) | kCcE);
    m6809PushAll(s);
    s.waitState |= kWaitCwai;
    m6809CheckInterrupts(s);
    // As with SYNC, a wait that survives the immediate check zeroes the budget.
    if ((s.waitState & kWaitCwai) && s.remainingCycles > 0) s.remainingCycles = 0;
}

void mul(S& s) {
    const uint32_t d = static_cast<uint32_t>(getA(s)) * getB(s);
    setD(s, d);
    // Z comes from the 16-bit product and C from bit 7 of it; N and V are kept. For example 0x10 *
    // 0x08 = 0x0080 sets C.
    s.cc = static_cast<uint8_t>((s.cc & ~(kCcZ | kCcC)) | (d == 0 ? kCcZ : 0) |
                                ((d & 0x80) ? kCcC : 0));
}

template <uint16_t Vector, bool MaskInterrupts>
void softwareInterrupt(S& s) {
    // E is set before the push, so the stacked CC marks a full frame for rti.
    s.cc |= kCcE;
    m6809PushAll(s);
    if constexpr (MaskInterrupts) s.cc |= kCcI | kCcF;
    s.pc = m6809Read16(s, Vector);
}

// Declared ahead because the page-0 table below stores them in slots 0x10 and 0x11.
void m6809Page2(S& s);
void m6809Page3(S& s);

// --- Page-0 table
// ---------------------------------------------------------------------------------

// The 16 read-modify-write operations of rows 0x00, 0x60 and 0x70.
template <Mode M>
constexpr void fillMemoryUnaryRow(std::array<Handler, 256>& t, int base) {
    // Codes 1, 5 and B repeat NEG, LSR and DEC of their neighbours, and 2 repeats COM, so those
    // codes act the same.
    t[base + 0x0] = Shared::onMemory<uNeg, M>;
    t[base + 0x1] = Shared::onMemory<uNeg, M>;
    t[base + 0x2] = Shared::onMemory<uCom, M>;
    t[base + 0x3] = Shared::onMemory<uCom, M>;
    t[base + 0x4] = Shared::onMemory<uLsr, M>;
    t[base + 0x5] = Shared::onMemory<uLsr, M>;
    t[base + 0x6] = Shared::onMemory<uRor, M>;
    t[base + 0x7] = Shared::onMemory<uAsr, M>;
    t[base + 0x8] = Shared::onMemory<uAsl, M>;
    t[base + 0x9] = Shared::onMemory<uRol, M>;
    t[base + 0xA] = Shared::onMemory<uDec, M>;
    t[base + 0xB] = Shared::onMemory<uDec, M>;
    t[base + 0xC] = Shared::onMemory<uInc, M>;
    // Column D is TST, which never writes memory, and column E is JMP.
    t[base + 0xD] = tstMem<M>;
    t[base + 0xE] = Shared::jmp<M>;
    t[base + 0xF] = Shared::onMemory<uClr, M>;
}

template <template <Unary> class Target>
constexpr void fillAccumulatorUnaryRow(std::array<Handler, 256>& t, int base) {
    t[base + 0x0] = Target<uNeg>::run;
    t[base + 0x1] = Target<uNeg>::run;
    t[base + 0x2] = Target<uCom>::run;
    t[base + 0x3] = Target<uCom>::run;
    t[base + 0x4] = Target<uLsr>::run;
    t[base + 0x5] = Target<uLsr>::run;
    t[base + 0x6] = Target<uRor>::run;
    t[base + 0x7] = Target<uAsr>::run;
    t[base + 0x8] = Target<uAsl>::run;
    t[base + 0x9] = Target<uRol>::run;
    t[base + 0xA] = Target<uDec>::run;
    t[base + 0xB] = Target<uDec>::run;
    t[base + 0xC] = Target<uInc>::run;
    t[base + 0xD] = Target<uTst>::run;
    // Accumulators have no JMP, so column E clears the register like column F.
    t[base + 0xE] = Target<uClr>::run;
    t[base + 0xF] = Target<uClr>::run;
}

// Wrapping onA and onB in class templates lets fillAccumulatorUnaryRow take the register as a
// template template parameter.
template <Unary F>
struct OnA {
    static void run(S& s) { Shared::onA<F>(s); }
};
template <Unary F>
struct OnB {
    static void run(S& s) { Shared::onB<F>(s); }
};

template <Mode M>
constexpr void fillARow(std::array<Handler, 256>& t, int base) {
    Shared::fillAccumulatorColumns<R8::A, M>(t, base);
    // Column C is CMPX. Column D is BSR in the immediate row and JSR in the others.
    t[base + 0xC] = opCmp16<R16::X, M>;
    if constexpr (M == Mode::Imm)
        t[base + 0xD] = bsr;
    else
        t[base + 0xD] = jsr<M>;
    t[base + 0xE] = opLd16<R16::X, M>;
    t[base + 0xF] = opSt16<R16::X, M>;
}

template <Mode M>
constexpr void fillBRow(std::array<Handler, 256>& t, int base) {
    Shared::fillAccumulatorColumns<R8::B, M>(t, base);
    // Column C is LDD, D is STD (STD # takes the store-immediate path of opSt16), E is LDU and F
    // is STU.
    t[base + 0xC] = opLd16<R16::D, M>;
    t[base + 0xD] = opSt16<R16::D, M>;
    t[base + 0xE] = opLd16<R16::U, M>;
    t[base + 0xF] = opSt16<R16::U, M>;
}

constexpr std::array<Handler, 256> makeOpcodeTable() {
    std::array<Handler, 256> t{};
    // Every slot starts as nop, so page-0 codes left unassigned below (such as 0x14, 0x38 or 0x3E)
    // run as a nop with their cycle-table cost.
    for (auto& h : t) h = nop;
    fillMemoryUnaryRow<Mode::Dir>(t, 0x00);
    fillAccumulatorUnaryRow<OnA>(t, 0x40);
    fillAccumulatorUnaryRow<OnB>(t, 0x50);
    fillMemoryUnaryRow<Mode::Idx>(t, 0x60);
    fillMemoryUnaryRow<Mode::Ext>(t, 0x70);

    // The prefixes cost 0 in m6809CycleTable; the page handler charges the second byte's cycles.
    t[0x10] = m6809Page2;
    t[0x11] = m6809Page3;
    t[0x12] = nop;
    t[0x13] = sync;
    t[0x16] = lbra;
    t[0x17] = lbsr;
    t[0x19] = daa;
    t[0x1A] = orcc;
    t[0x1C] = andcc;
    t[0x1D] = sex;
    t[0x1E] = exg;
    t[0x1F] = tfr;

    t[0x20] = branch<Cond::RA>;
    t[0x21] = branch<Cond::RN>;
    t[0x22] = branch<Cond::HI>;
    t[0x23] = branch<Cond::LS>;
    t[0x24] = branch<Cond::CC>;
    t[0x25] = branch<Cond::CS>;
    t[0x26] = branch<Cond::NE>;
    t[0x27] = branch<Cond::EQ>;
    t[0x28] = branch<Cond::VC>;
    t[0x29] = branch<Cond::VS>;
    t[0x2A] = branch<Cond::PL>;
    t[0x2B] = branch<Cond::MI>;
    t[0x2C] = branch<Cond::GE>;
    t[0x2D] = branch<Cond::LT>;
    t[0x2E] = branch<Cond::GT>;
    t[0x2F] = branch<Cond::LE>;

    t[0x30] = leax;
    t[0x31] = leay;
    t[0x32] = leas;
    t[0x33] = leau;
    t[0x34] = pshs;
    t[0x35] = puls;
    t[0x36] = pshu;
    t[0x37] = pulu;
    t[0x39] = rts;
    t[0x3A] = abx;
    t[0x3B] = rti;
    t[0x3C] = cwai;
    t[0x3D] = mul;
    t[0x3F] = softwareInterrupt<0xFFFA, true>;

    fillARow<Mode::Imm>(t, 0x80);
    fillARow<Mode::Dir>(t, 0x90);
    fillARow<Mode::Idx>(t, 0xA0);
    fillARow<Mode::Ext>(t, 0xB0);
    fillBRow<Mode::Imm>(t, 0xC0);
    fillBRow<Mode::Dir>(t, 0xD0);
    fillBRow<Mode::Idx>(t, 0xE0);
    fillBRow<Mode::Ext>(t, 0xF0);
    return t;
}

// Built at compile time, so there is no start-up step and no order of initialisation to keep.
constexpr std::array<Handler, 256> m6809OpcodeTable = makeOpcodeTable();

// --- Pages 2 and 3 -------------------------------------------------------------------------------

template <Mode M>
constexpr void fillPage2Row(std::array<Handler, 256>& t, int base) {
    // For base 0x80: 0x83 CMPD, 0x8C CMPY, 0x8E LDY, 0x8F STY, and base + 0x4E gives 0xCE LDS and
    // 0xCF STS.
    t[base + 0x3] = opCmp16<R16::D, M>;
    t[base + 0xC] = opCmp16<R16::Y, M>;
    t[base + 0xE] = opLd16<R16::Y, M>;
    t[base + 0xF] = opSt16<R16::Y, M>;
    t[base + 0x4E] = opLd16<R16::S, M>;
    t[base + 0x4F] = opSt16<R16::S, M>;
}

constexpr std::array<Handler, 256> makePage2Table() {
    std::array<Handler, 256> t{};
    // Slot 0x20 stays empty, so 0x10 0x20 is a free instruction.
    t[0x21] = longBranch<Cond::RN>;
    t[0x22] = longBranch<Cond::HI>;
    t[0x23] = longBranch<Cond::LS>;
    t[0x24] = longBranch<Cond::CC>;
    t[0x25] = longBranch<Cond::CS>;
    t[0x26] = longBranch<Cond::NE>;
    t[0x27] = longBranch<Cond::EQ>;
    t[0x28] = longBranch<Cond::VC>;
    t[0x29] = longBranch<Cond::VS>;
    t[0x2A] = longBranch<Cond::PL>;
    t[0x2B] = longBranch<Cond::MI>;
    t[0x2C] = longBranch<Cond::GE>;
    t[0x2D] = longBranch<Cond::LT>;
    t[0x2E] = longBranch<Cond::GT>;
    t[0x2F] = longBranch<Cond::LE>;
    // SWI2 vectors through 0xFFF4 without masking interrupts.
    t[0x3F] = softwareInterrupt<0xFFF4, false>;
    fillPage2Row<Mode::Imm>(t, 0x80);
    fillPage2Row<Mode::Dir>(t, 0x90);
    fillPage2Row<Mode::Idx>(t, 0xA0);
    fillPage2Row<Mode::Ext>(t, 0xB0);
    return t;
}

template <Mode M>
constexpr void fillPage3Row(std::array<Handler, 256>& t, int base) {
    // Page 3 holds only CMPU (column 3) and CMPS (column C) in each mode row.
    t[base + 0x3] = opCmp16<R16::U, M>;
    t[base + 0xC] = opCmp16<R16::S, M>;
}

constexpr std::array<Handler, 256> makePage3Table() {
    std::array<Handler, 256> t{};
    // SWI3 vectors through 0xFFF2 without masking interrupts.
    t[0x3F] = softwareInterrupt<0xFFF2, false>;
    fillPage3Row<Mode::Imm>(t, 0x80);
    fillPage3Row<Mode::Dir>(t, 0x90);
    fillPage3Row<Mode::Idx>(t, 0xA0);
    fillPage3Row<Mode::Ext>(t, 0xB0);
    return t;
}

constexpr std::array<Handler, 256> kPage2Table = makePage2Table();
constexpr std::array<Handler, 256> kPage3Table = makePage3Table();

inline uint8_t fetchOpcodeByte(S& s) {
    // The opcode is read through the opcode path at pc, and pc then wraps at 16 bits.
    const uint8_t op = mc68xx::opcodeByte(s, s.pc);
    s.pc = (s.pc + 1) & 0xFFFF;
    return op;
}

// A second byte without operation makes a two-byte instruction that does
// nothing and costs nothing; prefixes do not chain. So that a budget always
// runs out, an execute call ends once it has run kMaxFreeInstructions of
// them (the counter is set to 0, which charges nothing: the overrun of a
// call is not carried over).
void freeInstruction(S& s) {
    // m6809Run sets the counter to 0 at the start of every call. Zeroing the budget ends the
    // do-while loop there without charging any cycles.
    if (++s.freeInstructions >= kMaxFreeInstructions) s.remainingCycles = 0;
}

void m6809Page2(S& s) {
    const uint8_t op = fetchOpcodeByte(s);
    // An empty slot (null handler) makes a two-byte free instruction; both bytes are already
    // consumed.
    if (const Handler h = kPage2Table[op]) {
        h(s);
        // The page cycles are charged after the handler, which may already have subtracted indexed
        // or branch extras.
        s.remainingCycles -= kPage2Cycles[op];
    } else {
        freeInstruction(s);
    }
}

void m6809Page3(S& s) {
    const uint8_t op = fetchOpcodeByte(s);
    if (const Handler h = kPage3Table[op]) {
        h(s);
        s.remainingCycles -= kPage3Cycles[op];
    } else {
        freeInstruction(s);
    }
}

}  // namespace

// The store-immediate forms STX # (0x8F) and STD # (0xCD) cost 3 cycles, as STU # (0xCF) and
// as the chip measures; the documented grid's 2 is the entry of an opcode it does not define.
// clang-format off
const uint8_t m6809CycleTable[256] = {
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 6,
    0, 0, 2, 4, 2, 2, 5, 9, 2, 2, 3, 2, 3, 2, 8, 6,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 5, 5, 5, 5, 2, 5, 3, 6, 20, 11, 2, 19,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 4, 7,
    2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 4, 7, 3, 3,
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 7, 5, 5,
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 7, 5, 5,
    5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 5, 7, 8, 6, 6,
    2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3,
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
};

// Extra cycles by post-byte. The first 128 entries are the 5-bit offset form at 1 cycle each; the
// rest repeat a pair of rows per register, with the indirect (bit 4) row costing more.
const uint8_t m6809IndexCycleTable[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 3, 2, 3, 0, 1, 1, 0, 1, 4, 0, 4, 1, 5, 0, 5,
    5, 6, 5, 6, 3, 4, 4, 0, 4, 7, 0, 7, 4, 8, 0, 8,
    2, 3, 2, 3, 0, 1, 1, 0, 1, 4, 0, 4, 1, 5, 0, 5,
    5, 6, 5, 6, 3, 4, 4, 0, 4, 7, 0, 7, 4, 8, 0, 8,
    2, 3, 2, 3, 0, 1, 1, 0, 1, 4, 0, 4, 1, 5, 0, 3,
    5, 6, 5, 6, 3, 4, 4, 0, 4, 7, 0, 7, 4, 8, 0, 8,
    2, 3, 2, 3, 0, 1, 1, 0, 1, 4, 0, 4, 1, 5, 0, 5,
    4, 6, 5, 6, 3, 4, 4, 0, 4, 7, 0, 7, 4, 8, 0, 8,
};
// clang-format on

void m6809Step(M6809State& s) {
    // ppc keeps the instruction's start address before any byte is fetched.
    s.ppc = s.pc;
    s.opcode = fetchOpcodeByte(s);
    m6809OpcodeTable[s.opcode](s);
    // The base cost is charged after the handler, so extras it has already charged (indexed modes,
    // pushes and pulls, RTI frames) add on top.
    s.remainingCycles -= m6809CycleTable[s.opcode];
}

}  // namespace emu
