// Golden pixels of every layer of the game-1 screen, the palette conversion
// and the text filter.
#include <ostream>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

namespace g1 = romkit::game1;

// The RGB565 form of a palette entry: each 4-bit channel in the top bits of
// its field (red 15-12, green 10-7, blue 4-1).
uint16_t rgb565(uint8_t low, uint8_t high) {
    const int r = low & 0x0F;
    const int g = low >> 4;
    const int b = high & 0x0F;
    return static_cast<uint16_t>(r << 12 | g << 7 | b << 1);
}

uint16_t colour(int index) {
    return rgb565(g1::paletteLowByte(index), g1::paletteHighByte(index));
}

// The background as the program draws it, without scrolling.
uint16_t background(int x, int y) {
    const int c = x / 16;
    const int r = ((y + 8) & 511) / 16;
    const int p = g1::tilePixel(g1::bgTileCode(c, r), (y + 8) % 16, x % 16);
    return colour(256 + g1::bgColour(c, r) * 16 + p);
}

struct PaletteCase {
    uint8_t low, high;
    uint16_t expected;
};

void PrintTo(const PaletteCase& c, std::ostream* os) {
    *os << "low " << td::test::hex(c.low, 2) << ", high " << td::test::hex(c.high, 2);
}

class PaletteTest : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteTest, ConvertsToRgb565) {
    const PaletteCase& c = GetParam();
    EXPECT_EQ(rgb565(c.low, c.high), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Game1, PaletteTest,
    ::testing::Values(PaletteCase{0x21, 0x03, 0x1106}, PaletteCase{0x00, 0x00, 0x0000},
                      PaletteCase{0x0F, 0x00, 0xF000}, PaletteCase{0xF0, 0x00, 0x0780},
                      PaletteCase{0x00, 0x0F, 0x001E}, PaletteCase{0xFF, 0xFF, 0xF79E}),
    [](const ::testing::TestParamInfo<PaletteCase>& info) {
        return "Low" + td::test::hex(info.param.low, 2) + "_High" +
               td::test::hex(info.param.high, 2);
    });

class Game1VideoTest : public Game1Test {
protected:
    void SetUp() override {
        Game1Test::SetUp();
        boot();
        runFrames(10, true);
        pixels_ = frame();
    }
    uint16_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * 256 + x)]; }
    std::vector<uint16_t> pixels_;
};

TEST_F(Game1VideoTest, PaletteWritesAreConverted) {
    const EmuTarvekState& m = *board_->machine();
    for (int i = 0; i < 512; ++i) ASSERT_EQ(m.palette565[i], colour(i)) << i;
    EXPECT_EQ(m.palette565[257], 0x1106);
}

TEST_F(Game1VideoTest, BackgroundGoldenPixels) {
    EXPECT_EQ(at(31, 0), 0x1106);  // tile 1, row 8, column 15: colour 257
    // A block clear of sprites and text shows the background alone.
    for (int y = 16; y < 64; ++y) {
        for (int x = 32; x < 124; ++x) ASSERT_EQ(at(x, y), background(x, y)) << x << "," << y;
    }
}

TEST_F(Game1VideoTest, BackgroundScrolls) {
    board_->machine()->scrollXLow = 16;
    runFrames(1, true);
    pixels_ = frame();
    for (int x = 32; x < 108; ++x) ASSERT_EQ(at(x, 40), background(x + 16, 40)) << x;
}

TEST_F(Game1VideoTest, SpriteAtOriginCoversTheBackground) {
    // Sprite 0: x byte 240, y byte 232, code 5, colour 0: sx = 0, sy = 0.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int p = g1::spritePixel(5, y, x);
            ASSERT_EQ(at(x, y), p != 0 ? colour(128 + p) : background(x, y)) << x << "," << y;
        }
    }
    // Three sprites: 1 + 4 + 1 tiles counted.
    EXPECT_EQ(board_->vars().spriteCount, 6);
}

TEST_F(Game1VideoTest, SpriteClipsAtTheBottomAndFlips) {
    EmuTarvekState& m = *board_->machine();
    board_->vars().textLayer = false;
    uint8_t* e = m.spriteRam.data() + 0x800;
    std::fill(e, e + 64 * 5, 0);
    // sy = 232 - 252 + 256 = 236; sx = 240 - 140 = 100; flipped horizontally.
    const uint8_t entry[5] = {252, 0x80 | 0x08 | 0x01, 0x10, 0x07, 140};
    std::copy(entry, entry + 5, e);
    board_->drawScreen();
    pixels_ = frame();
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 16; ++j) {
            const int p = g1::spritePixel(7, k, 15 - j);
            ASSERT_EQ(at(100 + j, 236 + k),
                      p != 0 ? colour(144 + p) : background(100 + j, 236 + k));
        }
    }
    EXPECT_EQ(at(100, 235), background(100, 235));
    EXPECT_EQ(board_->countSprites(), 1);
}

TEST_F(Game1VideoTest, TextLayerShowsOnlyItsWindow) {
    ASSERT_TRUE(board_->vars().textLayer);  // the program issued command 18
    // Row 11 (screen line 80), column 0: entry 352, inside the window.
    const int entry = 11 * 32;
    const int p = g1::charPixel(g1::textCode(entry), 0, 1);
    ASSERT_NE(p, 0);
    EXPECT_EQ(at(1, 80), colour(g1::textColour(entry) * 16 + p));
    // Row 9 (line 64) lies outside the window: its entries were stored as 0.
    EXPECT_EQ(board_->machine()->fgVideoRam[9 * 64], 0);
    EXPECT_EQ(at(1, 64), background(1, 64));
    // With the flag clear the text layer is not drawn at all.
    board_->vars().textLayer = false;
    runFrames(1, true);
    pixels_ = frame();
    EXPECT_EQ(at(1, 80), background(1, 80));
}

TEST_F(Game1VideoTest, TextFilterStoresOnlyInsideTheWindowWhileTheFlagIsSet) {
    EmuTarvekState& m = *board_->machine();
    void* ctx = board_.get();
    board_->vars().textLayer = false;
    EmuTarvek::mainWrite(ctx, 0x1800 + 700, 0x41);
    EXPECT_EQ(m.fgVideoRam[700], 0);
    board_->vars().textLayer = true;
    EmuTarvek::mainWrite(ctx, 0x1800 + 700, 0x41);
    EXPECT_EQ(m.fgVideoRam[700], 0x41);
    EXPECT_EQ(m.fgDirty[350], 1);
    EmuTarvek::mainWrite(ctx, 0x1800 + 100, 0x41);
    EXPECT_EQ(m.fgVideoRam[100], 0);
}

TEST_F(Game1VideoTest, CommandEighteenCyclesTheTextFlag) {
    EmuTarvekVars& v = board_->vars();
    v.textCounter = 0;
    v.textLayer = false;
    const bool expected[4] = {true, true, true, false};
    for (bool flag : expected) {
        board_->handleSoundCommand(18);
        EXPECT_EQ(v.textLayer, flag);
    }
    EXPECT_EQ(v.textCounter, 0);
    board_->handleSoundCommand(18);
    board_->handleSoundCommand(9);  // music clears the flag, not the counter
    EXPECT_FALSE(v.textLayer);
    EXPECT_EQ(v.textCounter, 1);
}

TEST_F(Game1VideoTest, CommandEighteenEndsTheCycleFromACounterPastThree) {
    // A rollback state may carry any counter of zero or more; the next command
    // ends the cycle instead of counting on without bound.
    EmuTarvekVars& v = board_->vars();
    v.textCounter = 7;
    v.textLayer = true;
    board_->handleSoundCommand(18);
    EXPECT_EQ(v.textCounter, 0);
    EXPECT_FALSE(v.textLayer);
}

TEST_F(Game1VideoTest, PaletteChangeShowsAtTheNextDrawnFrameWithoutRedecode) {
    EmuTarvek::mainWrite(board_.get(), 0x1000 + 257, 0x0F);
    EmuTarvek::mainWrite(board_.get(), 0x1200 + 257, 0x00);
    EXPECT_EQ(at(31, 0), 0x1106);
    runFrames(1, true);
    pixels_ = frame();
    EXPECT_EQ(at(31, 0), 0xF000);
}

}  // namespace
}  // namespace emu::test
