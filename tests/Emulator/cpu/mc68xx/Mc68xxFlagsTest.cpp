// The family's flag helpers against a reference that computes each flag from
// its definition (signed and unsigned arithmetic on wide integers): every
// 8-bit operand pair with both carries, and every 16-bit first operand
// against second operands that cover every high byte with the low bytes at
// which carries and borrows change.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/cpu/mc68xx/Mc68xxOps.h"

namespace emu::mc68xx {
namespace {

enum class Op { Add, Sub };

struct Reference {
    uint32_t value;
    uint8_t flags;
};

// Width 8 or 16. H only for 8-bit addition.
Reference reference(Op op, int width, uint32_t a, uint32_t b, uint32_t carry) {
    const uint32_t mask = (1u << width) - 1;
    const int32_t half = 1 << (width - 1);
    auto sign = [&](uint32_t v) {
        return static_cast<int32_t>(v) >= half ? static_cast<int32_t>(v) - 2 * half
                                               : static_cast<int32_t>(v);
    };
    int64_t unsignedResult;
    int64_t signedResult;
    if (op == Op::Add) {
        unsignedResult = static_cast<int64_t>(a) + b + carry;
        signedResult = static_cast<int64_t>(sign(a)) + sign(b) + carry;
    } else {
        unsignedResult = static_cast<int64_t>(a) - b - carry;
        signedResult = static_cast<int64_t>(sign(a)) - sign(b) - carry;
    }
    const uint32_t value = static_cast<uint32_t>(unsignedResult) & mask;
    uint8_t flags = 0;
    if (value & (1u << (width - 1))) flags |= kCcN;
    if (value == 0) flags |= kCcZ;
    if (signedResult < -half || signedResult >= half) flags |= kCcV;
    if (unsignedResult < 0 || unsignedResult > mask) flags |= kCcC;  // carry out or borrow
    if (op == Op::Add && width == 8 && ((a & 0xF) + (b & 0xF) + carry) > 0xF) flags |= kCcH;
    return {value, flags};
}

// A minimal record for the state forms: CC with every other bit set.
struct CcOnly {
    uint8_t cc = 0;
};

TEST(Mc68xxFlags, EightBitAddSubtractAndCompareAreExhaustivelyRight) {
    int wrong = 0;
    for (uint32_t carry = 0; carry <= 1; ++carry) {
        for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t b = 0; b < 256; ++b) {
                const Reference ra = reference(Op::Add, 8, a, b, carry);
                const Flagged fa = add8(a, b, carry);
                const Reference rs = reference(Op::Sub, 8, a, b, carry);
                const Flagged fs = sub8(a, b, carry);
                if (fa.value != ra.value || fa.flags != ra.flags || fs.value != rs.value ||
                    fs.flags != rs.flags) {
                    if (++wrong < 5) ADD_FAILURE() << a << (carry ? "+c " : " ") << b;
                }
                // The state forms: the result, and only the instruction's flags change
                // (compare is the subtraction without its result).
                CcOnly s{0xFF};
                const uint8_t va = add8(s, a, b, carry);
                if (va != ra.value || s.cc != static_cast<uint8_t>(0xD0 | ra.flags)) ++wrong;
                s.cc = 0xFF;
                const uint8_t vs = sub8(s, a, b, carry);
                if (vs != rs.value || s.cc != static_cast<uint8_t>(0xF0 | rs.flags)) ++wrong;
                s.cc = 0x00;
                sub8(s, a, b, carry);
                if (s.cc != rs.flags) ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Mc68xxFlags, SixteenBitAddSubtractAndCompareAreRightOverEveryHighByte) {
    std::vector<uint32_t> seconds;
    for (uint32_t hi = 0; hi < 256; ++hi) {
        for (uint32_t lo : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xFFu}) seconds.push_back(hi << 8 | lo);
    }
    int wrong = 0;
    for (uint32_t carry = 0; carry <= 1; ++carry) {
        for (uint32_t a = 0; a < 0x10000; ++a) {
            for (uint32_t b : seconds) {
                const Reference ra = reference(Op::Add, 16, a, b, carry);
                const Flagged fa = add16(a, b, carry);
                const Reference rs = reference(Op::Sub, 16, a, b, carry);
                const Flagged fs = sub16(a, b, carry);
                if (fa.value != ra.value || fa.flags != ra.flags || fs.value != rs.value ||
                    fs.flags != rs.flags) {
                    if (++wrong < 5) ADD_FAILURE() << a << (carry ? "+c " : " ") << b;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The state forms leave H and the bits above it alone.
    CcOnly s{0xFF};
    EXPECT_EQ(add16(s, 0x7FFF, 0x0001, 0), 0x8000);
    EXPECT_EQ(s.cc, 0xF0 | kCcN | kCcV);
    s.cc = 0xFF;
    EXPECT_EQ(sub16(s, 0x0000, 0x0001, 1), 0xFFFE);
    EXPECT_EQ(s.cc, 0xF0 | kCcN | kCcC);
}

// Each condition against its definition, over all 16 combinations of N, Z, V, C.
template <int c>
bool conditionIs(uint8_t cc) {
    return condition<c>(cc);
}

TEST(Mc68xxFlags, BranchConditionsMatchTheirDefinitions) {
    using Fn = bool (*)(uint8_t);
    const Fn conditions[16] = {conditionIs<0>,  conditionIs<1>,  conditionIs<2>,  conditionIs<3>,
                               conditionIs<4>,  conditionIs<5>,  conditionIs<6>,  conditionIs<7>,
                               conditionIs<8>,  conditionIs<9>,  conditionIs<10>, conditionIs<11>,
                               conditionIs<12>, conditionIs<13>, conditionIs<14>, conditionIs<15>};
    for (int bits = 0; bits < 16; ++bits) {
        const bool n = bits & 8, z = bits & 4, v = bits & 2, c = bits & 1;
        const bool expected[16] = {true,   false,  !c && !z,     c || z,     !c, c,
                                   !z,     z,      !v,           v,          !n, n,
                                   n == v, n != v, !z && n == v, z || n != v};
        const uint8_t cc = static_cast<uint8_t>(0xF0 | bits);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(conditions[k](cc), expected[k]) << k << " " << bits;
    }
}

}  // namespace
}  // namespace emu::mc68xx
