// The game layer's viewport for every aspect mode on narrow and wide windows.
#include <ostream>

#include <gtest/gtest.h>

#include "cocos2dx/common/shell/GameViewport.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"

namespace shell::test {
namespace {

// Each ViewportCase row drives one run of computeGameViewport with a window size, a frame size, an
// aspect mode, an orientation and a controller type, then checks the rectangle it returns and the
// full-window flag it sets. The rows become the parameterised Rectangle test, each named by its
// name field through PrintTo and the name generator. The other tests check three things: the flag
// is left alone outside mode 1, nextPowerOfTwo rounds sizes up, and scanlinePattern returns the
// listed bytes.
struct ViewportCase {
    const char* name;
    float W, H;
    int frameW, frameH;
    int mode;
    bool landscape;
    int controller;
    ViewportRect expected;
    // Expected value of the flag after a call that started with it false.
    bool fullWindow;  // after the call, starting from false
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ViewportCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewportTest : public ::testing::TestWithParam<ViewportCase> {};

TEST_P(ViewportTest, Rectangle) {
    const ViewportCase& c = GetParam();
    ViewportInput in;
    in.windowWidth = c.W;
    in.windowHeight = c.H;
    in.frameWidth = c.frameW;
    in.frameHeight = c.frameH;
    in.aspectMode = c.mode;
    in.landscape = c.landscape;
    in.controllerType = c.controller;
    // Starting from false means a true result can only come from the call setting the flag.
    bool full = false;
    const ViewportRect v = computeGameViewport(in, full);
    // Worked row: mode1_1024x600 fits 4:3 to the 600 height, giving width 800, centred at x =
    // (1024 - 800) / 2 = 112; mode3_wide takes 80 % of 720 = 576, widens it by 256/240 to 614.4
    // and centres it at (1280 - 614.4) / 2 = 332.8.
    EXPECT_NEAR(v.x, c.expected.x, 0.01f);
    EXPECT_NEAR(v.y, c.expected.y, 0.01f);
    EXPECT_NEAR(v.width, c.expected.width, 0.01f);
    EXPECT_NEAR(v.height, c.expected.height, 0.01f);
    // Only mode 1 rows on a window of the target ratio expect true, such as 800x600 and 1024x960.
    EXPECT_EQ(full, c.fullWindow);
    // Every mode keeps the picture inside the window.
    EXPECT_GE(v.x, -0.01f);
    EXPECT_GE(v.y, -0.01f);
    // Right and bottom edges must stay within the window, with the same 0.01 tolerance the
    // position checks use.
    EXPECT_LE(v.x + v.width, c.W + 0.01f);
    EXPECT_LE(v.y + v.height, c.H + 0.01f);
}

// Narrow: 800 x 900 (narrower than the frame's ratio); wide: 1280 x 720.
INSTANTIATE_TEST_SUITE_P(
    Modes, ViewportTest,
    ::testing::Values(
        // Mode 1: 4:3 as large as fits.
        ViewportCase{"mode1_800x600_fills", 800, 600, 256, 240, 1, true, 0, {0, 0, 800, 600}, true},
        ViewportCase{"mode1_1024x600", 1024, 600, 256, 240, 1, true, 0, {112, 0, 800, 600}, false},
        ViewportCase{"mode1_wide", 1280, 720, 256, 240, 1, true, 0, {160, 0, 960, 720}, false},
        ViewportCase{"mode1_narrow", 800, 900, 256, 240, 1, true, 0, {0, 150, 800, 600}, false},
        ViewportCase{
            "mode1_between_ratios", 700, 600, 256, 240, 1, true, 0, {0, 37.5f, 700, 525}, false},
        ViewportCase{
            "mode1_frame_ratio_window", 1024, 960, 256, 240, 1, true, 0, {0, 0, 1024, 960}, true},
        // Mode 2: fill on a landscape display, plain fit on a portrait one.
        ViewportCase{"mode2_wide", 1280, 720, 256, 240, 2, true, 0, {0, 0, 1280, 720}, false},
        ViewportCase{"mode2_narrow", 800, 900, 256, 240, 2, true, 0, {0, 0, 800, 900}, false},
        ViewportCase{
            "mode2_portrait", 600, 800, 256, 240, 2, false, 0, {0, 118.75f, 600, 562.5f}, false},
        // Mode 3: 80 % of the limiting side.
        ViewportCase{
            "mode3_wide", 1280, 720, 256, 240, 3, true, 0, {332.8f, 72, 614.4f, 576}, false},
        ViewportCase{"mode3_narrow", 800, 900, 256, 240, 3, true, 0, {80, 150, 640, 600}, false},
        ViewportCase{"mode3_game3", 1280, 720, 320, 240, 3, true, 0, {256, 72, 768, 576}, false},
        // Mode 4: the frame's own ratio as large as fits.
        ViewportCase{"mode4_wide", 1280, 720, 256, 240, 4, true, 0, {256, 0, 768, 720}, false},
        ViewportCase{"mode4_narrow", 800, 900, 256, 240, 4, true, 0, {0, 75, 800, 750}, false},
        ViewportCase{"mode4_game3", 1280, 720, 320, 240, 4, true, 0, {160, 0, 960, 720}, false},
        // Other values: the plain fit.
        ViewportCase{"mode0_wide", 1280, 720, 256, 240, 0, true, 0, {256, 0, 768, 720}, false},
        // A television-style controller keeps an overscan margin.
        ViewportCase{"mode2_tv",
                     1280,
                     720,
                     256,
                     240,
                     2,
                     true,
                     kTelevisionController,
                     {64, 36, 1152, 648},
                     false},
        ViewportCase{"mode1_tv_wide",
                     1280,
                     720,
                     256,
                     240,
                     1,
                     true,
                     kTelevisionController,
                     {208, 36, 864, 648},
                     false}),
    [](const ::testing::TestParamInfo<ViewportCase>& info) { return info.param.name; });

// A flag already true survives a mode 3 call, then a mode 1 call on a 1024x600 window, whose
// picture is centred rather than filling, clears it.
TEST(ViewportFlagTest, FullWindowIsKeptOutsideModeOne) {
    ViewportInput in;
    in.windowWidth = 800;
    in.windowHeight = 600;
    in.aspectMode = 3;
    bool full = true;
    computeGameViewport(in, full);
    EXPECT_TRUE(full);
    in.aspectMode = 1;
    in.windowWidth = 1024;
    computeGameViewport(in, full);
    EXPECT_FALSE(full);
}

// Sizes are rounded up to a power of two; exact powers come back unchanged, and both 0 and 1 give
// 1.
TEST(FrameTextureTest, PowerOfTwoSizes) {
    EXPECT_EQ(nextPowerOfTwo(256), 256);
    EXPECT_EQ(nextPowerOfTwo(240), 256);
    EXPECT_EQ(nextPowerOfTwo(320), 512);
    EXPECT_EQ(nextPowerOfTwo(0), 1);
    EXPECT_EQ(nextPowerOfTwo(1), 1);
}

// Each pattern is 8 rows of 16 bytes; only the first 6 bytes of the first 6 rows may be nonzero.
TEST(ScanlinePatternTest, RowsAsListedAndTheRestZero) {
    const unsigned char* p1 = scanlinePattern(1);
    const unsigned char* p2 = scanlinePattern(2);
    const unsigned char row1[6] = {255, 0, 255, 0, 230, 32};
    const unsigned char row5[6] = {255, 0, 230, 32, 255, 8};
    for (int i = 0; i < 6; ++i) {
        // Offset row * 16 + byte, so 16 is row 1 and 80 is row 5; row 1 is the same in both
        // patterns.
        EXPECT_EQ(p1[16 + i], row1[i]);
        EXPECT_EQ(p2[16 + i], row1[i]);
        EXPECT_EQ(p1[80 + i], row5[i]);
        // Row 0 of the first pattern alternates 0 and 96; row 3 of the second (offset 48)
        // alternates 0 and 255.
        EXPECT_EQ(p1[i], i % 2 ? 96 : 0);
        EXPECT_EQ(p2[48 + i], i % 2 ? 255 : 0);
    }
    for (int row = 0; row < 8; ++row) {
        for (int b = 0; b < 16; ++b) {
            // Skips the 6 by 6 block checked above; every other byte must be zero, and the first
            // bad one stops the test with its row and byte.
            if (row < 6 && b < 6) continue;
            ASSERT_EQ(p1[row * 16 + b], 0) << row << "," << b;
            ASSERT_EQ(p2[row * 16 + b], 0) << row << "," << b;
        }
    }
}

}  // namespace
}  // namespace shell::test
