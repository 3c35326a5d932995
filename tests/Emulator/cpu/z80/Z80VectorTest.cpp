// Third-party single-instruction vectors (the FUSE tests and the SingleStep
// set) and the DAA truth table, run against this core.
//
// Flag bits 5 and 3 are masked everywhere: the core does not keep them.
// Where this core's rules deliberately differ from the chip, the expected
// state is adjusted by an entry of kExceptions, each naming the rule that
// decides. MEMPTR (wz), Q, P and the per-cycle bus traces are not compared.
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "Emulator/cpu/z80/Z80.h"
#include "tests/support/Manifest.h"
#include "tests/support/TestData.h"

namespace emu::test {
namespace {

constexpr uint8_t kFlagMask = 0xD7;  // bits 5 and 3 are not modelled
enum : uint8_t { FC = 0x01, FN = 0x02, FPV = 0x04, FH = 0x10, FZ = 0x40, FS = 0x80 };

// The register file in the vectors' own terms: each pair is 16 bits, with A in the high byte of af
// and F in the low byte. Both loaders fill it, Machine::load and Machine::regs convert it to and
// from the core's state, and compare reads it.
struct Regs {
    uint16_t af = 0, bc = 0, de = 0, hl = 0, afAlt = 0, bcAlt = 0, deAlt = 0, hlAlt = 0;
    uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
    uint8_t i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0;
};

// One port access, as a port address and a byte. The defaulted equality lets compare check two
// whole lists of Port element by element, in order.
struct Port {
    uint16_t port;
    uint8_t value;
    bool operator==(const Port&) const = default;
};

// One test case from either set. ramIn and ramOut are address and byte pairs: the bytes placed
// before the run, and the bytes checked after it.
struct Vector {
    std::string name;
    Regs initial, expected;
    bool checkHalted = false;
    std::vector<std::pair<uint16_t, uint8_t>> ramIn, ramOut;
    std::vector<Port> portReads;   // expected reads in order (SingleStep: values returned)
    std::vector<Port> portWrites;  // expected, in order
    bool fusePorts = false;        // FUSE: reads return the port's high byte
    // runVector treats a value of 1 or less as a single instruction. A larger value makes it step
    // until the expectation is met. FUSE sets this from the T-state field of the initial state,
    // and SingleStep leaves the default of 1.
    int tstates = 1;  // FUSE: T-states to run (more than one instruction when > 1 instruction)
    // A value of -1 means no cycle count is known, and runVector then skips the cycle check. FUSE
    // takes the count from tests.expected, and SingleStep uses the length of the cycles array.
    int expectedCycles = -1;
};

// The instruction as this core decodes it: page and final opcode.
enum class Page { Main, Cb, Ed, Index, IndexCb };

struct Decoded {
    Page page = Page::Main;
    uint8_t op = 0;
    int prefixes = 0;  // DD/FD/ED/CB bytes the chip counts as extra refresh cycles
    std::string key;   // e.g. "76", "ed4d", "ddcb46"
};

// Reads the instruction at pc the way the core decodes it. For example, the bytes DD FD CB 05 46
// give prefix "fd", prefixes 2, page IndexCb, op 0x46 and key "fdcb46". On the indexed CB page,
// only the DD/FD bytes are counted in prefixes.
Decoded decode(const std::vector<uint8_t>& mem, uint16_t pc) {
    Decoded d;
    char buf[8];
    // The index is cast to uint16_t, so reading past FFFF wraps to 0000. This relies on mem
    // holding all 0x10000 bytes.
    auto at = [&](int k) { return mem[static_cast<uint16_t>(pc + k)]; };
    int k = 0;
    std::string prefix;
    // Each DD or FD byte adds to the prefix count, but only the last one names the index register
    // in the key.
    while (at(k) == 0xDD || at(k) == 0xFD) {
        std::snprintf(buf, sizeof buf, "%02x", at(k));
        prefix = buf;  // only the last index prefix matters
        ++k;
        ++d.prefixes;
    }
    const uint8_t b = at(k);
    if (!prefix.empty()) {
        // In DD/FD CB d op, the displacement byte sits between CB and the opcode, so op is read at
        // k+2.
        if (b == 0xCB) {
            d.page = Page::IndexCb;
            d.op = at(k + 2);
            std::snprintf(buf, sizeof buf, "%02x", d.op);
            d.key = prefix + "cb" + buf;
        } else if (b == 0xED) {
            d.page = Page::Ed;
            d.op = at(k + 1);
            ++d.prefixes;
            std::snprintf(buf, sizeof buf, "%02x", d.op);
            d.key = prefix + "ed" + buf;
        } else {
            d.page = Page::Index;
            d.op = b;
            std::snprintf(buf, sizeof buf, "%02x", b);
            d.key = prefix + buf;
        }
        return d;
    }
    // An unprefixed CB or ED counts as one prefix and gets a four-digit key such as "ed4d".
    if (b == 0xCB || b == 0xED) {
        d.page = b == 0xCB ? Page::Cb : Page::Ed;
        d.op = at(k + 1);
        d.prefixes = 1;
        std::snprintf(buf, sizeof buf, "%02x%02x", b, d.op);
        d.key = buf;
        return d;
    }
    // With no prefix at all, the byte is a main-page opcode with a two-digit key such as "76".
    d.op = b;
    std::snprintf(buf, sizeof buf, "%02x", b);
    d.key = buf;
    return d;
}

// What a comparison leaves out or adjusts.
struct Check {
    // A copy of the vector's expectation that the R rule and the exceptions may rewrite before
    // compare reads it.
    Regs expected;
    std::vector<std::pair<uint16_t, uint8_t>> ramOut;
    std::vector<Port> portWrites;
    std::vector<uint16_t> portReadAddresses;  // compared when the vector lists its reads
    // runVector sets this to true for every vector.
    bool comparePortReads = false;
    // Starts as kFlagMask. The block I/O exception narrows it further for runs of several
    // instructions.
    uint8_t flagMask = kFlagMask;
    // Cleared for a prefixed instruction run over several steps, where R cannot be predicted.
    bool compareR = true;
    bool compareCycles = true;
    int expectedCycles = -1;
};

// The bundle handed to each exception's adjust. It holds references into runVector's locals, so it
// is valid only during that call, and edits made through check land directly in the Check that
// runVector compares.
struct Context {
    const Vector& v;
    const Decoded& d;
    const std::vector<uint8_t>& memBefore;
    bool singleInstruction;
    Check& check;
    // On a little-endian host, byte 0 of af is F and byte 1 is A. expF and expA rely on that
    // layout.
    uint8_t& expF() { return *reinterpret_cast<uint8_t*>(&check.expected.af); }
    uint8_t& expA() { return reinterpret_cast<uint8_t*>(&check.expected.af)[1]; }
};

bool isIndexCbOrCb(const Decoded& d) {
    return d.page == Page::Cb || d.page == Page::IndexCb;
}
// The mask 0xE4 keeps A0-A3, A8-AB, B0-B3 and B8-BB. The test on the low two bits being 2 or more
// leaves only the I/O forms A2, A3, AA, AB, B2, B3, BA and BB.
bool isBlockIo(const Decoded& d) {
    return d.page == Page::Ed && (d.op & 0xE4) == 0xA0 && (d.op & 0x03) >= 2;
}

// One deliberate difference between this core and the chip. applies selects instructions by their
// decoded form, adjust edits the expectation, and what is counted in the tally.
struct Exception {
    const char* what;  // which instructions
    const char* rule;  // the rule of this core that decides
    std::function<bool(const Decoded&)> applies;
    std::function<void(Context&)> adjust;
};

// Built once as a function-local static. runVector tries every entry in list order, and more than
// one entry may apply to the same vector.
const std::vector<Exception>& exceptions() {
    static const std::vector<Exception> list = {
        {"HALT (76, DD/FD 76)",
         "HALT moves PC back onto its own opcode and stays there until an interrupt",
         [](const Decoded& d) {
             // Index page 76 covers DD 76 and FD 76, which the core treats as HALT as well.
             return (d.page == Page::Main || d.page == Page::Index) && d.op == 0x76;
         },
         [](Context& c) {
             // The SingleStep set leaves PC past the HALT; FUSE already keeps it on the opcode.
             if (!c.v.checkHalted)
                 c.check.expected.pc = static_cast<uint16_t>(c.check.expected.pc - 1);
         }},
        {"EI (FB)",
         "EI runs the following instruction before it enables; that instruction does not advance R",
         [](const Decoded& d) { return d.page == Page::Main && d.op == 0xFB; },
         [](Context& c) {
             // The vectors leave the byte after EI at 0: a NOP, 4 more cycles and PC one further.
             c.check.expected.pc = static_cast<uint16_t>(c.check.expected.pc + 1);
             // Four cycles are added only when a count is known, so a missing count stays at -1.
             if (c.check.expectedCycles >= 0) c.check.expectedCycles += 4;
             // Cycle comparison follows whether any count exists after the adjustment.
             c.check.compareCycles = c.check.expectedCycles >= 0;
         }},
        {"RETI (ED 4D)", "RETI sets IFF1 to 1 and leaves IFF2",
         [](const Decoded& d) { return d.page == Page::Ed && d.op == 0x4D; },
         [](Context& c) { c.check.expected.iff1 = 1; }},
        {"ED 76", "ED 76 selects interrupt mode 2",
         [](const Decoded& d) { return d.page == Page::Ed && d.op == 0x76; },
         [](Context& c) { c.check.expected.im = 2; }},
        {"BIT n (CB 40-7F, DD/FD CB d 40-7F)",
         "BIT 7 sets S when the bit is 1 and otherwise leaves S; BIT 0-6 never change S",
         [](const Decoded& d) { return isIndexCbOrCb(d) && (d.op & 0xC0) == 0x40; },
         [](Context& c) {
             // A clear Z in the expected flags means the tested bit was 1.
             const bool bitSet = (c.expF() & FZ) == 0;
             // Bits 3-5 of op select the bit number. For example, 0x7E gives (0x7E >> 3) & 7 = 7,
             // which is BIT 7,(HL).
             const bool bit7 = ((c.d.op >> 3) & 7) == 7;
             // S becomes 1 only for BIT 7 with the bit set. In every other case it keeps the value
             // it had before the instruction.
             const uint8_t s =
                 (bit7 && bitSet) ? uint8_t{FS} : static_cast<uint8_t>(c.v.initial.af & FS);
             c.expF() = static_cast<uint8_t>((c.expF() & ~FS) | s);
         }},
        {"IN F,(C) (ED 70)", "IN F,(BC) sets all six flags from the byte read",
         [](const Decoded& d) { return d.page == Page::Ed && d.op == 0x70; },
         [](Context& c) {
             // For FUSE, a port read returns the port's high byte, which is B here. For
             // SingleStep, it is the first listed read, with 0xFF when there is none, matching
             // portIn's fallback.
             const uint8_t v = c.v.fusePorts
                                   ? static_cast<uint8_t>(c.v.initial.bc >> 8)
                                   : (c.v.portReads.empty() ? 0xFF : c.v.portReads[0].value);
             c.expF() = v;
         }},
        {"OUT (C),0 (ED 71)", "ED 71 outputs the packed flag byte",
         [](const Decoded& d) { return d.page == Page::Ed && d.op == 0x71; },
         [](Context& c) {
             // Every expected write is replaced by the initial F with bits 5 and 3 cleared.
             for (Port& p : c.check.portWrites)
                 p.value = static_cast<uint8_t>(c.v.initial.af & kFlagMask);
         }},
        {"block I/O (ED A2/A3/AA/AB/B2/B3/BA/BB)",
         "P/V is (B was 0x80); INI/IND set H and C from v + old B (INI) or v + B' - 1 (IND); "
         "OUTI/OUTD "
         "output to port BC with B before the decrement",
         isBlockIo,
         [](Context& c) {
             // Odd opcodes (A3, AB, B3, BB) are the outputs.
             const bool isOut = (c.d.op & 1) != 0;
             if (isOut) {
                 // The vector's port was formed with B after its decrement, so the expected high
                 // byte goes up by one. For example, B=05 and C=10 give a listed port of 0410 and
                 // an expected port of 0510. If B was 00, 0xFF10 + 0x100 wraps to 0010.
                 for (Port& p : c.check.portWrites) p.port = static_cast<uint16_t>(p.port + 0x100);
             }
             // After several passes, P/V, H and C depend on the route taken, so they are left out
             // of the comparison.
             if (!c.singleInstruction) {
                 c.check.flagMask &= static_cast<uint8_t>(~(FPV | FH | FC));
                 return;
             }
             const uint8_t oldB = static_cast<uint8_t>(c.v.initial.bc >> 8);
             const uint8_t b1 = static_cast<uint8_t>(oldB - 1);
             const bool down = (c.d.op & 0x08) != 0;
             uint8_t v;
             unsigned k;
             // Bit 3 of op selects the decrementing form. For an output, v is the byte at the old
             // HL and k is L after the step. For example, with HL=12FF, OUTI gives k = 0x00.
             if (isOut) {
                 v = c.memBefore[c.v.initial.hl];
                 k = static_cast<uint8_t>(c.v.initial.hl + (down ? -1 : 1));  // L after the step
             } else {
                 // For an input, v is the byte read and k is the old B for INI, or the old B minus
                 // 2 for IND.
                 v = c.v.fusePorts ? oldB : (c.v.portReads.empty() ? 0xFF : c.v.portReads[0].value);
                 k = down ? static_cast<uint8_t>(b1 - 1) : oldB;
             }
             // Only P/V, H and C are rebuilt here. The other expected flags stay as the vector
             // gave them.
             uint8_t f = static_cast<uint8_t>(c.expF() & ~(FPV | FH | FC));
             if (oldB == 0x80) f |= FPV;
             // Worked case: INI with B=0x80 and v=0x90 gives k=0x80. The sum 0x110 exceeds 255, so
             // H and C are set, and P/V is set because B was 0x80.
             if (v + k > 255) f |= FH | FC;
             c.expF() = f;
         }},
        {"PUSH AF (F5)",
         "F is packed with bits 5 and 3 clear, so the pushed flag byte has them clear",
         [](const Decoded& d) { return d.page == Page::Main && d.op == 0xF5; },
         [](Context& c) {
             // The flag byte is the lower of the two pushed bytes, so it sits at the final SP.
             // Memory is compared exactly, so that byte must be masked.
             for (auto& [a, b] : c.check.ramOut) {
                 if (a == c.check.expected.sp) b &= kFlagMask;
             }
         }},
        {"LD A,R (ED 5F)", "R advances once per instruction, so A reads R one step behind the chip",
         [](const Decoded& d) { return d.page == Page::Ed && d.op == 0x5F; },
         [](Context& c) {
             // Expected A is R with its low seven bits advanced once and bit 7 kept. For example,
             // 0x7F gives 0x00, which sets Z and clears S.
             const uint8_t r0 = c.v.initial.r;
             const uint8_t a = static_cast<uint8_t>((r0 & 0x80) | ((r0 + 1) & 0x7F));
             c.expA() = a;
             // The expected R equals that value too.
             c.check.expected.r = a;
             c.expF() =
                 static_cast<uint8_t>((c.expF() & ~(FS | FZ)) | (a & 0x80) | (a == 0 ? FZ : 0));
         }},
    };
    return list;
}

// Instructions whose cost this core fixes differently from the chip; the
// vectors' cycle counts are not compared for them.
const char* cycleRule(const Decoded& d) {
    // Consulted only after a cycle mismatch. A non-null rule turns the failure into a note
    // instead.
    if (d.page == Page::Ed) {
        const bool defined =
            (d.op >= 0x40 && d.op < 0x80) || (d.op >= 0xA0 && d.op < 0xC0 && (d.op & 7) < 4);
        if (!defined) return "undefined ED opcodes cost the ED table's 0 or 8";
        // The mask 0xC7 matches 45, 4D, 55, 5D, 65, 6D, 75 and 7D.
        if ((d.op & 0xC7) == 0x45) return "RETN and RETI cost 8";
        if (d.op >= 0xB0) return "a repeating block instruction costs 16 on every pass";
    }
    if (d.page == Page::Main && d.op == 0x10) return "DJNZ costs 10 when B reaches 0";
    return nullptr;
}

// --- The machine -------------------------------------------------------------------

struct Machine {
    // 64 KiB, filled with zeros, as decode's wrapping read requires.
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
    Z80 cpu;
    // Must be set before execute, because portIn dereferences it.
    const Vector* vector = nullptr;
    // The position of the next SingleStep read value to hand out.
    std::size_t nextRead = 0;
    std::vector<uint16_t> readPorts;  // addresses of the port reads, in order
    std::vector<Port> writes;

    // The machine passes itself as the callback context, and each static callback gets it back
    // through of().
    Machine() {
        const Z80Callbacks table{fetch, read, write, portIn, portOut};
        cpu.init(this, &table);
        cpu.reset();
    }

    static Machine& of(void* ctx) { return *static_cast<Machine*>(ctx); }
    // Every opcode fetch exhausts the budget, so one execute call runs one instruction.
    static int fetch(void* ctx, uint16_t a) {
        Machine& m = of(ctx);
        m.cpu.state().remainingCycles = -1'000'000;
        return m.mem[a];
    }
    static int read(void* ctx, uint16_t a) { return of(ctx).mem[a]; }
    static void write(void* ctx, uint16_t a, int v) { of(ctx).mem[a] = static_cast<uint8_t>(v); }
    static int portIn(void* ctx, uint16_t port) {
        Machine& m = of(ctx);
        m.readPorts.push_back(port);
        // For FUSE, a read returns the high byte of the port, so port 0x1234 yields 0x12. For
        // SingleStep, values are handed out in listed order, and any extra read gets 0xFF.
        if (m.vector->fusePorts) return port >> 8;
        if (m.nextRead < m.vector->portReads.size()) return m.vector->portReads[m.nextRead++].value;
        return 0xFF;
    }
    static void portOut(void* ctx, uint16_t port, int v) {
        of(ctx).writes.push_back({port, static_cast<uint8_t>(v)});
    }

    // af is first cleared down to A alone, and the flag byte then goes through z80UnpackFlags. The
    // other registers are copied across, with zero upper bits since the Regs fields are 16-bit.
    void load(const Regs& r) {
        Z80State& s = cpu.state();
        s.af = static_cast<uint32_t>(r.af & 0xFF00);
        z80UnpackFlags(s, static_cast<uint8_t>(r.af));
        s.bc = r.bc;
        s.de = r.de;
        s.hl = r.hl;
        s.afAlt = r.afAlt;
        s.bcAlt = r.bcAlt;
        s.deAlt = r.deAlt;
        s.hlAlt = r.hlAlt;
        s.ix = r.ix;
        s.iy = r.iy;
        s.sp = r.sp;
        s.pc = r.pc;
        s.i = r.i;
        s.r = r.r;
        s.iff1 = r.iff1;
        s.iff2 = r.iff2;
        s.im = r.im;
        s.halted = r.halted;
    }

    // The reverse of load. af is rebuilt from A and the packed flag byte, and the wider registers
    // are cut to 16 bits.
    Regs regs() const {
        const Z80State& s = cpu.state();
        Regs r;
        r.af = static_cast<uint16_t>((s.af & 0xFF00) | z80PackFlags(s));
        r.bc = static_cast<uint16_t>(s.bc);
        r.de = static_cast<uint16_t>(s.de);
        r.hl = static_cast<uint16_t>(s.hl);
        r.afAlt = s.afAlt;
        r.bcAlt = s.bcAlt;
        r.deAlt = s.deAlt;
        r.hlAlt = s.hlAlt;
        r.ix = static_cast<uint16_t>(s.ix);
        r.iy = static_cast<uint16_t>(s.iy);
        r.sp = s.sp;
        r.pc = s.pc;
        r.i = s.i;
        r.r = s.r;
        r.iff1 = s.iff1;
        r.iff2 = s.iff2;
        r.im = s.im;
        r.halted = s.halted;
        return r;
    }
};

// Differences between this core's state and the checked expectation; empty when equal.
std::string compare(const Machine& m, const Vector& v, const Check& c, bool compareRam) {
    // Gathers every mismatch into one message rather than stopping at the first one.
    std::ostringstream out;
    const Regs got = m.regs();
    const Regs& exp = c.expected;
    auto field = [&](const char* name, unsigned g, unsigned e) {
        if (g != e) out << name << " got " << std::hex << g << " want " << e << std::dec << "; ";
    };
    field("A", got.af >> 8, exp.af >> 8);
    field("F", got.af & c.flagMask, exp.af & c.flagMask);
    field("BC", got.bc, exp.bc);
    field("DE", got.de, exp.de);
    field("HL", got.hl, exp.hl);
    // A' is compared fully, while F' is compared under the same flag mask as F.
    field("AF'", got.afAlt & (0xFF00 | c.flagMask), exp.afAlt & (0xFF00 | c.flagMask));
    field("BC'", got.bcAlt, exp.bcAlt);
    field("DE'", got.deAlt, exp.deAlt);
    field("HL'", got.hlAlt, exp.hlAlt);
    field("IX", got.ix, exp.ix);
    field("IY", got.iy, exp.iy);
    field("SP", got.sp, exp.sp);
    field("PC", got.pc, exp.pc);
    field("I", got.i, exp.i);
    if (c.compareR) field("R", got.r, exp.r);
    field("IFF1", got.iff1, exp.iff1);
    field("IFF2", got.iff2, exp.iff2);
    field("IM", got.im, exp.im);
    // The halted state is compared only for FUSE vectors, since the SingleStep loader never sets
    // it.
    if (v.checkHalted) field("halted", got.halted, exp.halted);
    if (compareRam) {
        // Only the listed addresses are checked, and the rest of memory is ignored.
        for (const auto& [a, b] : c.ramOut) {
            if (m.mem[a] != b)
                out << "mem[" << std::hex << a << "] got " << int(m.mem[a]) << " want " << int(b)
                    << std::dec << "; ";
        }
    }
    // Writes are compared in full, port and value, including their order. For reads, only the
    // addresses are compared.
    if (m.writes != c.portWrites) out << "port writes differ; ";
    if (c.comparePortReads && m.readPorts != c.portReadAddresses) {
        out << "port reads at";
        for (uint16_t p : m.readPorts) out << ' ' << std::hex << p << std::dec;
        out << ", want";
        for (uint16_t p : c.portReadAddresses) out << ' ' << std::hex << p << std::dec;
        out << "; ";
    }
    return out.str();
}

// key is filled only on failure. cycleNote is set when cycleRule excused a mismatch.
struct Outcome {
    std::string key;
    std::string failure;  // empty: passed
    std::string cycleNote;
    std::vector<const char*> applied;  // exception entries that adjusted the expectation
};

Outcome runVector(const Vector& v) {
    Machine m;
    m.vector = &v;
    for (const auto& [a, b] : v.ramIn) m.mem[a] = b;
    // A snapshot of memory before any instruction runs. The block I/O exception reads the old (HL)
    // from it.
    const std::vector<uint8_t> before = m.mem;
    m.load(v.initial);
    const Decoded d = decode(m.mem, v.initial.pc);
    const bool single = v.tstates <= 1;

    Check check;
    check.expected = v.expected;
    check.portWrites = v.portWrites;
    // Both sets list every port read with its address: IN r,(C), IN A,(n) and the block
    // inputs must read exactly those ports, in order.
    check.comparePortReads = true;
    for (const Port& p : v.portReads) check.portReadAddresses.push_back(p.port);
    check.ramOut = v.ramOut;
    check.expectedCycles = v.expectedCycles;
    // R advances once per instruction here, once per opcode fetch on the chip.
    if (d.prefixes > 0) {
        if (single) {
            const uint8_t r = check.expected.r;
            // For example, r=0x05 with 2 prefixes gives 0x03, and r=0x80 with 1 prefix gives 0xFF,
            // because the low seven bits wrap while bit 7 is kept.
            check.expected.r = static_cast<uint8_t>((r & 0x80) | ((r - d.prefixes) & 0x7F));
        } else {
            check.compareR = false;
        }
    }
    // LD R,A is an ED instruction, so the subtraction above would have altered the value it loads.
    // The vector's R is restored instead.
    if (d.page == Page::Ed && d.op == 0x4F)
        check.expected.r = v.expected.r;  // LD R,A sets all eight bits
    Context ctx{v, d, before, single, check};
    Outcome out;
    // The exceptions run after the R adjustment, so the LD A,R entry can overwrite expected R.
    for (const Exception& e : exceptions()) {
        if (e.applies(d)) {
            e.adjust(ctx);
            out.applied.push_back(e.what);
        }
    }

    // Cycles are measured as the growth of cycleTotal across the run.
    const uint64_t start = m.cpu.state().cycleTotal;
    if (single) {
        m.cpu.execute(1);
        out.failure = compare(m, v, check, true);
    } else {
        // Several instructions (a loop, or a repeating block instruction): our
        // costs differ from the chip's, so run until the expected state is met.
        for (int step = 0; step < 2000; ++step) {
            m.cpu.execute(1);
            out.failure = compare(m, v, check, true);
            if (out.failure.empty()) break;
        }
        check.compareCycles = false;
    }
    const int cycles = static_cast<int>(m.cpu.state().cycleTotal - start);
    // Cycles count only when the state already matched and a count is known. A mismatch with a
    // rule becomes a note rather than a failure.
    if (out.failure.empty() && check.compareCycles && check.expectedCycles >= 0 &&
        cycles != check.expectedCycles) {
        const char* rule = cycleRule(d);
        if (rule == nullptr) {
            out.failure = "cycles got " + std::to_string(cycles) + " want " +
                          std::to_string(check.expectedCycles);
        } else {
            out.cycleNote = d.key + ": " + rule;
        }
    }
    if (!out.failure.empty()) {
        out.key = d.key;
        // The failure message is prefixed with the vector's name and decoded key.
        out.failure = v.name + " [" + d.key + "]: " + out.failure;
    }
    return out;
}

// Accumulates results across one set. report prints the notes, the exceptions applied and the
// failing keys, then raises at most 40 failures and one count check.
struct Tally {
    int run = 0;
    std::vector<std::string> failures;
    std::map<std::string, int> cycleNotes;
    std::map<std::string, int> failingKeys;
    std::map<std::string, int> adjusted;

    void add(const Vector& v) {
        ++run;
        Outcome o = runVector(v);
        if (!o.failure.empty()) {
            failures.push_back(o.failure);
            // Failures are grouped by decoded key so that the report shows which opcodes fail.
            ++failingKeys[o.key];
        }
        if (!o.cycleNote.empty()) ++cycleNotes[o.cycleNote];
        for (const char* what : o.applied) ++adjusted[what];
    }
    void report(const char* set) const {
        for (const auto& [note, n] : cycleNotes) {
            std::printf("[%s] cycle count differs by rule (%d tests): %s\n", set, n, note.c_str());
        }
        for (const auto& [what, n] : adjusted)
            std::printf("[%s] exception applied to %d tests: %s\n", set, n, what.c_str());
        for (const auto& [key, n] : failingKeys)
            std::printf("[%s] %s: %d failing\n", set, key.c_str(), n);
        for (std::size_t i = 0; i < failures.size() && i < 40; ++i) ADD_FAILURE() << failures[i];
        EXPECT_EQ(failures.size(), 0u) << "of " << run << " " << set << " vectors";
    }
};

// --- FUSE -----------------------------------------------------------------------------

std::vector<std::string> lines(const std::filesystem::path& p) {
    // A missing file yields an empty list.
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// std::stoul throws std::invalid_argument on a token that is not hex.
unsigned hex(const std::string& s) {
    return static_cast<unsigned>(std::stoul(s, nullptr, 16));
}

void parseRegLines(const std::string& l1, const std::string& l2, Regs& r, int* t) {
    std::istringstream a(l1), b(l2);
    std::string f[13];
    for (auto& x : f) a >> x;
    r.af = static_cast<uint16_t>(hex(f[0]));
    r.bc = static_cast<uint16_t>(hex(f[1]));
    r.de = static_cast<uint16_t>(hex(f[2]));
    r.hl = static_cast<uint16_t>(hex(f[3]));
    r.afAlt = static_cast<uint16_t>(hex(f[4]));
    r.bcAlt = static_cast<uint16_t>(hex(f[5]));
    r.deAlt = static_cast<uint16_t>(hex(f[6]));
    r.hlAlt = static_cast<uint16_t>(hex(f[7]));
    r.ix = static_cast<uint16_t>(hex(f[8]));
    r.iy = static_cast<uint16_t>(hex(f[9]));
    r.sp = static_cast<uint16_t>(hex(f[10]));
    r.pc = static_cast<uint16_t>(hex(f[11]));
    std::string i, rr;
    int iff1, iff2, im, halted, tt;
    b >> i >> rr >> iff1 >> iff2 >> im >> halted >> tt;
    r.i = static_cast<uint8_t>(hex(i));
    r.r = static_cast<uint8_t>(hex(rr));
    r.iff1 = static_cast<uint8_t>(iff1);
    r.iff2 = static_cast<uint8_t>(iff2);
    r.im = static_cast<uint8_t>(im);
    r.halted = static_cast<uint8_t>(halted);
    if (t) *t = tt;
}

// Memory lines "addr b0 b1 ... -1" from index i until a line "-1" or a blank line.
std::size_t parseMemory(const std::vector<std::string>& ls, std::size_t i,
                        std::vector<std::pair<uint16_t, uint8_t>>& out) {
    // Each line starts with an address, and the bytes that follow land at consecutive addresses
    // until -1. For example, "8000 3e 12 -1" gives (8000,3e) and (8001,12). The return value is
    // the index of the line that ended the block.
    for (; i < ls.size() && !ls[i].empty() && ls[i] != "-1"; ++i) {
        std::istringstream in(ls[i]);
        std::string tok;
        in >> tok;
        unsigned a = hex(tok);
        while (in >> tok && tok != "-1")
            out.emplace_back(static_cast<uint16_t>(a++), static_cast<uint8_t>(hex(tok)));
    }
    return i;
}

std::vector<Vector> loadFuse(const std::filesystem::path& dir) {
    // The expected file is matched to the input by test name, not by position.
    const auto in = lines(dir / "tests.in");
    const auto ex = lines(dir / "tests.expected");
    std::map<std::string, Vector> byName;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < in.size();) {
        if (in[i].empty()) {
            ++i;
            continue;
        }
        Vector v;
        v.name = in[i];
        v.fusePorts = true;
        v.checkHalted = true;
        parseRegLines(in[i + 1], in[i + 2], v.initial, &v.tstates);
        // The +1 steps past the "-1" line that closes the memory block.
        i = parseMemory(in, i + 3, v.ramIn) + 1;
        order.push_back(v.name);
        byName[v.name] = v;
    }
    for (std::size_t i = 0; i < ex.size();) {
        if (ex[i].empty()) {
            ++i;
            continue;
        }
        // at throws std::out_of_range for a name not seen in tests.in.
        Vector& v = byName.at(ex[i]);
        ++i;
        // Event lines start with a space and hold a time, a kind, an address and a value. Only PW
        // and PR are kept.
        for (; i < ex.size() && !ex[i].empty() && ex[i][0] == ' '; ++i) {
            std::istringstream e(ex[i]);
            std::string t, kind, addr, val;
            e >> t >> kind >> addr >> val;
            if (kind == "PW")
                v.portWrites.push_back(
                    {static_cast<uint16_t>(hex(addr)), static_cast<uint8_t>(hex(val))});
            if (kind == "PR")
                v.portReads.push_back(
                    {static_cast<uint16_t>(hex(addr)), static_cast<uint8_t>(hex(val))});
        }
        int t = 0;
        parseRegLines(ex[i], ex[i + 1], v.expected, &t);
        v.expectedCycles = t;
        // Expected memory ends at a blank line, which the top of the loop skips.
        i = parseMemory(ex, i + 2, v.ramOut);
    }
    std::vector<Vector> out;
    for (const auto& n : order) {
        Vector v = byName.at(n);
        // Unchanged memory must stay as it was: every byte given is checked.
        std::map<uint16_t, uint8_t> final;
        // ramOut overrides ramIn in a sorted map. For example, ramIn (0,3e),(1,12) with ramOut
        // (1,99) gives (0,3e),(1,99).
        for (const auto& [a, b] : v.ramIn) final[a] = b;
        for (const auto& [a, b] : v.ramOut) final[a] = b;
        v.ramOut.assign(final.begin(), final.end());
        out.push_back(v);
    }
    return out;
}

TEST(Z80Vectors, FuseTestsPassWithDocumentedExceptions) {
    TD_REQUIRE_TESTDATA(dir, "z80/fuse");
    const auto vectors = loadFuse(dir);
    // The set is one file of vectors, checked against the manifest's count.
    EXPECT_EQ(td::test::checkAgainstManifest("z80/fuse", 1, vectors.size()), "");
    Tally tally;
    for (const Vector& v : vectors) tally.add(v);
    tally.report("fuse");
}

// --- SingleStep ---------------------------------------------------------------------------

Regs jsonRegs(const Json::Value& j) {
    auto u = [&](const char* k) { return j[k].asUInt(); };
    Regs r;
    // SingleStep gives the main registers as separate bytes and the alternates as 16-bit values.
    // halted is left at 0, and checkHalted stays false.
    r.af = static_cast<uint16_t>((u("a") << 8) | u("f"));
    r.bc = static_cast<uint16_t>((u("b") << 8) | u("c"));
    r.de = static_cast<uint16_t>((u("d") << 8) | u("e"));
    r.hl = static_cast<uint16_t>((u("h") << 8) | u("l"));
    r.afAlt = static_cast<uint16_t>(u("af_"));
    r.bcAlt = static_cast<uint16_t>(u("bc_"));
    r.deAlt = static_cast<uint16_t>(u("de_"));
    r.hlAlt = static_cast<uint16_t>(u("hl_"));
    r.ix = static_cast<uint16_t>(u("ix"));
    r.iy = static_cast<uint16_t>(u("iy"));
    r.sp = static_cast<uint16_t>(u("sp"));
    r.pc = static_cast<uint16_t>(u("pc"));
    r.i = static_cast<uint8_t>(u("i"));
    r.r = static_cast<uint8_t>(u("r"));
    r.iff1 = static_cast<uint8_t>(u("iff1"));
    r.iff2 = static_cast<uint8_t>(u("iff2"));
    r.im = static_cast<uint8_t>(u("im"));
    return r;
}

TEST(Z80Vectors, SingleStepVectorsPassWithDocumentedExceptions) {
    TD_REQUIRE_TESTDATA(dir, "z80/singlestep");
    Tally tally;
    size_t files = 0, tests = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".gz") continue;
        ++files;
        const std::vector<uint8_t> raw = td::test::readGzipFile(entry.path());
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        const char* begin = reinterpret_cast<const char*>(raw.data());
        // A parse error stops the test at once.
        ASSERT_TRUE(reader->parse(begin, begin + raw.size(), &root, &errors))
            << entry.path() << ": " << errors;
        for (const Json::Value& t : root) {
            Vector v;
            v.name = t["name"].asString();
            v.initial = jsonRegs(t["initial"]);
            v.expected = jsonRegs(t["final"]);
            for (const auto& p : t["initial"]["ram"]) {
                v.ramIn.emplace_back(static_cast<uint16_t>(p[0].asUInt()),
                                     static_cast<uint8_t>(p[1].asUInt()));
            }
            for (const auto& p : t["final"]["ram"]) {
                v.ramOut.emplace_back(static_cast<uint16_t>(p[0].asUInt()),
                                      static_cast<uint8_t>(p[1].asUInt()));
            }
            for (const auto& p : t["ports"]) {
                const Port port{static_cast<uint16_t>(p[0].asUInt()),
                                static_cast<uint8_t>(p[1].asUInt())};
                (p[2].asString() == "r" ? v.portReads : v.portWrites).push_back(port);
            }
            v.expectedCycles = static_cast<int>(t["cycles"].size());
            tally.add(v);
            ++tests;
        }
    }
    EXPECT_EQ(td::test::checkAgainstManifest("z80/singlestep", files, tests), "");
    tally.report("singlestep");
}

// --- DAA truth table ------------------------------------------------------------------------

TEST(Z80Vectors, DaaMatchesTheCompleteTruthTable) {
    TD_REQUIRE_TESTDATA(path, "z80/daa/daaoutput.txt");
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // description
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream s(line);
        std::string tN, tC, tH, tN2, tC2, tH2, a0, a1;
        int n, c, h, n2, c2, h2;
        // Each row gives N, C and H with a label before each value, then A before the instruction,
        // then N, C, H and A after it.
        s >> tN >> n >> tC >> c >> tH >> h >> a0 >> tN2 >> n2 >> tC2 >> c2 >> tH2 >> h2 >> a1;
        ASSERT_TRUE(s) << line;
        Machine m;
        Vector v;
        // portIn dereferences vector, so an empty Vector is attached.
        m.vector = &v;
        // 0x27 is the DAA opcode.
        m.mem[0] = 0x27;
        Z80State& st = m.cpu.state();
        // A is the high byte of af on a little-endian host.
        reinterpret_cast<uint8_t*>(&st.af)[1] = static_cast<uint8_t>(hex(a0));
        st.flagN = static_cast<uint8_t>(n);
        st.flagC = static_cast<uint8_t>(c);
        st.flagH = static_cast<uint8_t>(h);
        m.cpu.execute(1);
        const uint8_t a = reinterpret_cast<uint8_t*>(&st.af)[1];
        EXPECT_EQ(a, hex(a1)) << line;
        EXPECT_EQ(st.flagN, n2) << line;
        EXPECT_EQ(st.flagC, c2) << line;
        EXPECT_EQ(st.flagH, h2) << line;
        // Z, S and P/V are not listed in the table, so they are derived from the resulting A.
        EXPECT_EQ(st.flagZ, a == 0) << line;
        EXPECT_EQ(st.flagS, a >> 7) << line;
        EXPECT_EQ(st.flagPV, z80ParityTable[a]) << line;
        ++rows;
    }
    // The table covers 256 values of A times 8 combinations of N, C and H, which is 2048 rows.
    EXPECT_EQ(rows, 2048);
    EXPECT_EQ(td::test::checkAgainstManifest("z80/daa", 1, static_cast<size_t>(rows)), "");
}

}  // namespace
}  // namespace emu::test
