// The rules every core shares: the save-block layout and cursor, the 16-bit
// address wrap of the 8-bit buses, and null callbacks never being called.
#include <array>
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "Emulator/cpu/CpuCore.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FlatBus.h"

namespace emu {
namespace {

// One parameter row: the number of single-byte fields written, and the block length that finish
// must round up to, the next multiple of four (57 gives 60, 60 stays 60).
struct PaddingCase {
    int fieldBytes;      // bytes of fields written
    int expectedLength;  // block length after padding
};

void PrintTo(const PaddingCase& c, std::ostream* os) {
    *os << c.fieldBytes << " field bytes -> length " << c.expectedLength;
}

class SaveBlockPadding : public ::testing::TestWithParam<PaddingCase> {};

// Writes the fields from offset 8 of a buffer filled with 0xA5. finish's return value and the
// cursor must both equal the rounded length, and the bytes between the last field and that length
// must still hold 0xA5. For 5 fields, bytes 5 to 7 stay 0xA5 and the length is 8. A StateReader
// then reads the same bytes and must skip the same padding.
TEST_P(SaveBlockPadding, CursorMovesToNextMultipleOfFourAndSkipsWithoutWriting) {
    const PaddingCase c = GetParam();
    std::array<uint8_t, 256> buf;
    // 0xA5 marks every byte the writer leaves alone, so a padding byte still holding it shows that
    // finish only moved the cursor.
    buf.fill(0xA5);
    uint8_t* base = buf.data() + 8;  // a block need not start at the buffer start
    uint8_t* cursor = base;
    StateWriter w(&cursor);
    for (int i = 0; i < c.fieldBytes; ++i) w.u8(static_cast<uint8_t>(i));
    EXPECT_EQ(w.finish(), c.expectedLength);
    EXPECT_EQ(cursor - base, c.expectedLength);
    for (int i = c.fieldBytes; i < c.expectedLength; ++i) {
        EXPECT_EQ(base[i], 0xA5) << "padding byte " << i << " was written";
    }

    // The reader starts at the same base, and its finish must land on the writer's end so that a
    // following block lines up.
    const uint8_t* rcursor = base;
    StateReader r(&rcursor);
    for (int i = 0; i < c.fieldBytes; ++i) EXPECT_EQ(r.u8(), i);
    EXPECT_EQ(r.finish(), c.expectedLength);
    EXPECT_EQ(rcursor, base + c.expectedLength);
}

// Covers an empty block (0 stays 0), exact multiples (4, 60) and one to three bytes short of a
// boundary (5 gives 8, 233 gives 236).
INSTANTIATE_TEST_SUITE_P(Lengths, SaveBlockPadding,
                         ::testing::Values(PaddingCase{0, 0}, PaddingCase{1, 4}, PaddingCase{3, 4},
                                           PaddingCase{4, 4}, PaddingCase{5, 8},
                                           PaddingCase{57, 60}, PaddingCase{60, 60},
                                           PaddingCase{62, 64}, PaddingCase{233, 236}),
                         [](const ::testing::TestParamInfo<PaddingCase>& info) {
                             // Names each case by its field count, which no two cases share.
                             return "Fields" + std::to_string(info.param.fieldBytes);
                         });

// 4 + 2 + 1 = 7 bytes of fields, rounded by finish to 8; each field is stored low byte first.
TEST(SaveBlock, FieldsAreLittleEndianInTheirOwnWidthWithoutGaps) {
    std::array<uint8_t, 16> buf{};
    uint8_t* cursor = buf.data();
    StateWriter w(&cursor);
    w.u32(0x11223344);
    w.u16(0x5566);
    w.u8(0x77);
    EXPECT_EQ(w.finish(), 8);
    const std::array<uint8_t, 7> expected{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x77};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(buf[i], expected[i]) << i;

    const uint8_t* rc = buf.data();
    StateReader r(&rc);
    EXPECT_EQ(r.u32(), 0x11223344u);
    EXPECT_EQ(r.u16(), 0x5566);
    EXPECT_EQ(r.u8(), 0x77);
}

// The second writer starts where the first left the cursor. One byte is padded to 4, so the second
// block begins at offset 4, and its three bytes pad to 4, ending at 8.
TEST(SaveBlock, ConsecutiveBlocksEachStartOnTheirOwnBoundary) {
    std::array<uint8_t, 32> buf{};
    uint8_t* cursor = buf.data();
    {
        StateWriter w(&cursor);
        w.u8(1);
        w.finish();
    }
    uint8_t* second = cursor;
    {
        StateWriter w(&cursor);
        w.u16(0xBEEF);
        w.u8(2);
        EXPECT_EQ(w.finish(), 4);
    }
    EXPECT_EQ(second - buf.data(), 4);
    EXPECT_EQ(cursor - buf.data(), 8);
    EXPECT_EQ(buf[4], 0xEF);
    EXPECT_EQ(buf[5], 0xBE);
    EXPECT_EQ(buf[6], 2);
}

// word reads the high byte at the address and the low byte at the next one. 0xFFFF + 1 wraps to 0,
// giving 0x12 then 0x34.
TEST(AddressWrap, SecondByteOfWordAtTopOfMemoryIsAddressZero) {
    td::test::FlatBus8 bus;
    bus.mem[0xFFFF] = 0x12;
    bus.mem[0x0000] = 0x34;
    EXPECT_EQ(bus.word(0xFFFF), 0x1234);

    // A core computing the next address as an int hands 0x10000 to a
    // uint16_t parameter: the callback sees 0x0000.
    const Mc6809Callbacks cb = td::test::FlatBus8::mc6809Callbacks();
    int next = 0xFFFF + 1;
    EXPECT_EQ(cb.read(&bus, static_cast<uint16_t>(next)), 0x34);
    cb.write(&bus, static_cast<uint16_t>(next), 0x56);
    EXPECT_EQ(bus.mem[0], 0x56);
}

// withOpenBus fills null memory entries: reads return 0xFF (0xFFFFFFFF for the 68000's read16) and
// writes do nothing. Interrupt-acknowledge and port entries stay null. The filled handlers are
// called with a null context.
TEST(NullCallbacks, MemoryEntriesBecomeOpenBusAndOptionalEntriesStayNull) {
    const Mc6809Callbacks m = withOpenBus(Mc6809Callbacks{});
    ASSERT_NE(m.read, nullptr);
    ASSERT_NE(m.fetchOpcode, nullptr);
    ASSERT_NE(m.fetchOperand, nullptr);
    ASSERT_NE(m.write, nullptr);
    EXPECT_EQ(m.read(nullptr, 0x1234), 0xFF);
    EXPECT_EQ(m.irqAcknowledge, nullptr);
    m.write(nullptr, 0, 0);  // writes nothing, must not crash

    const HD63701Callbacks h = withOpenBus(HD63701Callbacks{});
    EXPECT_EQ(h.portRead, nullptr);
    EXPECT_EQ(h.portWrite, nullptr);
    EXPECT_EQ(h.fetchOpcode(nullptr, 0), 0xFF);

    const Z80Callbacks z = withOpenBus(Z80Callbacks{});
    EXPECT_EQ(z.portIn, nullptr);
    EXPECT_EQ(z.portOut, nullptr);
    EXPECT_EQ(z.fetchOpcode(nullptr, 0), 0xFF);

    const M68000Callbacks k = withOpenBus(M68000Callbacks{});
    EXPECT_EQ(k.read16(nullptr, 0), 0xFFFFFFFFu);
    k.write32(nullptr, 0, 0);
}

// Entries already set pass through unchanged, compared as function pointers.
TEST(NullCallbacks, GivenEntriesAreKept) {
    const Mc6809Callbacks given = td::test::FlatBus8::mc6809Callbacks();
    const Mc6809Callbacks m = withOpenBus(given);
    EXPECT_EQ(m.read, given.read);
    EXPECT_EQ(m.write, given.write);
    EXPECT_EQ(m.irqAcknowledge, given.irqAcknowledge);
}

// With a null callback, acknowledgeIrq returns without a call. Otherwise it hands the line, here
// 2, to the callback once; the callback logs it and runs onAcknowledge.
TEST(NullCallbacks, AcknowledgeIsSkippedWhenNullAndCalledOtherwise) {
    acknowledgeIrq(nullptr, nullptr, 1);  // skipped: must not crash

    td::test::FlatBus8 bus;
    int cleared = -1;
    bus.acks.onAcknowledge = [&](int line) { cleared = line; };
    acknowledgeIrq(td::test::FlatBus8::irqAcknowledge, &bus, 2);
    ASSERT_EQ(bus.acks.lines.size(), 1u);
    EXPECT_EQ(bus.acks.lines[0], 2);
    EXPECT_EQ(cleared, 2);
}

// The write of 0x1FF is logged as its low byte, 0xFF. The operand fetch and the read hit zeroed
// memory and log 0.
TEST(FlatBus, LogsEveryAccessKindInOrder) {
    td::test::FlatBus8 bus;
    bus.logging = true;
    bus.mem[0x10] = 0x86;
    const Mc6809Callbacks cb = td::test::FlatBus8::mc6809Callbacks();
    cb.fetchOpcode(&bus, 0x10);
    cb.fetchOperand(&bus, 0x11);
    cb.read(&bus, 0x12);
    cb.write(&bus, 0x13, 0x1FF);
    using td::test::Access;
    const std::vector<td::test::BusEvent> expected{{Access::FetchOpcode, 0x10, 0x86},
                                                   {Access::FetchOperand, 0x11, 0},
                                                   {Access::Read, 0x12, 0},
                                                   {Access::Write, 0x13, 0xFF}};
    EXPECT_EQ(bus.log, expected);
}

// 0xFF000100 masks to 0x100, and the long is stored high byte first, 0x11 to 0x44. read16 at 0x102
// gives 0x3344, and 0x01000101 masks to 0x101, which holds 0x22.
TEST(FlatBus, M68000BusIsBigEndianAndMasksTo24Bits) {
    td::test::FlatBus68k bus;
    const M68000Callbacks cb = td::test::FlatBus68k::callbacks();
    cb.write32(&bus, 0xFF000100, 0x11223344);
    EXPECT_EQ(bus.mem[0x100], 0x11);
    EXPECT_EQ(bus.mem[0x103], 0x44);
    EXPECT_EQ(cb.read16(&bus, 0x102), 0x3344u);
    EXPECT_EQ(cb.read8(&bus, 0x01000101), 0x22u);
}

}  // namespace
}  // namespace emu
