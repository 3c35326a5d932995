// The boards online: each board's machine, saved at a frame and replayed
// from there, goes through the same states as the straight run, drawn or
// not; and a whole match of each board between two netplay hosts over a slow,
// lossy, reordering link keeps both machines equal at every confirmed frame,
// from the start exchange to the quit, and logs figures that show the link.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "tests/support/online/BoardMatch.h"
#include "tools/romkit/StageSnapshots.h"

namespace online::test {
namespace {

class BoardOnline : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        emu::setRuntimeLogSink([this](const std::string& line) {
            if (line.rfind("match figure ", 0) == 0) figureLines_.push_back(line);
        });
        ASSERT_TRUE(roms_.ok()) << roms_.error();
    }
    void TearDown() override { emu::setRuntimeLogSink({}); }

    // A whole match of `frames` frames on the board.
    void playMatch(int board, int frames);

    RomSetFolder roms_;
    std::vector<std::string> figureLines_;
};

std::string boardName(const ::testing::TestParamInfo<int>& info) {
    return "Game" + std::to_string(info.param + 1);
}

// The checksum of the machine as the netplay host saves it for the session.
uint64_t savedState(NetplayHost& netplay, int32_t frame) {
    SessionCallbacks cb = netplay.sessionCallbacks();
    uint8_t* buffer = nullptr;
    int32_t length = 0, checksum = 0;
    EXPECT_TRUE(cb.saveState(cb.context, &buffer, &length, &checksum, frame));
    const uint64_t hash = fnv1a(buffer, static_cast<std::size_t>(length));
    cb.freeBuffer(cb.context, buffer);
    return hash;
}

TEST_P(BoardOnline, ReplayFromASavedFrameMatchesTheStraightRunDrawnOrNot) {
    constexpr int kFrames = 300;
    constexpr int kSaveAt = 90;
    ManualRollbackClock clock;
    FakeNetworkingPair pair(clock, 1, 1, 2);
    BoardSide side(pair, 0, clock, 3, GetParam());
    ASSERT_TRUE(side.booted());
    std::mt19937 random(GetParam() + 11);
    std::vector<uint32_t> inputs(2 * kFrames);
    for (uint32_t& word : inputs) word = random() & 0x0FFFu;
    SessionCallbacks cb = side.netplay->sessionCallbacks();

    // Runs frames from..to-1 with the recorded inputs; the state after each.
    auto run = [&](int from, int to, bool render) {
        std::vector<uint64_t> hashes;
        for (int f = from; f < to; ++f) {
            side.board->setPlayerInputs(1, inputs[2 * f]);
            side.board->setPlayerInputs(2, inputs[2 * f + 1]);
            side.board->runFrame(render, 0, 0);
            hashes.push_back(savedState(*side.netplay, f + 1));
        }
        return hashes;
    };

    run(0, kSaveAt, true);
    uint8_t* saved = nullptr;
    int32_t length = 0, checksum = 0;
    ASSERT_TRUE(cb.saveState(cb.context, &saved, &length, &checksum, kSaveAt));
    const std::vector<uint64_t> straight = run(kSaveAt, kFrames, true);  // hash A

    side.host->setResimulating(true);
    ASSERT_TRUE(cb.loadState(cb.context, saved, length));
    const std::vector<uint64_t> replayed = run(kSaveAt, kFrames, false);  // hash B
    side.host->setResimulating(false);
    EXPECT_EQ(replayed, straight);

    ASSERT_TRUE(cb.loadState(cb.context, saved, length));
    EXPECT_EQ(run(kSaveAt, kFrames, true), straight);
    // The run changed the machine: the hashes are not all one value.
    EXPECT_NE(std::count(straight.begin(), straight.end(), straight.front()),
              static_cast<long>(straight.size()));
}

void BoardOnline::playMatch(int board, int frames) {
    NetConditions conditions;
    conditions.latencyMs = 80;
    conditions.jitterMs = 10;
    conditions.loss = 0.05;
    conditions.reorder = 0.1;
    BoardMatch match(board, conditions, 100 + static_cast<uint32_t>(board));
    ASSERT_TRUE(match.owner.booted());
    ASSERT_TRUE(match.guest.booted());
    // The test-only checksum logs of both sides, compared after the match;
    // named by process, so the short and the long matches can run at the
    // same time.
    const std::string logBase = ::testing::TempDir() + "netplay-checksums-" +
                                std::to_string(::getpid()) + "-" + std::to_string(board);
    ASSERT_TRUE(match.owner.netplay->openChecksumLog(logBase + "-owner.log"));
    ASSERT_TRUE(match.guest.netplay->openChecksumLog(logBase + "-guest.log"));
    EXPECT_FALSE(match.owner.netplay->openChecksumLog(logBase + "-missing/none.log"));
    ASSERT_TRUE(match.owner.netplay->openChecksumLog(logBase + "-owner.log"));

    // The start exchange: connect events with each side's player number.
    ASSERT_TRUE(match.start());
    const std::vector<std::string> ownerEvents = match.owner.takeEvents();
    const std::vector<std::string> guestEvents = match.guest.takeEvents();
    EXPECT_EQ(ownerEvents.front(), "connect 1");
    EXPECT_EQ(guestEvents.front(), "connect 2");
    EXPECT_EQ(match.owner.netplay->gameSettings().player2Choice, 1);
    EXPECT_EQ(match.guest.netplay->gameSettings().player1Choice, 0);

    ASSERT_TRUE(match.play(frames));
    EXPECT_LE(match.owner.netplay->allocatedStateBuffers(), NetplayHost::kStateSlots);
    // The link made both sides roll back, again and again.
    EXPECT_GT(match.owner.saves, frames * 5 / 4);
    EXPECT_GT(match.guest.saves, frames * 5 / 4);

    // Every frame both sides confirmed: the same machine.
    const int confirmed = std::min(match.owner.confirmedFrame(), match.guest.confirmedFrame());
    EXPECT_GE(confirmed, frames - 60);
    int compared = 0;
    for (int f = 0; f <= confirmed; ++f) {
        auto a = match.owner.states.find(f);
        auto b = match.guest.states.find(f);
        if (a == match.owner.states.end() || b == match.guest.states.end()) continue;
        ASSERT_EQ(a->second, b->second) << "frame " << f;
        ++compared;
    }
    EXPECT_GE(compared, confirmed - 10);
    {
        std::ifstream ownerLog(logBase + "-owner.log"), guestLog(logBase + "-guest.log");
        const ChecksumComparison logs = compareChecksumLogs(ownerLog, guestLog);
        EXPECT_TRUE(logs.readable) << logs.error;
        EXPECT_EQ(logs.mismatches, 0u) << "first at frame " << logs.firstMismatchFrame;
        EXPECT_GE(logs.compared, static_cast<std::size_t>(confirmed - 20));
    }
    std::remove((logBase + "-owner.log").c_str());
    std::remove((logBase + "-guest.log").c_str());

    // The slow, lossy link shows in both sides' figures: a round trip of
    // twice the latency and more, rollbacks within the prediction window.
    for (BoardSide* side : {&match.owner, &match.guest}) {
        SCOPED_TRACE(side == &match.owner ? "owner" : "guest");
        const MatchFigures f = side->netplay->matchFigures();
        EXPECT_GE(f.frames, frames);
        EXPECT_GT(f.rollbacks, 0);
        EXPECT_GT(f.deepestRollback, 0);
        EXPECT_LE(f.deepestRollback, Peer2PeerBackend::kMaxPredictionFrames);
        EXPECT_GT(f.roundTripSamples, 0);
        EXPECT_GE(f.roundTripMeanMs, 160.0);
        EXPECT_LE(f.roundTripMeanMs, 260.0);
        EXPECT_GE(static_cast<double>(f.roundTripMaxMs), f.roundTripMeanMs);
        EXPECT_GT(f.frameTimeP99Ms, 0.0);
    }
    EXPECT_TRUE(figureLines_.empty());

    // The owner quits: the guest, still in the match, closes with the notice.
    // Each logs its figures once as its session ends.
    match.owner.activate().netplay->quit(true);
    EXPECT_FALSE(match.owner.netplay->hasSession());
    EXPECT_EQ(figureLines_, matchFigureLines(match.owner.netplay->matchFigures()));
    for (const std::string& line : figureLines_) std::printf("[ owner ] %s\n", line.c_str());
    figureLines_.clear();
    ASSERT_TRUE(match.tickUntil([&] { return !match.guest.netplay->hasSession(); }));
    EXPECT_EQ(figureLines_, matchFigureLines(match.guest.netplay->matchFigures()));
    for (const std::string& line : figureLines_) std::printf("[ guest ] %s\n", line.c_str());
    const std::vector<std::string> closing = match.guest.takeEvents();
    EXPECT_NE(std::find(closing.begin(), closing.end(), "close"), closing.end());
    EXPECT_NE(std::find(closing.begin(), closing.end(), "wait 1 1"), closing.end());
    EXPECT_EQ(match.guest.ids.remoteId.load(), 0u);
}

TEST_P(BoardOnline, AMatchOverASlowLossyLinkKeepsBothMachinesEqual) {
    playMatch(GetParam(), 600);
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardOnline, ::testing::Values(0, 1, 2), boardName);

// The owner's guest is gone after both games began, before the owner's stage
// has started (the in-game scene asks for it once the game began): the match
// goes on locally on the two-player machine, and its stage start takes the
// two-player snapshot, which that machine loads.
class StageAfterTheGuestLeft : public BoardOnline {};

TEST_P(StageAfterTheGuestLeft, StartsFromTheTwoPlayerSnapshot) {
    std::string error;
    ASSERT_TRUE(romkit::writeStageSnapshots(std::filesystem::current_path(),
                                            {"game" + std::to_string(GetParam() + 1)}, error))
        << error;
    std::vector<std::string> log;
    emu::setRuntimeLogSink([&log](const std::string& line) { log.push_back(line); });
    BoardMatch match(GetParam(), NetConditions{}, 5);
    ASSERT_TRUE(match.owner.booted());
    ASSERT_TRUE(match.guest.booted());
    for (BoardSide* side : {&match.owner, &match.guest}) {
        side->activate().host->setTwoPlayer(true);
        side->board->applyStartOptions(emu::BoardStartOptions{});
    }
    ASSERT_TRUE(match.start());
    match.owner.activate().netplay->onLobbyMemberLeft(BoardMatch::kGuestId);
    match.owner.netplay->idle();
    ASSERT_FALSE(match.owner.netplay->hasSession());
    ASSERT_TRUE(match.owner.netplay->isMatchRunning()) << "the match goes on locally";
    log.clear();
    emu::EmulatorStartGameCmd().execute(*match.owner.host);
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
        EXPECT_EQ(line.find("could not be loaded"), std::string::npos) << line;
    }
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(match.owner.host->runFrame(false));
}

INSTANTIATE_TEST_SUITE_P(Boards, StageAfterTheGuestLeft, ::testing::Values(0, 1, 2), boardName);

// The same matches over 5,000 frames of each board, named as another
// instantiation of the match test (the replay test is not repeated); ctest
// runs them as slow tests (see CMakeLists.txt).
class LongBoardMatch : public BoardOnline {
public:
    explicit LongBoardMatch(int board) : board_(board) {}
    void TestBody() override { playMatch(board_, 5000); }

private:
    int board_;
};

[[maybe_unused]] const bool kLongMatchesRegistered = [] {
    for (int board = 0; board < 3; ++board) {
        const std::string name =
            "AMatchOverASlowLossyLinkKeepsBothMachinesEqual/Game" + std::to_string(board + 1);
        ::testing::RegisterTest("LongMatch/BoardOnline", name.c_str(), nullptr, nullptr, __FILE__,
                                __LINE__,
                                [board]() -> BoardOnline* { return new LongBoardMatch(board); });
    }
    return true;
}();

}  // namespace
}  // namespace online::test
