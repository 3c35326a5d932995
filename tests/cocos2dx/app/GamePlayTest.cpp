// Each of the three games played in the real game process on its synthetic
// set (ROM images, stage snapshots and placeholder resources): chosen at game
// select, started in arcade mode for one player, its picture drawn and
// steady below the HUD while no key is held, changed while the stick is
// held, and its sound heard. The audio goes to SDL's disk driver, whose file holds the
// mixed output (signed 16-bit stereo); its last in-game second must not be
// silent. Every board starts its stage through the real menus in every
// combination of one or two players and arcade or mission mode.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cocos2dx/app/GameProcess.h"
#include "tests/cocos2dx/app/Screenshot.h"
#include "tools/reskit/ResourceKit.h"
#include "tools/romkit/RomSets.h"
#include "tools/romkit/StageSnapshots.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

constexpr int kOutputRate = 48000;

// The RMS of a stretch of the recorded output (signed 16-bit stereo frames),
// in sample units; 0 when the stretch lies outside the file.
double rmsOf(const fs::path& file, double fromSeconds, double seconds) {
    std::ifstream in(file, std::ios::binary);
    const std::streamoff frameBytes = 4;
    in.seekg(static_cast<std::streamoff>(fromSeconds * kOutputRate) * frameBytes);
    std::vector<int16_t> samples(static_cast<std::size_t>(seconds * kOutputRate) * 2);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
    const std::size_t got = static_cast<std::size_t>(in.gcount()) / sizeof(int16_t);
    if (got == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < got; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(got));
}

// The distinct colours of the middle of the window (the game's picture,
// clear of the HUD's edges).
int coloursInTheMiddle(const Shot& shot) {
    std::set<int> colours;
    for (int y = kHeight / 4; y < kHeight * 3 / 4; y += 2) {
        for (int x = kWidth / 4; x < kWidth * 3 / 4; x += 2) {
            const Colour c = shot.at(x, y);
            colours.insert(c.r << 16 | c.g << 8 | c.b);
        }
    }
    return static_cast<int>(colours.size());
}

// The pixels that differ below the HUD (whose timer counts down while the
// game runs), with the tolerance of Shot::differences.
int differencesBelowTheHud(const Shot& a, const Shot& b) {
    int count = 0;
    for (int y = kHeight / 4; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!near(a.at(x, y), b.at(x, y), 8)) ++count;
        }
    }
    return count;
}

// A game folder of its own (the synthetic sets of the games asked for, their
// stage snapshots and the placeholder resources) and an X server of its own.
class GameFolder {
protected:
    void prepare(const std::string& name, const std::vector<std::string>& games) {
        display_ = std::make_unique<PrivateDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        folder_ = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::string error;
        ASSERT_TRUE(romkit::writeRomSets(folder_, games, error)) << error;
        ASSERT_TRUE(romkit::writeStageSnapshots(folder_, games, error)) << error;
        reskit::Options options;
        options.outputFolder = folder_.string();
        const reskit::Report report = reskit::generate(options);
        ASSERT_TRUE(report.errors.empty()) << report.errors.front();
    }
    void removeFolder() {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    std::unique_ptr<PrivateDisplay> display_;
    fs::path folder_;
};

class GamePlayTest : public ::testing::TestWithParam<int>, protected GameFolder {
protected:
    void SetUp() override { prepare("td_game_play_" + std::to_string(GetParam()), {}); }
    void TearDown() override { removeFolder(); }

    fs::path shot(const char* name) const { return folder_ / name; }
};

TEST_P(GamePlayTest, PictureMovesWithAHeldKeyAndTheBoardIsHeard) {
    const int game = GetParam();
    std::string script = "screen tap-to-start 1800\npress Return\nscreen game-select 1200\n";
    for (int i = 0; i < game; ++i) script += "press Right\n";
    // Arcade mode, one player: each screen's first entry.
    script +=
        "press Left Ctrl\nscreen sign-in-popup 1800\npress Escape\nscreen main-menu 600\n"
        "press Left Ctrl\nscreen select-mode 600\npress Left Ctrl\nscreen players 600\n"
        "press Left Ctrl\nscreen in-game 1800\nwait 60\n";
    script += "screenshot " + shot("idle-1.png").string() + "\nwait 30\n";
    script += "screenshot " + shot("idle-2.png").string() + "\n";
    script += "hold Right\nwait 40\nscreenshot " + shot("held.png").string() + "\n";
    script += "release Right\nwait 90\nquit\n";
    const fs::path file = folder_ / "play.txt";
    std::ofstream(file) << script;
    const fs::path audio = folder_ / "audio.raw";
    const RunResult r =
        runGame({"--data-dir", folder_.string(), "--size", "1024x768", "--script", file.string()},
                folder_, std::chrono::seconds(120), display_->name(), {},
                {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string()});
    ASSERT_FALSE(r.timedOut) << "still running after 120 s\n" << r.out << r.err;
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("not started"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find("refused"), std::string::npos) << r.err;

    const Shot idle1(shot("idle-1.png"));
    const Shot idle2(shot("idle-2.png"));
    const Shot held(shot("held.png"));
    ASSERT_TRUE(idle1.loaded() && idle2.loaded() && held.loaded()) << r.out;
    EXPECT_GE(coloursInTheMiddle(idle1), 16) << "the program's layers and sprites are drawn";
    EXPECT_LE(differencesBelowTheHud(idle2, idle1), kWidth * kHeight / 1000)
        << "no key held: the picture stays";
    EXPECT_GE(held.differences(idle2, 8), 100) << "the held key moves a sprite";

    // The output of the last second in the game (the menus' music has ended
    // when the game started; the game's music plays on).
    ASSERT_TRUE(fs::exists(audio));
    const double seconds = static_cast<double>(fs::file_size(audio)) / (kOutputRate * 4);
    ASSERT_GT(seconds, 2.0);
    const double rms = rmsOf(audio, seconds - 1.5, 1.0);
    std::printf("game %d: %.1f s of output, RMS of the last in-game second %.1f\n", game + 1,
                seconds, rms);
    EXPECT_GT(rms, 100.0) << "the board's music is heard";
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, GamePlayTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Game" + std::to_string(info.param + 1);
                         });

// A start through the menus: the board, the number of players and the mode.
struct StageStartCase {
    int game;  // 0 to 2
    bool twoPlayers;
    bool mission;
};
void PrintTo(const StageStartCase& c, std::ostream* out) {
    *out << "game " << c.game + 1 << (c.twoPlayers ? ", two players" : ", one player")
         << (c.mission ? ", mission" : ", arcade");
}

class StageStartTest : public ::testing::TestWithParam<StageStartCase>, protected GameFolder {
protected:
    void SetUp() override {
        const StageStartCase& c = GetParam();
        prepare(std::string("td_stage_start_") + std::to_string(c.game) +
                    (c.twoPlayers ? "_2p" : "_1p") + (c.mission ? "_mission" : "_arcade"),
                {"game" + std::to_string(c.game + 1)});
    }
    void TearDown() override { removeFolder(); }
};

// The board answers a started stage with its game-started event (the game
// records it as "tarvek<N>_startedGame") and, for two players, with the
// two-player start (the achievement at list position 2, bit 2 of the
// "achievements" file); a snapshot it refuses leaves the machine as booted
// and says so on the error stream.
TEST_P(StageStartTest, TheBoardStartsItsStage) {
    const StageStartCase& c = GetParam();
    std::string script = "screen tap-to-start 1800\npress Return\nscreen game-select 1200\n";
    for (int i = 0; i < c.game; ++i) script += "press Right\n";
    script +=
        "press Left Ctrl\nscreen sign-in-popup 1800\npress Escape\nscreen main-menu 600\n"
        "press Left Ctrl\nscreen select-mode 600\n";
    // The mode row: arcade first, mission to its right; mission 1 is open.
    if (c.mission) {
        script += "press Right\npress Left Ctrl\nscreen mission-select 600\n";
    }
    script += "press Left Ctrl\nscreen players 600\n";
    if (c.twoPlayers) script += "press Right\n";
    script += "press Left Ctrl\nscreen in-game 1800\nwait 60\nquit\n";
    const fs::path file = folder_ / "start.txt";
    std::ofstream(file) << script;
    const RunResult r =
        runGame({"--data-dir", folder_.string(), "--size", "1024x768", "--script", file.string()},
                folder_, std::chrono::seconds(120), display_->name());
    ASSERT_FALSE(r.timedOut) << "still running after 120 s\n" << r.out << r.err;
    ASSERT_TRUE(r.exited()) << r.err;
    ASSERT_EQ(r.code(), 0) << r.out << r.err;
    for (const char* refusal : {"not started", "refused", "starting from boot"})
        EXPECT_EQ(r.err.find(refusal), std::string::npos) << r.err;

    const fs::path writable = folder_ / "xdg" / "TarvekDoravev";
    const std::string settings = readAll(writable / "UserDefault.xml");
    const std::string started = "<tarvek" + std::to_string(c.game + 1) + "_startedGame>true<";
    EXPECT_NE(settings.find(started), std::string::npos) << "the board started no stage\n" << r.err;
    // Empty until the first achievement is unlocked.
    const std::string achievements = readAll(writable / "achievements");
    ASSERT_TRUE(achievements.empty() || achievements.size() == 16u) << achievements.size();
    const bool twoPlayerStart = !achievements.empty() && (achievements[0] & 0x04) != 0;
    EXPECT_EQ(twoPlayerStart, c.twoPlayers) << "the two-player start";
}

std::vector<StageStartCase> stageStartCases() {
    std::vector<StageStartCase> cases;
    for (int game = 0; game < 3; ++game) {
        for (bool two : {false, true}) {
            for (bool mission : {false, true}) cases.push_back({game, two, mission});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStart, StageStartTest, ::testing::ValuesIn(stageStartCases()),
                         [](const ::testing::TestParamInfo<StageStartCase>& info) {
                             const StageStartCase& c = info.param;
                             return "Game" + std::to_string(c.game + 1) +
                                    (c.twoPlayers ? "TwoPlayers" : "OnePlayer") +
                                    (c.mission ? "Mission" : "Arcade");
                         });

}  // namespace
}  // namespace app::test
