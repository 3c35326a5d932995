// Opcode handlers, addressing modes and the cycle table of the HD63701.
#include <array>

#include "Emulator/cpu/hd63701/HD63701.h"
#include "Emulator/cpu/mc68xx/Mc68xxHandlers.h"

namespace emu {

using namespace hd63701;

namespace {

using S = HD63701State;
using Handler = void (*)(S&);

// --- Memory, accumulators and flags: the family's shared helpers ----------------------

using namespace mc68xx;

// The HD63701's own stack: a push stores at S and then decrements it; a pull
// increments S first (the 6809s decrement first).
inline void push8(S& s, uint8_t v) {
    // Stores before decrementing, so S always points at the next free byte; the mask keeps S in 16
    // bits, and a push at S = 0 leaves S at 0xFFFF.
    wr(s, s.s, v);
    s.s = (s.s - 1) & 0xFFFF;
}
// Low byte first, so the high byte ends at the lower address. Example: S = 0x01FF, push 0x1234
// puts 0x34 at 0x01FF and 0x12 at 0x01FE, leaving S = 0x01FD.
inline void push16(S& s, uint32_t v) {
    push8(s, static_cast<uint8_t>(v));
    push8(s, static_cast<uint8_t>(v >> 8));
}
inline uint8_t pull8(S& s) {
    s.s = (s.s + 1) & 0xFFFF;
    return rd(s, s.s);
}
// Pulls the high byte first, the reverse of push16. From S = 0x01FD it reads 0x12 at 0x01FE, then
// 0x34 at 0x01FF, and ends with S = 0x01FF.
inline uint16_t pull16(S& s) {
    const int hi = pull8(s);
    const int lo = pull8(s);
    return static_cast<uint16_t>((hi << 8) | lo);
}

// --- Addressing --------------------------------------------------------------------------------

using mc68xx::Mode;

template <Mode M>
inline uint32_t effective(S& s) {
    if constexpr (M == Mode::Dir) {
        // Direct mode: the address is the single operand byte, 0x00-0xFF.
        s.effectiveAddress = fetchByte(s);
    } else if constexpr (M == Mode::Idx) {
        const uint8_t off = fetchByte(s);
        // The offset is unsigned and the sum wraps at 16 bits. Example: X = 0xFFF0 and offset 0x20
        // give 0x0010.
        s.effectiveAddress = (s.x + off) & 0xFFFF;
    } else if constexpr (M == Mode::Ext) {
        s.effectiveAddress = fetchWord(s);
    } else {
        // Store-immediate forms: the operand bytes are the destination.
        s.effectiveAddress = s.pc & 0xFFFF;
    }
    // Kept in the record as well as returned, so later steps can see the last address used.
    return s.effectiveAddress;
}

template <Mode M>
inline uint8_t operand8(S& s) {
    if constexpr (M == Mode::Imm)
        return fetchByte(s);
    else
        return rd(s, effective<M>(s));
}
template <Mode M>
inline uint16_t operand16(S& s) {
    if constexpr (M == Mode::Imm)
        return fetchWord(s);
    else
        return rd16(s, effective<M>(s));
}

using R8 = mc68xx::Acc;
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
enum class R16 { D, X, S };
template <R16 R>
inline uint32_t& reg16(S& s) {
    if constexpr (R == R16::D)
        return s.d;
    else if constexpr (R == R16::X)
        return s.x;
    else
        return s.s;
}

// --- Accumulator and memory operations ---------------------------------------------------------

// The accumulator and read-modify-write handlers the family shares, over
// this core's addressing.
struct Addressing {
    using State = S;
    // Forwards to this file's free templates so the shared handler families use this core's
    // fetches and address wrap.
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

template <Mode M>
void opCpx(S& s) {
    // Compares by running sub16 for its flags and dropping the difference; X is not changed.
    const uint16_t m = operand16<M>(s);
    sub16(s, s.x & 0xFFFF, m, 0);
}
template <R16 R, Mode M>
void opLd16(S& s) {
    const uint16_t v = operand16<M>(s);
    reg16<R>(s) = v;
    setNZ16V0(s, v);
}
template <R16 R, Mode M>
void opSt16(S& s) {
    // For the immediate form, effective returns the PC, so the two operand bytes are the store's
    // destination. The next line then skips them. Example: STD # at 0x1000 stores at 0x1001-0x1002
    // and continues at 0x1003.
    const uint32_t a = effective<M>(s);
    if constexpr (M == Mode::Imm) s.pc = (s.pc + 2) & 0xFFFF;
    const uint32_t v = reg16<R>(s) & 0xFFFF;
    setNZ16V0(s, v);
    wr16(s, a, v);
}

// AIM, OIM, EIM, TIM: the immediate byte first, then the address byte.
enum class Logic { And, Or, Eor, Test };
template <Logic L, Mode M>
void opImmMem(S& s) {
    // The immediate byte must come before effective<M>, which fetches the address byte next;
    // swapping the two calls would read the address as the mask.
    const uint8_t imm = fetchByte(s);
    const uint32_t a = effective<M>(s);
    const uint8_t m = rd(s, a);
    uint8_t r;
    // TIM falls through to the AND case, so it differs from AIM only in skipping the write back
    // below.
    if constexpr (L == Logic::Or)
        r = imm | m;
    else if constexpr (L == Logic::Eor)
        r = imm ^ m;
    else
        r = imm & m;
    setNZ8V0(s, r);
    if constexpr (L != Logic::Test) wr(s, a, r);
}

// --- Unary operations ---------------------------------------------------------------------------

using Unary = uint8_t (*)(S&, uint32_t);

// The family's unary helpers, bound to this state as plain function pointers so they can be
// template arguments of OnA, OnB and onMemory.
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
// TST of the 6800 family clears C as well as V.
uint8_t uTst(S& s, uint32_t m) {
    // The kNZVC mask clears V and C while N and Z come from the value; the value is returned as it
    // was, so storing it leaves the operand unchanged.
    mc68xx::setFlags(s, mc68xx::kNZVC, mc68xx::nz8(m));
    return static_cast<uint8_t>(m);
}

template <Mode M>
void tstMem(S& s) {
    // Reads the location and sets flags with no write.
    uTst(s, rd(s, effective<M>(s)));
}
template <Mode M>
void clrMem(S& s) {
    // Writes the cleared value without reading the location first.
    wr(s, effective<M>(s), uClr(s, 0));
}
template <Mode M>
void jsr(S& s) {
    // The target is computed before the push, because effective fetches the operand bytes; the
    // pushed return address is the one after them.
    const uint32_t a = effective<M>(s);
    push16(s, s.pc);
    s.pc = a & 0xFFFF;
}

// --- Branches
// -------------------------------------------------------------------------------------

enum class Cond { RA, RN, HI, LS, CC, CS, NE, EQ, VC, VS, PL, MI, GE, LT, GT, LE };

template <Cond C>
void branch(S& s) {
    // The Cond order matches the condition numbers of opcodes 0x20-0x2F, which the family's branch
    // takes as its template argument.
    mc68xx::branch<static_cast<int>(C)>(s);
}
void bsr(S& s) {
    // The offset is fetched before the push, so the return address follows it. The offset is
    // signed: from PC 0x1002, 0xFE (-2) wraps to 0x1000 after the mask.
    const int8_t off = static_cast<int8_t>(fetchByte(s));
    push16(s, s.pc);
    s.pc = (s.pc + static_cast<uint32_t>(off)) & 0xFFFF;
}

// --- Inherent operations
// ----------------------------------------------------------------------------

void trap(S& s) {
    // The re-read reaches the bus only where the board has not mapped the page.
    const uint16_t at = static_cast<uint16_t>(s.pc - 1);
    // at is the address of the opcode byte, since the step has already moved the PC past it.
    if (s.fetchPages.find(at) == nullptr) s.fetchOperand(s.context, at);
    // Every opcode that makeOpcodeTable does not assign ends here and is taken through vector
    // 0xFFEE.
    hd63701EnterInterrupt(s, 0xFFEE, "M6800 '%s' take TRAP\n");
}
void nop(S&) {}
void lsrd(S& s) {
    // A right shift always leaves bit 15 clear, so N is always cleared. Z comes from the result, C
    // from the bit shifted out, and V is kept. Example: D = 0x0001 gives 0 with Z and C set.
    const uint32_t d = getD(s);
    const uint32_t r = d >> 1;
    setD(s, r);
    s.cc = static_cast<uint8_t>((s.cc & ~(kCcN | kCcZ | kCcC)) | (r == 0 ? kCcZ : 0) |
                                ((d & 1) ? kCcC : 0));
}
void asld(S& s) {
    // C is the old bit 15 and V is N xor C. Example: 0x4000 gives 0x8000 with C = 0 and N = 1, so
    // V = 1.
    const uint32_t d = getD(s);
    const uint32_t r = (d << 1) & 0xFFFF;
    setD(s, r);
    setNZ16(s, r);
    const bool c = d & 0x8000, n = r & 0x8000;
    s.cc = static_cast<uint8_t>((s.cc & ~(kCcV | kCcC)) | (c ? kCcC : 0) | ((n != c) ? kCcV : 0));
}

// TAP, CLI and SEI run the following instruction before interrupts are
// checked. A run of such instructions nests; the depth is bounded so that a
// memory full of them can neither exhaust the host stack nor loop forever.
constexpr int kMaxFollowDepth = 16;
// Thread-local, so cores stepping on different threads keep separate depths; cores on one thread
// share it.
thread_local int followDepth = 0;

// The new CC takes effect before the following instruction runs. hd63701Step charges that
// instruction's cycles itself, and the outer step then charges this one's. At the depth limit no
// instruction follows and interrupts are checked at once.
void setCcThenFollow(S& s, uint8_t cc) {
    s.cc = cc;
    if (followDepth < kMaxFollowDepth) {
        ++followDepth;
        hd63701Step(s);
        --followDepth;
    }
    hd63701CheckInterrupts(s);
}
void tap(S& s) {
    setCcThenFollow(s, getA(s));
}
void cli(S& s) {
    setCcThenFollow(s, static_cast<uint8_t>(s.cc & ~kCcI));
}
void sei(S& s) {
    setCcThenFollow(s, static_cast<uint8_t>(s.cc | kCcI));
}
void tpa(S& s) {
    setA(s, s.cc);
}
void inx(S& s) {
    s.x = (s.x + 1) & 0xFFFF;
    // Only Z is changed; N, V and C stay.
    s.cc = static_cast<uint8_t>((s.cc & ~kCcZ) | (s.x == 0 ? kCcZ : 0));
}
void dex(S& s) {
    s.x = (s.x - 1) & 0xFFFF;
    s.cc = static_cast<uint8_t>((s.cc & ~kCcZ) | (s.x == 0 ? kCcZ : 0));
}
void clv(S& s) {
    s.cc &= static_cast<uint8_t>(~kCcV);
}
void sev(S& s) {
    s.cc |= kCcV;
}
void clc(S& s) {
    s.cc &= static_cast<uint8_t>(~kCcC);
}
void sec(S& s) {
    s.cc |= kCcC;
}

void sba(S& s) {
    setA(s, sub8(s, getA(s), getB(s), 0));
}
void cba(S& s) {
    // Compares A with B for the flags only; A is not written.
    sub8(s, getA(s), getB(s), 0);
}
void aba(S& s) {
    setA(s, add8(s, getA(s), getB(s), 0));
}
// Undocumented 0x12 and 0x13: X plus the byte above the stack top.
void und(S& s) {
    // Adds the byte a pull would return next, without moving S; flags are unchanged.
    s.x = (s.x + rd(s, s.s + 1)) & 0xFFFF;
}
void tab(S& s) {
    setB(s, getA(s));
    setNZ8V0(s, getA(s));
}
void tba(S& s) {
    setA(s, getB(s));
    setNZ8V0(s, getB(s));
}
// Swaps D and X with no flag change.
void xgdx(S& s) {
    const uint32_t d = getD(s);
    setD(s, s.x);
    s.x = d;
}
void daa(S& s) {
    const uint8_t a = getA(s);
    const uint8_t lsn = a & 0x0F, msn = a & 0xF0;
    uint32_t k = 0;
    // Example: A = 0x9A with H and C clear. The low digit 0xA > 9 gives k = 0x06, and the high
    // digit 0x90 > 0x80 with it adds 0x60. t = 0x100 leaves A = 0x00 with C set. This handler sets
    // C here but never clears it.
    if (lsn > 9 || (s.cc & kCcH)) k = 0x06;
    if (msn > 0x80 && lsn > 9) k |= 0x60;
    if (msn > 0x90 || (s.cc & kCcC)) k |= 0x60;
    const uint32_t t = a + k;
    setA(s, static_cast<uint8_t>(t));
    setNZ8V0(s, t);
    if (t & 0x100) s.cc |= kCcC;
}
void slp(S& s) {
    // Sets the sleep bit before spending cycles, so the wait routine sees it.
    s.waitState |= kWaitSleep;
    hd63701SpendWaitCycles(s);
}

void tsx(S& s) {
    // S points at the next free byte, so X gets the address of the last byte pushed. Example: S =
    // 0x01FD gives X = 0x01FE; TXS undoes it.
    s.x = (s.s + 1) & 0xFFFF;
}
void ins(S& s) {
    s.s = (s.s + 1) & 0xFFFF;
}
void pula(S& s) {
    setA(s, pull8(s));
}
void pulb(S& s) {
    setB(s, pull8(s));
}
void des(S& s) {
    s.s = (s.s - 1) & 0xFFFF;
}
void txs(S& s) {
    s.s = (s.x - 1) & 0xFFFF;
}
void psha(S& s) {
    push8(s, getA(s));
}
void pshb(S& s) {
    push8(s, getB(s));
}
void pulx(S& s) {
    s.x = pull16(s);
}
void rts(S& s) {
    s.pc = pull16(s);
}
void abx(S& s) {
    s.x = (s.x + getB(s)) & 0xFFFF;
}
// Seven bytes in this order put CC at the lowest address, so RTI pulls them back in reverse.
void pushAll(S& s) {
    push16(s, s.pc);
    push16(s, s.x);
    push8(s, getA(s));
    push8(s, getB(s));
    push8(s, s.cc);
}
void rti(S& s) {
    s.cc = pull8(s);
    setB(s, pull8(s));
    setA(s, pull8(s));
    s.x = pull16(s);
    s.pc = pull16(s);
    // The restored CC may have cleared I, so pending interrupts are checked at once.
    hd63701CheckInterrupts(s);
}
void pshx(S& s) {
    push16(s, s.x);
}
void mul(S& s) {
    // A*B always fits 16 bits (0xFF*0xFF = 0xFE01). C copies bit 7 of the product: 0x10*0x08 =
    // 0x0080 sets C. N, Z and V stay.
    const uint32_t d = static_cast<uint32_t>(getA(s)) * getB(s);
    setD(s, d);
    s.cc = static_cast<uint8_t>((s.cc & ~kCcC) | ((d & 0x80) ? kCcC : 0));
}
void wai(S& s) {
    s.waitState |= kWaitWai;
    // The registers are pushed before the wait. Cycles are spent only if the interrupt check left
    // the WAI bit set.
    pushAll(s);
    hd63701CheckInterrupts(s);
    if (s.waitState & kWaitWai) hd63701SpendWaitCycles(s);
}
void swi(S& s) {
    pushAll(s);
    s.cc |= kCcI;
    s.pc = rd16(s, 0xFFFA);
}

// --- Opcode table
// -------------------------------------------------------------------------------------

template <Unary F>
struct OnA {
    // Wraps Shared::onA in a class template so fillAccumulatorRow can take it as a template
    // template parameter.
    static void run(S& s) { Shared::onA<F>(s); }
};
template <Unary F>
struct OnB {
    static void run(S& s) { Shared::onB<F>(s); }
};

// Columns 1, 2, 5, B and E are not assigned, so they stay TRAP.
template <template <Unary> class T>
constexpr void fillAccumulatorRow(std::array<Handler, 256>& t, int base) {
    t[base + 0x0] = T<uNeg>::run;
    t[base + 0x3] = T<uCom>::run;
    t[base + 0x4] = T<uLsr>::run;
    t[base + 0x6] = T<uRor>::run;
    t[base + 0x7] = T<uAsr>::run;
    t[base + 0x8] = T<uAsl>::run;
    t[base + 0x9] = T<uRol>::run;
    t[base + 0xA] = T<uDec>::run;
    t[base + 0xC] = T<uInc>::run;
    t[base + 0xD] = T<uTst>::run;
    t[base + 0xF] = T<uClr>::run;
}

// M addresses the unary operations and ImmMem the AIM/OIM/EIM/TIM forms. The 0x70 row mixes them:
// 0x76 is ROR extended but 0x71 is AIM direct.
template <Mode M, Mode ImmMem>
constexpr void fillMemoryRow(std::array<Handler, 256>& t, int base) {
    t[base + 0x0] = Shared::onMemory<uNeg, M>;
    t[base + 0x1] = opImmMem<Logic::And, ImmMem>;
    t[base + 0x2] = opImmMem<Logic::Or, ImmMem>;
    t[base + 0x3] = Shared::onMemory<uCom, M>;
    t[base + 0x4] = Shared::onMemory<uLsr, M>;
    t[base + 0x5] = opImmMem<Logic::Eor, ImmMem>;
    t[base + 0x6] = Shared::onMemory<uRor, M>;
    t[base + 0x7] = Shared::onMemory<uAsr, M>;
    t[base + 0x8] = Shared::onMemory<uAsl, M>;
    t[base + 0x9] = Shared::onMemory<uRol, M>;
    t[base + 0xA] = Shared::onMemory<uDec, M>;
    t[base + 0xB] = opImmMem<Logic::Test, ImmMem>;
    t[base + 0xC] = Shared::onMemory<uInc, M>;
    t[base + 0xD] = tstMem<M>;
    t[base + 0xE] = Shared::jmp<M>;
    t[base + 0xF] = clrMem<M>;
}

template <Mode M>
constexpr void fillARow(std::array<Handler, 256>& t, int base) {
    Shared::fillAccumulatorColumns<R8::A, M>(t, base);
    t[base + 0xC] = opCpx<M>;
    // The immediate-row slot of JSR (0x8D) is BSR.
    if constexpr (M == Mode::Imm)
        t[base + 0xD] = bsr;
    else
        t[base + 0xD] = jsr<M>;
    t[base + 0xE] = opLd16<R16::S, M>;
    t[base + 0xF] = opSt16<R16::S, M>;
}

template <Mode M>
constexpr void fillBRow(std::array<Handler, 256>& t, int base) {
    Shared::fillAccumulatorColumns<R8::B, M>(t, base);
    t[base + 0xC] = opLd16<R16::D, M>;
    t[base + 0xD] = opSt16<R16::D, M>;
    t[base + 0xE] = opLd16<R16::X, M>;
    t[base + 0xF] = opSt16<R16::X, M>;
}

constexpr std::array<Handler, 256> makeOpcodeTable() {
    std::array<Handler, 256> t{};
    // Every entry starts as TRAP, so any byte not assigned below traps.
    for (auto& h : t) h = trap;
    t[0x01] = nop;
    t[0x04] = lsrd;
    t[0x05] = asld;
    t[0x06] = tap;
    t[0x07] = tpa;
    t[0x08] = inx;
    t[0x09] = dex;
    t[0x0A] = clv;
    t[0x0B] = sev;
    t[0x0C] = clc;
    t[0x0D] = sec;
    t[0x0E] = cli;
    t[0x0F] = sei;
    t[0x10] = sba;
    t[0x11] = cba;
    t[0x12] = und;
    t[0x13] = und;
    t[0x16] = tab;
    t[0x17] = tba;
    t[0x18] = xgdx;
    t[0x19] = daa;
    t[0x1A] = slp;
    t[0x1B] = aba;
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
    t[0x30] = tsx;
    t[0x31] = ins;
    t[0x32] = pula;
    t[0x33] = pulb;
    t[0x34] = des;
    t[0x35] = txs;
    t[0x36] = psha;
    t[0x37] = pshb;
    t[0x38] = pulx;
    t[0x39] = rts;
    t[0x3A] = abx;
    t[0x3B] = rti;
    t[0x3C] = pshx;
    t[0x3D] = mul;
    t[0x3E] = wai;
    t[0x3F] = swi;
    fillAccumulatorRow<OnA>(t, 0x40);
    fillAccumulatorRow<OnB>(t, 0x50);
    fillMemoryRow<Mode::Idx, Mode::Idx>(t, 0x60);
    fillMemoryRow<Mode::Ext, Mode::Dir>(t, 0x70);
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

// Built at compile time and never changed.
constexpr std::array<Handler, 256> hd63701OpcodeTable = makeOpcodeTable();

}  // namespace

// clang-format off
const uint8_t hd63701CycleTable[256] = {
    5, 1, 5, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 5, 5, 5, 5, 1, 1, 2, 2, 4, 1, 5, 5, 5, 5,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    1, 1, 3, 3, 1, 1, 4, 4, 4, 5, 1, 10, 5, 7, 9, 12,
    1, 5, 5, 1, 1, 5, 1, 1, 1, 1, 1, 5, 1, 1, 5, 1,
    1, 5, 5, 1, 1, 5, 1, 1, 1, 1, 1, 5, 1, 1, 5, 1,
    6, 7, 7, 6, 6, 7, 6, 6, 6, 6, 6, 5, 6, 4, 3, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 4, 6, 4, 3, 5,
    2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 3, 5, 3, 3,
    3, 3, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 4, 5, 4, 4,
    4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 6, 5, 5,
    2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 3, 5, 3, 3,
    3, 3, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4,
    4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
};
// clang-format on

void hd63701Step(HD63701State& s) {
    // ppc keeps the opcode's address for the whole instruction.
    s.ppc = s.pc;
    const uint8_t op = mc68xx::opcodeByte(s, s.pc);
    // The PC moves past the opcode before the handler runs, so operand fetches start at the next
    // byte.
    s.pc = (s.pc + 1) & 0xFFFF;
    hd63701OpcodeTable[op](s);
    // Cycles are charged after the handler. The free-running counter advances by the same count,
    // and one comparison with timerNext decides whether an output-compare or overflow event is
    // due.
    s.remainingCycles -= hd63701CycleTable[op];
    s.counter += hd63701CycleTable[op];
    if (s.counter >= s.timerNext) hd63701TimerEvent(s);
}

}  // namespace emu
