// What the synthetic programs show in the game, on each board from a real
// one-player stage start on td-romkit's own snapshots: the HUD's timer counts
// down once a second (and starts again after 1) while the picture stays
// still with no key held; player 1's stick walks a sprite (and on game 3
// scrolls the top layer) by exactly the frames it is held, and in a local
// two-player stage player 2's stick walks another;
// on games 1 and 2 the first attack button scores 10 points a frame. Before
// a stage starts the timer stays 0 and the stick scrolls nothing (the boot
// picture stays as the board tests' golden pixels expect). Play re-run from a
// saved frame without drawing saves the same states, as online matches need.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/boards/BoardHelpers.h"
#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"
#include "tools/romkit/StageSnapshots.h"

namespace emu::test {
namespace {

// Where each board's program keeps what the test looks at.
template <class Fixture>
struct Program;

// Games 1 and 2 run the same HD6309 main program on the same video
// hardware: sprite 1 walks (its x counts towards the left, sx = 240 - x) and
// nothing scrolls (see mainProgramRom).
template <uint16_t Timer>
struct Hd6309Program {
    static constexpr int restartedTimer = 99;
    static constexpr int walkPerFrame = -romkit::kWalkStep;
    static constexpr int scrollPerFrame = 0;
    // The x byte of sprite 1 (player 1's) or 2 (player 2's).
    template <class M>
    static int walkerX(M& m, int player = 1) {
        return m.spriteRam[0x800 + 5 * player + 4];
    }
    template <class M>
    static void setTimer(M& m, uint16_t bcd) {
        m.mainRam[Timer] = static_cast<uint8_t>(bcd);
    }
    template <class M>
    static int scrollX(M& m) {
        return m.scrollXLow;
    }
};

// The boards' stage starts set the timers 0x70 and 0x80.
template <>
struct Program<Game1Test> : Hd6309Program<romkit::game1::kTimer> {
    static constexpr const char* game = "game1";
    static constexpr int stageTimer = 70;
};

template <>
struct Program<Game2Test> : Hd6309Program<romkit::game2::kTimer> {
    static constexpr const char* game = "game2";
    static constexpr int stageTimer = 80;
};

template <>
struct Program<Game3Test> {
    static constexpr const char* game = "game3";
    static constexpr int stageTimer = 180;
    static constexpr int restartedTimer = 180;
    // The x word of sprite 0 (player 1's) or 1 (player 2's).
    template <class M>
    static int walkerX(M& m, int player = 1) {
        const uint32_t x = player == 1 ? romkit::game3::kSprite0X : romkit::game3::kSprite1X;
        return m.spriteRam[(x - 0x180000) / 2];
    }
    static constexpr int walkPerFrame = 1;
    template <class M>
    static void setTimer(M& m, uint16_t bcd) {
        m.workRam[(romkit::game3::kTimer - 0x1C0000) / 2] = bcd;
    }
    static constexpr int scrollPerFrame = 1;
    template <class M>
    static int scrollX(M& m) {
        return m.attrScrollX & 0xFF;
    }
};

template <class Fixture>
class ProgramsTest : public Fixture {
protected:
    using P = Program<Fixture>;

    // A stage start for one player, or for two local players (games 1 and 2
    // take the two-player snapshot for a player-2 choice, game 3 for the
    // two-player flag).
    void startStage(bool twoPlayers = false) {
        std::vector<romkit::RomImage> snapshots;
        std::string error;
        ASSERT_TRUE(romkit::buildStageSnapshots(this->folder_, P::game, snapshots, error)) << error;
        ASSERT_TRUE(romkit::writeRomSet(this->folder_, snapshots, error)) << error;
        this->host_->setTwoPlayer(twoPlayers);
        this->boot();
        this->runFrames(5, true);
        EXPECT_EQ(hud().timer, 0);
        const int scroll = scrollX();
        hold(kPadRight, 5);
        EXPECT_EQ(scrollX(), scroll) << "no scrolling before a stage starts";
        this->board_->startStage(1, -1, twoPlayers ? 1 : -1, 0);
        ASSERT_FALSE(this->board_->vars().startPending);
        ASSERT_EQ(this->board_->vars().twoPlayerStart, twoPlayers);
        ASSERT_EQ(hud().timer, P::stageTimer);
        this->runFrames(1, true);  // the stage's first picture
    }
    HudSnapshot hud() {
        this->host_->publishHudSnapshot();
        return this->host_->hudSnapshot();
    }
    // Whether the picture stays the same over the next frames.
    bool stillFor(int frames) {
        const std::vector<uint16_t> first = this->frame();
        this->runFrames(frames, true);
        return this->frame() == first;
    }
    // Holds the pad bits of a player for the frames, then lets go and runs
    // two frames more (game 1 folds its ports at the end of a frame).
    void hold(uint32_t bits, int frames, int player = 1) {
        this->board_->setPlayerInputs(player, bits);
        this->runFrames(frames, true);
        this->board_->setPlayerInputs(player, 0);
        this->runFrames(2, true);
    }
    int walkerX(int player = 1) { return P::walkerX(*this->board_->machine(), player); }
    int scrollX() { return P::scrollX(*this->board_->machine()); }
};

using Boards = ::testing::Types<Game1Test, Game2Test, Game3Test>;
TYPED_TEST_SUITE(ProgramsTest, Boards);

TYPED_TEST(ProgramsTest, AfterAStageStartTheTimerCountsDownWhileThePictureStaysStill) {
    using P = typename TestFixture::P;
    this->startStage();
    if (this->HasFatalFailure()) return;
    EXPECT_TRUE(this->stillFor(romkit::kFramesPerSecond - 2)) << "no key held";
    EXPECT_EQ(this->hud().timer, P::stageTimer);
    this->runFrames(1, true);
    EXPECT_EQ(this->hud().timer, P::stageTimer - 1) << "one second after the start";
    this->runFrames(romkit::kFramesPerSecond, true);
    EXPECT_EQ(this->hud().timer, P::stageTimer - 2);
    P::setTimer(*this->board_->machine(), 0x01);
    this->runFrames(romkit::kFramesPerSecond, true);
    EXPECT_EQ(this->hud().timer, P::restartedTimer) << "after 1 the timer starts again";
}

TYPED_TEST(ProgramsTest, PlayerOnesStickWalksASprite) {
    using P = typename TestFixture::P;
    this->startStage();
    if (this->HasFatalFailure()) return;
    const int x = this->walkerX();
    const int scroll = this->scrollX();
    const std::vector<uint16_t> before = this->frame();
    this->hold(kPadRight, 10);
    EXPECT_EQ(this->walkerX(), (x + 10 * P::walkPerFrame) & (P::walkPerFrame < 0 ? 0xFF : 0xFFFF));
    EXPECT_EQ(this->scrollX(), (scroll + 10 * P::scrollPerFrame) & 0xFF);
    EXPECT_NE(this->frame(), before);
    this->hold(kPadLeft, 10);
    EXPECT_EQ(this->walkerX(), x) << "and back";
    EXPECT_EQ(this->scrollX(), scroll);
}

TYPED_TEST(ProgramsTest, InALocalTwoPlayerStageEachPlayersStickWalksASprite) {
    using P = typename TestFixture::P;
    this->startStage(true);
    if (this->HasFatalFailure()) return;
    const int mask = P::walkPerFrame < 0 ? 0xFF : 0xFFFF;
    for (int player : {2, 1}) {
        const int other = 3 - player;
        const int x = this->walkerX(player);
        const int otherX = this->walkerX(other);
        const std::vector<uint16_t> before = this->frame();
        this->hold(kPadRight, 10, player);
        EXPECT_EQ(this->walkerX(player), (x + 10 * P::walkPerFrame) & mask) << "player " << player;
        EXPECT_EQ(this->walkerX(other), otherX) << "player " << other << "'s sprite stays";
        EXPECT_NE(this->frame(), before) << "player " << player;
        this->hold(kPadLeft, 10, player);
        EXPECT_EQ(this->walkerX(player), x) << "player " << player << ", and back";
    }
}

// An online match re-runs frames from a saved one without drawing them and
// compares the saved states of both machines: the programs' play (here with
// the two-player flag and a running timer, keys pressed at random) must
// leave the same states drawn or not, frame by frame.
TYPED_TEST(ProgramsTest, PlayReRunFromASavedFrameWithoutDrawingSavesTheSameStates) {
    using P = typename TestFixture::P;
    this->host_->setTwoPlayer(true);
    this->boot();
    this->runFrames(5, true);
    P::setTimer(*this->board_->machine(), 0x20);
    std::mt19937 random(11);
    std::vector<uint32_t> pads(2 * 200);
    for (uint32_t& pad : pads) pad = random() & 0x0FFFu;
    auto run = [&](int from, int to, bool render) {
        std::vector<uint64_t> states;
        for (int f = from; f < to; ++f) {
            this->board_->setPlayerInputs(1, pads[2 * f]);
            this->board_->setPlayerInputs(2, pads[2 * f + 1]);
            this->board_->runFrame(render, 0, 0);
            const std::vector<uint8_t> state = this->save();
            states.push_back(fnv1aHash(state.data(), state.size()));
        }
        return states;
    };
    run(0, 60, true);
    const std::vector<uint8_t> saved = this->save();
    const std::vector<uint64_t> drawn = run(60, 200, true);
    ASSERT_TRUE(this->load(saved));
    EXPECT_EQ(run(60, 200, false), drawn);
}

// Game 3's HUD shows no score.
template <class Fixture>
class ScoringTest : public ProgramsTest<Fixture> {};
using ScoringBoards = ::testing::Types<Game1Test, Game2Test>;
TYPED_TEST_SUITE(ScoringTest, ScoringBoards);

TYPED_TEST(ScoringTest, TheFirstAttackButtonScoresTenPointsAFrame) {
    this->startStage();
    if (this->HasFatalFailure()) return;
    const HudSnapshot before = this->hud();
    EXPECT_EQ(before.score[0], 0) << "the stage start clears the score";
    this->hold(kPadButtonA, 7);
    EXPECT_EQ(this->hud().score[0], 70);
    EXPECT_EQ(this->hud().score[1], before.score[1]) << "player 2 did not press";
}

}  // namespace
}  // namespace emu::test
