// Every index post-byte in both modes: the effective address, the register
// updates and the extra cycles; and the other addressing modes' operand
// order and effective-address rules.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/hd6309/HD6309Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

// Register values for the index tests: every register distinct.
constexpr uint16_t kX = 0x2000, kY = 0x3000, kU = 0x4000, kS = 0x5000;
// kB (0xFE) and kF (0x80) are negative as signed bytes, so B,R and F,R check sign extension with
// offsets of -2 and -128, while kA and kE stay positive.
constexpr uint8_t kA = 0x03, kB = 0xFE, kE = 0x05, kF = 0x80;
// D = 0x03FE and W = 0x0580; the D,R and W,R modes add these as unsigned 16-bit offsets.
constexpr uint16_t kD = (kA << 8) | kB;
constexpr uint16_t kW = (kE << 8) | kF;
// Only one byte follows the post-byte in the loaded program, the high byte of kD16, so a d8 mode
// reads 0x12; kD8 has to match it.
constexpr uint8_t kD8 = 0x12;
constexpr uint16_t kD16 = 0x1234;
// Address of the LDA opcode; the post-byte is at kStart+1 and the operand bytes start at kStart+2.
constexpr uint16_t kStart = 0x1000;  // LDA indexed: A6 post d16hi d16lo

// The expected extra cycles of a post-byte (emulation, native) by its mode
// bits, from the manufacturer's table; nullopt marks an undefined post-byte.
struct IndexMode {
    const char* name;
    // Extra cycles added to LDA's base of 4 in emulation mode.
    int emulation;
    // Extra cycles added to LDA's base of 4 in native mode.
    int native;
};

// Bit 7 clear selects the 5-bit offset form; otherwise the low five bits pick the mode, and for
// 0x0F and 0x10 the register bits pick among the W modes instead of naming a base register.
std::optional<IndexMode> modeOf(uint8_t post) {
    if (!(post & 0x80)) return IndexMode{"5-bit,R", 1, 1};
    // Bits 5-6 select X, Y, U or S; for example post 0xA4 gives rr = 1, which is ,Y.
    const int rr = (post >> 5) & 3;
    switch (post & 0x1F) {
        case 0x00:
            return IndexMode{",R+", 2, 1};
        case 0x01:
            return IndexMode{",R++", 3, 2};
        case 0x02:
            return IndexMode{",-R", 2, 1};
        case 0x03:
            return IndexMode{",--R", 3, 2};
        case 0x04:
            return IndexMode{",R", 0, 0};
        case 0x05:
            return IndexMode{"B,R", 1, 1};
        case 0x06:
            return IndexMode{"A,R", 1, 1};
        case 0x07:
            return IndexMode{"E,R", 1, 1};
        case 0x08:
            return IndexMode{"d8,R", 1, 1};
        case 0x09:
            return IndexMode{"d16,R", 4, 3};
        case 0x0A:
            return IndexMode{"F,R", 1, 1};
        case 0x0B:
            return IndexMode{"D,R", 4, 2};
        case 0x0C:
            return IndexMode{"d8,PC", 1, 1};
        case 0x0D:
            return IndexMode{"d16,PC", 5, 3};
        case 0x0E:
            return IndexMode{"W,R", 4, 1};
        case 0x0F: {
            // Here rr picks the W variant, not a register: post 0xAF has rr = 1, so it is d16,W.
            const IndexMode m[] = {{",W", 0, 0}, {"d16,W", 5, 2}, {",W++", 3, 1}, {",--W", 3, 1}};
            return m[rr];
        }
        case 0x10: {
            const IndexMode m[] = {
                {"[,W]", 3, 3}, {"[d16,W]", 5, 5}, {"[,W++]", 4, 4}, {"[,--W]", 4, 4}};
            return m[rr];
        }
        case 0x11:
            return IndexMode{"[,R++]", 6, 5};
        case 0x12:
            return std::nullopt;
        case 0x13:
            return IndexMode{"[,--R]", 6, 5};
        case 0x14:
            return IndexMode{"[,R]", 3, 3};
        case 0x15:
            return IndexMode{"[B,R]", 4, 4};
        case 0x16:
            return IndexMode{"[A,R]", 4, 4};
        case 0x17:
            return IndexMode{"[E,R]", 4, 4};
        case 0x18:
            return IndexMode{"[d8,R]", 4, 4};
        case 0x19:
            return IndexMode{"[d16,R]", 7, 7};
        case 0x1A:
            return IndexMode{"[F,R]", 4, 4};
        case 0x1B:
            return IndexMode{"[D,R]", 7, 5};
        case 0x1C:
            return IndexMode{"[d8,PC]", 4, 4};
        case 0x1D:
            return IndexMode{"[d16,PC]", 8, 6};
        case 0x1E:
            return IndexMode{"[W,R]", 7, 4};
        default:
            // Only low five bits 0x1F reach here; 0x9F (register field 0) is [d16], and 0xBF, 0xDF
            // and 0xFF are undefined.
            return post == 0x9F ? std::optional<IndexMode>(IndexMode{"[d16]", 5, 5}) : std::nullopt;
    }
}

// The address the mode forms before any indirection, the pc after the
// operand bytes, and the register values afterwards.
struct Expectation {
    uint16_t address;
    bool indirect;
    uint16_t pcAfter;
    uint16_t x = kX, y = kY, u = kU, s = kS, w = kW;
};

// Computes by hand what each defined post-byte should do, mirroring the modes in modeOf case by
// case.
Expectation expect(uint8_t post) {
    const int rr = (post >> 5) & 3;
    const uint16_t regs[] = {kX, kY, kU, kS};
    const uint16_t r = regs[rr];
    // Default pc after the instruction is kStart+2, covering the opcode and post-byte; modes with
    // operand bytes raise it.
    Expectation e{0, false, static_cast<uint16_t>(kStart + 2)};
    // Writes the new value only into the field of register rr, so the other registers keep their
    // starting values in the expectation.
    auto setR = [&](uint16_t v) {
        uint16_t* out[] = {&e.x, &e.y, &e.u, &e.s};
        *out[rr] = v;
    };
    if (!(post & 0x80)) {
        // Sign-extends the 5-bit offset: post 0x1F has bit 4 set and gives 31-32 = -1, while post
        // 0x0F gives +15.
        const int off = (post & 0x10) ? static_cast<int>(post & 0x1F) - 32 : (post & 0x1F);
        e.address = static_cast<uint16_t>(r + off);
        return e;
    }
    const uint8_t mode = post & 0x1F;
    e.indirect = mode >= 0x10;
    // Maps each indirect mode 0x11-0x1E onto its direct counterpart (0x18 [d8,R] becomes 0x08),
    // while 0x10 (the [W] group) and 0x1F ([d16]) keep their own cases.
    const uint8_t base = (mode >= 0x10 && mode != 0x10 && mode != 0x1F) ? mode - 0x10 : mode;
    switch (mode == 0x10 ? 0x10 : base) {
        case 0x00:
            e.address = r;
            setR(r + 1);
            break;
        case 0x01:
            e.address = r;
            setR(r + 2);
            break;
        case 0x02:
            // Pre-decrement: the address is the already-decremented register, 0x1FFF for X.
            e.address = r - 1;
            setR(r - 1);
            break;
        case 0x03:
            e.address = r - 2;
            setR(r - 2);
            break;
        case 0x04:
            e.address = r;
            break;
        case 0x05:
            // The int8_t cast turns 0xFE into -2, so with X the address is 0x1FFE.
            e.address = static_cast<uint16_t>(r + static_cast<int8_t>(kB));
            break;
        case 0x06:
            e.address = static_cast<uint16_t>(r + static_cast<int8_t>(kA));
            break;
        case 0x07:
            e.address = static_cast<uint16_t>(r + static_cast<int8_t>(kE));
            break;
        case 0x08:
            e.address = r + kD8;
            e.pcAfter = kStart + 3;
            break;
        case 0x09:
            e.address = r + kD16;
            e.pcAfter = kStart + 4;
            break;
        case 0x0A:
            // kF = 0x80 becomes -128: X gives 0x2000-0x80 = 0x1F80.
            e.address = static_cast<uint16_t>(r + static_cast<int8_t>(kF));
            break;
        case 0x0B:
            // Unsigned D offset: 0x2000+0x03FE = 0x23FE for X.
            e.address = r + kD;
            break;
        case 0x0C:
            // PC-relative offsets count from the pc after the operand byte: 0x1003+0x12 = 0x1015.
            e.address = kStart + 3 + kD8;
            e.pcAfter = kStart + 3;
            break;
        case 0x0D:
            // 0x1004+0x1234 = 0x2238, again from the pc after both offset bytes.
            e.address = kStart + 4 + kD16;
            e.pcAfter = kStart + 4;
            break;
        case 0x0E:
            e.address = r + kW;
            break;
        case 0x0F:
        case 0x10:
            // In the W group X, Y, U and S stay unchanged; only W is updated, by the increment and
            // decrement variants.
            switch (rr) {
                case 0:
                    e.address = kW;
                    break;
                case 1:
                    e.address = kW + kD16;
                    e.pcAfter = kStart + 4;
                    break;
                case 2:
                    e.address = kW;
                    e.w = kW + 2;
                    break;
                default:
                    // ,--W: the address is the decremented W, 0x0580-2 = 0x057E.
                    e.address = kW - 2;
                    e.w = kW - 2;
                    break;
            }
            break;
        case 0x1F:
            e.address = kD16;
            e.pcAfter = kStart + 4;
            break;  // [d16]
        default:
            // Flags a post-byte that modeOf accepts but this switch does not cover, so the two
            // tables cannot drift apart silently.
            ADD_FAILURE() << "unexpected post-byte " << int{post};
    }
    return e;
}

class HD6309IndexPostByte : public ::testing::TestWithParam<bool> {};

TEST_P(HD6309IndexPostByte, EveryPostByteFormsItsAddressAndCostsItsCycles) {
    const bool native = GetParam();
    for (int p = 0; p < 256; ++p) {
        const uint8_t post = static_cast<uint8_t>(p);
        // Labels each failure with the post-byte in hex, since all 256 run inside one test.
        SCOPED_TRACE("post-byte 0x" + [&] {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02X", post);
            return std::string(buf);
        }());
        Machine m;
        if (native) m.native();
        // The same four bytes serve every mode; a d8 mode uses 0x12 and a d16 mode uses 0x1234.
        m.bus.load(kStart,
                   {0xA6, post, static_cast<uint8_t>(kD16 >> 8), static_cast<uint8_t>(kD16)});
        HD6309State& s = m.st();
        s.pc = kStart;
        s.x = kX;
        s.y = kY;
        s.u = kU;
        s.s = kS;
        s.w = kW;
        s.d = kD;
        s.cc = 0;
        // Sentinel that shows an undefined post-byte leaves the effective address untouched.
        s.effectiveAddress = 0xDEAD;
        const auto mode = modeOf(post);
        if (!mode) {
            const int cycles = m.step();
            EXPECT_EQ(m.cpu.pc(), 0xE600);
            EXPECT_EQ(s.md & kMdIllegal, kMdIllegal);
            EXPECT_EQ(s.effectiveAddress, 0xDEADu);
            // Undefined post-byte: LDA's 4 cycles plus the trap, 20 in emulation and 19 + 2 in
            // native mode.
            EXPECT_EQ(cycles, native ? 4 + 19 + 2 : 4 + 20);
            // The stacked pc is kStart+2, just past the post-byte, whatever operand bytes the
            // post-byte would have used.
            EXPECT_EQ(m.bus.word(static_cast<uint16_t>(kS - 2)), kStart + 2) << "stacked pc";
            continue;
        }
        SCOPED_TRACE(mode->name);
        const Expectation e = expect(post);
        uint16_t target = e.address;
        // For indirect modes a pointer 0x7A7B is placed at the formed address, so the load must
        // follow it to reach 0x5A.
        if (e.indirect) {
            m.bus.setWord(e.address, 0x7A7B);
            target = 0x7A7B;
        }
        m.bus.mem[target] = 0x5A;
        const int cycles = m.step();
        EXPECT_EQ(m.a(), 0x5A);
        EXPECT_EQ(s.effectiveAddress, target);
        EXPECT_EQ(m.cpu.pc(), e.pcAfter);
        EXPECT_EQ(s.x, e.x);
        EXPECT_EQ(s.y, e.y);
        EXPECT_EQ(s.u, e.u);
        EXPECT_EQ(s.s, e.s);
        EXPECT_EQ(s.w, e.w);
        // LDA indexed costs 4 before the mode's extra cycles, in both modes.
        EXPECT_EQ(cycles, 4 + (native ? mode->native : mode->emulation));
    }
}

// false runs emulation mode and true runs native mode; the lambda names the instances after them.
INSTANTIATE_TEST_SUITE_P(Modes, HD6309IndexPostByte, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "native" : "emulation"; });

TEST(HD6309Addressing, IndirectPointerIsReadWithReadHighByteFirst) {
    Machine m;
    m.program({0xA6, 0x9F, 0x30, 0x00});  // LDA [$3000]
    m.bus.setWord(0x3000, 0x4567);
    m.bus.mem[0x4567] = 0x99;
    m.bus.logging = true;
    m.step();
    using td::test::Access;
    // Log entries 0-3 are the four instruction bytes, so the pointer reads are entries 4 and 5 and
    // the data read is entry 6.
    ASSERT_GE(m.bus.log.size(), 7u);
    EXPECT_EQ(m.bus.log[4], (td::test::BusEvent{Access::Read, 0x3000, 0x45}));
    EXPECT_EQ(m.bus.log[5], (td::test::BusEvent{Access::Read, 0x3001, 0x67}));
    EXPECT_EQ(m.bus.log[6], (td::test::BusEvent{Access::Read, 0x4567, 0x99}));
    EXPECT_EQ(m.a(), 0x99);
}

TEST(HD6309Addressing, AutoIncrementChangesRegisterBeforeTheIndirectRead) {
    Machine m;
    // The pointer is read from the old X (0x2000) while X ends up at 0x2002.
    m.program({0xA6, 0x91});  // LDA [,X++]
    m.st().x = 0x2000;
    m.bus.setWord(0x2000, 0x3000);
    m.bus.mem[0x3000] = 0x77;
    m.step();
    EXPECT_EQ(m.a(), 0x77);
    EXPECT_EQ(m.st().x, 0x2002u);
}

TEST(HD6309Addressing, LddPostIncrementLeavesOldXAsEffectiveAddress) {
    Machine m;
    m.program({0xEC, 0x81});  // LDD ,X++
    m.st().x = 0x2000;
    m.bus.setWord(0x2000, 0xCAFE);
    m.step();
    EXPECT_EQ(m.st().d, 0xCAFEu);
    EXPECT_EQ(m.st().x, 0x2002u);
    // The effective address is the pre-increment X, not the incremented 0x2002.
    EXPECT_EQ(m.st().effectiveAddress, 0x2000u);
}

TEST(HD6309Addressing, DirectPageFormsAddressFromDp) {
    Machine m;
    m.program({0x96, 0x34});  // LDA <$34
    // dp holds the page already shifted, so the address is 0x5600 + 0x34 = 0x5634.
    m.st().dp = 0x5600;
    m.bus.mem[0x5634] = 0x21;
    m.step();
    EXPECT_EQ(m.a(), 0x21);
    EXPECT_EQ(m.st().effectiveAddress, 0x5634u);
}

struct EaCase {
    const char* name;
    std::vector<uint8_t> code;
    // When false the sentinel 0xBEEF must survive the instruction.
    bool setsEa;
    uint16_t ea;
};

void PrintTo(const EaCase& c, std::ostream* os) {
    *os << c.name;
}

class HD6309EffectiveAddress : public ::testing::TestWithParam<EaCase> {};

TEST_P(HD6309EffectiveAddress, OnlyMemoryFormsAndLongBranchesStoreIt) {
    const EaCase& c = GetParam();
    Machine m;
    m.bus.load(0x1000, std::vector<uint8_t>(c.code));
    m.st().pc = 0x1000;
    // S is set so JSR and LBSR have somewhere to push.
    m.st().s = 0x8000;
    m.st().effectiveAddress = 0xBEEF;
    m.step();
    EXPECT_EQ(m.st().effectiveAddress, c.setsEa ? c.ea : 0xBEEFu) << c.name;
}

// For the long branches the stored value is the raw 16-bit offset (LBRA gives 0x0100, not its
// target); LBRN stores its offset while the LBEQ case expects the sentinel kept.
INSTANTIATE_TEST_SUITE_P(Instructions, HD6309EffectiveAddress,
                         ::testing::Values(EaCase{"SUBD #", {0x83, 0x12, 0x34}, false, 0},
                                           EaCase{"SUBD >", {0xB3, 0x12, 0x34}, true, 0x1234},
                                           EaCase{"JSR >", {0xBD, 0x20, 0x00}, true, 0x2000},
                                           EaCase{"LBRA", {0x16, 0x01, 0x00}, true, 0x0100},
                                           EaCase{"LBSR", {0x17, 0x01, 0x02}, true, 0x0102},
                                           EaCase{"LBRN", {0x10, 0x21, 0x03, 0x04}, true, 0x0304},
                                           EaCase{"LBEQ", {0x10, 0x27, 0x03, 0x04}, false, 0},
                                           EaCase{"BRA", {0x20, 0x05}, false, 0},
                                           EaCase{"LDA #", {0x86, 0x05}, false, 0}),
                         CaseName{});

TEST(HD6309Addressing, SixteenBitImmediateFetchesLowByteFirst) {
    Machine m;
    m.program({0xCC, 0x12, 0x34});  // LDD #$1234
    m.bus.logging = true;
    m.step();
    using td::test::Access;
    ASSERT_EQ(m.bus.log.size(), 3u);
    // Entry 0 is the opcode fetch; the low byte at 0x1002 is fetched before the high byte at
    // 0x1001.
    EXPECT_EQ(m.bus.log[1], (td::test::BusEvent{Access::FetchOperand, 0x1002, 0x34}));
    EXPECT_EQ(m.bus.log[2], (td::test::BusEvent{Access::FetchOperand, 0x1001, 0x12}));
    EXPECT_EQ(m.st().d, 0x1234u);
}

TEST(HD6309Addressing, LdqImmediateFetchesMostSignificantFirst) {
    Machine m;
    m.program({0xCD, 0x01, 0x02, 0x03, 0x04});
    m.bus.logging = true;
    m.step();
    ASSERT_EQ(m.bus.log.size(), 5u);
    // LDQ fetches its four operand bytes in ascending address order; D takes the upper 0x0102 and
    // W the lower 0x0304.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.bus.log[1 + i].address, 0x1001u + i);
    EXPECT_EQ(m.st().d, 0x0102u);
    EXPECT_EQ(m.st().w, 0x0304u);
}

}  // namespace
}  // namespace emu::test
