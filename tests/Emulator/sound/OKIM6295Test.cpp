/*
 * Tests the OKIM6295 sound chip against a small in-memory ROM. Each fixture maps a 0x1000-byte Rom
 * through setRomReader, puts phrase 1 at 0x100..0x101 and resets the chip. Tests drive the chip
 * with writeCommand pairs: a byte with bit 7 set names a phrase, and the next byte's high nibble
 * picks the voices. They then check readStatus, the voice fields from state(), the samples from
 * advance and update, and the saved block. Rom::read logs every offset it is asked for, so a test
 * can see which table bytes the chip fetched.
 */
#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/sound/OKIM6295.h"
#include "tests/support/CaseNames.h"

namespace emu {
namespace {

// A sample ROM with a phrase table at the start (8 bytes per phrase).
struct Rom {
    // 4 KiB of zeros. Phrase entries sit at number × 8, and each test sets its own sample bytes.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x1000, 0);
    std::vector<uint32_t> reads;

    // Stores start and stop as 24-bit big-endian addresses in the first six bytes of the phrase's
    // 8-byte entry; bytes 6 and 7 stay zero. For example, phrase 1 from 0x100 to 0x101 writes 00
    // 01 00 00 01 01 at offsets 8 to 13.
    void phrase(int number, uint32_t start, uint32_t stop) {
        const size_t at = static_cast<size_t>(number) * 8;
        bytes[at] = static_cast<uint8_t>(start >> 16);
        bytes[at + 1] = static_cast<uint8_t>(start >> 8);
        bytes[at + 2] = static_cast<uint8_t>(start);
        bytes[at + 3] = static_cast<uint8_t>(stop >> 16);
        bytes[at + 4] = static_cast<uint8_t>(stop >> 8);
        bytes[at + 5] = static_cast<uint8_t>(stop);
    }
    // Logs each offset asked for and returns 0 past the vector, so an out-of-range address reads
    // as zero instead of indexing outside the buffer.
    static uint8_t read(void* user, uint32_t offset) {
        Rom& r = *static_cast<Rom*>(user);
        r.reads.push_back(offset);
        return offset < r.bytes.size() ? r.bytes[offset] : 0;
    }
};

class OKIM6295Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Phrase 1 is two bytes whose nibbles are 7, 7, 0, 0; PhraseDecodesToTheAdpcmSequence
        // traces them.
        rom.phrase(1, 0x100, 0x101);
        rom.bytes[0x100] = 0x77;
        rom.bytes[0x101] = 0x00;
        chip.setRomReader(&rom, Rom::read);
        chip.reset();
    }
    // Checks both that saveState reports kBlockSize and that it advances the cursor by exactly
    // that much.
    std::vector<uint8_t> save() {
        std::vector<uint8_t> block(OKIM6295::kBlockSize, 0);
        uint8_t* cursor = block.data();
        EXPECT_EQ(chip.saveState(&cursor), OKIM6295::kBlockSize);
        EXPECT_EQ(cursor - block.data(), OKIM6295::kBlockSize);
        return block;
    }
    Rom rom;
    OKIM6295 chip;
};

TEST_F(OKIM6295Test, StartPhraseSetsStatusAndVolume) {
    EXPECT_EQ(chip.readStatus(), 0xF0);
    chip.writeCommand(0x81);
    EXPECT_EQ(chip.readStatus(), 0xF0) << "the first byte only selects the phrase";
    chip.writeCommand(0x12);
    EXPECT_EQ(chip.readStatus(), 0xF1);
    // Volume index 2 gives 16, half the 32 of index 0. Count 4 is the two bytes 0x100 and 0x101 at
    // two nibbles each. Reads 8 to 13 are phrase 1's table entry.
    const OKIM6295Voice& v = chip.state().voices[0];
    EXPECT_EQ(v.volume, 16);
    EXPECT_EQ(v.base, 0x100);
    EXPECT_EQ(v.count, 4);
    EXPECT_EQ(v.signal, -2);
    EXPECT_EQ(chip.state().pendingCommand, -1);
    EXPECT_EQ((std::vector<uint32_t>(rom.reads.begin(), rom.reads.begin() + 6)),
              (std::vector<uint32_t>{8, 9, 10, 11, 12, 13}));
}

TEST_F(OKIM6295Test, StartWhilePlayingKeepsTheVoice) {
    chip.writeCommand(0x81);
    chip.writeCommand(0x12);
    chip.clockVoices();
    const int sampleBefore = chip.state().voices[0].sample;
    // Starting voice 0 again while it plays is ignored: neither its position nor its volume of 16
    // changes, even with a different volume index.
    chip.writeCommand(0x81);
    chip.writeCommand(0x10);  // volume index 0 this time
    EXPECT_EQ(chip.state().voices[0].sample, sampleBefore);
    EXPECT_EQ(chip.state().voices[0].volume, 16);
}

struct CommandCase {
    const char* name;
    std::vector<int> commands;
    uint8_t status;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class OKIM6295Commands : public OKIM6295Test, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(OKIM6295Commands, StatusAfterSequence) {
    // Phrase 2 starts at its stop, so starting it on a voice stops that voice instead; in
    // EmptyPhraseStops voice 1 drops and only voice 0 stays.
    rom.phrase(2, 0x200, 0x200);  // start not below stop
    for (int c : GetParam().commands) chip.writeCommand(c);
    EXPECT_EQ(chip.readStatus(), GetParam().status);
}

// The status low nibble holds one playing bit per voice. Without a pending phrase, bits 3 to 6 of
// a byte stop voices 0 to 3: 0x08 stops voice 0, 0x50 stops voices 1 and 3 and leaves 0 and 2
// (0xF5), and 0x10 stops only voice 1, which is idle.
INSTANTIATE_TEST_SUITE_P(
    Sequences, OKIM6295Commands,
    ::testing::Values(CommandCase{"StopVoice0", {0x81, 0x10, 0x08}, 0xF0},
                      CommandCase{"StopOtherVoiceOnly", {0x81, 0x10, 0x10}, 0xF1},
                      CommandCase{"TwoVoices", {0x81, 0x30}, 0xF3},
                      CommandCase{"AllFourThenStopTwo", {0x81, 0xF0, 0x50}, 0xF5},
                      CommandCase{"EmptyPhraseStops", {0x81, 0x30, 0x82, 0x20}, 0xF1},
                      CommandCase{"AllFour", {0x81, 0xF0}, 0xFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OKIM6295Test, ResetStopsEverythingAndDropsThePendingCommand) {
    chip.writeCommand(0x81);
    chip.writeCommand(0xF0);
    chip.writeCommand(0x81);
    // Reset comes between the phrase byte 0x81 and its second byte, so it must also forget that
    // half-written command.
    chip.reset();
    EXPECT_EQ(chip.readStatus(), 0xF0);
    EXPECT_EQ(chip.state().pendingCommand, -1);
}

TEST_F(OKIM6295Test, PhraseDecodesToTheAdpcmSequence) {
    chip.writeCommand(0x81);
    chip.writeCommand(0x10);  // voice 0, full volume (32)
    // Each advance(6) pushes the current output six times, then steps the
    // voices once (6 x 1,056,000 / 44,100 = 143 cycles >= the divider 132).
    // Nibbles 7, 7, 0, 0 from step 0: signals 28, 91, 100, 108; output is
    // volume / 2 x signal.
    const std::vector<int16_t> expected{-32, 448, 1456, 1600, 0};
    // Worked example: 32 / 2 × -2 gives -32 before the first step. After the fourth nibble the
    // voice's count is spent, so the fifth block is 0.
    for (int16_t want : expected) {
        chip.advance(6);
        std::array<int16_t, 6> out;
        chip.update(out.data(), 6);
        for (int16_t s : out) ASSERT_EQ(s, want);
    }
    EXPECT_EQ(chip.readStatus(), 0xF0) << "the voice stops after its count of nibbles";
}

TEST_F(OKIM6295Test, StopCommandSilencesTheOutput) {
    rom.phrase(3, 0x200, 0x300);
    // Phrase 3 plays 256 bytes of 0x77, long enough to still be sounding after three blocks.
    for (int i = 0x200; i < 0x300; ++i) rom.bytes[static_cast<size_t>(i)] = 0x77;
    chip.writeCommand(0x83);
    chip.writeCommand(0x10);
    std::array<int16_t, 6> out;
    for (int i = 0; i < 3; ++i) {
        chip.advance(6);
        chip.update(out.data(), 6);
    }
    ASSERT_NE(out[0], 0);
    // With no phrase pending, 0x08 stops voice 0, so the next block must be all zero.
    chip.writeCommand(0x08);
    chip.advance(6);
    chip.update(out.data(), 6);
    for (int16_t s : out) EXPECT_EQ(s, 0);
}

TEST_F(OKIM6295Test, AdvanceStepsVoicesOnlyWhenTheDividerIsReached) {
    chip.writeCommand(0x81);
    chip.writeCommand(0x10);
    chip.advance(5);  // 119 cycles: below 132
    // The sample field counts nibbles consumed: none before the divider is reached, then one once
    // 143 cycles pass 132.
    EXPECT_EQ(chip.state().voices[0].sample, 0);
    chip.advance(1);  // 143 in all
    EXPECT_EQ(chip.state().voices[0].sample, 1);
}

TEST_F(OKIM6295Test, SaveLoadSaveIsIdenticalAndSized) {
    chip.writeCommand(0x81);
    // 0x32 starts voices 0 and 1 at volume index 2 (volume 16), which is why the loaded chip reads
    // 0xF3.
    chip.writeCommand(0x32);
    chip.writeCommand(0x81);  // leaves a pending command
    chip.clockVoices();
    const std::vector<uint8_t> first = save();
    EXPECT_EQ(first[88], 16);  // voice 0 volume
    EXPECT_EQ(first[89], 1);   // voice 0 playing
    EXPECT_EQ(first[96], 1);   // pin 7

    // A fresh chip that loads the block must save it back byte for byte, including the pending
    // 0x81.
    OKIM6295 other;
    const uint8_t* cursor = first.data();
    EXPECT_EQ(other.loadState(&cursor), OKIM6295::kBlockSize);
    EXPECT_EQ(other.readStatus(), 0xF3);
    std::vector<uint8_t> second(OKIM6295::kBlockSize, 0);
    uint8_t* wc = second.data();
    other.saveState(&wc);
    EXPECT_EQ(second, first);
}

TEST_F(OKIM6295Test, CorruptBlockStepIsClamped) {
    // Every byte 0x7F puts step and signal far out of range, and loadState must clamp them.
    // clockVoices then fetches through Rom::read, which returns 0 beyond 0x1000.
    std::vector<uint8_t> junk(OKIM6295::kBlockSize, 0x7F);
    const uint8_t* cursor = junk.data();
    chip.loadState(&cursor);
    for (const auto& v : chip.state().voices) {
        EXPECT_LE(v.step, 48);
        EXPECT_LE(v.signal, 2047);
    }
    chip.clockVoices();  // reads through the ROM reader only
}

}  // namespace
}  // namespace emu
