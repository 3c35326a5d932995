// The game executable under Xvfb: game 1 from a synthetic ROM set, on screen
// after 120 frames with the HUD; the menus from a data folder named relative to
// the start folder; the settings kept through the Steam cloud copy, damaged
// settings files kept aside and said in printable text, a folder where a file
// is read said and left alone; screenshots from the
// start folder; a missing ROM file; the crash report; the run command's
// screenshot without a display.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cocos2d/CCImage.h"
#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/cocos2dx/app/GameProcess.h"
#include "tests/cocos2dx/app/Screenshot.h"
#include "tools/reskit/ResourceKit.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

class ExecutableTest : public emu::test::Game1Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        Game1Test::SetUp();
        // Each game runs on an X server of its own: on a display shared with other tests,
        // another window can take the keyboard focus, and the game stops drawing frames in
        // the background (and its own window can take the focus from the other tests).
        display_ = std::make_unique<PrivateDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    }

    RunResult run(const std::vector<std::string>& args, const fs::path& workingFolder = {}) {
        return runGame(args, folder_, std::chrono::seconds(120), display_->name(), workingFolder);
    }

    // Over the placeholder one, a HUD layout with a large score text for
    // player 1 at (100, 40), clear of the points compared below.
    void writeHudLayout() {
        std::ofstream(folder_ / "resources/game/tarvektrilogy_hud.xml") << R"(<hud>
  <layout>
    <portrait x="0" y="0"/><health x="0" y="0"/>
    <textTimer x="0" y="0" fontName="none.ttf" fontSize="10"/>
    <textScore x="0" y="0" fontName="none.ttf" fontSize="40"/>
    <textHiScore x="0" y="0" fontName="none.ttf" fontSize="10"/>
    <textLife x="0" y="600" fontName="none.ttf" fontSize="10"/>
    <textContinue x="0" y="0" fontName="none.ttf" fontSize="10"/>
  </layout>
  <position><player id="1" x="100" y="40"/><player id="2" x="900" y="40"/></position>
  <portraits w="0" h="0"/>
  <healths w="0" h="0"><empty x="0" y="0"/></healths>
</hud>
)";
    }

    // The placeholder resources: shaders, layouts, images, texts, sounds, fonts.
    void writeResources() {
        reskit::Options options;
        options.outputFolder = folder_.string();
        const reskit::Report report = reskit::generate(options);
        ASSERT_TRUE(report.errors.empty()) << report.errors.front();
    }

    std::unique_ptr<PrivateDisplay> display_;

    static void rgb(uint16_t c, int out[3]) {
        out[0] = ((c >> 11) & 31) * 255 / 31;
        out[1] = ((c >> 5) & 63) * 255 / 63;
        out[2] = (c & 31) * 255 / 31;
    }
};

TEST_F(ExecutableTest, BootsGameOneAndShowsThePatternWithTheHud) {
    writeResources();
    writeHudLayout();
    const fs::path shot = folder_ / "shot.png";
    const RunResult r = run({"--start-game1", "--data-dir", folder_.string(), "--frames", "120",
                             "--screenshot", shot.string(), "--size", "1024x768"});
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(r.out.find("Screenshot: " + shot.string()), std::string::npos) << r.out;

    cocos2d::CCImage image;
    ASSERT_TRUE(image.initWithImageFile(shot.c_str()));
    ASSERT_EQ(image.getWidth(), 1024);
    ASSERT_EQ(image.getHeight(), 768);
    const int bpp = image.getDataLen() / (1024 * 768);
    ASSERT_GE(bpp, 3);
    auto pixel = [&](int x, int y) {
        return image.getData() + (static_cast<std::size_t>(y) * 1024 + x) * bpp;
    };

    // The same set run here gives the expected picture; the block of the
    // background clear of sprites and text does not change once drawn.
    boot();
    runFrames(120, true);
    const std::vector<uint16_t> f = frame();
    auto texel = [&](int x, int y) { return f[static_cast<std::size_t>(y) * 256 + x]; };

    // The frame fills the 1,024 x 768 window (aspect mode 2) with linear
    // filtering: each window pixel is the bilinear mix of the four nearest
    // texels.
    auto expectedAt = [&](int X, int Y, int out[3]) {
        const float xt = (X + 0.5f) * 256.0f / 1024.0f - 0.5f;
        const float yt = (Y + 0.5f) * 240.0f / 768.0f - 0.5f;
        const int x0 = static_cast<int>(xt);
        const int y0 = static_cast<int>(yt);
        const float wx = xt - x0;
        const float wy = yt - y0;
        int c00[3], c10[3], c01[3], c11[3];
        rgb(texel(x0, y0), c00);
        rgb(texel(x0 + 1, y0), c10);
        rgb(texel(x0, y0 + 1), c01);
        rgb(texel(x0 + 1, y0 + 1), c11);
        for (int k = 0; k < 3; ++k) {
            const float top = c00[k] * (1 - wx) + c10[k] * wx;
            const float bottom = c01[k] * (1 - wx) + c11[k] * wx;
            out[k] = static_cast<int>(top * (1 - wy) + bottom * wy + 0.5f);
        }
    };
    // Points in the block of the background clear of sprites and text
    // (texels 32 to 124 across, 16 to 64 down), away from the HUD's texts.
    int compared = 0;
    for (int Y = 110; Y < 200; Y += 7) {
        for (int X = 140; X < 400; X += 11) {
            int expected[3];
            expectedAt(X, Y, expected);
            const unsigned char* p = pixel(X, Y);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(p[k], expected[k], 12)
                    << "window " << X << "," << Y << " channel " << k;
            ++compared;
        }
    }
    EXPECT_GE(compared, 100);

    // The HUD: the score text in white (size 40 from the layout file) at
    // player 1's position (100, 40 from the top), where the game's own
    // picture has no white, with its black shadow.
    int hudWhite = 0;
    int hudBlack = 0;
    int frameWhite = 0;
    for (int y = 40; y < 100; ++y) {
        for (int x = 100; x < 600; ++x) {
            const unsigned char* p = pixel(x, y);
            if (p[0] >= 230 && p[1] >= 230 && p[2] >= 230) ++hudWhite;
            if (p[0] <= 10 && p[1] <= 10 && p[2] <= 10) ++hudBlack;
            int e[3];
            expectedAt(x, y, e);
            if (e[0] >= 230 && e[1] >= 230 && e[2] >= 230) ++frameWhite;
        }
    }
    EXPECT_EQ(frameWhite, 0);
    EXPECT_GE(hudWhite, 300) << "HUD text drawn over the game";
    EXPECT_GE(hudBlack, 100) << "its shadow";
}

// Started in a subfolder with the data folder named relative to it: the
// string tables are found (no label shows its key) and the screenshot lands
// in the start folder.
TEST_F(ExecutableTest, RelativeDataFolderAndScreenshotAreTakenFromTheStartFolder) {
    writeResources();
    const fs::path start = folder_ / "start";
    fs::create_directories(start);
    const RunResult r = run(
        {"--data-dir", "..", "--frames", "30", "--screenshot", "shot.png", "--size", "1024x768"},
        start);
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err.find("String table"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(start / "shot.png")) << r.out;
}

// The settings file goes to the Steam cloud at exit; started again without
// it, the game takes the cloud copy back before it reads its settings.
TEST_F(ExecutableTest, SettingsSurviveThroughTheCloudCopyFromOneStartToTheNext) {
    writeResources();
    const fs::path writable = folder_ / "xdg/TarvekDoravev";
    fs::create_directories(writable);
    std::ofstream(writable / "UserDefault.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>"
           "<numVersion>109</numVersion><doOnceAgain>true</doOnceAgain>"
           "<tarvek1_hiscore>424240</tarvek1_hiscore></userDefaultRoot>\n";
    const std::vector<std::string> args = {"--data-dir", folder_.string(), "--frames",
                                           "30",         "--size",         "1024x768"};
    RunResult r = run(args);
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.err;
    ASSERT_NE(readAll(writable / "steam/store.json").find("UserDefault.xml"), std::string::npos)
        << r.err;
    ASSERT_NE(readAll(writable / "UserDefault.xml").find("<tarvek1_hiscore>424240<"),
              std::string::npos)
        << "kept by the first start";

    fs::remove(writable / "UserDefault.xml");
    r = run(args);
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(readAll(writable / "UserDefault.xml").find("<tarvek1_hiscore>424240<"),
              std::string::npos)
        << r.err;
}

// A damaged settings file (cut short, newer than the cloud copy) costs
// nothing the cloud holds: the start takes the cloud copy in its place and
// says so, the damaged file is kept aside, and the cloud copy is never
// replaced by defaults. When the cloud copy is damaged too, the defaults are
// used and neither copy is replaced by them.
TEST_F(ExecutableTest, ADamagedSettingsFileIsReplacedByTheCloudCopyNeverTheOtherWay) {
    writeResources();
    const fs::path writable = folder_ / "xdg/TarvekDoravev";
    const fs::path settings = writable / "UserDefault.xml";
    fs::create_directories(writable);
    std::string good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>"
        "<numVersion>109</numVersion><doOnceAgain>true</doOnceAgain>"
        "<tarvek1_hiscore>424240</tarvek1_hiscore>";
    for (int i = 0; i < 40; ++i)
        good += "<pad" + std::to_string(i) + ">1</pad" + std::to_string(i) + ">";
    good += "</userDefaultRoot>\n";
    std::ofstream(settings) << good;
    const std::vector<std::string> args = {"--data-dir", folder_.string(), "--frames",
                                           "30",         "--size",         "1024x768"};
    RunResult r = run(args);
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.err;
    // What the first start wrote and put in the cloud, cut short.
    const std::string written = readAll(settings);
    ASSERT_NE(written.find("<tarvek1_hiscore>424240<"), std::string::npos);
    const std::string cut = written.substr(0, written.size() / 2);
    std::ofstream(settings, std::ios::trunc) << cut;

    r = run(args);
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(r.err.find("; it is kept as " + settings.string() +
                         ".bad; the cloud copy is used "
                         "in its place\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("defaults"), std::string::npos) << "one true thing\n" << r.err;
    EXPECT_NE(readAll(settings).find("<tarvek1_hiscore>424240<"), std::string::npos)
        << "the cloud copy is taken\n"
        << r.err;
    EXPECT_EQ(readAll(settings.string() + ".bad"), cut);

    // Both damaged: the defaults are used, the cloud copy stays as it was.
    const fs::path cloud = writable / "steam/cloud";
    std::vector<fs::path> cloudFiles;
    for (const auto& entry : fs::directory_iterator(cloud)) {
        if (readAll(entry.path()).find("userDefaultRoot") != std::string::npos)
            cloudFiles.push_back(entry.path());
    }
    ASSERT_EQ(cloudFiles.size(), 1u);
    std::ofstream(cloudFiles[0], std::ios::trunc) << cut;
    const std::string cutShorter = written.substr(0, written.size() / 3);
    std::ofstream(settings, std::ios::trunc) << cutShorter;
    // The store's size of the cloud copy follows the cut file.
    std::string store = readAll(writable / "steam/store.json");
    const std::string size = "\"size\" : \"" + std::to_string(written.size()) + "\"";
    const auto at = store.find(size);
    ASSERT_NE(at, std::string::npos) << store;
    store.replace(at, size.size(), "\"size\" : \"" + std::to_string(cut.size()) + "\"");
    std::ofstream(writable / "steam/store.json", std::ios::trunc) << store;
    r = run(args);
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(readAll(cloudFiles[0]), cut) << "defaults are not uploaded over the cloud copy\n"
                                           << r.err;
    EXPECT_NE(r.err.find("; it is kept as " + settings.string() +
                         ".bad.2; the cloud copy cannot be used either (line "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("), so the defaults are used and the cloud copy is left as it is\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readAll(settings.string() + ".bad"), cut) << "the earlier copy is kept";
    EXPECT_EQ(readAll(settings.string() + ".bad.2"), cutShorter);
}

// What a damaged settings file holds never reaches the terminal as it is:
// the start shows the parser's message in printable text only, in one line
// that also goes to the game's log, and every damaged file is kept.
TEST_F(ExecutableTest, ADamagedSettingsFileIsSaidInPrintableTextLoggedAndKept) {
    writeResources();
    const fs::path writable = folder_ / "xdg/TarvekDoravev";
    const fs::path settings = writable / "UserDefault.xml";
    fs::create_directories(writable);
    // Element names the parser quotes, made of C1 controls (UTF-8 and bare),
    // and a terminal title sequence in the text.
    const std::string damaged[] = {
        "<userDefaultRoot><a\xc2\x9b"
        "2J\x9b"
        "31m>1</b>\x1b]0;title\x07</userDefaultRoot>",
        "<userDefaultRoot><numVersion>109</numVersion><\xc2\x9b"
        "1m>\x1b[5m</z>",
    };
    const char* outcomes[] = {"; there is no cloud copy, so the defaults are used\n",
                              "; the cloud copy is used in its place\n"};
    const char* kept[] = {".bad", ".bad.2"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(kept[i]);
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << damaged[i];
        // Newer than the cloud copy the first start leaves, so it is read.
        fs::last_write_time(settings, fs::file_time_type::clock::now() + std::chrono::hours(1));
        const RunResult r =
            run({"--data-dir", folder_.string(), "--frames", "30", "--size", "1024x768"});
        ASSERT_TRUE(r.exited()) << r.err;
        ASSERT_EQ(r.code(), 0) << r.err;
        for (unsigned char c : r.err)
            ASSERT_TRUE((c >= 0x20 && c < 0x7F) || c == '\n') << "byte " << int(c) << "\n" << r.err;
        const std::string line = "Settings: " + settings.string() + " could not be read (line ";
        const std::size_t at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string said = r.err.substr(at, r.err.find('\n', at) + 1 - at);
        EXPECT_NE(said.find("; it is kept as " + settings.string() + kept[i] + outcomes[i]),
                  std::string::npos)
            << said;
        EXPECT_NE(readAll(writable / "TarvekDoravev.log").find(said), std::string::npos)
            << "the line is in the log";
    }
    for (int i = 0; i < 2; ++i) EXPECT_EQ(readAll(settings.string() + kept[i]), damaged[i]);
}

// A writable folder that cannot be made (here a file stands where a folder
// is needed) is said once, with the system's reason; the game goes on, and
// the settings, save files and store say nothing more about it.
TEST_F(ExecutableTest, AWritableFolderThatCannotBeCreatedIsSaidOnce) {
    writeResources();
    std::ofstream(folder_ / "xdg") << "a file, not a folder";
    const RunResult r =
        run({"--data-dir", folder_.string(), "--frames", "60", "--size", "1024x768"});
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.code(), 0) << r.err;
    const std::string writable = (folder_ / "xdg/TarvekDoravev").string();
    int lines = 0;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);) {
        if (line.find(writable) != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 1) << r.err;
    EXPECT_NE(r.err.find("cannot be created"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Steam"), std::string::npos) << r.err;
}

// A folder where the game reads a file at its start (the settings file, the
// custom control layout): the game runs on as with a file it cannot use, one
// line on the terminal and in the game's log names the file and says why,
// and the folder is left as it was.
TEST_F(ExecutableTest, AFolderWhereTheGameReadsAFileIsSaidAndTheGameRunsOn) {
    writeResources();
    const fs::path writable = folder_ / "xdg/TarvekDoravev";
    const struct {
        const char* file;
        std::string said;
    } cases[] = {
        {"UserDefault.xml",
         "Settings: " + (writable / "UserDefault.xml").string() +
             " cannot be read (it is a folder); the defaults are used for this session and "
             "nothing is written over it\n"},
        {"layout_custom.xml", "Controls layout: " + (writable / "layout_custom.xml").string() +
                                  " cannot be read (it is a folder)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(folder_ / "xdg");
        fs::create_directories(writable / c.file);
        std::ofstream(writable / c.file / "kept") << "the player's";
        const RunResult r =
            run({"--data-dir", folder_.string(), "--frames", "60", "--size", "1024x768"});
        ASSERT_TRUE(r.exited()) << r.err;
        EXPECT_EQ(r.code(), 0) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(readAll(writable / "TarvekDoravev.log").find(c.said), std::string::npos)
            << "the line is in the game's log";
        ASSERT_TRUE(fs::is_directory(writable / c.file));
        EXPECT_EQ(readAll(writable / c.file / "kept"), "the player's");
        EXPECT_EQ(std::distance(fs::directory_iterator(writable / c.file), {}), 1);
    }
}

// A screenshot named relative, by the option or by a test script, lands in
// the folder the game was started in (not the data folder it moves to); one
// that cannot be written fails the run and says why.
TEST_F(ExecutableTest, ScreenshotsLandInTheStartFolderOrSayWhyTheyCannot) {
    writeResources();
    const fs::path start = folder_ / "start";
    fs::create_directories(start);
    const struct {
        const char* label;
        bool script;
        const char* name;
        bool written;
    } cases[] = {
        {"option, relative", false, "option.png", true},
        {"script, relative", true, "script.png", true},
        {"option, missing folder", false, "no-such-folder/option.png", false},
        {"script, missing folder", true, "no-such-folder/script.png", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--data-dir", folder_.string(), "--size", "1024x768"};
        if (c.script) {
            std::ofstream(start / "shot.script") << "wait 5\nscreenshot " << c.name << "\nquit\n";
            args.insert(args.end(), {"--script", "shot.script"});
        } else {
            args.insert(args.end(), {"--frames", "10", "--screenshot", c.name});
        }
        const RunResult r = run(args, start);
        ASSERT_TRUE(r.exited()) << c.label << "\n" << r.err;
        const fs::path expected = start / c.name;
        if (c.written) {
            EXPECT_EQ(r.code(), 0) << c.label << "\n" << r.err;
            EXPECT_TRUE(fs::exists(expected)) << c.label;
            EXPECT_FALSE(fs::exists(folder_ / c.name)) << c.label << ": not in the data folder";
        } else {
            EXPECT_EQ(r.code(), 1) << c.label << "\n" << r.err;
            EXPECT_NE(r.err.find("could not write the screenshot " + expected.string() +
                                 " (No such file or directory)"),
                      std::string::npos)
                << c.label << "\n"
                << r.err;
        }
    }
}

// A plain start says nothing on the terminal: the configuration line and
// what is off (online play without its settings) go to the game's log in the
// writable folder.
TEST_F(ExecutableTest, StartUpNoticesGoToTheLogOnly) {
    writeResources();
    const RunResult r =
        run({"--data-dir", folder_.string(), "--frames", "60", "--size", "1024x768"});
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.err;
    const std::string log = readAll(folder_ / "xdg/TarvekDoravev/TarvekDoravev.log");
    for (const char* notice : {"[Running Configuration: ReleaseZip]", "Online features are off",
                               "online play not available"}) {
        EXPECT_EQ(r.err.find(notice), std::string::npos) << r.err;
        EXPECT_NE(log.find(notice), std::string::npos) << log;
    }
}

TEST_F(ExecutableTest, MissingRomFileGivesAClearErrorAndNonZeroExit) {
    fs::remove(folder_ / "resources/game/tarvek_hd6309.bin");
    const RunResult r = run({"--start-game1", "--data-dir", folder_.string(), "--frames", "5"});
    ASSERT_TRUE(r.exited()) << "no crash: " << r.err;
    EXPECT_NE(r.code(), 0);
    EXPECT_NE(r.err.find("tarvek_hd6309.bin is missing"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder_ / "xdg/TarvekDoravev/crash.txt"));
}

// Without any display SDL would fall back to a video driver that draws
// nowhere: the start refuses it with the no-window message, quickly.
TEST_F(ExecutableTest, StartWithoutADisplayExitsOneWithinFiveSeconds) {
    writeResources();
    const RunResult r =
        runGame({"--data-dir", folder_.string()}, folder_, std::chrono::seconds(5), kNoDisplay);
    ASSERT_FALSE(r.timedOut) << "still running after 5 s: " << r.err;
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.code(), 1);
    EXPECT_NE(r.err.find("TarvekDoravev: no window could be opened"), std::string::npos) << r.err;
}

// Run from a folder without the game's resources (the build folder before
// they were written): a message naming what is missing and how to create it,
// exit 1, no window left behind.
TEST_F(ExecutableTest, MissingResourcesAreNamedWithHowToCreateThem) {
    const RunResult r = run({"--data-dir", folder_.string(), "--frames", "600"});
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.code(), 1);
    EXPECT_NE(r.err.find("resources/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("td-reskit"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("td-romkit"), std::string::npos) << r.err;
}

// A stored resolution larger than every display mode: the game opens at the
// nearest mode, says so and stores it.
TEST_F(ExecutableTest, StoredResolutionLargerThanEveryModeOpensTheNearestMode) {
    writeResources();
    const fs::path settings = folder_ / "xdg/TarvekDoravev/UserDefault.xml";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << R"(<?xml version="1.0" encoding="UTF-8"?>
<userDefaultRoot>
<doOnceAgain>true</doOnceAgain>
<numVersion>109</numVersion>
<resolutionWidth>60000</resolutionWidth>
<resolutionHeight>40000</resolutionHeight>
<fullScreen>false</fullScreen>
</userDefaultRoot>
)";
    const fs::path shot = folder_ / "shot.png";
    const RunResult r =
        run({"--data-dir", folder_.string(), "--frames", "30", "--screenshot", shot.string()});
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(r.err.find("60000x40000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1280x1024"), std::string::npos) << r.err;
    cocos2d::CCImage image;
    ASSERT_TRUE(image.initWithImageFile(shot.c_str()));
    EXPECT_EQ(image.getWidth(), 1280);
    EXPECT_EQ(image.getHeight(), 1024);
    const std::string stored = readAll(settings);
    EXPECT_NE(stored.find("<resolutionWidth>1280</resolutionWidth>"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<resolutionHeight>1024</resolutionHeight>"), std::string::npos)
        << stored;
}

TEST_F(ExecutableTest, CrashWritesAShortTextReport) {
    const RunResult r =
        run({"--start-game1", "--data-dir", folder_.string(), "--frames", "5", "--test-crash"});
    ASSERT_TRUE(r.signalled()) << r.err;
    const fs::path report = folder_ / "xdg/TarvekDoravev/crash.txt";
    ASSERT_TRUE(fs::exists(report)) << r.err;
    const std::string text = readAll(report);
    EXPECT_NE(text.find("An unknown exception has occurred."), std::string::npos);
    EXPECT_NE(text.find("Signal: 12 (USR2)"), std::string::npos) << text;
    EXPECT_NE(text.find("Backtrace:"), std::string::npos);
    EXPECT_LT(text.size(), 16384u) << "addresses only, no memory";
    EXPECT_EQ(text.find("userDefaultRoot"), std::string::npos);
    EXPECT_EQ(fs::status(report).permissions() & fs::perms::others_read, fs::perms::none);
    EXPECT_NE(r.err.find("Crash report: " + report.string()), std::string::npos) << r.err;
}

// scripts/run.sh on a machine without a display, from a copy of the source
// tree whose install and build steps are stand-ins and whose build folder
// holds this build's game and kits: it runs the game under Xvfb and the
// screenshot it points a newcomer to shows the title screen with its prompt
// readable (the prompt blinks: a picture taken at a fixed frame count could
// show it faded out).
class RunCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("td_run_command_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "scripts");
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "tools/reskit");
        fs::copy_file(fs::path(TD_SOURCE_ROOT) / "scripts/run.sh", root_ / "scripts/run.sh");
        std::ofstream(root_ / "tools/reskit/CMakeLists.txt");
        writeStandIn(root_ / "scripts/install-deps.sh");
        writeStandIn(root_ / "bin/cmake");
        const fs::path build = root_ / "build/release";
        fs::create_directories(build / "cocos2dx/TarvekDoravev");
        fs::create_directories(build / "tools/romkit");
        fs::create_directories(build / "tools/reskit");
        // A copy: the game takes its files from the folder of its executable.
        fs::copy_file(TD_GAME_EXECUTABLE, build / "cocos2dx/TarvekDoravev/TarvekDoravev");
        fs::create_symlink(TD_ROMKIT_EXECUTABLE, build / "tools/romkit/td-romkit");
        fs::create_symlink(TD_RESKIT_EXECUTABLE, build / "tools/reskit/td-reskit");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void writeStandIn(const fs::path& path) {
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    }

    // bash scripts/run.sh without DISPLAY or WAYLAND_DISPLAY, in a process
    // group of its own (killed whole, Xvfb and the game with it, past `limit`).
    RunResult runScript(std::chrono::seconds limit) {
        std::vector<std::string> args = {"bash", (root_ / "scripts/run.sh").string()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto dropped = [](const std::string& entry) {
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DATA_HOME=", "PATH=",
                                     "SDL_VIDEODRIVER=", "TD_ZENTRA_"})
                if (entry.rfind(name, 0) == 0) return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (!dropped(*e)) env.emplace_back(*e);
        const char* path = std::getenv("PATH");
        env.push_back("PATH=" + (root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        env.push_back("XDG_DATA_HOME=" + (root_ / "xdg").string());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const fs::path out = root_ / "stdout.txt";
        const fs::path err = root_ / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t pid = -1;
        RunResult result;
        if (posix_spawnp(&pid, "bash", &actions, &attributes, argv.data(), envp.data()) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (waitpid(pid, &result.status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    kill(-pid, SIGKILL);
                    waitpid(pid, &result.status, 0);
                    result.timedOut = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        result.out = readAll(out);
        result.err = readAll(err);
        return result;
    }

    fs::path root_;
};

// The relative luminance of a colour (sRGB), for contrast ratios.
double luminance(Colour c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

TEST_F(RunCommandTest, WithoutADisplayTheScreenshotShowsTheTitlePromptReadable) {
    const RunResult r = runScript(std::chrono::seconds(120));
    ASSERT_FALSE(r.timedOut) << r.out << r.err;
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.out << r.err;
    const fs::path shot = root_ / "build/release/screenshot.png";
    EXPECT_NE(r.out.find("Screenshot: " + shot.string()), std::string::npos) << r.out;
    const Shot picture(shot);
    ASSERT_TRUE(picture.loaded()) << shot;

    // The prompt sits at the bottom centre of the title screen; the rest of
    // the placeholder background is one colour.
    const Colour background = picture.at(kWidth / 2, kHeight / 2);
    Colour brightest = background;
    for (int y = kHeight - 100; y < kHeight - 10; ++y) {
        for (int x = kWidth / 2 - 200; x < kWidth / 2 + 200; ++x) {
            if (luminance(picture.at(x, y)) > luminance(brightest)) brightest = picture.at(x, y);
        }
    }
    const double contrast = (std::max(luminance(brightest), luminance(background)) + 0.05) /
                            (std::min(luminance(brightest), luminance(background)) + 0.05);
    EXPECT_GE(contrast, 3.0) << "the prompt against the title's background, in " << shot;
}

}  // namespace
}  // namespace app::test
