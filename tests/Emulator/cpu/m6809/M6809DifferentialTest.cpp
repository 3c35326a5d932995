// Random documented MC6809 instructions run on the M6809 and on the HD6309 in
// emulation mode must leave the same registers and memory.
//
// Left out on purpose: the HD6309's trap on undefined index post-bytes and
// its extra registers in EXG/TFR (only same-size pairs of the MC6809's
// registers are generated), and the encodings the MC6809 manual leaves
// undocumented (the HD6309 gives them its own instructions).
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/m6809/M6809.h"
#include "tests/support/FlatBus.h"

namespace emu {
namespace {

using td::test::Access;
using td::test::FlatBus8;

// Documented opcodes of each page, SYNC and CWAI (which wait) excluded.
std::vector<uint8_t> page0Opcodes() {
    const std::set<int> undocumented = {0x01, 0x02, 0x05, 0x0B, 0x10, 0x11, 0x13, 0x14, 0x15, 0x18,
                                        0x1B, 0x38, 0x3C, 0x3E, 0x41, 0x42, 0x45, 0x4B, 0x4E, 0x51,
                                        0x52, 0x55, 0x5B, 0x5E, 0x61, 0x62, 0x65, 0x6B, 0x71, 0x72,
                                        0x75, 0x7B, 0x87, 0x8F, 0xC7, 0xCD, 0xCF};
    // Keeps every byte 0x00-0xFF that is not in the set, so 256 minus its 37 entries gives 219
    // opcodes. The set also holds the prefixes 0x10 and 0x11, so prefixed instructions come only
    // through kPage2 and kPage3. It holds SYNC (0x13) and CWAI (0x3C) as well.
    std::vector<uint8_t> ops;
    for (int op = 0; op < 256; ++op) {
        if (!undocumented.count(op)) ops.push_back(static_cast<uint8_t>(op));
    }
    return ops;
}

// Page-2 second bytes drawn after the prefix 0x10: the long conditional branches 0x21-0x2F, SWI2
// and the 16-bit compare, load and store rows; the store-immediate bytes 0x8F and 0xCF are not in
// it.
const std::vector<uint8_t> kPage2 = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A,
                                     0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x3F, 0x83, 0x8C, 0x8E, 0x93,
                                     0x9C, 0x9E, 0x9F, 0xA3, 0xAC, 0xAE, 0xAF, 0xB3, 0xBC, 0xBE,
                                     0xBF, 0xCE, 0xDE, 0xDF, 0xEE, 0xEF, 0xFE, 0xFF};
// Page-3 second bytes: SWI3 and the compares in columns 3 and C of rows 0x8-0xB.
const std::vector<uint8_t> kPage3 = {0x3F, 0x83, 0x8C, 0x93, 0x9C, 0xA3, 0xAC, 0xB3, 0xBC};

// On page 0 the LEA opcodes 0x30-0x33 and row 0x6 also take a post-byte; prefixed opcodes are
// indexed only in rows 0xA and 0xE.
bool isIndexed(uint8_t op, bool prefixed) {
    if (!prefixed && ((op >= 0x30 && op <= 0x33) || (op & 0xF0) == 0x60)) return true;
    return (op & 0xF0) == 0xA0 || (op & 0xF0) == 0xE0;
}

// A post-byte with a documented MC6809 mode.
uint8_t documentedPostByte(std::mt19937& rng) {
    for (;;) {
        const uint8_t pb = static_cast<uint8_t>(rng());
        // With bit 7 clear the post-byte is a 5-bit signed offset and is always accepted; any
        // other rejected draw makes the loop draw again.
        if (!(pb & 0x80)) return pb;
        const int mode = pb & 0x0F;
        // Modes 0x7, 0xA and 0xE have no addressing mode, and mode 0xF is kept only as 0x9F, the
        // extended indirect form.
        if (mode == 0x7 || mode == 0xA || mode == 0xE) continue;
        if (mode == 0xF) {
            if (pb == 0x9F) return pb;
            continue;
        }
        if ((pb & 0x10) && (mode == 0x0 || mode == 0x2)) continue;  // [,R+] and [,-R]
        return pb;
    }
}

uint8_t sameSizeTransfer(std::mt19937& rng) {
    static const int wide[] = {0, 1, 2, 3, 4, 5};
    static const int narrow[] = {8, 9, 10, 11};
    // Both nibbles come from one group, the 16-bit codes 0-5 or the 8-bit codes 8-11, so drawing
    // wide 1 and 5 gives 0x15 (X with PC) and a mixed pair never occurs.
    if (rng() & 1) return static_cast<uint8_t>((wide[rng() % 6] << 4) | wide[rng() % 6]);
    return static_cast<uint8_t>((narrow[rng() % 4] << 4) | narrow[rng() % 4]);
}

struct Pair {
    // Each core has its own bus, so its writes and its access log stay apart from the other's.
    FlatBus8 busA, busB;
    M6809 m6809;
    HD6309 hd6309;
    Pair() {
        const CpuMemoryCallbacks table = FlatBus8::mc6809Table(false);
        m6809.init(&busA, &table);
        hd6309.init(&busB, &table);
    }
};

TEST(M6809Differential, RandomDocumentedInstructionsMatchTheHD6309InEmulationMode) {
    // The fixed seed makes every run generate the same instruction sequence.
    std::mt19937 rng(6809);
    Pair p;
    for (size_t i = 0; i < p.busA.mem.size(); ++i) {
        p.busA.mem[i] = p.busB.mem[i] = static_cast<uint8_t>(rng());
    }
    p.m6809.reset();
    p.hd6309.reset();
    p.busA.logging = p.busB.logging = true;
    const std::vector<uint8_t> page0 = page0Opcodes();
    int mismatches = 0, ran = 0, wrote = 0;
    constexpr int kInstructions = 20000;
    for (int n = 0; n < kInstructions && mismatches < 5; ++n) {
        std::vector<uint8_t> code;
        // One draw in 8 is prefixed and a quarter of those are page 3, giving page 0 with 7/32
        // of... page 0 with 7/8, page 2 with 3/32 and page 3 with 1/32.
        const int page = rng() % 8 == 0 ? (rng() % 4 == 0 ? 3 : 2) : 0;
        uint8_t op;
        if (page == 0) {
            op = page0[rng() % page0.size()];
        } else {
            code.push_back(page == 2 ? 0x10 : 0x11);
            op = page == 2 ? kPage2[rng() % kPage2.size()] : kPage3[rng() % kPage3.size()];
        }
        code.push_back(op);
        if (isIndexed(op, page != 0)) code.push_back(documentedPostByte(rng));
        if (page == 0 && (op == 0x1E || op == 0x1F)) code.push_back(sameSizeTransfer(rng));
        // Three random bytes after the opcode and any post-byte cover the longest remaining
        // operand, a 16-bit value or offset; what the instruction does not use is left over.
        for (int k = 0; k < 3; ++k) code.push_back(static_cast<uint8_t>(rng()));

        // pc + k is cut to 16 bits, so code placed near 0xFFFF wraps to address 0 on both buses
        // alike.
        const uint16_t pc = static_cast<uint16_t>(rng());
        for (size_t k = 0; k < code.size(); ++k) {
            p.busA.mem[static_cast<uint16_t>(pc + k)] = p.busB.mem[static_cast<uint16_t>(pc + k)] =
                code[k];
        }
        M6809State& a = p.m6809.state();
        HD6309State& b = p.hd6309.state();
        a.pc = b.pc = pc;
        a.d = b.d = static_cast<uint16_t>(rng());
        a.x = b.x = static_cast<uint16_t>(rng());
        a.y = b.y = static_cast<uint16_t>(rng());
        a.u = b.u = static_cast<uint16_t>(rng());
        a.s = b.s = static_cast<uint16_t>(rng());
        // The state keeps DP in bits 8-15, so the random page number is shifted up by 8.
        a.dp = b.dp = (rng() & 0xFF) << 8;
        a.cc = b.cc = static_cast<uint8_t>(rng());
        p.busA.log.clear();
        p.busB.log.clear();
        p.m6809.execute(1);
        p.hd6309.execute(1);

        // Counted only when both cores report ppc equal to the start address; the final check
        // requires this for all 20000 instructions.
        if (a.ppc == pc && b.ppc == pc) ++ran;
        std::ostringstream diff;
        auto check = [&](const char* name, uint32_t x, uint32_t y) {
            if (x != y) diff << ' ' << name << ' ' << std::hex << x << " vs " << y;
        };
        check("pc", a.pc, b.pc);
        check("d", a.d, b.d);
        check("x", a.x, b.x);
        check("y", a.y, b.y);
        check("u", a.u, b.u);
        check("s", a.s, b.s);
        check("dp", a.dp, b.dp);
        check("cc", a.cc, b.cc);
        // Addresses written by either core, so a store that one core makes and the other skips
        // still shows up as a memory difference.
        std::set<uint16_t> written;
        for (const auto& e : p.busA.log) {
            if (e.kind == Access::Write) written.insert(static_cast<uint16_t>(e.address));
        }
        for (const auto& e : p.busB.log) {
            if (e.kind == Access::Write) written.insert(static_cast<uint16_t>(e.address));
        }
        if (!written.empty()) ++wrote;
        for (uint16_t addr : written) check("mem", p.busA.mem[addr], p.busB.mem[addr]);
        if (!diff.str().empty()) {
            // Registers need no copying, because each iteration sets all of them again; the loop
            // stops once 5 mismatches are reported.
            ++mismatches;
            std::ostringstream bytes;
            for (uint8_t c : code) bytes << ' ' << std::hex << int(c);
            ADD_FAILURE() << "instruction" << bytes.str() << ":" << diff.str();
            // Resynchronise the two memories after a reported difference.
            p.busB.mem = p.busA.mem;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(ran, kInstructions) << "each core ran exactly the generated instruction";
    // More than 2000 of the 20000 instructions must write at least one byte.
    EXPECT_GT(wrote, kInstructions / 10) << "stores and pushes were exercised";
}

}  // namespace
}  // namespace emu
