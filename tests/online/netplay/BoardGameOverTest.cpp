// A game over under rollback, on the real boards of games 1 and 2 between two
// netplay hosts over a slow link: each frame the machine's RAM is set so that
// both players are out, with their lives at zero only while player 2 holds
// button D past a chosen frame of the board. So the game over is decided by
// the guest's input, which the owner first predicts:
// - the guest presses from that frame on: the owner runs the frame on the
//   old input, and the game over is decided when the frame is run again;
// - the guest holds the button for a while and lets go at that frame: the
//   owner decides a game over on its prediction, which the real input undoes.
// Both sides must end the match exactly once, at the same frame, and only on
// the inputs both confirmed.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "tests/support/online/BoardMatch.h"

namespace online::test {
namespace {

constexpr uint32_t kButtonD = 0x0800;

// A board that hands every call to the registry's board, and before each
// frame lets a test change the machine from the frame's player-2 input.
class ForcedBoard final : public emu::Board {
public:
    using BeforeFrame = std::function<void(emu::Board& inner, uint32_t player2)>;

    ForcedBoard(std::unique_ptr<emu::Board> inner, BeforeFrame beforeFrame)
        : inner_(std::move(inner)), beforeFrame_(std::move(beforeFrame)) {}

    emu::Board& inner() { return *inner_; }

    int bytesPerPixel() override { return inner_->bytesPerPixel(); }
    int screenHeight(int i) override { return inner_->screenHeight(i); }
    int screenWidth(int i) override { return inner_->screenWidth(i); }
    int pixelFormat() override { return inner_->pixelFormat(); }
    int pixelType() override { return inner_->pixelType(); }
    float framesPerSecond() override { return inner_->framesPerSecond(); }
    void onFrameLoopExit() override { inner_->onFrameLoopExit(); }
    void stopAudio() override { inner_->stopAudio(); }
    void onStop() override { inner_->onStop(); }
    void startAudio() override { inner_->startAudio(); }
    void onPause() override { inner_->onPause(); }
    void boot(const char* name, int rate) override { inner_->boot(name, rate); }
    void shutdown() override { inner_->shutdown(); }
    void onReboot() override { inner_->onReboot(); }
    void setLocalInputWord(const uint32_t* word) override { inner_->setLocalInputWord(word); }
    void setLocalAnalogInput(const int16_t* value) override { inner_->setLocalAnalogInput(value); }
    void setPlayerInputs(int player, uint32_t word) override {
        if (player == 2) player2_ = word;
        inner_->setPlayerInputs(player, word);
    }
    void setPointer(int player, int x, int y) override { inner_->setPointer(player, x, y); }
    void runFrame(bool render, int a, int b) override {
        beforeFrame_(*inner_, player2_);
        inner_->runFrame(render, a, b);
    }
    void copyScreen(uint16_t* to, int w) override { inner_->copyScreen(to, w); }
    bool hasIntro() override { return inner_->hasIntro(); }
    void startStage(int stage, int p1, int p2, int difficulty) override {
        inner_->startStage(stage, p1, p2, difficulty);
    }
    void setLocalPlayer(int number) override { inner_->setLocalPlayer(number); }
    int maxStateSize() override { return inner_->maxStateSize(); }
    bool loadState(const uint8_t* data, int size, int a, int b) override {
        return inner_->loadState(data, size, a, b);
    }
    bool saveState(uint8_t* data, int* size, int a, int b) override {
        return inner_->saveState(data, size, a, b);
    }
    void loadFrameCounter(const uint8_t** cursor) override { inner_->loadFrameCounter(cursor); }
    void saveFrameCounter(uint8_t** cursor) override { inner_->saveFrameCounter(cursor); }
    int gameCode() const override { return inner_->gameCode(); }
    bool isRunning() const override { return inner_->isRunning(); }
    const std::string& bootError() const override { return inner_->bootError(); }
    void applyStartOptions(const emu::BoardStartOptions& o) override {
        inner_->applyStartOptions(o);
    }
    void setHdMusic(bool on) override { inner_->setHdMusic(on); }
    void setTopScore(int score) override { inner_->setTopScore(score); }
    void fillHud(emu::HudSnapshot& snapshot) const override { inner_->fillHud(snapshot); }
    uint32_t filterInput(uint32_t word, int player,
                         const emu::InputFilterContext& c) const override {
        return inner_->filterInput(word, player, c);
    }

private:
    std::unique_ptr<emu::Board> inner_;
    BeforeFrame beforeFrame_;
    uint32_t player2_ = 0;
};

// Both players out (their markers set, the timer running); their lives are
// zero only while player 2 holds button D from the board's frame `from` on.
// What the frame's rules then see decides the game over.
template <class B>
void forceEnding(emu::Board& board, uint32_t player2, uint32_t from) {
    auto& machine = *static_cast<B&>(board).machine();
    const emu::TarvekRamLayout& at = B::kGameTable.ram;
    machine.mainRam[at.marker[0]] = machine.mainRam[at.marker[1]] = 0x80;
    machine.mainRam[at.timer] = 0x50;
    const bool out = (player2 & kButtonD) != 0 && machine.frameCounter >= from;
    machine.mainRam[at.lives[0]] = machine.mainRam[at.lives[1]] = out ? 0x00 : 0x03;
}

template <class B>
void startRules(emu::Board& board) {
    static_cast<B&>(board).vars().startPending = false;
}

template <class B>
uint32_t boardFrame(emu::Board& board) {
    return static_cast<B&>(board).machine()->frameCounter;
}

struct GameOverCase {
    const char* name;
    int board;
    // The guest holds button D over these frames of the match, counted from
    // the board frame where the lives can drop.
    int holdFrom;
    int holdTo;  // exclusive
    bool ends;
    std::function<void(emu::Board&, uint32_t, uint32_t)> force;
    std::function<void(emu::Board&)> start;
    std::function<uint32_t(emu::Board&)> frame;
};

void PrintTo(const GameOverCase& c, std::ostream* os) {
    *os << c.name;
}

GameOverCase gameCase(const char* name, int board, int holdFrom, int holdTo, bool ends) {
    GameOverCase c{name, board, holdFrom, holdTo, ends, {}, {}, {}};
    if (board == 0) {
        c.force = forceEnding<emu::EmuTarvek>;
        c.start = startRules<emu::EmuTarvek>;
        c.frame = boardFrame<emu::EmuTarvek>;
    } else {
        c.force = forceEnding<emu::EmuTarvek2>;
        c.start = startRules<emu::EmuTarvek2>;
        c.frame = boardFrame<emu::EmuTarvek2>;
    }
    return c;
}

class BoardGameOver : public ::testing::TestWithParam<GameOverCase> {
protected:
    void SetUp() override { ASSERT_TRUE(roms_.ok()) << roms_.error(); }
    RomSetFolder roms_;
};

TEST_P(BoardGameOver, EndsOnceAtTheSameFrameOnConfirmedInputsOnly) {
    const GameOverCase& c = GetParam();
    constexpr int kLead = 40;  // match frames before the lives can drop
    // Shared by both sides' boards; set once the match runs.
    auto from = std::make_shared<uint32_t>(UINT32_MAX);
    NetConditions conditions;
    conditions.latencyMs = 60;  // about 3.5 frames each way
    BoardMatch match(c.board, conditions, 7 + static_cast<uint32_t>(c.board),
                     [&](std::unique_ptr<emu::Board> inner) -> std::unique_ptr<emu::Board> {
                         auto force = c.force;
                         return std::make_unique<ForcedBoard>(
                             std::move(inner),
                             [force, from](emu::Board& b, uint32_t p2) { force(b, p2, *from); });
                     });
    BoardSide* sides[2] = {&match.owner, &match.guest};
    for (BoardSide* side : sides) {
        ASSERT_TRUE(side->booted());
        side->host->setTwoPlayer(true);
        c.start(static_cast<ForcedBoard&>(*side->board).inner());
    }
    ASSERT_TRUE(match.start());
    for (BoardSide* side : sides) side->takeEvents();
    const uint32_t frame0 =
        c.frame(static_cast<ForcedBoard&>(*match.guest.activate().board).inner());
    *from = frame0 + kLead;

    // Each side plays until it posts its game over, then ends its session as
    // the in-game scene does; the other side plays on.
    int endedAt[2] = {-1, -1};
    int gameOvers[2] = {0, 0};
    int highScores[2] = {0, 0};           // posted with the game over's decision
    constexpr int kFrames = kLead + 260;  // the game over comes 200 frames after it is decided
    for (int step = 0; step < 6 * kFrames; ++step) {
        match.advanceClock();
        for (int s = 0; s < 2; ++s) {
            BoardSide& side = sides[s]->activate();
            const int next = side.netplay->matchFramesAdvanced();
            if (endedAt[s] < 0 && next < kFrames) {
                const bool hold = s == 1 && next >= kLead + c.holdFrom && next < kLead + c.holdTo;
                side.host->setInputWord(0, hold ? kButtonD : 0);
                side.host->runFrame(s == 0);
            } else {
                side.netplay->idle();
            }
            for (const std::string& event : side.takeEvents()) {
                if (event.rfind("high-score", 0) == 0) ++highScores[s];
                if (event != "game-over") continue;
                ++gameOvers[s];
                if (endedAt[s] < 0) {
                    endedAt[s] = side.netplay->matchFramesAdvanced();
                    side.netplay->sendGameOver();
                    side.netplay->quit(true);
                }
            }
        }
        const bool ownerDone =
            endedAt[0] >= 0 || match.owner.netplay->matchFramesAdvanced() >= kFrames;
        const bool guestDone =
            endedAt[1] >= 0 || match.guest.netplay->matchFramesAdvanced() >= kFrames;
        if (ownerDone && guestDone) break;
    }
    // The owner ran the deciding frame on a prediction, then again.
    EXPECT_GT(match.owner.netplay->matchFigures().rollbacks, 0);
    if (c.ends) {
        EXPECT_EQ(highScores[0], 1) << "owner";
        EXPECT_EQ(highScores[1], 1) << "guest";
        EXPECT_EQ(gameOvers[0], 1) << "owner";
        EXPECT_EQ(gameOvers[1], 1) << "guest";
        EXPECT_EQ(endedAt[0], endedAt[1]) << "both end the match at the same frame";
        EXPECT_GE(endedAt[1], kLead + c.holdFrom + 200);
    } else {
        EXPECT_EQ(highScores[0] + highScores[1], 0);
        EXPECT_EQ(gameOvers[0], 0) << "owner, ended at frame " << endedAt[0];
        EXPECT_EQ(gameOvers[1], 0) << "guest, ended at frame " << endedAt[1];
        EXPECT_GE(match.owner.netplay->matchFramesAdvanced(), kFrames);
        EXPECT_GE(match.guest.netplay->matchFramesAdvanced(), kFrames);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardGameOver,
                         ::testing::Values(gameCase("Game1DecidedInARerun", 0, 0, 1000, true),
                                           gameCase("Game1PredictionUndone", 0, -8, 0, false),
                                           gameCase("Game2DecidedInARerun", 1, 0, 1000, true),
                                           gameCase("Game2PredictionUndone", 1, -8, 0, false)),
                         [](const ::testing::TestParamInfo<GameOverCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace online::test
