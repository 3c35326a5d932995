// What the shell and the menus reach through the board interface: the
// registry and the factory, game 2's combination-button rule, the start
// options, the HD-music switch, the top score and the HUD values of each board.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "Emulator/boards/BoardFactory.h"
#include "Emulator/runtime/GameConfigView.h"
#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"
#include "tests/support/CaseNames.h"
#include "tools/romkit/RomSets.h"

namespace emu::test {
namespace {

// --- Registry and factory ----------------------------------------------------------------------

TEST(BoardRegistry, MenuIndexCodeNameAndFactoryAgree) {
    // Menu index 0, 1 and 2 in this order.
    const char* names[] = {"tarvek", "tarvek2", "tarvek3"};
    const int codes[] = {kGameCode1, kGameCode2, kGameCode3};
    ASSERT_EQ(boards().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const BoardInfo* info = boardByIndex(i);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, names[i]);
        EXPECT_EQ(info->gameCode, codes[i]);
        // boardByCode returns the very registry entry, not a copy.
        EXPECT_EQ(boardByCode(codes[i]), info);
        std::unique_ptr<Board> board = makeBoard(i);
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->gameCode(), codes[i]);
        // A board fresh from the factory runs only after boot.
        EXPECT_FALSE(board->isRunning());
    }
    // Indices outside 0..2 and unknown game codes give null.
    EXPECT_EQ(boardByIndex(3), nullptr);
    EXPECT_EQ(boardByIndex(-1), nullptr);
    EXPECT_EQ(boardByCode(14), nullptr);
    EXPECT_EQ(makeBoard(3), nullptr);
}

// The counts must match and each registry file must be found with its size, so the rom kit writes
// nothing the registry does not list.
TEST(BoardRegistry, TheRomKitWritesExactlyTheRegistrysFiles) {
    ASSERT_EQ(romkit::romSets().size(), boards().size());
    for (std::size_t i = 0; i < boards().size(); ++i) {
        const BoardInfo& info = boards()[i];
        const std::vector<romkit::RomImage> images = romkit::romSets()[i].build();
        ASSERT_EQ(images.size(), info.roms.size()) << info.name;
        for (const RomFile& file : info.roms) {
            bool found = false;
            for (const romkit::RomImage& image : images) {
                if (image.name != file.name) continue;
                found = true;
                EXPECT_EQ(image.bytes.size(), file.size) << file.name;
            }
            EXPECT_TRUE(found) << file.name;
        }
    }
}

// --- Game 2's combination buttons ----------------------------------------------------------------

constexpr uint32_t A = 0x100, B = 0x200, C = 0x400, UP = 0x1;

// word holds the pad bits, ramByte the player's RAM byte, and expected the word after filtering.
struct ComboCase {
    uint32_t word;
    uint8_t ramByte;
    uint32_t expected;
};

void PrintTo(const ComboCase& c, std::ostream* os) {
    *os << "word " << td::test::hex(c.word, 4) << ", RAM byte " << td::test::hex(c.ramByte, 2);
}

class ComboFilter : public ::testing::TestWithParam<ComboCase> {};

// Calls the static rule directly, with no board or RAM involved.
TEST_P(ComboFilter, FilterWord) {
    const ComboCase c = GetParam();
    EXPECT_EQ(EmuTarvek2::comboFilterWord(c.word, c.ramByte), c.expected);
}

// With byte 0x80, A|B becomes B|C and B|C becomes A|B, A|B|C gives B|C, and a lone A or C stays.
// With byte 0x00, A|B stays while A and C swap, and A|C gives C. Byte 0x12 leaves B|C as is, and
// other bits such as UP always pass through.
INSTANTIATE_TEST_SUITE_P(
    Table, ComboFilter,
    ::testing::Values(ComboCase{A | B, 0x80, B | C}, ComboCase{A | B | UP, 0x80, B | C | UP},
                      ComboCase{A | B, 0x00, A | B}, ComboCase{B | C, 0x80, A | B},
                      ComboCase{B | C, 0x12, B | C}, ComboCase{A | B | C, 0x80, B | C},
                      ComboCase{A, 0x00, C}, ComboCase{C, 0x00, A}, ComboCase{A | C, 0x00, C},
                      ComboCase{A, 0x80, A}, ComboCase{C, 0x80, C}, ComboCase{UP, 0x00, UP}),
    [](const ::testing::TestParamInfo<ComboCase>& info) {
        // Case names built from both values in hex, e.g. Word0300_Ram80.
        return "Word" + td::test::hex(info.param.word, 4) + "_Ram" +
               td::test::hex(info.param.ramByte, 2);
    });

// Only mode and local player are set; every other field keeps its default, which the tests treat
// as every player enabled.
InputFilterContext filterContext(int mode, int localPlayer) {
    InputFilterContext context;
    context.mode = mode;
    context.localPlayerNumber = localPlayer;
    return context;
}

TEST_F(Game2Test, ComboRuleOnlyForAnEnabledPlayerOfARunningBoard) {
    const InputFilterContext local = filterContext(kGameModeLocalTwoPlayers, 1);
    // Before boot there is no RAM byte to read, so the word passes unchanged.
    EXPECT_EQ(board_->filterInput(A | B, 0, local), A | B) << "not booted: nothing to compare";
    boot();
    // 0x3A5 is player 1's byte and 0x404 player 2's.
    m().mainRam[0x3A5] = 0x80;  // player 1 armed
    m().mainRam[0x404] = 0x00;  // player 2 not
    // Port 0 reads 0x80 and swaps; port 1 reads 0x00, so A|B stays and a lone A becomes C.
    EXPECT_EQ(board_->filterInput(A | B, 0, local), B | C);
    EXPECT_EQ(board_->filterInput(A | B, 1, local), A | B);
    EXPECT_EQ(board_->filterInput(A, 1, local), C);
    // Outside local two-player play the local player's byte and switch count.
    EXPECT_EQ(board_->filterInput(A | B, 0, filterContext(kGameModeSinglePlayer, 2)), A | B);
    EXPECT_EQ(board_->filterInput(A | B, 1, filterContext(kGameModeSinglePlayer, 1)), B | C);
    EXPECT_EQ(board_->filterInput(A | B, 0, filterContext(kGameModeSinglePlayer, 0)), A | B)
        << "no local player: no rule";
    // A disabled player gets no rule even when armed.
    InputFilterContext off = local;
    off.enabled[0] = false;
    EXPECT_EQ(board_->filterInput(A | B, 0, off), A | B);
}

// Game 1 passes every word through whatever its RAM holds.
TEST_F(Game1Test, HasNoInputRule) {
    boot();
    board_->machine()->mainRam[0x3A5] = 0x80;
    EXPECT_EQ(board_->filterInput(A | B, 0, filterContext(kGameModeLocalTwoPlayers, 1)), A | B);
    EXPECT_EQ(board_->filterInput(A, 1, filterContext(kGameModeLocalTwoPlayers, 1)), A);
}

// --- Start options, music, top score ----------------------------------------------------------

TEST_F(Game1Test, StartOptionsMusicAndTopScore) {
    // Cleared first so that applyStartOptions setting it is visible.
    board_->vars().startPending = false;
    BoardStartOptions options;
    options.arcade = false;
    options.hdMusic = true;
    options.highScore = 31000;
    board_->applyStartOptions(options);
    EXPECT_TRUE(board_->vars().startPending);
    EXPECT_FALSE(board_->vars().arcadeMode);
    EXPECT_TRUE(board_->vars().hdMusic);
    EXPECT_EQ(board_->highScore, 31000);

    // Cleared first so that setHdMusic raising it is visible.
    board_->vars().musicChanged = false;
    board_->setHdMusic(false);
    EXPECT_FALSE(board_->vars().hdMusic);
    EXPECT_TRUE(board_->vars().musicChanged);

    // setTopScore overwrites highScore, with 20000 as the floor: 1200 is stored as 20000.
    board_->setTopScore(45000);
    EXPECT_EQ(board_->highScore, 45000);
    board_->setTopScore(1200);
    EXPECT_EQ(board_->highScore, 20000) << "never below 20000";
}

// Game 2 takes the arcade and music options; its test checks no top score.
TEST_F(Game2Test, StartOptionsAndMusicButNoTopScore) {
    BoardStartOptions options;
    options.arcade = true;
    options.hdMusic = true;
    board_->vars().startPending = false;
    board_->applyStartOptions(options);
    EXPECT_TRUE(board_->vars().startPending);
    EXPECT_TRUE(board_->vars().arcadeMode);
    EXPECT_TRUE(board_->vars().hdMusic);
    board_->setHdMusic(false);
    EXPECT_FALSE(board_->vars().hdMusic);
    EXPECT_TRUE(board_->vars().musicChanged);
}

// Game 3 takes only the arcade option; arcadeMode is cleared first so the change shows.
TEST_F(Game3Test, StartOptionsWithoutMusic) {
    board_->vars().startPending = false;
    board_->vars().arcadeMode = false;
    BoardStartOptions options;
    options.arcade = true;
    board_->applyStartOptions(options);
    EXPECT_TRUE(board_->vars().startPending);
    EXPECT_TRUE(board_->vars().arcadeMode);
}

// --- HUD values ------------------------------------------------------------------------------

TEST_F(Game1Test, HudValuesComeFromItsRamAndPlayerHelpers) {
    // Before boot fillHud leaves the snapshot as it was; a default-built one has game code 0.
    HudSnapshot stopped;
    board_->fillHud(stopped);
    EXPECT_EQ(stopped.gameCode, 0) << "not booted: nothing filled";
    boot();
    runFrames(2);
    auto& ram = board_->machine()->mainRam;
    // Worked: the timer byte 0x42 reads as BCD 42, and high-score bytes 12 34 56 read as 123456;
    // the lives bytes 3 and 7 are taken as they are.
    ram[0x0E5E] = 0x42;
    ram[0x0023] = 0x12;
    ram[0x0024] = 0x34;
    ram[0x0025] = 0x56;
    ram[0x03EA] = 0x03;
    ram[0x0448] = 0x07;
    HudSnapshot s;
    board_->fillHud(s);
    EXPECT_EQ(s.gameCode, kGameCode1);
    EXPECT_EQ(s.timer, 42);
    EXPECT_EQ(s.highScore, 123456);
    EXPECT_EQ(s.lives[0], 3);
    EXPECT_EQ(s.lives[1], 7);
    // Score and health come from the player helpers tested in Game1GameTest.
    EXPECT_EQ(s.score[0], board_->playerScore(0));
    EXPECT_EQ(s.health[1], board_->playerHealthLevel(1));
}

TEST_F(Game2Test, HudValuesUseItsOwnTimerAndLivesPlaces) {
    boot();
    // Game 2 reads its timer at 0x0F49 and player 2's lives at 0x0449, where game 1 uses 0x0E5E
    // and 0x0448.
    m().mainRam[0x0F49] = 0x57;
    m().mainRam[0x03EA] = 0x02;
    m().mainRam[0x0449] = 0x04;
    HudSnapshot s;
    board_->fillHud(s);
    EXPECT_EQ(s.gameCode, kGameCode2);
    EXPECT_EQ(s.timer, 57);
    EXPECT_EQ(s.lives[0], 2);
    EXPECT_EQ(s.lives[1], 4);
}

TEST_F(Game3Test, HudTimerIsTheWorkRamWordAsFourBcdDigits) {
    boot();
    // Byte address 0x001E is word 15 of workRam; the word 0x0123 reads as four BCD digits, 123.
    board_->machine()->workRam[0x001E / 2] = 0x0123;
    HudSnapshot s;
    board_->fillHud(s);
    EXPECT_EQ(s.gameCode, kGameCode3);
    EXPECT_EQ(s.timer, 123);
    // No score is filled, so it keeps the default value.
    EXPECT_EQ(s.score[0], HudSnapshot{}.score[0]) << "no score kept";
}

}  // namespace
}  // namespace emu::test
