// The menus in the real game process on an X server of the test's own,
// driven by a test script whose keys go through SDL's event queue: splash,
// tap-to-start, game select, main menu (with the popup that says why online
// play is off), settings, key configuration and back, a game of game 1 from
// select mode, the in-game pause menu, the quit confirmation, and back at the
// main menu; the quit of game select; a script's failures. The screenshots
// are kept under the build tree and checked at chosen pixels against the
// colours the placeholder resources give each screen.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cocos2d/CCImage.h"
#include "tests/cocos2dx/app/GameFolder.h"
#include "tests/cocos2dx/app/GameProcess.h"
#include "tests/cocos2dx/app/Screenshot.h"
#include "tools/reskit/ImageWriter.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

Colour placeholder(const char* name) {
    const reskit::Rgba c = reskit::colourForName(name);
    return {c.r, c.g, c.b};
}

// `top` drawn with the alpha over `bottom`.
Colour over(Colour top, int alpha, Colour bottom) {
    auto mix = [alpha](int a, int b) { return (a * alpha + b * (255 - alpha) + 127) / 255; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
}

::testing::AssertionResult pixelIs(const Shot& shot, int x, int y, Colour expected,
                                   const char* what) {
    const Colour c = shot.at(x, y);
    if (near(c, expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << shot.path().filename() << " at " << x << "," << y << " (" << what << "): got " << c.r
           << "," << c.g << "," << c.b << ", expected " << expected.r << "," << expected.g << ","
           << expected.b;
}

class MenuWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = std::make_unique<PrivateDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        folder_ = fs::temp_directory_path() /
                  ("td_menu_walk_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ASSERT_TRUE(writeGameFolder(folder_));
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    RunResult runScript(const std::string& script) {
        const fs::path file = folder_ / "walk.txt";
        std::ofstream(file) << script;
        return runGame(
            {"--data-dir", folder_.string(), "--size", "1024x768", "--script", file.string()},
            folder_, std::chrono::seconds(120), display_->name());
    }

    // The game's own X server: no other test's window takes its focus.
    std::unique_ptr<PrivateDisplay> display_;
    fs::path folder_;
};

TEST_F(MenuWalkTest, FromTheSplashThroughAGameAndBackWithScreenshots) {
    const fs::path shots = TD_MENU_WALK_ARTIFACTS;
    fs::remove_all(shots);
    fs::create_directories(shots);
    auto shot = [&](const char* name) { return (shots / name).string(); };

    // Keys by their default bindings: arrows move, Left Ctrl validates,
    // Return starts, Escape is back (and the pause key in a game).
    const std::string script = R"(# The menu walk
screen tap-to-start 1800
wait 5
screenshot )" + shot("01-tap-to-start.png") +
                               R"(
press Return
screen game-select 1200
wait 5
screenshot )" + shot("02-game-select.png") +
                               R"(
# Game 1, then the main menu says why online play is off.
press Left Ctrl
screen sign-in-popup 1800
wait 5
screenshot )" + shot("03-sign-in-popup.png") +
                               R"(
press Escape
screen main-menu 600
wait 5
screenshot )" + shot("04-main-menu.png") +
                               R"(
# Settings (multiplayer is skipped), key configuration for player 1, back.
press Down
press Left Ctrl
screen settings 600
press Up
press Up
press Up
press Up
press Left Ctrl
screen players 600
press Left Ctrl
screen key-configuration 600
wait 5
screenshot )" + shot("05-key-configuration.png") +
                               R"(
press Escape
screen players 600
press Escape
screen settings 600
# Back on the main menu: why online play is off was said once already.
press Escape
screen main-menu 600
# Play: arcade, one player.
press Left Ctrl
screen select-mode 600
press Left Ctrl
screen players 600
press Left Ctrl
screen in-game 1800
wait 30
screenshot )" + shot("06-in-game.png") +
                               R"(
# The pause key through the game layer, then quit and confirm.
press Escape
screen pause-menu 600
wait 5
screenshot )" + shot("07-pause-menu.png") +
                               R"(
press Down
press Down
press Left Ctrl
screen quit-confirm 600
wait 5
screenshot )" + shot("08-quit-confirm.png") +
                               R"(
press Left
press Left Ctrl
screen main-menu 1800
wait 5
screenshot )" + shot("09-main-menu-after-game.png") +
                               R"(
quit
)";
    const RunResult r = runScript(script);
    ASSERT_FALSE(r.timedOut) << "still running after 120 s\n" << r.out << r.err;
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.out << r.err;
    // The screens' texts come from the string table of the resource folder.
    EXPECT_EQ(r.err.find("String table"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find("Key not in map"), std::string::npos);

    const char* names[] = {
        "01-tap-to-start.png", "02-game-select.png",       "03-sign-in-popup.png",
        "04-main-menu.png",    "05-key-configuration.png", "06-in-game.png",
        "07-pause-menu.png",   "08-quit-confirm.png",      "09-main-menu-after-game.png"};
    for (const char* name : names) {
        EXPECT_NE(r.out.find("Screenshot: " + shot(name)), std::string::npos) << r.out;
        std::printf("Menu walk screenshot: %s\n", shot(name).c_str());
    }

    const Colour tapBackground = placeholder("tarvek_bg_taptostart");
    const Colour gameSelectBackground = placeholder("bg_select_game");
    const Colour gamePicture = placeholder("tarvek1");
    const Colour mainMenuBackground = placeholder("tarvek1_menu_ppal");
    const Colour mainMenuButton = placeholder("tarvek_btn_select_main");
    const Colour keysBackground = placeholder("bg_controls");
    const Colour keysButton = placeholder("btn_controls");
    const Colour pauseBackground = placeholder("bg_pause");
    const Colour pauseButton = placeholder("btn_pause");
    const Colour dimming = placeholder("bg_empty");  // drawn at opacity 170
    const Colour popupFrame = placeholder("tarvek_popup_bkg");

    // Chosen pixels of each menu shot. (100, 150) is the screen's background
    // on every screen (inside its border, clear of labels and buttons). Key
    // configuration's background has the game select's colour, so a button
    // row and the place of game select's picture tell the two apart. The
    // popups (1.2 x 1.5 times 600 x 200, centred at 512, 344) dim what is
    // under them with the empty background at opacity 170.
    struct PixelCheck {
        int x;
        int y;
        Colour colour;
        const char* what;
    };
    struct ShotChecks {
        const char* file;
        std::vector<PixelCheck> pixels;
    };
    const ShotChecks menuShots[] = {
        {"01-tap-to-start.png",
         {{100, 150, tapBackground, "background"}, {900, 250, tapBackground, "background"}}},
        {"02-game-select.png",
         {{100, 150, gameSelectBackground, "background"},
          {500, 480, gamePicture, "game 1's picture"}}},
        {"03-sign-in-popup.png",
         {{100, 150, over(dimming, 170, mainMenuBackground), "dimmed menu"},
          {200, 250, popupFrame, "popup frame"},
          {820, 450, popupFrame, "popup frame"}}},
        {"04-main-menu.png",
         {{100, 150, mainMenuBackground, "background"},
          {150, 480, mainMenuButton, "settings button"},
          {500, 480, mainMenuBackground, "background"}}},
        {"05-key-configuration.png",
         {{100, 150, keysBackground, "background"},
          {150, 480, keysButton, "pause row button"},
          {500, 480, keysBackground, "background"}}},
        {"07-pause-menu.png",
         {{100, 150, pauseBackground, "background"},
          {900, 250, pauseBackground, "background"},
          {330, 440, pauseButton, "settings button"}}},
        {"08-quit-confirm.png",
         {{100, 150, over(dimming, 170, pauseBackground), "dimmed pause"},
          {200, 250, popupFrame, "popup frame"},
          {820, 450, popupFrame, "popup frame"}}},
    };
    for (const ShotChecks& checks : menuShots) {
        SCOPED_TRACE(checks.file);
        const Shot image(shot(checks.file));
        ASSERT_TRUE(image.loaded());
        for (const PixelCheck& pixel : checks.pixels)
            EXPECT_TRUE(pixelIs(image, pixel.x, pixel.y, pixel.colour, pixel.what));
    }

    // In game: the game's picture fills the window; none of the menus'
    // backgrounds shows at the points above. The HUD prepared by the game
    // start draws its white texts (top score, timer) in the band across the
    // top middle, where the synthetic game's picture has no white.
    const Shot game(shot("06-in-game.png"));
    ASSERT_TRUE(game.loaded());
    int hudWhite = 0;
    for (int y = 20; y < 130; ++y) {
        for (int x = 400; x < 620; ++x) {
            const Colour c = game.at(x, y);
            if (c.r >= 230 && c.g >= 230 && c.b >= 230) ++hudWhite;
        }
    }
    EXPECT_GE(hudWhite, 200) << "the HUD's texts over the game";
    for (Colour background : {tapBackground, gameSelectBackground, mainMenuBackground,
                              keysBackground, pauseBackground}) {
        EXPECT_FALSE(near(game.at(100, 150), background) && near(game.at(500, 480), background))
            << "a menu background in game";
    }

    // Back at the main menu after the game: the same picture as before.
    const Shot menu(shot("04-main-menu.png"));
    ASSERT_TRUE(menu.loaded());
    const Shot again(shot("09-main-menu-after-game.png"));
    ASSERT_TRUE(again.loaded());
    EXPECT_TRUE(pixelIs(again, 100, 150, mainMenuBackground, "background"));
    EXPECT_LE(again.differences(menu, 8), kWidth * kHeight / 1000)
        << "the main menu after the game differs from the main menu before it";
}

// Alt+Enter changes the window mode and chooses nothing on game select, in the
// pause menu and in the quit confirmation, with Alt let go before Enter (the
// order in which Enter's release used to reach the menus); Alt alone does
// nothing; then Enter alone chooses the highlighted item: START, RESUME, NO.
// One run per screen, each changing the mode once: the runs share the
// settings, so the stored mode at each run's end tells that it changed.
TEST_F(MenuWalkTest, AltEnterChangesTheWindowModeAndChoosesNothing) {
    const std::string altEnter =
        "press Left Alt\n"
        "wait 10\n"
        "hold Left Alt\n"
        "hold Return\n"
        "release Left Alt\n"
        "release Return\n"
        "wait 60\n";
    const std::string toGameSelect =
        "screen tap-to-start 1800\n"
        "press Return\n"
        "screen game-select 1200\n"
        "wait 10\n";
    const std::string toPauseMenu = toGameSelect +
                                    "press Left Ctrl\n"
                                    "screen sign-in-popup 1800\n"
                                    "press Escape\n"
                                    "screen main-menu 600\n"
                                    "press Left Ctrl\n"
                                    "screen select-mode 600\n"
                                    "press Left Ctrl\n"
                                    "screen players 600\n"
                                    "press Left Ctrl\n"
                                    "screen in-game 1800\n"
                                    "wait 30\n"
                                    "press Escape\n"
                                    "screen pause-menu 600\n"
                                    "wait 10\n";
    const struct {
        const char* screen;
        std::string script;
        bool fullScreenAfter;
    } runs[] = {
        {"game select",
         toGameSelect + altEnter +
             "screen game-select 1\n"
             "press Return\n"
             "screen sign-in-popup 600\n",
         true},
        {"pause menu",
         toPauseMenu + altEnter +
             "screen pause-menu 1\n"
             "press Return\n"
             "screen in-game 600\n",
         false},
        {"quit confirmation",
         toPauseMenu +
             "press Down\n"
             "press Down\n"
             "press Left Ctrl\n"
             "screen quit-confirm 600\n"
             "wait 10\n" +
             altEnter +
             "screen quit-confirm 1\n"
             "press Return\n"
             "screen pause-menu 600\n",
         true},
    };
    const fs::path settings = folder_ / "xdg/TarvekDoravev/UserDefault.xml";
    for (const auto& run : runs) {
        SCOPED_TRACE(run.screen);
        const RunResult r = runScript(run.script + "quit\n");
        ASSERT_FALSE(r.timedOut) << r.err;
        ASSERT_TRUE(r.exited()) << r.err;
        EXPECT_EQ(r.code(), 0) << r.err;
        EXPECT_EQ(r.err.find("script line"), std::string::npos) << r.err;
        const std::string stored = readAll(settings);
        EXPECT_NE(stored.find(std::string("<fullScreen>") +
                              (run.fullScreenAfter ? "true" : "false") + "</fullScreen>"),
                  std::string::npos)
            << stored;
    }
}

TEST_F(MenuWalkTest, QuitConfirmedOnGameSelectEndsTheGame) {
    const RunResult r = runScript(
        "screen tap-to-start 1800\n"
        "press Return\n"
        "screen game-select 1200\n"
        "# Down to quit, then yes in the confirmation (no is highlighted).\n"
        "press Down\n"
        "press Left Ctrl\n"
        "screen game-select-quit 600\n"
        "press Left\n"
        "press Left Ctrl\n"
        "# The game ends here; were it still running, this step would fail.\n"
        "screen splash 600\n");
    ASSERT_FALSE(r.timedOut) << r.err;
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err.find("script line"), std::string::npos) << r.err;
}

// Game 2 chosen with one of its ROM images removed: the error (which file,
// which size) shows on game select, back closes it, and the player is on game
// select again; nothing reaches game 2's score files.
TEST_F(MenuWalkTest, GameWithItsRomRemovedShowsTheErrorAndReturnsToGameSelect) {
    const fs::path rom = folder_ / "resources/game/tarvek2_hd6309.bin";
    ASSERT_TRUE(fs::remove(rom));
    const fs::path shot = folder_ / "rom-error.png";
    const RunResult r = runScript(
        "screen tap-to-start 1800\n"
        "press Return\n"
        "screen game-select 1200\n"
        "press Right\n"
        "wait 5\n"
        "press Left Ctrl\n"
        "screen game-select-error 600\n"
        "wait 5\n"
        "screenshot " +
        shot.string() +
        "\n"
        "press Escape\n"
        "screen game-select 600\n"
        "wait 5\n"
        "quit\n");
    ASSERT_FALSE(r.timedOut) << r.err;
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err.find("script line"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("resources/game/tarvek2_hd6309.bin is missing (expected 131072 bytes)"),
              std::string::npos)
        << r.err;
    // The popup's frame (the placeholder panel) over the faded screen.
    const Shot popup(shot);
    ASSERT_TRUE(popup.loaded()) << shot;
    EXPECT_TRUE(pixelIs(popup, 200, 250, placeholder("tarvek_popup_bkg"), "popup frame"));
    for (const char* name : {"tarvek2_highscores_arcade", "tarvek2_highscores_story"}) {
        const fs::path file = folder_ / "xdg/TarvekDoravev" / name;
        if (fs::exists(file)) {
            EXPECT_EQ(fs::file_size(file), 0u) << file;
        }
    }
}

TEST_F(MenuWalkTest, AScreenThatNeverComesFailsTheRunNamingItAndTheLine) {
    const RunResult r = runScript(
        "# waits for a screen the start never reaches\n"
        "wait 2\n"
        "screen key-configuration 30\n"
        "quit\n");
    ASSERT_FALSE(r.timedOut) << r.err;
    ASSERT_TRUE(r.exited()) << "no crash: " << r.err;
    EXPECT_EQ(r.code(), 1);
    EXPECT_NE(r.err.find("script line 3: the screen key-configuration was not on top after 30 "
                         "frames (on top: splash)"),
              std::string::npos)
        << r.err;
}

TEST_F(MenuWalkTest, BadScriptsStopTheStartWithExitCodeTwo) {
    struct Case {
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"wait 5\njump 3\n", "script line 2: unknown step 'jump'"},
        {"wait five\n", "script line 1: wait needs a number of frames"},
        {"press Nokey\n", "script line 1: unknown key 'Nokey'"},
    };
    for (const Case& c : cases) {
        const RunResult r = runScript(c.script);
        ASSERT_TRUE(r.exited()) << r.err;
        EXPECT_EQ(r.code(), 2) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const RunResult missing =
        runGame({"--data-dir", folder_.string(), "--script", (folder_ / "absent.txt").string()},
                folder_, std::chrono::seconds(120), display_->name());
    ASSERT_TRUE(missing.exited()) << missing.err;
    EXPECT_EQ(missing.code(), 2);
    EXPECT_NE(missing.err.find("cannot read the script"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace app::test
