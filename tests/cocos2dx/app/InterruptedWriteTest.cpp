// Writes cut short by a kill: a child process writes the game's files over and
// over through every writer the game has (the settings file, the engine's
// settings store, the score file, a screenshot, a large save state) and is
// killed at a random moment, many times. Then the next start's clean-up runs:
// no temporary file survives it, and every file reads whole, as one of the
// versions that were written.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Emulator/runtime/RuntimePaths.h"
#include "cocos2dx/TarvekDoravev/MainRoutine.h"
#include "cocos2dx/TarvekDoravev/StartOptions.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"
#include "platform/files/AtomicFile.h"
#include "tests/support/HeadlessEngine.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 200;
constexpr int kMaxKills = 400;
constexpr const char* kScoreFile = "tarvek1_scores.bin";
constexpr std::size_t kStateSize = 256 * 1024;
constexpr int kShotSide = 16;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class InterruptedWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In memory where the machine has it: every round flushes its files
        // to the disk several times, and a busy disk would stretch the test.
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                  ? fs::path("/dev/shm")
                                  : fs::temp_directory_path();
        folder_ = base / ("interrupted_write_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        writable_ = folder_ / "writable";
        shots_ = folder_ / "shots";
        fs::create_directories(writable_ / "engine");
        fs::create_directories(shots_);
        emu::setWritableDirectoryOverride(writable_.string());
        cocos2d::CCFileUtils::setSharedFileUtils(
            new cocos2d::test::TempFileUtils((writable_ / "engine").string() + "/"));
    }
    void TearDown() override {
        cocos2d::CCUserDefault::purgeSharedUserDefault();
        cocos2d::CCFileUtils::purgeFileUtils();
        emu::setWritableDirectoryOverride("");
        fs::remove_all(folder_);
    }

    fs::path saveState() const { return writable_ / "resources" / "game" / "tarvek3_stage1"; }
    fs::path shot() const { return shots_ / "shot.png"; }

    // Round `round` of every writer; the child runs rounds until it is killed.
    void writeRound(int round) {
        shell::UserDefaultFile settings((writable_ / "UserDefault.xml").string());
        settings.setIntegerForKey("round", round);
        settings.flush();

        cocos2d::CCUserDefault::sharedUserDefault()->setIntegerForKey("round", round);

        menus::storeHighScore(round * 10, round % 8, kScoreFile);

        std::vector<uint8_t> pixels(kShotSide * kShotSide * 4, static_cast<uint8_t>(round % 2));
        cocos2d::CCImage image;
        if (image.initWithImageData(pixels.data(), static_cast<int>(pixels.size()),
                                    cocos2d::CCImage::kFmtRawData, kShotSide, kShotSide))
            image.saveToFile(shot().c_str(), false);

        fs::create_directories(saveState().parent_path());
        const std::vector<uint8_t> state(kStateSize, static_cast<uint8_t>(round));
        atomicfile::writeFile(saveState().string(), state);
    }

    // Runs rounds from `first` in a child process and returns its id once the
    // child has finished its first round (it tells through a pipe): a new
    // process spends its first moments faulting in its memory, and a kill then
    // would land before any write.
    pid_t startWriter(int first, int rounds) {
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            for (int round = first; round < first + rounds; ++round) {
                writeRound(round);
                const char done = 1;
                if (round == first && ::write(ready[1], &done, 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char started = 0;
        if (pid > 0 && ::read(ready[0], &started, 1) != 1) started = 0;
        ::close(ready[0]);
        return pid;
    }

    // Our temporary files and any other leftover ("*.tmp*") in both folders.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const fs::path& root : {writable_, shots_}) {
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                const std::string name = entry.path().filename().string();
                if (atomicfile::isTemporaryName(name) || name.find(".tmp") != std::string::npos)
                    names.push_back(entry.path().string());
            }
        }
        return names;
    }

    // Every file is whole: one of the versions some round wrote.
    void expectEveryFileWhole(int lastRound) {
        shell::UserDefaultFile settings((writable_ / "UserDefault.xml").string());
        EXPECT_EQ(settings.lastError(), "");
        const int settingsRound = settings.getIntegerForKey("round", -1);
        EXPECT_TRUE(settingsRound >= 0 && settingsRound <= lastRound) << settingsRound;

        shell::UserDefaultFile engine((writable_ / "engine" / "UserDefault.xml").string());
        EXPECT_EQ(engine.lastError(), "");
        const int engineRound = engine.getIntegerForKey("round", -1);
        EXPECT_TRUE(engineRound >= 0 && engineRound <= lastRound) << engineRound;

        const std::string scores = readAll(writable_ / "engine" / kScoreFile);
        ASSERT_EQ(scores.size(), 8 * sizeof(int32_t));
        for (int i = 0; i < 8; ++i) {
            int32_t score = 0;
            std::memcpy(&score, scores.data() + i * sizeof(int32_t), sizeof score);
            EXPECT_TRUE(score >= 0 && score <= lastRound * 10 && score % 10 == 0)
                << "entry " << i << ": " << score;
        }

        cocos2d::CCImage image;
        ASSERT_TRUE(image.initWithImageFile(shot().c_str())) << "the screenshot decodes";
        ASSERT_EQ(image.getWidth(), kShotSide);
        const unsigned char first = image.getData()[0];
        EXPECT_LE(first, 1);
        const std::size_t bytes =
            static_cast<std::size_t>(image.getDataLen()) / (kShotSide * kShotSide);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kShotSide * kShotSide); ++i)
            ASSERT_EQ(image.getData()[i * bytes], first) << "one version throughout";

        const std::string state = readAll(saveState());
        ASSERT_EQ(state.size(), kStateSize);
        EXPECT_EQ(state.find_first_not_of(state[0]), std::string::npos) << "one version throughout";
    }

    fs::path folder_;
    fs::path writable_;
    fs::path shots_;
};

TEST_F(InterruptedWriteTest, KilledWritersLeaveWholeFilesAndTheNextStartRemovesTheirLeftovers) {
    // The old versions, written whole.
    const pid_t initial = startWriter(0, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(initial, &status, 0), initial);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> delayMicros(20, 1000);
    constexpr int kRoundsPerWriter = 1000;
    const auto started = std::chrono::steady_clock::now();
    // A kill can still fall between two writes every time: go on, within a
    // bound, until one has landed inside a write.
    int kills = 0;
    for (; kills < kKills || (kills < kMaxKills && leftovers().empty()); ++kills) {
        const pid_t pid = startWriter(1 + kills * kRoundsPerWriter, kRoundsPerWriter);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::size_t left = leftovers().size();
    std::printf("%d kills in %.2f s left %zu temporary files\n", kills, seconds, left);
    ASSERT_GT(left, 0u) << "no kill landed inside a write: nothing was tested";

    StartOptions options;
    options.screenshot = shot().string();
    EXPECT_EQ(removeStaleTemporaryFiles(options), static_cast<int>(left));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    expectEveryFileWhole(kills * kRoundsPerWriter);
}

}  // namespace
}  // namespace app::test
