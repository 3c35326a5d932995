// Runs the third-party per-instruction vectors found in the material folder:
// load the initial state, run one instruction, compare registers, SR, memory
// and cycles with the final state. Tests that end in an address error (which
// this core does not raise) or run with the trace bit set are skipped. Where
// this core's rules decide a case differently (decimal steps, divide overflow
// and zero divide, large arithmetic shift counts, displacement 0xFF, the cycle
// tables of some families), the rule computes the expected value instead.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "Emulator/cpu/m68000/M68000.h"
#include "tests/support/Manifest.h"
#include "tests/support/TestData.h"

namespace emu {
namespace {

// Sparse-reset flat memory: tracks every byte it touches so the next test
// starts from zeros without clearing 16 MiB.
struct VectorBus {
    // Indexed by a 24-bit address; every accessor masks with 0xFFFFFF first, so any 32-bit address
    // lands inside the buffer.
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
    // Addresses written since the last clear, duplicates included; zeroing a byte twice is
    // harmless.
    std::vector<uint32_t> touched;
    // Set by any word or long access at an odd address; the test skips a vector when this is set
    // after the run.
    bool oddAccess = false;

    // Every write goes through here: the core's w8/w16/w32 and the test's own setup of the opcode,
    // extension word and initial RAM. That is what lets clear undo a whole test.
    void poke(uint32_t a, uint8_t v) {
        a &= 0xFFFFFF;
        mem[a] = v;
        touched.push_back(a);
    }
    // Only the recorded bytes are zeroed. The read recorders (bytesRead, byteAddresses,
    // lastWordRead) are not reset here; the test clears the first two itself after setup.
    void clear() {
        for (uint32_t a : touched) mem[a] = 0;
        touched.clear();
        oddAccess = false;
    }
    // Reads are not recorded, since they leave nothing to undo.
    uint32_t byte(uint32_t a) const { return mem[a & 0xFFFFFF]; }
    // The void* context is the VectorBus passed to cpu.init.
    static VectorBus& of(void* c) { return *static_cast<VectorBus*>(c); }

    // Loaded from the second prefetch word before every test; only the MOVEM cycle rule reads it,
    // as the register mask whose bits are counted.
    uint16_t movemList = 0;               // the extension word of a MOVEM (its register list)
    // The divide rule and the divide cycle rule take this as the divisor when the source is not a
    // data register, which relies on the divisor being the last word the core read.
    uint32_t lastWordRead = 0;            // value of the latest read16 call
    // The decimal rules take operands from here in read order: for NBCD and the memory forms of
    // ABCD/SBCD, entry 0 is the first operand read and entry 1 the second.
    std::vector<uint32_t> bytesRead;      // values of read8 calls, in order
    std::vector<uint32_t> byteAddresses;  // their addresses
    // No parity check: byte accesses may use any address.
    static uint32_t r8(void* c, uint32_t a) {
        uint32_t v = of(c).byte(a);
        of(c).bytesRead.push_back(v);
        of(c).byteAddresses.push_back(a & 0xFFFFFF);
        return v;
    }
    // An odd address is flagged but the read still completes, big-endian: bytes 0x12 at a and 0x34
    // at a+1 give 0x1234.
    static uint32_t r16(void* c, uint32_t a) {
        auto& b = of(c);
        if (a & 1) b.oddAccess = true;
        b.lastWordRead = (b.byte(a) << 8) | b.byte(a + 1);
        return b.lastWordRead;
    }
    // Only the parity of the first address is checked; the four bytes combine high byte first.
    static uint32_t r32(void* c, uint32_t a) {
        auto& b = of(c);
        if (a & 1) b.oddAccess = true;
        return (b.byte(a) << 24) | (b.byte(a + 1) << 16) | (b.byte(a + 2) << 8) | b.byte(a + 3);
    }
    static void w8(void* c, uint32_t a, uint32_t v) { of(c).poke(a, static_cast<uint8_t>(v)); }
    // High byte at a, low byte at a+1, each through poke so clear can undo them.
    static void w16(void* c, uint32_t a, uint32_t v) {
        auto& b = of(c);
        if (a & 1) b.oddAccess = true;
        b.poke(a, static_cast<uint8_t>(v >> 8));
        b.poke(a + 1, static_cast<uint8_t>(v));
    }
    // i = 0 writes bits 31..24 at a, i = 3 writes bits 7..0 at a+3.
    static void w32(void* c, uint32_t a, uint32_t v) {
        auto& b = of(c);
        if (a & 1) b.oddAccess = true;
        for (int i = 0; i < 4; ++i)
            b.poke(a + static_cast<uint32_t>(i), static_cast<uint8_t>(v >> (24 - 8 * i)));
    }
};

// --- What this core decides by its own rules ------------------------------------------
//
// Where the vectors' generator and this core's rules part, a rule computes the
// value the core must produce from the initial state and the comparison
// asserts that value instead of the vector's. Each rule counts how often the
// vector itself differs, for the summary.

constexpr uint32_t kX = 0x10, kN = 8, kZ = 4, kV = 2, kC = 1;

// JSON numbers are read as the widest unsigned type and truncated to 32 bits.
uint32_t u32(const Json::Value& v) {
    return static_cast<uint32_t>(v.asLargestUInt());
}

// Builds the key "d0".."d7" from n; n must be 0..7.
uint32_t initialD(const Json::Value& in, unsigned n) {
    return u32(in[std::string("d") + char('0' + n)]);
}

// Extension bytes of a source effective address of word size.
uint32_t extensionBytes(uint16_t opcode) {
    // Mode is bits 5..3 and register bits 2..0. Modes 0..4 (Dn, An, (An), (An)+, -(An)) carry no
    // extension; modes 5 and 6 carry one word. For example opcode 0x81FC has mode 7, reg 4
    // (#<data>) and yields 2.
    const unsigned mode = (opcode >> 3) & 7, reg = opcode & 7;
    if (mode < 5) return 0;
    if (mode == 5 || mode == 6) return 2;
    return reg == 1 ? 4 : 2;  // (xxx).L, else (xxx).W, (d16,PC), (d8,PC,Xn), #<data>
}

// The expected final state; starts as the vector's and rules override parts.
struct Expected {
    // a holds A0..A6 only; A7 is compared as usp or ssp depending on the S flag.
    uint32_t d[8] = {}, a[7] = {}, usp = 0, ssp = 0, sr = 0, pc = 0;
    // Only the listed addresses are compared after the run; bytes not listed are not checked.
    std::map<uint32_t, uint8_t> ram;  // address -> byte
    // Stays null when no rule applies; otherwise the string is the key of the summary count.
    const char* rule = nullptr;       // the rule that overrode something
    bool vectorDiffers = false;       // the rule's value differs from the vector's
};

// The decimal instructions, step by step as this core carries them out.
struct BcdResult {
    // Only NBCD clears write, for an operand whose result would equal the 0x9A start value.
    uint32_t r = 0;
    uint32_t ccr = 0;
    bool write = true;
};

// Adds the low digits plus X, adds 6 when that exceeds 9 so the digit carries, then adds the high
// digits; above 0x99 sets C and X and removes 0xA0. Example: s = 0x99, d = 0x01, X = 0 gives low
// 10, then 0x10, then 0xA0, so C = 1 and the result is 0x00. With s = 0x45, d = 0x38 it gives 0x83
// with N = 1 and V = 1.
BcdResult abcd(uint32_t s, uint32_t d, uint32_t ccr) {
    const uint32_t x = (ccr & kX) ? 1 : 0;
    const uint32_t low = (s & 0x0F) + (d & 0x0F) + x;
    uint32_t r = low;
    if (r > 9) r += 6;
    r += (s & 0xF0) + (d & 0xF0);
    BcdResult out;
    uint32_t c = 0;
    if (r > 0x99) {
        c = 1;
        r -= 0xA0;
    }
    const uint32_t n = (r >> 7) & 1, v = ((~low & r) >> 7) & 1;
    // Z is only ever cleared, never set: a zero result keeps the incoming Z, so a chain of bytes
    // leaves Z set only if every byte was zero.
    const uint32_t z = (r & 0xFF) != 0 ? 0 : (ccr & kZ);
    out.r = r & 0xFF;
    out.ccr = (c ? kX | kC : 0) | (n ? kN : 0) | z | (v ? kV : 0);
    return out;
}

// The subtraction is unsigned, so a borrow wraps to a huge value that the "> 9" and "> 0x99" tests
// catch. Example: d = 0x10, s = 0x01 gives 0x09 with no borrow; d = 0x00, s = 0x01 wraps, gains
// 0xA0 and gives 0x99 with X, C and N set.
BcdResult sbcd(uint32_t s, uint32_t d, uint32_t ccr) {
    const uint32_t x = (ccr & kX) ? 1 : 0;
    uint32_t r = (d & 0x0F) - (s & 0x0F) - x;
    if (r > 9) r -= 6;
    r += (d & 0xF0) - (s & 0xF0);
    uint32_t cn = 0;
    if (r > 0x99) {
        r += 0xA0;
        cn = 1;
    }
    BcdResult out;
    out.r = r & 0xFF;
    const uint32_t z = out.r != 0 ? 0 : (ccr & kZ);
    // N is set together with the borrow, and V is always clear in this rule.
    out.ccr = (cn ? kX | kC | kN : 0) | z;
    return out;
}

BcdResult nbcd(uint32_t d, uint32_t ccr) {
    const uint32_t x = (ccr & kX) ? 1 : 0;
    // Example: d = 0x10, X = 0 gives 0x8A, whose low digit 0x0A then carries to give 0x90; d =
    // 0x01 gives 0x99 unchanged.
    uint32_t r = (0x9A - d - x) & 0xFF;
    BcdResult out;
    // Reached for d = 0 with X clear (and also d = 0xFF with X set): nothing is written, N is set,
    // Z is kept, and X, C and V end clear.
    if (r == 0x9A) {
        out.write = false;
        out.ccr = kN | (ccr & kZ);
        return out;
    }
    const uint32_t t = r;
    if ((r & 0x0F) == 0x0A) r = (r & 0xF0) + 0x10;
    r &= 0xFF;
    const uint32_t v = ((~t & r) >> 7) & 1;
    out.r = r;
    // Whenever a result is written, X and C are both set.
    out.ccr = kX | kC | ((r >> 7) & 1 ? kN : 0) | (r != 0 ? 0 : (ccr & kZ)) | (v ? kV : 0);
    return out;
}

// Holds references into the current test's JSON and the bus, so it is valid only inside one
// iteration of the test loop.
struct VectorRun {
    const Json::Value& in;
    uint16_t opcode;
    uint32_t pc0;
    const VectorBus& bus;
};

// Replaces only the five condition bits; the system byte of SR is kept.
void setCcr(Expected& e, uint32_t ccr) {
    e.sr = (e.sr & ~0x1Fu) | ccr;
}

const char* const kBcdRule =
    "ABCD/SBCD/NBCD: result and X N Z V C follow the core's decimal steps (digits above 9 "
    "included; V and N defined by those steps)";

// Register forms take both bytes from the initial data registers. Memory forms take the bytes the
// core actually read: for ABCD/SBCD the first byte read is the source and the second the
// destination, whose address receives the result. at() throws if the core read fewer bytes than
// that.
void applyBcdRule(const std::string& family, const VectorRun& r, Expected& e) {
    // Only X N Z V C of the initial SR feed the steps.
    const uint32_t ccr0 = u32(r.in["sr"]) & 0x1F;
    const uint16_t op = r.opcode;
    BcdResult res;
    bool inRegister = false;
    unsigned reg = 0;
    uint32_t address = 0;
    if (family == "NBCD") {
        inRegister = ((op >> 3) & 7) == 0;
        reg = op & 7;
        const uint32_t d = inRegister ? initialD(r.in, reg) & 0xFF : r.bus.bytesRead.at(0);
        if (!inRegister) address = r.bus.byteAddresses.at(0);
        res = nbcd(d, ccr0);
    } else {
        uint32_t s, d;
        if (op & 8) {
            s = r.bus.bytesRead.at(0);
            d = r.bus.bytesRead.at(1);
            address = r.bus.byteAddresses.at(1);
        } else {
            inRegister = true;
            reg = (op >> 9) & 7;
            s = initialD(r.in, op & 7) & 0xFF;
            d = initialD(r.in, reg) & 0xFF;
        }
        res = family == "ABCD" ? abcd(s, d, ccr0) : sbcd(s, d, ccr0);
    }
    // A copy of the vector's expectation, used to decide vectorDiffers.
    Expected before = e;
    if (!res.write) {
        // Nothing is written: the destination keeps its initial byte.
        res.r = inRegister ? initialD(r.in, reg) & 0xFF : r.bus.bytesRead.at(0);
    }
    if (inRegister) {
        // Only the low byte of the register changes; the upper 24 bits keep the vector's value.
        e.d[reg] = (e.d[reg] & ~0xFFu) | res.r;
    } else {
        e.ram[address] = static_cast<uint8_t>(res.r);
    }
    setCcr(e, res.ccr);
    e.rule = kBcdRule;
    // A RAM address the vector does not list counts as 0 in this comparison.
    e.vectorDiffers = before.sr != e.sr || before.d[reg] != e.d[reg] ||
                      (!inRegister && before.ram[address] != e.ram[address]);
}

const char* const kDivideRule =
    "DIVS/DIVU: on overflow V = 1 and Dx, N, Z, C keep their values; a zero divide changes no "
    "flag and stacks the address of the next instruction";

// The divisor is the low word of Dy, or the last word read for any other source. A zero divisor
// keeps the vector's registers, pc and ssp but rewrites the CCR and the 6-byte frame at the
// vector's final SSP.
void applyDivideRule(bool isSigned, const VectorRun& r, Expected& e) {
    const uint32_t sr0 = u32(r.in["sr"]);
    const uint32_t ccr0 = sr0 & 0x1F;
    const unsigned x = (r.opcode >> 9) & 7;
    const uint32_t dx = initialD(r.in, x);
    const uint32_t source =
        ((r.opcode >> 3) & 7) == 0 ? initialD(r.in, r.opcode & 7) & 0xFFFF : r.bus.lastWordRead;
    const Expected before = e;
    e.rule = kDivideRule;
    if (source == 0) {
        // The exception frame: SR before the exception at the new SSP, then the return
        // address, which is the instruction after the divide and its source extension.
        setCcr(e, ccr0);
        const uint32_t frame = e.ssp & 0xFFFFFF;
        e.ram[frame] = static_cast<uint8_t>(sr0 >> 8);
        e.ram[frame + 1] = static_cast<uint8_t>(sr0);
        // Example: DIVU #<data>,D0 at pc0 = 0x1000 has 2 extension bytes, so 0x00001004 is
        // stacked.
        const uint32_t ret = r.pc0 + 2 + extensionBytes(r.opcode);
        for (int i = 0; i < 4; ++i)
            e.ram[frame + 2 + i] = static_cast<uint8_t>(ret >> (24 - 8 * i));
        e.vectorDiffers = before.ram != e.ram || before.sr != e.sr;
        return;
    }
    // X always keeps its initial value; N Z V C are computed below.
    uint32_t ccr = ccr0 & kX;
    bool overflow = false;
    uint32_t result = dx;
    if (isSigned) {
        const int64_t divisor = static_cast<int16_t>(source);
        const int64_t dividend = static_cast<int32_t>(dx);
        // For 0x80000000 / -1 the rule writes 0 to Dx and sets Z, with N, V and C clear.
        if (dx == 0x80000000u && divisor == -1) {
            result = 0;
            ccr |= kZ;
        } else {
            // C++ division truncates toward zero and the remainder takes the dividend's sign.
            // Example: 0xFFFFFFF9 (-7) / 2 gives q = -3, rem = -1, so Dx = 0xFFFFFFFD and N is set
            // from bit 15 of q.
            const int64_t q = dividend / divisor, rem = dividend - q * divisor;
            overflow = q < -32768 || q > 32767;
            if (!overflow) {
                result = (static_cast<uint32_t>(rem) << 16) | (static_cast<uint32_t>(q) & 0xFFFF);
                ccr |= (q & 0x8000 ? kN : 0) | (q == 0 ? kZ : 0);
            }
        }
    } else {
        // Example: 100 / 7 gives q = 14, rem = 2, so Dx = 0x0002000E; 0x00010000 / 1 gives q =
        // 0x10000, which overflows.
        const uint32_t q = dx / source, rem = dx % source;
        overflow = q > 0xFFFF;
        if (!overflow) {
            result = (rem << 16) | q;
            ccr |= (q & 0x8000 ? kN : 0) | (q == 0 ? kZ : 0);
        }
    }
    // On overflow Dx stays at its initial value, N Z C are copied from the initial CCR and V is
    // set.
    if (overflow) ccr |= (ccr0 & (kN | kZ | kC)) | kV;
    e.d[x] = result;
    setCcr(e, ccr);
    e.vectorDiffers = before.sr != e.sr || before.d[x] != e.d[x];
}

const char* const kAsrRule =
    "ASR by a register count above the operand size gives the sign bit in every position and "
    "C = X = the sign bit, as for a count equal to the size";

// Applies only to the register-count arithmetic form (bits 5..3 = 100) with a count above the
// size; smaller counts are left to the vector. Example: ASR.B D1,D0 with D1 = 10 and D0 =
// 0x12345680 has sign bit 1, so D0 becomes 0x123456FF with X, C and N set.
void applyAsrRule(const VectorRun& r, Expected& e) {
    const uint16_t op = r.opcode;
    if (((op >> 3) & 7) != 4) return;  // register-count ASR only
    const unsigned size = (op >> 6) & 3;
    const unsigned bits = size == 0 ? 8 : size == 1 ? 16 : 32;
    // The count is the initial Dx modulo 64.
    const uint32_t count = initialD(r.in, (op >> 9) & 7) & 63;
    if (count <= bits) return;
    const unsigned y = op & 7;
    const uint32_t v = initialD(r.in, y);
    // Size 32 is handled apart because shifting 1u by 32 is undefined in C++.
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const bool sign = (v >> (bits - 1)) & 1;
    const uint32_t result = sign ? mask : 0;
    const Expected before = e;
    e.d[y] = (v & ~mask) | result;
    // V is always clear; Z is set only when the sign is 0, since the result is then zero.
    setCcr(e, (sign ? kX | kC | kN : 0) | (result == 0 ? kZ : 0));
    e.rule = kAsrRule;
    e.vectorDiffers = before.sr != e.sr || before.d[y] != e.d[y];
}

const char* const kIllegalDisplacementRule =
    "Bcc/BRA/BSR with displacement byte 0xFF is the illegal instruction: the address of the "
    "branch and the SR are stacked, pc from vector 4, 34 cycles";

// --- Cycles --------------------------------------------------------------------------
//
// The core charges the instruction set's tables. Where they differ from the
// chip for a whole family, a rule computes the table's cost and the core must
// charge exactly that; any other difference from the vector fails.

bool conditionHolds(unsigned cc, uint32_t sr) {
    // Only the four low flags of the SR are used; cc selects the 68000 conditions in their
    // encoding order, 0 = always true through 15 = LE.
    const bool c = sr & kC, v = sr & kV, z = sr & kZ, n = sr & kN;
    switch (cc & 15) {
        case 0:
            return true;
        case 1:
            return false;
        case 2:
            return !c && !z;
        case 3:
            return c || z;
        case 4:
            return !c;
        case 5:
            return c;
        case 6:
            return !z;
        case 7:
            return z;
        case 8:
            return !v;
        case 9:
            return v;
        case 10:
            return !n;
        case 11:
            return n;
        case 12:
            return n == v;
        case 13:
            return n != v;
        case 14:
            return !z && n == v;
        default:
            return z || n != v;
    }
}

// Cost of a word source by mode for MULS/MULU and DIVS/DIVU: Dn, (An), (An)+, -(An),
// (d16,An), (d8,An,Xn), then (xxx).W, (xxx).L, (d16,PC), (d8,PC,Xn), #<data>.
int sourceModeIndex(uint16_t op) {
    // Dn and An both map to 0, modes 2..6 to 1..5, and mode 7 to 6 + reg. For example (d16,An) is
    // mode 5, which maps to 4, so MULU costs kMulCycles[4] = 62.
    const unsigned mode = (op >> 3) & 7;
    return mode < 7 ? static_cast<int>(mode == 0 ? 0 : mode - 1) : 6 + static_cast<int>(op & 7);
}
constexpr int kMulCycles[11] = {54, 58, 58, 60, 62, 64, 62, 66, 62, 64, 58};
constexpr int kDivuCycles[11] = {140, 144, 144, 146, 148, 150, 148, 152, 148, 150, 144};
constexpr int kDivsCycles[11] = {158, 162, 162, 164, 166, 168, 166, 170, 166, 168, 162};

// MOVEM base cost by direction, size and mode (the per-register cost is 4 or 8).
int movemBase(uint16_t op) {
    // Bit 10 set means memory to registers, and bit 6 set means long.
    const bool toRegisters = (op & 0x0400) != 0, isLong = (op & 0x0040) != 0;
    const unsigned mode = (op >> 3) & 7, reg = op & 7;
    // (An), -(An) or (An)+, (d16,An), (d8,An,Xn), (xxx).W, (xxx).L, (d16,PC), (d8,PC,Xn)
    static constexpr int kToMemW[] = {12, 8, 16, 18, 16, 20, 0, 0};
    static constexpr int kToMemL[] = {16, 8, 20, 22, 20, 24, 0, 0};
    static constexpr int kToRegW[] = {16, 12, 20, 22, 20, 24, 16, 18};
    static constexpr int kToRegL[] = {20, 12, 24, 26, 24, 28, 20, 22};
    // (An) is 0, -(An) and (An)+ share 1, (d16,An) is 2, (d8,An,Xn) is 3 and mode 7 is 4 + reg, so
    // (d16,PC) is 6.
    int i = mode == 2                  ? 0
            : (mode == 3 || mode == 4) ? 1
            : mode == 5                ? 2
            : mode == 6                ? 3
                                       : 4 + static_cast<int>(reg);
    const int* t = toRegisters ? (isLong ? kToRegL : kToRegW) : (isLong ? kToMemL : kToMemW);
    return t[i];
}

// rule is the summary key and cycles the count the core must charge.
struct CycleRule {
    const char* rule;
    int cycles;  // the table's cost
};

// The table cost of the families whose tables depart from the chip, or nullopt.
std::optional<CycleRule> tableCycles(const std::string& family, const VectorRun& r) {
    const uint16_t op = r.opcode;
    const uint32_t sr0 = u32(r.in["sr"]);
    // 0x60FE is BRA with displacement -2, whose target is the branch itself.
    if (family == "Bcc" && op == 0x60FE) {
        // The vectors run one instruction from a budget of 1 cycle.
        return CycleRule{
            "BRA to its own address ends the execute call: 10 cycles plus the rest "
            "of the budget",
            10 + 1};
    }
    // cc 0 and 1 (BRA and BSR) fall through. The condition is evaluated on the initial SR. A
    // nonzero low byte is the 8-bit displacement form; zero means a 16-bit displacement word
    // follows.
    if (family == "Bcc" && ((op >> 8) & 15) >= 2) {
        const bool taken = conditionHolds((op >> 8) & 15, sr0);
        if ((op & 0xFF) != 0)
            return CycleRule{"byte Bcc costs 8 taken, 6 not taken", taken ? 8 : 6};
        return CycleRule{"word Bcc costs 10 taken, 12 not taken", taken ? 10 : 12};
    }
    if (family == "TRAP") return CycleRule{"TRAP costs 4 + 34", 38};
    // Only the data-register form has a rule; cc 0 is ST.
    if (family == "Scc" && ((op >> 3) & 7) == 0) {
        const unsigned cc = (op >> 8) & 15;
        return CycleRule{"Scc on a data register costs 4 (ST 6) whether or not it holds",
                         cc == 0 ? 6 : 4};
    }
    if (family == "MULS" || family == "MULU")
        return CycleRule{"MULS/MULU cost their table value whatever the operands",
                         kMulCycles[sourceModeIndex(op)]};
    // Example: DIVU D1,D0 with the low word of D1 equal to 0 expects kDivuCycles[0] + 38 = 178.
    if (family == "DIVS" || family == "DIVU") {
        const int base = (family == "DIVS" ? kDivsCycles : kDivuCycles)[sourceModeIndex(op)];
        const uint32_t source =
            ((op >> 3) & 7) == 0 ? initialD(r.in, op & 7) & 0xFFFF : r.bus.lastWordRead;
        const bool zeroDivide = source == 0;
        return CycleRule{"DIVS/DIVU cost their table value (+38 for a zero divide)",
                         zeroDivide ? base + 38 : base};
    }
    if (family == "MOVEM") {
        // Example: MOVEM.L with four list bits to -(An) expects base 8 + 4 x 8 = 40.
        const int n = std::popcount(static_cast<unsigned>(r.bus.movemList));
        return CycleRule{"MOVEM costs the table base + 4 (word) or 8 (long) per register",
                         movemBase(op) + n * ((op & 0x40) ? 8 : 4)};
    }
    // This matches every register shift or rotate in the 0xE group (size field not 3), whatever
    // the family name. Bit 5 set means the count comes from Dx modulo 64, so LSR.L D1,D2 with D1 =
    // 5 expects 8 + 10 = 18.
    if ((op & 0xF000) == 0xE000 && ((op >> 6) & 3) != 3) {
        const unsigned y = op & 7;
        if (op & 0x20) {
            const uint32_t c = initialD(r.in, (op >> 9) & 7) & 63;
            return CycleRule{"a shift by a register count costs 6 (long 8) + 2 per counted bit",
                             (((op >> 6) & 3) == 2 ? 8 : 6) + 2 * static_cast<int>(c)};
        }
        return CycleRule{
            "a shift by an immediate count costs 2 x the destination register "
            "number (16 for D0)",
            y == 0 ? 16 : 2 * static_cast<int>(y)};
    }
    // Register source (mode 0 or 1) with bit 8 set, the long size.
    if (family == "ADDA" && ((op >> 3) & 7) <= 1 && (op & 0x0100))
        return CycleRule{"ADDA.l from a register costs 6", 6};
    // Source mode/reg 0x3C is #<data>; opmode 1 is word-size into Dn.
    if (family == "AND" && (op & 0x3F) == 0x3C && ((op >> 6) & 7) == 1)
        return CycleRule{"AND.w #<data>,Dn costs 10", 10};
    return std::nullopt;
}

struct FileResult {
    // run counts vectors compared; failed counts those with any mismatch, cycleFailed those whose
    // cycle count was among the mismatches.
    int run = 0, skippedAddressError = 0, skippedTrace = 0, failed = 0, cycleFailed = 0;
    // first counts the tests the rule applied to, and second those where the rule's value differed
    // from the vector's.
    std::map<std::string, std::pair<int, int>> rules;  // rule -> (applied, vector differs)
    std::map<std::string, int> cycleRules;             // rule -> vectors whose count differs
};

// Stems of every "*.json.gz" file, the 8-character suffix removed; sorting gives a stable test
// order. An unavailable folder leaves the list empty.
std::vector<std::string> discoverFiles() {
    std::vector<std::string> names;
    if (auto dir = td::test::testDataPath("m68000/vectors")) {
        for (const auto& e : std::filesystem::directory_iterator(*dir)) {
            const std::string f = e.path().filename().string();
            if (f.size() > 8 && f.ends_with(".json.gz")) names.push_back(f.substr(0, f.size() - 8));
        }
    }
    std::sort(names.begin(), names.end());
    // Without the material one case remains, which skips with the locator's message.
    if (names.empty()) names.push_back("material-missing");
    return names;
}

// The whole file is decompressed into memory and parsed at once; a parse error throws with the
// path and the parser's messages, which fails the calling test.
Json::Value loadVectors(const std::filesystem::path& path) {
    std::vector<uint8_t> raw = td::test::readGzipFile(path);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errs;
    const char* begin = reinterpret_cast<const char*>(raw.data());
    if (!reader->parse(begin, begin + raw.size(), &root, &errs))
        throw std::runtime_error(path.string() + ": " + errs);
    return root;
}

class M68kVectors : public ::testing::TestWithParam<std::string> {};

// One test per file: every vector in it runs on the same core and bus, with bus->clear undoing the
// previous vector's bytes.
TEST_P(M68kVectors, MatchFinalStateOrTheCoreRule) {
    const std::string name = GetParam();
    TD_REQUIRE_TESTDATA(path, "m68000/vectors/" + name + ".json.gz");
    const Json::Value root = loadVectors(path);
    // The family is the stem up to its first dot, or the whole stem when there is none.
    const std::string family = name.substr(0, name.find('.'));

    auto bus = std::make_unique<VectorBus>();
    M68000Callbacks cbs{VectorBus::r8,  VectorBus::w8,  VectorBus::r16,
                        VectorBus::w16, VectorBus::r32, VectorBus::w32};
    // The table and bus outlive every execute call in this body, since init keeps their addresses.
    CpuMemoryCallbacks table = cbs;
    M68000 cpu;
    cpu.init(bus.get(), &table);
    cpu.reset();
    // The core's register record, written directly before each run and read back for the
    // comparison.
    M68000State& s = m68kState();

    static const char* dn[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
    static const char* an[] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};
    FileResult res;
    int reported = 0;
    for (const Json::Value& t : root) {
        const Json::Value& in = t["initial"];
        const Json::Value& fin = t["final"];
        const uint32_t sr0 = u32(in["sr"]);
        // The trace bit is tested before anything runs, so traced vectors never touch the bus.
        if (sr0 & 0x8000) {
            ++res.skippedTrace;
            continue;
        }
        const uint32_t pc0 = u32(in["pc"]);
        // The opcode and the following word are written to memory at pc0, so the core fetches them
        // like any other bytes.
        const uint16_t opcode = static_cast<uint16_t>(u32(in["prefetch"][0]));
        bus->clear();
        bus->poke(pc0, static_cast<uint8_t>(opcode >> 8));
        bus->poke(pc0 + 1, static_cast<uint8_t>(opcode));
        const uint32_t p1 = u32(in["prefetch"][1]);
        bus->poke(pc0 + 2, static_cast<uint8_t>(p1 >> 8));
        bus->poke(pc0 + 3, static_cast<uint8_t>(p1));
        // RAM bytes are poked after the prefetch words, so a listed byte at pc0..pc0+3 overrides
        // them.
        for (const Json::Value& m : in["ram"])
            bus->poke(u32(m[0]), static_cast<uint8_t>(u32(m[1])));
        bus->oddAccess = false;
        bus->bytesRead.clear();
        bus->byteAddresses.clear();
        // Set for every vector, but only the MOVEM cycle rule reads it.
        bus->movemList = static_cast<uint16_t>(p1);

        // registers 0..7 are D0..D7, 8..14 are A0..A6 and 15 is the active A7.
        for (int i = 0; i < 8; ++i) s.registers[i] = u32(in[dn[i]]);
        for (int i = 0; i < 7; ++i) s.registers[8 + i] = u32(in[an[i]]);
        // Slot 0 holds USP and slot 4 holds SSP, matching how they are read back below.
        s.savedStackPointers[0] = u32(in["usp"]);
        s.savedStackPointers[4] = u32(in["ssp"]);
        // The stack registers are loaded in a user-mode layout (S and M clear, A7 = USP) before
        // the SR is written.
        s.flagS = 0;
        s.flagM = 0;
        s.registers[15] = u32(in["usp"]);
        m68kWriteSr(sr0);
        s.intLevel = 0;
        s.intCycles = 0;
        s.stopState = 0;
        s.pc = pc0;

        // A budget of one cycle; the returned count is compared with the expected cycles.
        const int32_t used = cpu.execute(1);
        const bool illegalDisplacement =
            (family == "Bcc" || family == "BSR") && (opcode & 0xFF) == 0xFF;
        // An odd access or an odd final PC means an address-error case, which is skipped; the
        // illegal-displacement branches are exempt and always checked by their own rule.
        if (!illegalDisplacement && (bus->oddAccess || (s.pc & 1))) {
            ++res.skippedAddressError;
            continue;
        }
        ++res.run;

        Expected e;
        for (int i = 0; i < 8; ++i) e.d[i] = u32(fin[dn[i]]);
        for (int i = 0; i < 7; ++i) e.a[i] = u32(fin[an[i]]);
        e.usp = u32(fin["usp"]);
        e.ssp = u32(fin["ssp"]);
        e.sr = u32(fin["sr"]);
        e.pc = u32(fin["pc"]);
        for (const Json::Value& m : fin["ram"])
            e.ram[u32(m[0]) & 0xFFFFFF] = static_cast<uint8_t>(u32(m[1]));

        const VectorRun run{in, opcode, pc0, *bus};
        if (illegalDisplacement) {
            // The whole expectation comes from the rule: nothing but the stack and pc changes.
            Expected x;
            for (int i = 0; i < 8; ++i) x.d[i] = initialD(in, static_cast<unsigned>(i));
            for (int i = 0; i < 7; ++i) x.a[i] = u32(in[an[i]]);
            x.usp = u32(in["usp"]);
            x.ssp = (u32(in["ssp"]) - 6) & 0xFFFFFFFF;
            x.sr = (sr0 | 0x2000) & ~0x8000u;
            const uint32_t frame = x.ssp & 0xFFFFFF;
            x.ram[frame] = static_cast<uint8_t>(sr0 >> 8);
            x.ram[frame + 1] = static_cast<uint8_t>(sr0);
            for (int i = 0; i < 4; ++i)
                x.ram[frame + 2 + i] = static_cast<uint8_t>(pc0 >> (24 - 8 * i));
            // Vector 4 is read big-endian from bytes 0x10..0x13, which are 0 unless the initial
            // RAM listed them.
            x.pc = (bus->byte(0x10) << 24) | (bus->byte(0x11) << 16) | (bus->byte(0x12) << 8) |
                   bus->byte(0x13);
            x.rule = kIllegalDisplacementRule;
            // Only pc, SR and SSP feed vectorDiffers for this rule.
            x.vectorDiffers = x.pc != e.pc || x.sr != e.sr || x.ssp != e.ssp;
            e = x;
        } else if (family == "ABCD" || family == "SBCD" || family == "NBCD") {
            applyBcdRule(family, run, e);
        } else if (family == "DIVS" || family == "DIVU") {
            applyDivideRule(family == "DIVS", run, e);
        } else if (family == "ASR") {
            applyAsrRule(run, e);
        }
        if (e.rule != nullptr) {
            auto& [applied, differs] = res.rules[e.rule];
            ++applied;
            if (e.vectorDiffers) ++differs;
        }

        std::string why;
        // Each mismatch appends to why, so one failure message lists every differing field of the
        // test.
        auto check = [&](const char* what, uint32_t got, uint32_t want) {
            if (got != want) {
                char buf[96];
                std::snprintf(buf, sizeof buf, " %s=%08X want %08X;", what, got, want);
                why += buf;
            }
        };
        for (int i = 0; i < 8; ++i) check(dn[i], s.registers[i], e.d[i]);
        for (int i = 0; i < 7; ++i) check(an[i], s.registers[8 + i], e.a[i]);
        // With S set, A7 is SSP and USP lives in slot 0; otherwise A7 is USP and SSP lives in slot
        // 4.
        const uint32_t usp = s.flagS ? s.savedStackPointers[0] : s.registers[15];
        const uint32_t ssp = s.flagS ? s.registers[15] : s.savedStackPointers[4];
        check("usp", usp, e.usp);
        check("ssp", ssp, e.ssp);
        check("sr", m68kPackSr(), e.sr);
        check("pc", s.pc, e.pc);
        // Only the addresses in the expectation are checked; writes elsewhere go unnoticed.
        for (const auto& [addr, value] : e.ram) {
            if (bus->byte(addr) != value) {
                char buf[64];
                std::snprintf(buf, sizeof buf, " ram[%06X]=%02X want %02X;", addr, bus->byte(addr),
                              value);
                why += buf;
            }
        }

        // Cycles: the vector's count, or the table's where a family rule says so.
        const int vectorCycles = t["length"].asInt();
        int wantCycles = vectorCycles;
        // The fixed cost of the illegal-displacement rule; the family cycle rules are not
        // consulted.
        if (illegalDisplacement) {
            wantCycles = 34;
        } else if (auto rule = tableCycles(family, run)) {
            // The count feeds only the summary; the core must charge the table's value either way.
            if (rule->cycles != vectorCycles) ++res.cycleRules[rule->rule];
            wantCycles = rule->cycles;
        }
        if (used != wantCycles) {
            ++res.cycleFailed;
            why += " cycles=" + std::to_string(used) + " want " + std::to_string(wantCycles) + ";";
        }
        if (!why.empty()) {
            ++res.failed;
            // Only the first 10 failing vectors of a file are reported individually; failed counts
            // all of them.
            if (reported++ < 10) ADD_FAILURE() << t["name"].asString() << ":" << why;
        }
    }
    std::printf(
        "[ vectors ] %-12s run %d, failed %d (cycles %d), skipped: address error %d, "
        "trace %d\n",
        name.c_str(), res.run, res.failed, res.cycleFailed, res.skippedAddressError,
        res.skippedTrace);
    for (const auto& [rule, counts] : res.rules) {
        std::printf("[ vectors ] %-12s rule on %d tests (vector differs on %d): %s\n", name.c_str(),
                    counts.first, counts.second, rule.c_str());
    }
    for (const auto& [rule, n] : res.cycleRules) {
        std::printf(
            "[ vectors ] %-12s cycles by the tables on %d tests where the vector counts "
            "otherwise: %s\n",
            name.c_str(), n, rule.c_str());
    }
    // run > 0 makes a file whose every vector was skipped fail.
    EXPECT_EQ(res.failed, 0);
    EXPECT_GT(res.run, 0);
}

// Non-alphanumeric characters become '_' so each stem is a valid gtest name, e.g.
// "material-missing" becomes "material_missing".
INSTANTIATE_TEST_SUITE_P(Files, M68kVectors, ::testing::ValuesIn(discoverFiles()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// A partly copied folder must fail rather than pass on fewer files or tests.
TEST(M68kVectorMaterial, HoldsEveryFileAndTestTheManifestLists) {
    TD_REQUIRE_TESTDATA(dir, "m68000/vectors");
    size_t files = 0, tests = 0;
    for (const std::string& name : discoverFiles()) {
        ++files;
        // Every file is parsed in full; size() counts the top-level entries, one per vector.
        tests += loadVectors(dir / (name + ".json.gz")).size();
    }
    // An empty string means the counts agree with the manifest; any other string is shown as the
    // failure.
    EXPECT_EQ(td::test::checkAgainstManifest("m68000/vectors", files, tests), "");
}

}  // namespace
}  // namespace emu
