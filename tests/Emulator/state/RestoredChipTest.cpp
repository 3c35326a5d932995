// Restored sound-chip blocks: the MSM5205's clock, the OKIM6295's phrase
// bounds and the YM2151's key code.
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/sound/MSM5205.h"
#include "Emulator/sound/OKIM6295.h"
#include "Emulator/sound/YM2151.h"
#include "tests/support/CaseNames.h"

namespace emu {
namespace {

// Writes value little-endian into the four bytes from offset, the byte order these tests assume
// for every word of a saved block.
void putChipWord(std::vector<uint8_t>& block, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Saves into a zeroed buffer of the given size. The return value of saveState is not checked here,
// so callers pass the exact block size.
template <typename Chip>
std::vector<uint8_t> saveChip(Chip& chip, std::size_t size) {
    std::vector<uint8_t> block(size, 0);
    uint8_t* cursor = block.data();
    chip.saveState(&cursor);
    return block;
}

// Each clock is written as the block's word at byte 28. The load must return 0 and leave the saved
// state byte-identical. The select write afterwards divides by the clock kept from reset, giving a
// positive sample divider.
TEST(MSM5205Restored, AClockTheSelectCannotDivideIsRefused) {
    for (uint32_t clock : {0u, 95u, 0xFFFFFFFFu}) {
        MSM5205 chip(MSM5205::Config{});
        chip.reset();
        const std::vector<uint8_t> before = saveChip(chip, MSM5205::kBlockSize);
        std::vector<uint8_t> block = before;
        putChipWord(block, 28, clock);  // the chip clock
        const uint8_t* cursor = block.data();
        EXPECT_EQ(chip.loadState(&cursor), 0) << clock;
        EXPECT_EQ(saveChip(chip, MSM5205::kBlockSize), before);
        chip.writeControl(MSM5205::kControlSelect, 1);  // divides by the kept clock
        EXPECT_GT(chip.state().sampleDivider, 0);
    }
}

// 384000 is accepted: the load returns the full block size and state().clock takes the new value.
TEST(MSM5205Restored, AValidClockIsKept) {
    MSM5205 chip(MSM5205::Config{});
    chip.reset();
    std::vector<uint8_t> block = saveChip(chip, MSM5205::kBlockSize);
    putChipWord(block, 28, 384000);
    const uint8_t* cursor = block.data();
    EXPECT_EQ(chip.loadState(&cursor), MSM5205::kBlockSize);
    EXPECT_EQ(chip.state().clock, 384000);
}

// Voice 0's base, sample and count, written as the words at bytes 8, 12 and 16 of the OKIM6295
// block.
struct OkiVoiceCase {
    uint32_t base, sample, count;
};

void PrintTo(const OkiVoiceCase& c, std::ostream* os) {
    *os << "base " << td::test::hex(c.base, 8) << ", sample " << td::test::hex(c.sample, 8)
        << ", count " << td::test::hex(c.count, 8);
}

class OKIM6295Restored : public ::testing::TestWithParam<OkiVoiceCase> {};

// The reader returns 0x77 for every offset and records the highest one. The loop clocks voice 0
// until its status bit clears or 0x90000 steps pass. Every address must stay below 0x40000, and
// the phrase must end within those steps, whatever base, position and count the block held.
TEST_P(OKIM6295Restored, ARestoredPhraseNeverLeavesTheSampleSpace) {
    const OkiVoiceCase c = GetParam();
    OKIM6295 chip;
    uint32_t highest = 0;
    chip.setRomReader(&highest, [](void* user, uint32_t offset) -> uint8_t {
        auto* h = static_cast<uint32_t*>(user);
        if (offset > *h) *h = offset;
        return 0x77;
    });
    std::vector<uint8_t> block = saveChip(chip, OKIM6295::kBlockSize);
    putChipWord(block, 8, c.base);
    putChipWord(block, 12, c.sample);
    putChipWord(block, 16, c.count);
    block[89] = 1;  // voice 0 playing
    const uint8_t* cursor = block.data();
    EXPECT_EQ(chip.loadState(&cursor), OKIM6295::kBlockSize);
    for (int i = 0; i < 0x90000 && chip.readStatus() & 1; ++i) chip.clockVoices();
    EXPECT_LT(highest, 0x40000u);
    EXPECT_EQ(chip.readStatus() & 1, 0);  // the phrase ends
}

// The cases put the base at the last byte or past the space, the position past the count, and
// counts larger than the space holds.
INSTANTIATE_TEST_SUITE_P(Voices, OKIM6295Restored,
                         ::testing::Values(OkiVoiceCase{0x3FFFF, 0x7FFFE, 0x80002},
                                           OkiVoiceCase{0x3FFFF, 0, 0x80002},
                                           OkiVoiceCase{0x20000, 0x3FFF0, 0x80002},
                                           OkiVoiceCase{0xFFFFFFFF, 0x80000000, 0x7FFFFFFF},
                                           OkiVoiceCase{0x100, 0xFFFFFFFF, 4}),
                         [](const ::testing::TestParamInfo<OkiVoiceCase>& info) {
                             // Names use only base and sample, which differ in every case.
                             return "Base" + td::test::hex(info.param.base, 8) + "_Sample" +
                                    td::test::hex(info.param.sample, 8);
                         });

// 16 bytes from 0x3FFF0 to 0x3FFFF give 2 × 0xF + 2 = 32 nibbles, a phrase ending on the last byte
// of the space. The base, position 3 and count 32 are loaded unchanged.
TEST(OKIM6295Restored, APhraseTheChipCouldPlayIsKept) {
    OKIM6295 chip;
    std::vector<uint8_t> block = saveChip(chip, OKIM6295::kBlockSize);
    putChipWord(block, 8, 0x3FFF0);  // a phrase ending at the last byte
    putChipWord(block, 12, 3);
    putChipWord(block, 16, 2 * 0xF + 2);
    block[89] = 1;
    const uint8_t* cursor = block.data();
    chip.loadState(&cursor);
    EXPECT_EQ(chip.state().voices[0].base, 0x3FFF0);
    EXPECT_EQ(chip.state().voices[0].sample, 3);
    EXPECT_EQ(chip.state().voices[0].count, 32);
}

// The key code has 7 bits, both when written and when restored.
TEST(YM2151KeyCode, RegisterAndRestoredKeyCodesKeepSevenBits) {
    // Writing 0x85 to register 0x28 keeps only 0x05, and the frequency derived from it equals that
    // of a plain 0x05.
    YM2151 a;
    YM2151 b;
    a.write(0, 0x28);
    a.write(1, 0x85);
    b.write(0, 0x28);
    b.write(1, 0x05);
    EXPECT_EQ(a.state().ops[0].kc, 0x05);
    EXPECT_EQ(a.state().ops[0].frequency, b.state().ops[0].frequency);

    // Operator 0's key code is word 10 of the first operator record.
    for (auto [stored, expected] : {std::pair<uint32_t, int32_t>{0x85, 0x05},
                                    {0xFFFFFFFF, 0x7F},
                                    {0x100, 0x00},
                                    {0x7E, 0x7E}}) {
        // Each stored word goes to byte 40, and the loaded kc keeps its low 7 bits: 0x85 gives
        // 0x05, 0xFFFFFFFF gives 0x7F and 0x100 gives 0.
        YM2151 chip;
        std::vector<uint8_t> block = saveChip(chip, YM2151::kBlockSize);
        putChipWord(block, 40, stored);
        const uint8_t* cursor = block.data();
        EXPECT_EQ(chip.loadState(&cursor), YM2151::kBlockSize);
        EXPECT_EQ(chip.state().ops[0].kc, expected) << std::hex << stored;
    }
}

}  // namespace
}  // namespace emu
