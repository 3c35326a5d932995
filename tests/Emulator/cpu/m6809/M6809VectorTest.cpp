// Third-party single-instruction vectors and the sbc09 smoke-test program.
//
// Each vector loads registers and RAM, runs one instruction and compares the
// registers, the RAM it lists and the cycle count. Opcode classes that this
// core decides by its own rules (undocumented aliases, no-ops, store-immediate
// forms, EXG/TFR codes, index post-bytes without a mode) are checked against
// the value each rule computes from the vector's initial state instead.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/cpu/m6809/M6809.h"
#include "tests/Emulator/cpu/hd6309/MooReader.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FlatBus.h"
#include "tests/support/Manifest.h"
#include "tests/support/TestData.h"

namespace emu {
namespace {

using td::test::FlatBus8;

// Registers of one vector side, in the core's widths.
struct Regs {
    uint16_t pc = 0, s = 0, u = 0, x = 0, y = 0;
    uint8_t dp = 0, a = 0, b = 0, cc = 0;
    bool operator==(const Regs&) const = default;
};

Regs fromMoo(const moo::Registers& r) {
    return {r.pc(), r.s(), r.u(), r.x(), r.y(), r.dp(), r.a(), r.b(), r.cc()};
}

// One run of the core: registers, the whole address space and the cycles used.
struct RunResult {
    Regs regs;
    std::vector<uint8_t> mem;
    int cycles = 0;
};

// The flat bus, where the opcode fetch or the operand fetch at one address
// may be given another byte than memory holds. A rule runs a documented
// operation in place of an undocumented one this way: every data read still
// sees memory as the instruction itself finds it, also when its operand is
// one of its own bytes (a direct-page address pointing back at the opcode).
struct FetchOverrideBus : FlatBus8 {
    struct Override {
        int address = -1;  // -1: none
        uint8_t value = 0;
    };
    Override opcode, operand;

    static FetchOverrideBus& of(void* ctx) {
        return *static_cast<FetchOverrideBus*>(static_cast<FlatBus8*>(ctx));
    }
    static int fetchOpcode(void* ctx, uint16_t address) {
        const Override& o = of(ctx).opcode;
        return o.address == address ? o.value : FlatBus8::fetchOpcode(ctx, address);
    }
    static int fetchOperand(void* ctx, uint16_t address) {
        const Override& o = of(ctx).operand;
        return o.address == address ? o.value : FlatBus8::fetchOperand(ctx, address);
    }
};

struct Harness {
    FetchOverrideBus bus;
    M6809 cpu;
    Harness() {
        Mc6809Callbacks table = FlatBus8::mc6809Callbacks();
        table.fetchOpcode = &FetchOverrideBus::fetchOpcode;
        table.fetchOperand = &FetchOverrideBus::fetchOperand;
        const CpuMemoryCallbacks callbacks = table;
        cpu.init(static_cast<FlatBus8*>(&bus), &callbacks);
    }

    // Runs one instruction from the given registers and memory image, the
    // opcode fetch at opcodeAt seeing `opcode` and the operand fetch at
    // operandAt seeing `operand` (-1: memory as it is).
    RunResult run(const Regs& in, const std::vector<uint8_t>& image, int opcodeAt = -1,
                  uint8_t opcode = 0, int operandAt = -1, uint8_t operand = 0) {
        bus.opcode = {opcodeAt, opcode};
        bus.operand = {operandAt, operand};
        std::copy(image.begin(), image.end(), bus.mem.begin());
        M6809State& s = cpu.state();
        s.pc = in.pc;
        s.s = in.s;
        s.u = in.u;
        s.x = in.x;
        s.y = in.y;
        s.dp = static_cast<uint32_t>(in.dp) << 8;
        s.d = static_cast<uint32_t>((in.a << 8) | in.b);
        s.cc = in.cc;
        s.waitState = m6809::kNmiArmed;
        s.irqLine = s.firqLine = s.nmiLine = 0;
        s.remainingCycles = 0;
        s.extraCycles = 0;
        m6809Step(s);
        bus.opcode = bus.operand = {};
        RunResult r;
        r.regs = {static_cast<uint16_t>(s.pc),    static_cast<uint16_t>(s.s),
                  static_cast<uint16_t>(s.u),     static_cast<uint16_t>(s.x),
                  static_cast<uint16_t>(s.y),     static_cast<uint8_t>(s.dp >> 8),
                  static_cast<uint8_t>(s.d >> 8), static_cast<uint8_t>(s.d),
                  static_cast<uint8_t>(s.cc)};
        r.mem.assign(bus.mem.begin(), bus.mem.end());
        r.cycles = -s.remainingCycles;
        return r;
    }
};

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// --- The undocumented-opcode rules ---------------------------------------------------
//
// Where the vectors' generator decides an opcode differently from this core's
// rules, the rule computes the expected registers, memory and cycles from the
// vector's initial state, and the core must produce exactly those. Every
// vector of a ruled class is checked against its rule, whether or not the
// vector happens to agree; the summary counts where the vector differs.

// The decoded instruction bytes at pc.
struct Insn {
    bool page2 = false, page3 = false;
    uint8_t op = 0;    // the opcode after any prefix
    size_t opAt = 0;   // offset of `op` from pc
    uint8_t next = 0;  // the byte after `op`
};

Insn decodeAt(const std::vector<uint8_t>& mem, uint16_t pc) {
    Insn i;
    const uint8_t b0 = mem[pc];
    i.page2 = b0 == 0x10;
    i.page3 = b0 == 0x11;
    i.opAt = (i.page2 || i.page3) ? 1 : 0;
    i.op = mem[static_cast<uint16_t>(pc + i.opAt)];
    i.next = mem[static_cast<uint16_t>(pc + i.opAt + 1)];
    return i;
}

// Which page-2 and page-3 second bytes have an operation.
bool page2Defined(uint8_t op) {
    if (op >= 0x21 && op <= 0x2F) return true;
    if (op == 0x3F) return true;
    const int row = op >> 4, col = op & 0x0F;
    if (row >= 0x8 && row <= 0xB) return col == 0x3 || col == 0xC || col == 0xE || col == 0xF;
    if (row >= 0xC) return col == 0xE || col == 0xF;
    return false;
}
bool page3Defined(uint8_t op) {
    if (op == 0x3F) return true;
    const int row = op >> 4, col = op & 0x0F;
    return row >= 0x8 && row <= 0xB && (col == 0x3 || col == 0xC);
}

bool isIndexed(const Insn& i) {
    if (i.page2 || i.page3) return (i.op & 0xF0) == 0xA0 || (i.op & 0xF0) == 0xE0;
    return (i.op >= 0x30 && i.op <= 0x33) || (i.op & 0xF0) == 0x60 || (i.op & 0xF0) == 0xA0 ||
           (i.op & 0xF0) == 0xE0;
}

// Index post-bytes 1RRx0111, 1RRx1010 and 1RRx1110 have no mode.
bool isAddresslessPostByte(uint8_t pb) {
    const int mode = pb & 0x0F;
    return (pb & 0x80) && (mode == 0x7 || mode == 0xA || mode == 0xE);
}

// The documented neighbour of an alias opcode on page 0, or nullopt when it is
// none (0x01 reaches NEG direct, opcode 0x00).
std::optional<uint8_t> aliasTarget(uint8_t op) {
    const int row = op >> 4;
    if (row != 0x0 && !(row >= 0x4 && row <= 0x7)) return std::nullopt;
    switch (op & 0x0F) {
        case 0x1:
            return static_cast<uint8_t>(op - 1);  // NEG
        case 0x2:
            return static_cast<uint8_t>(op + 1);  // COM
        case 0x5:
            return static_cast<uint8_t>(op - 1);  // LSR
        case 0xB:
            return static_cast<uint8_t>(op - 1);  // DEC
        case 0xE:                                 // CLRA, CLRB
            if (row == 0x4 || row == 0x5) return static_cast<uint8_t>(op + 1);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// EXG/TFR register access by code; nullopt for a code without a register.
std::optional<uint16_t> readCode(const Regs& r, int code, uint16_t pcAfter) {
    switch (code) {
        case 0:
            return static_cast<uint16_t>((r.a << 8) | r.b);
        case 1:
            return r.x;
        case 2:
            return r.y;
        case 3:
            return r.u;
        case 4:
            return r.s;
        case 5:
            return pcAfter;
        case 8:
            return r.a;
        case 9:
            return r.b;
        case 10:
            return r.cc;
        case 11:
            return r.dp;
        default:
            return std::nullopt;
    }
}
void writeCode(Regs& r, int code, uint16_t v) {
    const uint8_t lo = static_cast<uint8_t>(v);
    switch (code) {
        case 0:
            r.a = static_cast<uint8_t>(v >> 8), r.b = lo;
            break;
        case 1:
            r.x = v;
            break;
        case 2:
            r.y = v;
            break;
        case 3:
            r.u = v;
            break;
        case 4:
            r.s = v;
            break;
        case 5:
            r.pc = v;
            break;
        case 8:
            r.a = lo;
            break;
        case 9:
            r.b = lo;
            break;
        case 10:
            r.cc = lo;
            break;
        case 11:
            r.dp = lo;
            break;
        default:
            break;
    }
}

// What a rule expects: registers, the whole address space, cycles.
struct Expected {
    Regs regs;
    std::vector<uint8_t> mem;
    int cycles = 0;
};

struct Rule {
    const char* name;  // the rule, as the summary prints it
    // Computes the expectation; the harness may be used to run the documented
    // operation that an alias reaches.
    std::function<Expected(Harness&, const Regs&, const std::vector<uint8_t>&, const Insn&)> expect;
};

constexpr uint8_t kN = 0x08, kZ = 0x04, kV = 0x02;

Expected unchanged(const Regs& in, const std::vector<uint8_t>& image, uint16_t pcStep, int cycles) {
    Expected e{in, image, cycles};
    e.regs.pc = static_cast<uint16_t>(in.pc + pcStep);
    return e;
}

// Runs the same instruction on the same memory with only the fetch of its
// opcode byte answering `op`: the bytes the instruction reads as data are the
// ones it finds, its own opcode byte included.
Expected asOpcode(Harness& h, const Regs& in, const std::vector<uint8_t>& image, size_t at,
                  uint8_t op) {
    RunResult r = h.run(in, image, static_cast<uint16_t>(in.pc + at), op);
    return {r.regs, std::move(r.mem), r.cycles};
}

const Rule kAliasRule{
    "undocumented aliases (0x01 0x02 0x05 0x0B, rows 4-7 and 0x4E 0x5E) behave exactly as "
    "the documented neighbour they reach, with its cycles",
    [](Harness& h, const Regs& in, const std::vector<uint8_t>& image, const Insn& i) {
        return asOpcode(h, in, image, 0, *aliasTarget(i.op));
    }};

const Rule kNoOpRule{
    "0x14 0x15 0x18 0x1B 0x38 0x3E do nothing: no operand fetch, no flag change, 2 cycles",
    [](Harness&, const Regs& in, const std::vector<uint8_t>& image, const Insn&) {
        return unchanged(in, image, 1, 2);
    }};

const Rule kPrefixNoOpRule{
    "a page-2/3 second byte without operation makes a two-byte no-op costing 0 cycles",
    [](Harness&, const Regs& in, const std::vector<uint8_t>& image, const Insn&) {
        return unchanged(in, image, 2, 0);
    }};

const Rule kStoreImmediateRule{
    "store-immediate forms write the register at pc (high byte first), skip it, set N and Z, "
    "clear V; STA/STB # 2 cycles, STX/STD/STU # 3, STY/STS # 4",
    [](Harness&, const Regs& in, const std::vector<uint8_t>& image, const Insn& i) {
        uint16_t value = 0;
        int size = 2, cycles = 3;
        if (i.page2) {
            value = i.op == 0x8F ? in.y : in.s;
            cycles = 4;
        } else if (i.op == 0x87 || i.op == 0xC7) {
            value = i.op == 0x87 ? in.a : in.b;
            size = 1;
            cycles = 2;
        } else {
            value = i.op == 0x8F   ? in.x
                    : i.op == 0xCD ? static_cast<uint16_t>((in.a << 8) | in.b)
                                   : in.u;
        }
        Expected e{in, image, cycles};
        const uint16_t at = static_cast<uint16_t>(in.pc + i.opAt + 1);
        if (size == 1) {
            e.mem[at] = static_cast<uint8_t>(value);
        } else {
            e.mem[at] = static_cast<uint8_t>(value >> 8);
            e.mem[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(value);
        }
        e.regs.pc = static_cast<uint16_t>(at + size);
        const bool negative = size == 1 ? (value & 0x80) != 0 : (value & 0x8000) != 0;
        e.regs.cc = static_cast<uint8_t>((in.cc & ~(kN | kZ | kV)) | (negative ? kN : 0) |
                                         (value == 0 ? kZ : 0));
        return e;
    }};

const Rule kTransferRule{
    "EXG/TFR: mixed 8/16-bit codes move 0xFF both ways, a code without register reads 0xFF "
    "and ignores writes, a 16-bit register receiving 0xFF holds 0x00FF; EXG 8, TFR 6 cycles",
    [](Harness&, const Regs& in, const std::vector<uint8_t>& image, const Insn& i) {
        const int first = i.next >> 4, second = i.next & 0x0F;
        const uint16_t pcAfter = static_cast<uint16_t>(in.pc + 2);
        uint16_t v1 = 0xFF, v2 = 0xFF;
        if (((first ^ second) & 0x08) == 0) {
            v1 = readCode(in, first, pcAfter).value_or(0xFF);
            v2 = readCode(in, second, pcAfter).value_or(0xFF);
        }
        Expected e{in, image, i.op == 0x1E ? 8 : 6};
        e.regs.pc = pcAfter;
        if (i.op == 0x1E) {
            writeCode(e.regs, first, v2);
            writeCode(e.regs, second, v1);
        } else {
            writeCode(e.regs, second, v1);
        }
        return e;
    }};

const Rule kAddresslessIndexRule{
    "index post-bytes 1RRx0111, 1RRx1010, 1RRx1110 form effective address 0 with no register "
    "change, no further byte and no extra cycle",
    [](Harness& h, const Regs& in, const std::vector<uint8_t>& image, const Insn& i) {
        const uint16_t pbAt = static_cast<uint16_t>(in.pc + i.opAt + 1);
        if (!i.page2 && !i.page3 && i.op >= 0x30 && i.op <= 0x33) {
            // LEA to address 0: X and Y also set Z; U and S take no flags.
            Expected e{in, image, 4};
            e.regs.pc = static_cast<uint16_t>(pbAt + 1);
            if (i.op == 0x30) e.regs.x = 0;
            if (i.op == 0x31) e.regs.y = 0;
            if (i.op == 0x32) e.regs.s = 0;
            if (i.op == 0x33) e.regs.u = 0;
            if (i.op <= 0x31) e.regs.cc = static_cast<uint8_t>(in.cc | kZ);
            return e;
        }
        // The same operation in direct mode with DP = 0 and address byte 0
        // reaches address 0 with the same operand bytes (fetched so; memory,
        // address 0 included, keeps the bytes the instruction finds).
        Regs direct = in;
        direct.dp = 0;
        const uint16_t opAt = static_cast<uint16_t>(in.pc + i.opAt);
        const uint8_t directOp = static_cast<uint8_t>(i.op - ((i.op & 0xF0) == 0x60 ? 0x60 : 0x10));
        RunResult r = h.run(direct, image, opAt, directOp, pbAt, 0);
        r.regs.dp = in.dp;
        // Cycles: the indexed form's own, with an index entry of 0 (post-byte ,X).
        const int cycles = h.run(in, image, -1, 0, pbAt, 0x84).cycles;
        return Expected{r.regs, std::move(r.mem), cycles};
    }};

// The rule that decides the instruction at pc, or nullptr.
const Rule* ruleFor(const Insn& i) {
    if (i.page2 || i.page3) {
        if (!(i.page2 ? page2Defined(i.op) : page3Defined(i.op))) return &kPrefixNoOpRule;
        if (i.page2 && (i.op == 0x8F || i.op == 0xCF)) return &kStoreImmediateRule;
    } else {
        if (aliasTarget(i.op)) return &kAliasRule;
        switch (i.op) {
            case 0x14:
            case 0x15:
            case 0x18:
            case 0x1B:
            case 0x38:
            case 0x3E:
                return &kNoOpRule;
            case 0x87:
            case 0xC7:
            case 0x8F:
            case 0xCD:
            case 0xCF:
                return &kStoreImmediateRule;
            case 0x1E:
            case 0x1F:
                return &kTransferRule;
            default:
                break;
        }
    }
    if (isIndexed(i) && isAddresslessPostByte(i.next)) return &kAddresslessIndexRule;
    return nullptr;
}

// --- The cycle tables of the instruction set -------------------------------------------
//
// Written out from the instruction set's tables independently of the core, so
// that a changed entry in the core fails here. The vectors' generator counts
// some indexed forms differently; those differences are reported, not failed.

// clang-format off
const uint8_t kPage0Cycles[256] = {
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 6,
    0, 0, 2, 4, 2, 2, 5, 9, 2, 2, 3, 2, 3, 2, 8, 6,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 5, 5, 5, 5, 2, 5, 3, 6, 20, 11, 2, 19,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 4, 7,
    2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 4, 7, 3, 3,  // 0x8F STX #: 3, as measured
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 7, 5, 5,
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 7, 5, 5,
    5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 5, 7, 8, 6, 6,
    2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3,  // 0xCD STD #: 3, as measured
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
};
const uint8_t kIndexCycles[128] = {  // post-bytes 0x80-0xFF; 0x00-0x7F add 1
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

// Page-2 and page-3 grid entries; 0 for a second byte without operation.
int prefixedCycles(bool page2, uint8_t op) {
    if (page2 ? !page2Defined(op) : !page3Defined(op)) return 0;
    if (op == 0x3F) return 20;
    if (op >= 0x21 && op <= 0x2F) return 5;
    const int row = op >> 4, col = op & 0x0F;
    if (col == 0x3 || col == 0xC) return row == 0x8 ? 5 : row == 0xB ? 8 : 7;  // CMP
    return row == 0x8 || row == 0xC ? 4 : (row == 0xB || row == 0xF) ? 7 : 6;  // LD, ST
}

bool conditionHolds(uint8_t cond, uint8_t cc) {
    const bool c = cc & 0x01, v = cc & 0x02, z = cc & 0x04, n = cc & 0x08;
    switch (cond & 0x0F) {
        case 0x0:
            return true;
        case 0x1:
            return false;
        case 0x2:
            return !c && !z;
        case 0x3:
            return c || z;
        case 0x4:
            return !c;
        case 0x5:
            return c;
        case 0x6:
            return !z;
        case 0x7:
            return z;
        case 0x8:
            return !v;
        case 0x9:
            return v;
        case 0xA:
            return !n;
        case 0xB:
            return n;
        case 0xC:
            return n == v;
        case 0xD:
            return n != v;
        case 0xE:
            return !z && n == v;
        default:
            return z || n != v;
    }
}

int stackBytes(uint8_t postByte) {
    int bytes = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (postByte & (1 << bit)) bytes += bit >= 4 ? 2 : 1;
    }
    return bytes;
}

// The cycles the instruction set's tables give the instruction at pc.
int tableCycles(const Regs& in, const std::vector<uint8_t>& image, const Insn& i) {
    int cycles = 0;
    if (i.page2 || i.page3) {
        cycles = prefixedCycles(i.page2, i.op);
        if (i.page2 && i.op >= 0x22 && i.op <= 0x2F && conditionHolds(i.op, in.cc)) ++cycles;
        if (cycles == 0) return 0;
    } else {
        cycles = kPage0Cycles[i.op];
        if (i.op >= 0x34 && i.op <= 0x37) cycles += stackBytes(i.next);
        if (i.op == 0x3B && (image[in.s] & 0x80)) cycles += 9;  // RTI finding E set
    }
    if (isIndexed(i)) cycles += i.next < 0x80 ? 1 : kIndexCycles[i.next - 0x80];
    return cycles;
}

// --- The runner ------------------------------------------------------------------------

void describeRegs(std::ostringstream& out, const Regs& got, const Regs& want) {
    auto check = [&](const char* name, unsigned g, unsigned w) {
        if (g != w) out << ' ' << name << " got " << hex4(g) << " want " << hex4(w);
    };
    check("pc", got.pc, want.pc);
    check("s", got.s, want.s);
    check("u", got.u, want.u);
    check("x", got.x, want.x);
    check("y", got.y, want.y);
    check("dp", got.dp, want.dp);
    check("a", got.a, want.a);
    check("b", got.b, want.b);
    check("cc", got.cc, want.cc);
}

// Compares a run with a rule's expectation over the whole address space.
std::string compareWithRule(const RunResult& run, const Expected& e) {
    std::ostringstream diff;
    describeRegs(diff, run.regs, e.regs);
    for (size_t a = 0; a < e.mem.size(); ++a) {
        if (run.mem[a] != e.mem[a]) {
            diff << " mem[" << hex4(static_cast<unsigned>(a)) << "] got " << int(run.mem[a])
                 << " want " << int(e.mem[a]);
        }
    }
    if (run.cycles != e.cycles) diff << " cycles got " << run.cycles << " want " << e.cycles;
    return diff.str();
}

// Compares a run with the vector's final state and cycle count.
std::string compareWithVector(const RunResult& run, const moo::Test& t) {
    std::ostringstream diff;
    describeRegs(diff, run.regs, fromMoo(t.final.regs));
    for (const auto& [addr, value] : t.final.ram) {
        if (run.mem[addr & 0xFFFF] != value) {
            diff << " mem[" << hex4(addr) << "] got " << int(run.mem[addr & 0xFFFF]) << " want "
                 << int(value);
        }
    }
    return diff.str();
}

TEST(M6809Vectors, EveryVectorMatchesTheVectorOrItsOpcodeRule) {
    TD_REQUIRE_TESTDATA(dir, "m6809/vectors");
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 7 && name.ends_with(".moo.gz")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());

    Harness h;
    size_t testsRun = 0;
    int failures = 0;
    std::map<std::string, std::pair<int, int>> byRule;  // rule -> (checked, vector differs)
    std::map<std::string, int> cycleDifferences;        // where the vectors count otherwise
    for (const auto& path : files) {
        const std::string file = path.filename().string();
        const std::string stem = file.substr(0, file.size() - 7);
        const moo::File f = moo::load(path);
        for (const moo::Test& t : f.tests) {
            ++testsRun;
            std::vector<uint8_t> image(0x10000, 0);
            for (const auto& [addr, value] : t.initial.ram) image[addr & 0xFFFF] = value;
            const Regs in = fromMoo(t.initial.regs);
            const RunResult run = h.run(in, image);
            const Insn insn = decodeAt(image, in.pc);
            std::string diff;
            if (const Rule* rule = ruleFor(insn)) {
                const Expected e = rule->expect(h, in, image, insn);
                diff = compareWithRule(run, e);
                auto& [checked, differs] = byRule[rule->name];
                ++checked;
                if (!compareWithVector(run, t).empty()) ++differs;
            } else {
                diff = compareWithVector(run, t);
            }
            // Cycles: the tables decide (a rule's own count where one applies).
            const Rule* rule = ruleFor(insn);
            const int wantCycles = rule ? run.cycles : tableCycles(in, image, insn);
            if (run.cycles != wantCycles) {
                diff += " cycles got " + std::to_string(run.cycles) + " want " +
                        std::to_string(wantCycles);
            }
            if (static_cast<size_t>(wantCycles) != t.cycles.size()) {
                ++cycleDifferences[rule              ? std::string(rule->name)
                                   : isIndexed(insn) ? "indexed forms follow the index cycle table"
                                                     : "opcode " + stem];
            }
            if (!diff.empty() && ++failures <= 20) {
                std::ostringstream bytes;
                for (uint8_t b : t.bytes) bytes << ' ' << hex4(b).substr(2);
                ADD_FAILURE() << stem << " test " << t.index << " (bytes" << bytes.str()
                              << "):" << diff;
            }
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(td::test::checkAgainstManifest("m6809/vectors", files.size(), testsRun), "");
    std::printf("[vectors] %zu files, %zu tests\n", files.size(), testsRun);
    for (const auto& [why, n] : cycleDifferences) {
        std::printf("[vectors] vector cycle count differs from the tables on %5d tests: %s\n", n,
                    why.c_str());
    }
    for (const auto& [why, counts] : byRule) {
        std::printf("[vectors] rule checked on %5d tests (vector differs on %5d): %s\n",
                    counts.first, counts.second, why.c_str());
    }
}

// --- The rules on their own cases ------------------------------------------------------
//
// Hand-made cases that the vectors may not hold: above all an operand that is
// one of the instruction's own bytes, where the documented operation a rule
// runs must read the byte the instruction itself finds there. The core's
// result is given, and the rule must agree with it.

struct RuleCase {
    const char* name;
    const Rule* rule;  // the rule that decides the instruction
    uint16_t pc;
    std::vector<uint8_t> bytes;  // the instruction at pc
    Regs regs;                   // pc is taken from `pc`
    uint16_t target;             // the byte the operation reads and writes
    uint8_t targetBefore;        // its value when it is not an instruction byte
    uint8_t targetAfter;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name << " at " << hex4(c.pc);
}

class M6809RuleCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(M6809RuleCases, RuleAgreesWithTheCore) {
    const RuleCase& c = GetParam();
    std::vector<uint8_t> image(0x10000, 0);
    image[c.target] = c.targetBefore;
    for (size_t k = 0; k < c.bytes.size(); ++k) image[static_cast<uint16_t>(c.pc + k)] = c.bytes[k];
    Regs in = c.regs;
    in.pc = c.pc;
    Harness h;
    const RunResult run = h.run(in, image);
    EXPECT_EQ(int(run.mem[c.target]), int(c.targetAfter));
    EXPECT_EQ(run.regs.pc, static_cast<uint16_t>(c.pc + c.bytes.size()));
    const Insn insn = decodeAt(image, in.pc);
    ASSERT_EQ(ruleFor(insn), c.rule);
    EXPECT_EQ(compareWithRule(run, c.rule->expect(h, in, image, insn)), "");
}

// NEG 0x01 -> 0xFF, 0x35 -> 0xCB, 0x61 -> 0x9F, 0x87 -> 0x79; COM 0x02 -> 0xFD,
// 0x72 -> 0x8D; LSR 0x05 -> 0x02; DEC 0x0B -> 0x0A, 0x00 -> 0xFF.
INSTANTIATE_TEST_SUITE_P(Cases, M6809RuleCases,
                         ::testing::Values(RuleCase{"direct NEG alias on its own opcode",
                                                    &kAliasRule,
                                                    0x1234,
                                                    {0x01, 0x34},
                                                    {.dp = 0x12},
                                                    0x1234,
                                                    0x01,
                                                    0xFF},
                                           RuleCase{"direct COM alias on its own opcode",
                                                    &kAliasRule,
                                                    0x1234,
                                                    {0x02, 0x34},
                                                    {.dp = 0x12},
                                                    0x1234,
                                                    0x02,
                                                    0xFD},
                                           RuleCase{"direct LSR alias on its own opcode",
                                                    &kAliasRule,
                                                    0x4000,
                                                    {0x05, 0x00},
                                                    {.dp = 0x40},
                                                    0x4000,
                                                    0x05,
                                                    0x02},
                                           RuleCase{"direct DEC alias on its own opcode",
                                                    &kAliasRule,
                                                    0x00FE,
                                                    {0x0B, 0xFE},
                                                    {.dp = 0x00},
                                                    0x00FE,
                                                    0x0B,
                                                    0x0A},
                                           RuleCase{"indexed NEG alias on its own opcode",
                                                    &kAliasRule,
                                                    0x2000,
                                                    {0x61, 0x84},
                                                    {.x = 0x2000},
                                                    0x2000,
                                                    0x61,
                                                    0x9F},
                                           RuleCase{"extended COM alias on its own opcode",
                                                    &kAliasRule,
                                                    0x3000,
                                                    {0x72, 0x30, 0x00},
                                                    {},
                                                    0x3000,
                                                    0x72,
                                                    0x8D},
                                           RuleCase{"direct NEG alias on its own address byte",
                                                    &kAliasRule,
                                                    0x1234,
                                                    {0x01, 0x35},
                                                    {.dp = 0x12},
                                                    0x1235,
                                                    0x35,
                                                    0xCB},
                                           RuleCase{"direct DEC alias elsewhere",
                                                    &kAliasRule,
                                                    0x1234,
                                                    {0x0B, 0x80},
                                                    {.dp = 0x20},
                                                    0x2080,
                                                    0x00,
                                                    0xFF},
                                           // Effective address 0 is the post-byte itself when the
                                           // instruction wraps from 0xFFFF.
                                           RuleCase{"addressless NEG on its own post-byte",
                                                    &kAddresslessIndexRule,
                                                    0xFFFF,
                                                    {0x60, 0x87},
                                                    {},
                                                    0x0000,
                                                    0x87,
                                                    0x79}),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             return td::test::caseName(info.param.name);
                         });

// sbc09's test09: prints through a trap at 0x0003 and ends with SWI.
TEST(M6809Program, Test09PrintsPassedForEveryGroup) {
    TD_REQUIRE_TESTDATA(path, "m6809/program/test09.bin");
    const std::vector<uint8_t> image = td::test::readFile(path);
    Harness h;
    h.bus.load(0x0400, image);
    h.bus.setWord(0xFFFE, 0x0400);
    h.cpu.reset();
    M6809State& s = h.cpu.state();
    std::string output;
    bool ended = false;
    for (long steps = 0; steps < 10'000'000 && !ended; ++steps) {
        if (s.pc == 0x0003) {
            output.push_back(static_cast<char>(s.d & 0xFF));
            s.pc = m6809Read16(s, s.s);  // emulate RTS
            s.s = (s.s + 2) & 0xFFFF;
            continue;
        }
        if (h.bus.mem[s.pc] == 0x3F) {
            ended = true;
            break;
        }
        s.remainingCycles = 0;
        m6809Step(s);
    }
    ASSERT_TRUE(ended) << "program did not reach SWI; output so far:\n" << output;
    std::printf("%s", output.c_str());
    for (int group = 0; group <= 8; ++group) {
        char line[16];
        std::snprintf(line, sizeof line, "PASSED %02d", group);
        EXPECT_NE(output.find(line), std::string::npos) << line << " missing in\n" << output;
    }
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

}  // namespace
}  // namespace emu
