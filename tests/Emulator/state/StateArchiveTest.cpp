// The bounded archive: field widths and order, the padding rule, the sticky
// error flag, and the cursor adapters over it.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/state/StateArchive.h"
#include "Emulator/state/StateCursor.h"

namespace emu {
namespace {

struct Fields {
    uint32_t a = 0;
    int32_t b = 0;
    uint16_t c = 0;
    uint8_t d[3] = {};
    int8_t e = 0;
};

void describe(StateArchive& ar, Fields& f) {
    ar.field(f.a);
    ar.field(f.b);
    ar.field(f.c);
    ar.field(f.d);
    ar.field(f.e);
}

TEST(StateArchive, OneFieldListSavesAndLoadsTheSameBytes) {
    Fields in{0x11223344, -2, 0x5566, {7, 8, 9}, -1};
    std::array<uint8_t, 16> buf;
    buf.fill(0xA5);
    StateArchive w = StateArchive::forSave(buf.data(), buf.size());
    EXPECT_TRUE(saveBlock(w, in, describe));
    EXPECT_EQ(w.position(), 16u);  // 14 bytes of fields, padded to 16
    const std::array<uint8_t, 14> expected{0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF,
                                           0xFF, 0x66, 0x55, 7,    8,    9,    0xFF};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(buf[i], expected[i]) << i;
    EXPECT_EQ(buf[14], 0xA5);  // padding is skipped, not written
    EXPECT_EQ(buf[15], 0xA5);

    Fields out;
    StateArchive r = StateArchive::forLoad(buf.data(), buf.size());
    EXPECT_TRUE(loadCheckedBlock(r, out, describe, [](Fields&) { return true; }));
    EXPECT_EQ(out.a, in.a);
    EXPECT_EQ(out.b, in.b);
    EXPECT_EQ(out.c, in.c);
    EXPECT_EQ(out.d[2], 9);
    EXPECT_EQ(out.e, -1);
    EXPECT_EQ(r.position(), 16u);
}

TEST(StateArchive, PaddingCountsFromTheBlockStartNotTheBuffer) {
    std::array<uint8_t, 32> buf{};
    StateArchive w = StateArchive::forSave(buf.data(), buf.size());
    w.putU8(1);  // something before the block
    const std::size_t start = w.position();
    for (int i = 0; i < 5; ++i) w.putU8(2);
    EXPECT_EQ(w.endBlock(start), 8);
    EXPECT_EQ(w.position(), 9u);
    EXPECT_EQ(paddedBlockLength(13), 16u);
    EXPECT_EQ(paddedBlockLength(60), 60u);
}

TEST(StateArchive, TheFirstRefusedAccessFailsEverythingAfterIt) {
    std::array<uint8_t, 6> buf{};
    StateArchive w = StateArchive::forSave(buf.data(), buf.size());
    w.putU32(0xAABBCCDD);
    w.putU32(0x11223344);  // does not fit: nothing is written
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(buf[4], 0);
    w.putU8(1);  // sticky: a later access that would fit does nothing either
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(w.position(), 4u);

    StateArchive r = StateArchive::forLoad(buf.data(), 5);
    EXPECT_EQ(r.getU32(), 0xAABBCCDDu);
    EXPECT_EQ(r.getU16(), 0u);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.getU8(), 0u);  // byte 4 exists, but the archive has failed
}

TEST(StateArchive, PaddingPastTheEndFailsAndAMovedRawCursorIsNoticed) {
    std::array<uint8_t, 8> buf{};
    StateArchive w = StateArchive::forSave(buf.data(), 6);
    w.putU32(1);
    w.putU8(2);
    w.endBlock(0);  // 8 bytes needed, 6 there
    EXPECT_FALSE(w.ok());

    StateArchive r = StateArchive::forLoad(buf.data(), 4);
    *r.loadCursor() += 5;  // a cursor-form block ran past the end
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(StateArchive, ReadingANullBufferFailsCleanly) {
    StateArchive r = StateArchive::forLoad(nullptr, 100);
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.getU32(), 0u);
    EXPECT_FALSE(r.ok());
}

TEST(StateArchive, ARefusedBlockLeavesTheTargetAsItWas) {
    const std::array<uint8_t, 16> buf{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 4, 5, 6, 7};
    Fields f{99, 98, 97, {1, 1, 1}, 1};
    StateArchive r = StateArchive::forLoad(buf.data(), buf.size());
    EXPECT_FALSE(loadCheckedBlock(r, f, describe, [](Fields& next) { return next.a != 1; }));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(f.a, 99u);
    EXPECT_EQ(f.b, 98);

    StateArchive shortRead = StateArchive::forLoad(buf.data(), 10);
    EXPECT_FALSE(loadCheckedBlock(shortRead, f, describe, [](Fields&) { return true; }));
    EXPECT_EQ(f.a, 99u);
}

TEST(StateCursor, AdaptersMoveTheCursorOnlyOnSuccessAndStayInsideTheBlock) {
    std::array<uint8_t, 16> buf;
    buf.fill(0xEE);
    uint8_t* cursor = buf.data();
    Fields f{1, 2, 3, {4, 5, 6}, 7};
    // A block of 14 bytes of fields does not fit in 12: the cursor stays and
    // nothing is written past the 12 bytes the block was given.
    EXPECT_EQ(saveBlockAtCursor(&cursor, 12, [&](StateArchive& ar) { saveBlock(ar, f, describe); }),
              0);
    EXPECT_EQ(cursor, buf.data());
    for (int i = 12; i < 16; ++i) EXPECT_EQ(buf[i], 0xEE) << i;

    std::array<uint8_t, 16> big{};
    uint8_t* c2 = big.data();
    EXPECT_EQ(saveBlockAtCursor(&c2, 16, [&](StateArchive& ar) { saveBlock(ar, f, describe); }),
              16);
    EXPECT_EQ(c2, big.data() + 16);

    const uint8_t* rc = big.data();
    Fields g;
    EXPECT_EQ(loadBlockAtCursor(&rc, 16,
                                [&](StateArchive& ar) {
                                    return loadCheckedBlock(ar, g, describe,
                                                            [](Fields&) { return false; });
                                }),
              0);
    EXPECT_EQ(rc, big.data());
}

}  // namespace
}  // namespace emu
