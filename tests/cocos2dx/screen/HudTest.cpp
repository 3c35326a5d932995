// The HUD: text formats, scale, layout file (good, missing, malformed,
// incomplete), values read from the game-1 board, which texts a draw
// builds, and where the placeholder layout's items land at each window size.
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameHud.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"
#include "tests/support/CaseNames.h"
#include "tests/support/HeadlessEngine.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tools/reskit/ImageWriter.h"
#include "tools/reskit/ResourceTable.h"
#include "tools/reskit/TextResources.h"

namespace shell::test {
namespace {

struct TextCase {
    HudEntry entry;
    int player;
    int value;
    const char* text;
};

// gtest uses this PrintTo to show a failing case's values in its output.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << "entry " << static_cast<int>(c.entry) << " player " << c.player << " value " << c.value
        << " -> \"" << c.text << '"';
}

class HudTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(HudTextTest, Format) {
    const TextCase& c = GetParam();
    EXPECT_EQ(hudText(c.entry, c.player, c.value), c.text);
}

// Each case pins the exact string, spaces included; the number of spaces before the score differs
// with the digit count, and the continue prompt does not show its value.
INSTANTIATE_TEST_SUITE_P(Formats, HudTextTest,
                         ::testing::Values(TextCase{kHudTimer, 1, 99, "TIME  99"},
                                           TextCase{kHudScore, 1, 12345, "1P SCORE          12345"},
                                           TextCase{kHudScore, 2, 999, "2P SCORE          999"},
                                           TextCase{kHudScore, 2, 1000, "2P SCORE       1000"},
                                           TextCase{kHudScore, 2, 9999, "2P SCORE       9999"},
                                           TextCase{kHudScore, 2, 10000, "2P SCORE      10000"},
                                           TextCase{kHudHiScore, 1, 200000, "HISCORE  200000"},
                                           TextCase{kHudLives, 2, 3, "x3"},
                                           TextCase{kHudContinue, 1, 7, "CONTINUE ?"}),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             // The instance name joins text, player and value and passes it
                             // through caseName, so each generated case gets a name of its own.
                             return td::test::caseName(std::string(info.param.text) + " P" +
                                                       std::to_string(info.param.player) + " " +
                                                       std::to_string(info.param.value));
                         });

TEST(HudScaleTest, ByDensityAndReferenceWidth) {
    // Expected values: density 2.5 at width 1024 gives 2.5; density 0.6 gives 1.0 at 480, 2.0 at
    // 480 with the flag set, 1.24 at 1024 and 1.65 at 1280.
    EXPECT_FLOAT_EQ(hudScale(2.5f, 1024, false), 2.5f);
    EXPECT_FLOAT_EQ(hudScale(0.6f, 480, false), 1.0f);
    EXPECT_FLOAT_EQ(hudScale(0.6f, 480, true), 2.0f);
    EXPECT_FLOAT_EQ(hudScale(0.6f, 1024, false), 0.6f / 2.5f + 1.0f);
    EXPECT_FLOAT_EQ(hudScale(0.6f, 1280, false), 0.6f * 0.25f + 1.5f);
}

TEST(HudScaleTest, PackedBcd) {
    // bcd reads each hex nibble as a decimal digit, so 0x42 gives 42 and 0x99 gives 99.
    EXPECT_EQ(bcd(0x42), 42);
    EXPECT_EQ(bcd(0x99), 99);
    EXPECT_EQ(bcd(0x00), 0);
}

// A complete layout with every text entry, both player positions, two portrait cut-outs and an
// empty health strip plus five steps for each player; player 2's fifth step (y 172) breaks the
// 12-pixel pattern so it can be told apart.
constexpr const char* kGoodLayout = R"(<?xml version="1.0"?>
<hud>
  <layout>
    <portrait x="2" y="3"/>
    <health x="60" y="4"/>
    <textTimer x="0" y="0" fontName="timer.ttf" fontSize="24.5"/>
    <textScore x="60" y="30" fontName="score.ttf" fontSize="16"/>
    <textHiScore x="0" y="8" fontName="score.ttf" fontSize="16"/>
    <textLife x="10" y="50" fontName="score.ttf" fontSize="14"/>
    <textContinue x="0" y="0" fontName="score.ttf" fontSize="30"/>
  </layout>
  <position>
    <player id="1" x="20" y="10"/>
    <player id="2" x="900" y="10"/>
  </position>
  <portraits w="48" h="56">
    <character id="1" x="0" y="0"/>
    <character id="2" x="48" y="0"/>
  </portraits>
  <healths w="100" h="12">
    <empty x="0" y="100"/>
    <health id="1"><h1 x="0" y="112"/><h2 x="0" y="124"/><h3 x="0" y="136"/><h4 x="0" y="148"/><h5 x="0" y="160"/></health>
    <health id="2"><h1 x="100" y="112"/><h2 x="100" y="124"/><h3 x="100" y="136"/><h4 x="100" y="148"/><h5 x="100" y="172"/></health>
  </healths>
</hud>
)";

class HudLayoutTest : public cocos2d::test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        installSettingsStore(&settings_);
        screenMetrics() = ScreenMetrics();
        // Sets a 1024 x 768 landscape window, with game 0 and mode 1 as the defaults the cases
        // start from.
        initScreenMetrics(768, 1024, 1024, 768);
        gameConfig().landscape.store(1);
        gameConfig().currentGame.store(0);
        gameConfig().mode.store(1);
    }
    void TearDown() override {
        hud_.reset();
        installSettingsStore(nullptr);
        EngineTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(path(name)) << text;
        return path(name);
    }

    MemorySettingsStore settings_;
    // Each case gets a fresh GameHud; it is reset in TearDown before the settings store is
    // removed.
    std::unique_ptr<GameHud> hud_ = std::make_unique<GameHud>();
};

TEST_F(HudLayoutTest, GoodFileGivesPositionsFontsAndCutOuts) {
    ASSERT_TRUE(hud_->loadLayoutFile(write("hud.xml", kGoodLayout)));
    // The expected scale uses the same density-from-DPI rule as the presentation, at reference
    // width 1024.
    const float scale = hudScale(cocos2d::CCDevice::getDPI() / 160.0f, 1024, false);
    EXPECT_FLOAT_EQ(hud_->scale(), scale);
    EXPECT_EQ(hud_->playerPosition(0).x, 20);
    EXPECT_EQ(hud_->playerPosition(0).y, 10);
    // Player 2's block ends at 95 % of the width: its widest item is the
    // score text, 21 characters ("2P SCORE" and ten spaces before a
    // three-digit score) of half the font size (16) each from x 60.
    EXPECT_FLOAT_EQ(hud_->playerPosition(1).x, 1024 * 0.95f - scale * (60 + 21 * 8));
    // The index follows the order of the layout children: 0 portrait, 1 health, 3 score text, 5
    // lives text.
    EXPECT_EQ(hud_->itemOffset(0).x, 2);
    EXPECT_EQ(hud_->itemOffset(1).x, 60);
    EXPECT_EQ(hud_->itemOffset(3).y, 30);  // score text
    EXPECT_EQ(hud_->itemOffset(5).y, 50);  // lives text
    // fontName gets a "fonts/" prefix, and player 2's entry carries the same font size as player
    // 1's.
    EXPECT_EQ(hud_->entry(0, kHudTimer).fontPath, "fonts/timer.ttf");
    EXPECT_FLOAT_EQ(hud_->entry(1, kHudTimer).fontSize, 24.5f);
    EXPECT_EQ(hud_->portraitSize().width, 48);
    EXPECT_EQ(hud_->portraitCut(1).x, 48);
    EXPECT_EQ(hud_->healthSize().height, 12);
    // healthCut is indexed player * 6 + step, with step 0 the empty strip; so 0 and 6 are the
    // empty strips and 5 and 11 the fifth steps.
    EXPECT_EQ(hud_->healthCut(0).y, 100);   // empty, player 1
    EXPECT_EQ(hud_->healthCut(6).y, 100);   // empty, player 2
    EXPECT_EQ(hud_->healthCut(5).y, 160);   // player 1, step 5
    EXPECT_EQ(hud_->healthCut(11).y, 172);  // player 2, step 5
}

TEST_F(HudLayoutTest, MissingMalformedOrIncompleteFileTakesNothing) {
    ASSERT_TRUE(hud_->loadLayoutFile(write("hud.xml", kGoodLayout)));
    std::string incomplete = kGoodLayout;
    // Cuts everything from "<healths" up to but not including "</hud>", so the file still parses
    // but lacks the health section.
    incomplete.erase(incomplete.find("<healths"),
                     incomplete.find("</hud>") - incomplete.find("<healths"));
    const struct {
        const char* what;
        std::string path;
    } cases[] = {{"missing", path("absent.xml")},
                 {"malformed", write("bad.xml", "<hud><layout><portrait x=\"1\"</hud>")},
                 {"incomplete", write("part.xml", incomplete)},
                 {"other root", write("root.xml", "<notHud><layout/></notHud>")}};
    // Every failing load must leave the good file's values, checked by player 1's position and
    // player 2's last health cut.
    for (const auto& c : cases) {
        EXPECT_FALSE(hud_->loadLayoutFile(c.path)) << c.what;
        EXPECT_EQ(hud_->playerPosition(0).x, 20) << c.what << ": the previous values stay";
        EXPECT_EQ(hud_->healthCut(11).y, 172) << c.what;
    }
    // After release a failed load leaves zeros, showing that the zeros come from release and not
    // from the load.
    hud_->release();
    EXPECT_FALSE(hud_->loadLayoutFile(path("absent.xml")));
    EXPECT_EQ(hud_->playerPosition(0).x, 0) << "zero after a release";
}

class HudDrawTest : public HudLayoutTest {
protected:
    void SetUp() override {
        HudLayoutTest::SetUp();
        online_.netplay = &netplay_;
        emu::EmulatorHost::Options options;
        options.commands = &commands_;
        options.events = &events_;
        options.online = &online_;
        options.startThread = false;
        host_ = std::make_unique<emu::EmulatorHost>(options);
        host_->setDriver(&driver_);
        // The HUD is attached to the host with a null second argument, then initialised and given
        // the good layout, so every draw case starts laid out.
        hud_->attach(host_.get(), nullptr);
        hud_->init();
        ASSERT_TRUE(hud_->loadLayoutFile(write("hud.xml", kGoodLayout)));
    }
    void TearDown() override {
        // The HUD is attached to the host, so it is released before the host is destroyed.
        hud_->release();
        host_.reset();
        HudLayoutTest::TearDown();
    }
    emu::EmuCommandQueue commands_;
    emu::EmuEventQueue events_;
    emu::test::FakeNetplay netplay_;
    emu::OnlineServices online_;
    emu::test::FakeDriver driver_;
    std::unique_ptr<emu::EmulatorHost> host_;
};

TEST_F(HudDrawTest, ContinuePhaseDrawsOnlyThePrompt) {
    // Phase 2 is the continue phase here: only the prompt and its shadow are built, and no score
    // or timer.
    host_->setGamePhase(2);
    hud_->draw(1);
    EXPECT_NE(hud_->entry(0, kHudContinue).text, nullptr);
    EXPECT_NE(hud_->entry(0, kHudContinue).shadow, nullptr);
    EXPECT_EQ(hud_->entry(0, kHudScore).text, nullptr);
    EXPECT_EQ(hud_->entry(0, kHudTimer).text, nullptr);
}

TEST_F(HudDrawTest, TextsAreRebuiltOnlyWhenTheirValueChanges) {
    host_->setGamePhase(1);
    hud_->draw(1);
    const cocos2d::CCTexture2D* score = hud_->entry(0, kHudScore).text;
    ASSERT_NE(score, nullptr);
    // Without a running game the readings fall back to the defaults of 100000 score, 99 timer,
    // 200000 high score and 9 lives.
    EXPECT_EQ(hud_->entry(0, kHudScore).lastValue, 100000) << "the default without a game";
    EXPECT_EQ(hud_->entry(0, kHudTimer).lastValue, 99);
    EXPECT_EQ(hud_->entry(0, kHudHiScore).lastValue, 200000);
    EXPECT_EQ(hud_->entry(0, kHudLives).lastValue, 9);
    // The same values again must keep the same texture pointer, since texts are rebuilt only on a
    // change.
    hud_->draw(1);
    EXPECT_EQ(hud_->entry(0, kHudScore).text, score) << "same value: the texture stays";
    // In a two-player game a change of the window width rebuilds every text once.
    gameConfig().mode.store(emu::kGameModeLocalTwoPlayers);
    hud_->draw(2);
    const cocos2d::CCTexture2D* p2 = hud_->entry(1, kHudScore).text;
    screenMetrics().landscapeWidth = 1280;
    // After the width changes each player's next draw rebuilds its texts once; the later draws
    // leave the rebuilt pointers as they are.
    hud_->draw(1);
    EXPECT_NE(hud_->entry(0, kHudScore).text, score);
    const cocos2d::CCTexture2D* rebuilt = hud_->entry(0, kHudScore).text;
    hud_->draw(2);
    EXPECT_NE(hud_->entry(1, kHudScore).text, p2);
    const cocos2d::CCTexture2D* p2rebuilt = hud_->entry(1, kHudScore).text;
    hud_->draw(1);
    hud_->draw(2);
    EXPECT_EQ(hud_->entry(0, kHudScore).text, rebuilt);
    EXPECT_EQ(hud_->entry(1, kHudScore).text, p2rebuilt);
}

TEST_F(HudDrawTest, GameThreeShowsOnlyTheTimerAndNoneInLocalTwoPlayers) {
    gameConfig().currentGame.store(emu::kGameCode3);
    const HudValues v = hud_->readValues(0);
    // For game 3 every flag except the timer's is expected false, so a draw builds the timer text
    // and no score.
    EXPECT_FALSE(v.showPortrait || v.showHealth || v.showScore || v.showLives || v.showHighScore);
    hud_->draw(1);
    EXPECT_NE(hud_->entry(0, kHudTimer).text, nullptr);
    EXPECT_EQ(hud_->entry(0, kHudScore).text, nullptr);
    // These settings choose the game tag and local multiplayer, which init is expected to read
    // before hiding the timer.
    settings_.setIntegerForKey("tarvektrilogy_gameTag", 2);
    settings_.setBoolForKey("multiLocal", true);
    // The same fixture serves both steps: init is re-run so it reads the new settings.
    hud_->init();
    EXPECT_FALSE(hud_->timerShown());
    gameConfig().currentGame.store(0);
}

// The HUD of the placeholder resources (its layout file and sheet as
// td-reskit writes them) at every window size the video options may offer,
// with both players drawn, offline (two local players) and online (the
// host's two-player flag): every item lies inside the window, and player 1's
// block, player 2's block, the timer and the high score stay clear of each
// other.
struct HudWindowCase {
    // One window size and whether both players come from the online flag or from the local
    // two-player mode.
    int width, height;
    bool online;
};

void PrintTo(const HudWindowCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << (c.online ? " online" : " offline");
}

class HudWindowTest : public HudDrawTest, public ::testing::WithParamInterface<HudWindowCase> {
protected:
    void SetUp() override {
        HudDrawTest::SetUp();
        // Writes the 512 x 256 placeholder HUD sheet the way the resource tool draws it, failing
        // with the tool's error text.
        std::filesystem::create_directories(path("images"));
        std::string error;
        ASSERT_TRUE(reskit::drawImage({.path = "images/hud_high_res.png",
                                       .kind = reskit::ResourceKind::kImage,
                                       .width = 512,
                                       .height = 256,
                                       .shape = reskit::Shape::kHudSheet})
                        .writePng(path("images/hud_high_res.png"), &error))
            << error;
        // Replaces all search paths with the temporary folder, so "images/hud_high_res.png" in the
        // placeholder layout resolves to the sheet just written.
        cocos2d::CCFileUtils::sharedFileUtils()->setSearchPaths({path("")});
        layout_ = write("reskit_hud.xml", reskit::hudLayoutXml());
    }
    void TearDown() override {
        // The cases change the global game and mode, so both are put back to the fixture's 0 and
        // 1.
        gameConfig().currentGame.store(0);
        gameConfig().mode.store(1);
        HudDrawTest::TearDown();
    }
    std::string layout_;
};

// Which of the four groups an item belongs to.
int hudGroup(int player, const HudBox& box) {
    // The timer and the high score are shared items in groups 2 and 3; every other item goes to
    // its player's group, 0 or 1.
    if (box.item == kHudItemText + kHudTimer) return 2;
    if (box.item == kHudItemText + kHudHiScore) return 3;
    return player - 1;
}

TEST_P(HudWindowTest, BothPlayersItemsLieInsideTheWindowAndClearOfEachOther) {
    const HudWindowCase& c = GetParam();
    screenMetrics().landscapeWidth = c.width;
    screenMetrics().landscapeHeight = c.height;
    gameConfig().currentGame.store(emu::kGameCode1);
    // Online play is set through the host's two-player flag, offline play through the local
    // two-player mode.
    if (c.online) {
        host_->setTwoPlayer(true);
    } else {
        gameConfig().mode.store(emu::kGameModeLocalTwoPlayers);
    }
    host_->setGamePhase(1);
    // init runs after the metrics and mode are set so it sees them, and the layout is loaded
    // afresh from the placeholder file.
    hud_->init();
    ASSERT_TRUE(hud_->loadLayoutFile(layout_));
    hud_->draw(1);
    hud_->draw(2);
    struct Placed {
        int group;
        HudBox box;
    };
    std::vector<Placed> placed;
    for (int player = 1; player <= 2; ++player) {
        for (const HudBox& box : hud_->drawnBoxes(player))
            placed.push_back({hudGroup(player, box), box});
    }
    int items[2] = {0, 0};
    for (const Placed& p : placed) {
        // Only the two player groups are counted; the timer and high score are only checked for
        // bounds and overlap.
        if (p.group < 2) ++items[p.group];
        SCOPED_TRACE("player group " + std::to_string(p.group) + " item " +
                     std::to_string(p.box.item));
        EXPECT_GE(p.box.x, 0.0f);
        EXPECT_GE(p.box.y, 0.0f);
        EXPECT_LE(p.box.x + p.box.width, static_cast<float>(c.width));
        EXPECT_LE(p.box.y + p.box.height, static_cast<float>(c.height));
    }
    // Portrait, health bar, score (and its shadow) and lives of each player.
    EXPECT_EQ(items[0], 5);
    EXPECT_EQ(items[1], 5);
    for (const Placed& a : placed) {
        for (const Placed& b : placed) {
            // Skips pairs within one group, since a text and its shadow may overlap, and checks
            // each pair of different groups once.
            if (a.group >= b.group) continue;
            // Two boxes are apart when one lies wholly left of, right of, above or below the
            // other; touching edges count as apart.
            const bool apart =
                a.box.x + a.box.width <= b.box.x || b.box.x + b.box.width <= a.box.x ||
                a.box.y + a.box.height <= b.box.y || b.box.y + b.box.height <= a.box.y;
            EXPECT_TRUE(apart) << "groups " << a.group << " and " << b.group << ": items "
                               << a.box.item << " at " << a.box.x << "," << a.box.y << " and "
                               << b.box.item << " at " << b.box.x << "," << b.box.y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowSizes, HudWindowTest,
    ::testing::Values(HudWindowCase{800, 600, false}, HudWindowCase{800, 600, true},
                      HudWindowCase{1024, 768, false}, HudWindowCase{1024, 768, true},
                      HudWindowCase{1280, 720, false}, HudWindowCase{1280, 800, false},
                      HudWindowCase{1280, 1024, false}, HudWindowCase{1366, 768, false},
                      HudWindowCase{1920, 1080, false}, HudWindowCase{2560, 1440, true}),
    [](const ::testing::TestParamInfo<HudWindowCase>& info) {
        // Gives names such as "1280x720Offline".
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
               (info.param.online ? "Online" : "Offline");
    });

// Values the game-1 board gives the host's snapshot from its RAM and player
// helpers.
class HudGame1Test : public emu::test::Game1Test {
protected:
    void TearDown() override {
        gameConfig().currentGame.store(0);
        Game1Test::TearDown();
    }
};

TEST_F(HudGame1Test, ReadsTimerHighScoreAndLivesAsBcd) {
    boot();
    runFrames(2);
    auto& ram = board_->machine()->mainRam;
    // BCD bytes: timer 0x42 gives 42; the three high-score bytes 12 34 56 are read most
    // significant first as 123456; 0x03 and 0x07 are player 1's and player 2's lives.
    ram[0x0E5E] = 0x42;
    ram[0x0023] = 0x12;
    ram[0x0024] = 0x34;
    ram[0x0025] = 0x56;
    ram[0x03EA] = 0x03;
    ram[0x0448] = 0x07;
    host_->publishHudSnapshot();  // what the end of the frame does on the emulator thread
    GameHud hud;
    hud.attach(host_.get(), nullptr);
    // The current game decides which reading rules readValues applies to the snapshot.
    gameConfig().currentGame.store(emu::kGameCode1);
    const HudValues p1 = hud.readValues(0);
    EXPECT_EQ(p1.timer, 42);
    EXPECT_EQ(p1.highScore, 123456);
    EXPECT_EQ(p1.lives, 3);
    EXPECT_EQ(p1.score, board_->playerScore(0));
    // Health is capped at 5, the number of health steps a layout cuts out.
    EXPECT_EQ(p1.health, std::min(board_->playerHealthLevel(0), 5));
    EXPECT_EQ(hud.readValues(1).lives, 7);
}

class HudGame2Test : public emu::test::Game2Test {
protected:
    void TearDown() override {
        gameConfig().currentGame.store(0);
        Game2Test::TearDown();
    }
};

TEST_F(HudGame2Test, ReadsItsTimerAndLivesAndHidesTheHighScore) {
    boot();
    runFrames(2);
    auto& ram = board_->machine()->mainRam;
    // Game 2 keeps its timer and player 2's lives at different addresses from game 1; 0x57 reads
    // as 57.
    ram[0x0F49] = 0x57;
    ram[0x03EA] = 0x02;
    ram[0x0449] = 0x04;
    host_->publishHudSnapshot();
    GameHud hud;
    hud.attach(host_.get(), nullptr);
    gameConfig().currentGame.store(emu::kGameCode2);
    const HudValues p1 = hud.readValues(0);
    EXPECT_EQ(p1.timer, 57);
    EXPECT_EQ(p1.lives, 2);
    // Game 2 is expected to hide the high score while still reporting score and lives.
    EXPECT_FALSE(p1.showHighScore);
    EXPECT_EQ(p1.score, board_->playerScore(0));
    EXPECT_EQ(hud.readValues(1).lives, 4);
}

class HudGame3Test : public emu::test::Game3Test {
protected:
    void TearDown() override {
        gameConfig().currentGame.store(0);
        Game3Test::TearDown();
    }
};

TEST_F(HudGame3Test, ReadsTheTimerWordAsFourBcdDigits) {
    boot();
    runFrames(2);
    // workRam is indexed in 16-bit words, so byte offset 0x1E is index 15, and 0x0123 read as four
    // BCD digits gives 123.
    board_->machine()->workRam[0x001E / 2] = 0x0123;
    host_->publishHudSnapshot();
    GameHud hud;
    hud.attach(host_.get(), nullptr);
    gameConfig().currentGame.store(emu::kGameCode3);
    const HudValues v = hud.readValues(0);
    EXPECT_EQ(v.timer, 123);
    // Game 3 is expected to hide the score, as its draw test also shows.
    EXPECT_FALSE(v.showScore);
}

}  // namespace
}  // namespace shell::test
