// The netplay host and the peer link between two hosts in one process, over
// a fake networking pair on a manual clock, each host with a tiny board: the
// receive records, the control messages and their checks, quit and game
// over, closing before and after the start, the start steps each phase is
// entered with, the session events, the state buffers, the inputs before,
// during and after a session, and the figures logged when a match ends.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmulatorThread.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "online/netplay/ControlMessage.h"
#include "online/netplay/NetplayHost.h"
#include "online/netplay/RuntimeRollbackClock.h"
#include "tests/support/online/FakeNetworkingPair.h"
#include "tests/support/online/NetplayRig.h"
#include "tests/support/runtime/FakeDriver.h"

namespace online {

// The phases by name in failure messages (found with the phase's class).
void PrintTo(NetplayHost::MatchPhase phase, std::ostream* os) {
    static const char* const kNames[] = {"none",    "offline",    "starting", "begun",
                                         "closing", "abandoning", "abandoned"};
    const auto index = static_cast<std::size_t>(phase);
    *os << (index < std::size(kNames) ? kNames[index] : "?");
}

}  // namespace online

namespace online::test {
namespace {

constexpr uint64_t kOwner = 0x0100000000000011ull;
constexpr uint64_t kGuest = 0x0100000000000022ull;
constexpr uint64_t kStranger = 0x0100000000000033ull;

std::vector<uint8_t> bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

std::vector<uint8_t> rollPacket(std::size_t size, uint8_t fill) {
    std::vector<uint8_t> p(size, fill);
    std::memcpy(p.data(), "roll", 4);
    return p;
}

// The manual clock, with a hook run at each reading: a test sees a host from
// inside a call that reads the clock, as another thread could see it then.
struct HookedClock : ManualRollbackClock {
    uint32_t nowMs() override {
        if (onRead) onRead();
        return ManualRollbackClock::nowMs();
    }
    std::function<void()> onRead;
};

// The tiny board, with a hook after each frame.
struct HookedDriver : emu::test::FakeDriver {
    void runFrame(bool render, int a, int b) override {
        FakeDriver::runFrame(render, a, b);
        if (onFrame) onFrame();
    }
    std::function<void()> onFrame;
};

class NetplayHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        emu::setRuntimeLogSink([this](const std::string& line) { log_.push_back(line); });
        for (int s = 0; s < 2; ++s) {
            boards_[s].watchedHost = sides_[s].host.get();
            sides_[s].host->setDriver(&boards_[s]);
            sides_[s].host->setMode(emu::EmulatorHost::kModeGame);
        }
    }
    void TearDown() override { emu::setRuntimeLogSink({}); }

    NetplaySide& owner() { return sides_[0]; }
    NetplaySide& guest() { return sides_[1]; }

    // Both sides start online and idle until both sessions run.
    void startBoth() {
        owner().netplay->startOnline();
        guest().netplay->startOnline();
        for (int i = 0; i < 200 && !(owner().netplay->running() && guest().netplay->running());
             ++i) {
            clock_.advance(17);
            owner().netplay->idle();
            guest().netplay->idle();
        }
        ASSERT_TRUE(owner().netplay->running());
        ASSERT_TRUE(guest().netplay->running());
    }

    // Both games begun on top of running sessions: the start state taken and
    // both sides started.
    void startMatch() {
        startBoth();
        owner().netplay->sendGameState();
        pair_.inject(1, kOwner, {0, 0, 0, 0, 0, 0, 0, 0});
        pair_.inject(0, kGuest, encodeControl(ControlType::kStarted));
        pair_.inject(1, kOwner, encodeControl(ControlType::kStarted));
        settle();
        ASSERT_TRUE(owner().netplay->isMatchRunning());
        ASSERT_TRUE(guest().netplay->isMatchRunning());
    }

    // What a side's emulator host did in its frame steps, seen from outside.
    struct Seen {
        int frames = 0;
        int stalls = 0;          // steps refused with no wait pending
        int timeSyncEvents = 0;  // steps in which a wait was set
        int waitedFrames = 0;    // steps skipped for those waits
    };

    // One frame step of a side as the emulator runs it; true when the frame ran.
    static bool step(NetplaySide& side, Seen& seen) {
        const int before = side.host->waitFrames();
        const bool ran = side.host->runFrame(false);
        const int after = side.host->waitFrames();
        if (ran) ++seen.frames;
        if (after > std::max(before - 1, 0)) {
            // A time-sync event came in this step: set before the frame, the
            // step itself was the first one skipped.
            ++seen.timeSyncEvents;
            seen.waitedFrames += after + (ran ? 0 : 1);
        } else if (!ran && before == 0) {
            ++seen.stalls;
        }
        return ran;
    }

    // The "match figure " lines logged so far.
    std::vector<std::string> figureLines() const {
        std::vector<std::string> out;
        for (const std::string& line : log_)
            if (line.rfind("match figure ", 0) == 0) out.push_back(line);
        return out;
    }

    // Delivers what is in flight: the clock moves and both sides idle.
    void settle(int passes = 3) {
        for (int i = 0; i < passes; ++i) {
            clock_.advance(17);
            owner().netplay->idle();
            guest().netplay->idle();
        }
    }

    bool logged(const std::string& text) const {
        for (const std::string& line : log_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The control messages and texts a side sent reliably (from its
    // `from`th packet on).
    std::vector<std::vector<uint8_t>> reliableSentBy(int side, std::size_t from = 0) const {
        std::vector<std::vector<uint8_t>> out;
        const std::vector<SentPacket>& sent = pair_.sentBy(side);
        for (std::size_t i = from; i < sent.size(); ++i)
            if (sent[i].sendType == zentra::api::P2P_SEND_RELIABLE) out.push_back(sent[i].bytes);
        return out;
    }

    // What both sides sent is lost on the way, as the peer library drops
    // what is sent while the member connection is not up yet.
    void loseWhatIsInFlight() {
        uint32_t size = 0;
        for (int s = 0; s < 2; ++s)
            while (pair_.end(s).IsP2PPacketAvailable(&size, 0)) pair_.end(s).PopP2PPacket(0);
    }

    // One step of each side as its game layer and frame step drive it: the
    // idle; the game's start once the host lets it (which sends "started");
    // the frame.
    void gameStep(bool (&begun)[2]) {
        clock_.advance(17);
        for (int s = 0; s < 2; ++s) {
            sides_[s].netplay->idle();
            if (!begun[s] && sides_[s].netplay->checkRunning()) {
                begun[s] = true;
                sides_[s].netplay->sendStarted();
            }
            sides_[s].host->runFrame(false);
        }
    }

    HookedClock clock_;
    FakeNetworkingPair pair_{clock_, 7, kOwner, kGuest};
    NetplaySide sides_[2] = {NetplaySide(pair_, 0, clock_, 1), NetplaySide(pair_, 1, clock_, 2)};
    HookedDriver boards_[2];
    std::vector<std::string> log_;
};

// --- Receive records --------------------------------------------------------------

TEST_F(NetplayHostTest, RollPacketsOfOnePassBecomeLengthPrefixedRecords) {
    for (auto [size, fill] : {std::pair{30, 0xA1}, {40, 0xB2}, {50, 0xC3}})
        pair_.inject(0, kGuest, rollPacket(size, static_cast<uint8_t>(fill)));
    std::size_t total = 0;
    const uint8_t* records = owner().netplay->peerLink().receive(&total);
    EXPECT_EQ(total, 114u);
    std::size_t at = 0;
    for (auto [length, fill] : {std::pair{26, 0xA1}, {36, 0xB2}, {46, 0xC3}}) {
        ASSERT_LE(at + 2, total);
        EXPECT_EQ(records[at] | records[at + 1] << 8, length);
        EXPECT_EQ(records[at + 2], fill);
        EXPECT_EQ(records[at + 1 + length], fill);
        at += 2 + static_cast<std::size_t>(length);
    }
    // The buffer holds only one pass: the next pass is empty.
    owner().netplay->peerLink().receive(&total);
    EXPECT_EQ(total, 0u);
}

TEST_F(NetplayHostTest, DatagramsBeyondTheRecordRoomWaitForTheNextPass) {
    constexpr int kPackets = 80;  // 80 * 1002 bytes of records: more than one pass holds
    for (int i = 0; i < kPackets; ++i)
        pair_.inject(0, kGuest, rollPacket(PeerLink::kMaxPacketSize, static_cast<uint8_t>(i)));
    std::size_t total = 0;
    owner().netplay->peerLink().receive(&total);
    EXPECT_LE(total, PeerLink::kRecordCapacity);
    const std::size_t first = total / (PeerLink::kMaxPacketSize - 2);
    EXPECT_GT(first, 0u);
    owner().netplay->peerLink().receive(&total);
    EXPECT_EQ(first + total / (PeerLink::kMaxPacketSize - 2), static_cast<std::size_t>(kPackets));
}

TEST_F(NetplayHostTest, OversizedShortAndStrangersPacketsAreDroppedWithALogLine) {
    owner().netplay->startOnline();
    pair_.inject(0, kGuest, rollPacket(PeerLink::kMaxPacketSize + 1, 1));
    pair_.inject(0, kGuest, {'r', 'o'});
    pair_.inject(0, kStranger, rollPacket(30, 2));
    pair_.inject(0, kStranger, encodeControl(ControlType::kStage, 3));
    pair_.inject(0, kStranger, encodeControl(ControlType::kStarted));
    std::size_t total = 0;
    owner().netplay->peerLink().receive(&total);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(owner().netplay->gameSettings().stage, -1);
    EXPECT_FALSE(owner().netplay->peerStarted());
    EXPECT_TRUE(logged("larger than"));
    EXPECT_TRUE(logged("dropped a packet of 2 bytes"));
    EXPECT_TRUE(logged("not the match's peer"));
}

// --- Sending ---------------------------------------------------------------------------

struct SendCase {
    const char* name;
    void (*send)(NetplayHost&);
    std::vector<uint8_t> bytes;
};

class Senders : public NetplayHostTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(Senders, ExactBytesReliablyOnChannelZeroToTheRemoteOnly) {
    owner().netplay->startOnline();
    pair_.clearSent();
    GetParam().send(*owner().netplay);
    const std::vector<SentPacket>& sent = pair_.sentBy(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].recipient, kGuest);
    EXPECT_EQ(sent[0].bytes, GetParam().bytes);
    EXPECT_EQ(sent[0].sendType, zentra::api::P2P_SEND_RELIABLE);
    EXPECT_EQ(sent[0].channel, 0);

    // With a zero remote id nothing leaves.
    pair_.clearSent();
    owner().ids.remoteId = 0;
    GetParam().send(*owner().netplay);
    EXPECT_TRUE(pair_.sentBy(0).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Senders,
    ::testing::Values(
        SendCase{"Stage", [](NetplayHost& h) { h.sendStageSelect(4); }, {1, 0, 0, 0, 4, 0, 0, 0}},
        SendCase{"PlayerChoice",
                 [](NetplayHost& h) {
                     h.gameSettings().player2Choice = -1;  // the start state waits for it
                     h.selectCharacter(3, 1);
                 },
                 {2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1}},
        SendCase{"Pause", [](NetplayHost& h) { h.sendPause(); }, {3, 0, 0, 0}},
        SendCase{"Unpause", [](NetplayHost& h) { h.sendUnpause(); }, {4, 0, 0, 0}},
        SendCase{
            "Difficulty", [](NetplayHost& h) { h.sendDifficulty(2); }, {5, 0, 0, 0, 2, 0, 0, 0}},
        SendCase{"Started", [](NetplayHost& h) { h.sendStarted(); }, {6, 0, 0, 0}},
        SendCase{
            "GameChoice", [](NetplayHost& h) { h.sendGameChoice(1); }, {7, 0, 0, 0, 1, 0, 0, 0}},
        SendCase{"Credits", [](NetplayHost& h) { h.sendCredits(9); }, {8, 0, 0, 0, 9, 0, 0, 0}},
        SendCase{"GameOver", [](NetplayHost& h) { h.sendGameOver(); }, bytes("over")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetplayHostTest, RollbackDatagramsGoUnreliablyWithTheirTag) {
    const uint8_t message[] = {9, 8, 7};
    owner().netplay->peerLink().sendDatagram(PeerLink::kPeerKey, message, 3);
    ASSERT_EQ(pair_.sentBy(0).size(), 1u);
    EXPECT_EQ(pair_.sentBy(0)[0].bytes, (std::vector<uint8_t>{'r', 'o', 'l', 'l', 9, 8, 7}));
    EXPECT_EQ(pair_.sentBy(0)[0].sendType, zentra::api::P2P_SEND_UNRELIABLE);
}

// --- Receiving control messages --------------------------------------------------------

TEST_F(NetplayHostTest, ValidControlMessagesSetTheMatchSettings) {
    owner().netplay->startOnline();
    for (auto m :
         {encodeControl(ControlType::kStage, 5), encodeControl(ControlType::kDifficulty, 2),
          encodeControl(ControlType::kCredits, 3), encodeControl(ControlType::kGameChoice, 1),
          encodeControl(ControlType::kGameChoice, 2), encodeControl(ControlType::kStarted)})
        pair_.inject(0, kGuest, m);
    owner().netplay->peerLink().receive(nullptr);
    EXPECT_EQ(owner().netplay->gameSettings().stage, 5);
    EXPECT_EQ(owner().netplay->gameSettings().difficulty, 2);
    EXPECT_EQ(owner().netplay->credits(), 3);
    EXPECT_EQ(owner().netplay->peerGameChoice(), 1);  // the first one is kept
    EXPECT_TRUE(owner().netplay->peerStarted());
}

struct MalformedCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

class MalformedControl : public NetplayHostTest,
                         public ::testing::WithParamInterface<MalformedCase> {};

// Each is dropped with a log line and changes nothing.
TEST_P(MalformedControl, IsDroppedWithALogLine) {
    owner().netplay->startOnline();
    const emu::NetplayGameSettings before = owner().netplay->gameSettings();
    pair_.clearSent();
    pair_.inject(0, kGuest, GetParam().bytes);
    owner().netplay->peerLink().receive(nullptr);
    const emu::NetplayGameSettings& after = owner().netplay->gameSettings();
    EXPECT_EQ(after.stage, before.stage);
    EXPECT_EQ(after.difficulty, before.difficulty);
    EXPECT_EQ(after.player1Choice, before.player1Choice);
    EXPECT_EQ(after.player2Choice, before.player2Choice);
    EXPECT_EQ(owner().netplay->credits(), -1);
    EXPECT_EQ(owner().netplay->peerGameChoice(), -1);
    EXPECT_FALSE(owner().netplay->peerStarted());
    EXPECT_FALSE(owner().netplay->remotePaused());
    EXPECT_FALSE(owner().netplay->gameStateReady());
    EXPECT_TRUE(reliableSentBy(0).empty());  // no start state answered
    EXPECT_TRUE(logged("dropped a")) << GetParam().name;
}

std::vector<uint8_t> withExtraByte(std::vector<uint8_t> m) {
    m.push_back(0);
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedControl,
    ::testing::Values(
        MalformedCase{"UnknownType", encodeControl(static_cast<ControlType>(9))},
        MalformedCase{"QuitBeforeTheStart", bytes("quit")},
        MalformedCase{"StageTooShort", {1, 0, 0, 0, 4}},
        MalformedCase{"StageTooLong", withExtraByte(encodeControl(ControlType::kStage, 1))},
        MalformedCase{"StageNegative", encodeControl(ControlType::kStage, -1)},
        MalformedCase{"StageTooLarge", encodeControl(ControlType::kStage, kMaxStage + 1)},
        MalformedCase{"DifficultyTooLarge", encodeControl(ControlType::kDifficulty, 3)},
        MalformedCase{"CreditsNegative", encodeControl(ControlType::kCredits, -5)},
        MalformedCase{"CreditsTooMany", encodeControl(ControlType::kCredits, kMaxCredits + 1)},
        MalformedCase{"GameChoiceTooLarge", encodeControl(ControlType::kGameChoice, 3)},
        MalformedCase{"PauseWithAField", encodeControl(ControlType::kPause, 0)},
        MalformedCase{"StartedWithAField", encodeControl(ControlType::kStarted, 1)},
        MalformedCase{"ChoiceShort", {2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}},
        MalformedCase{"ChoicePlayerZero", encodePlayerChoice(0, 1, 1)},
        MalformedCase{"ChoicePlayerThree", encodePlayerChoice(3, 1, 1)},
        MalformedCase{"ChoiceForOwnPlayer", encodePlayerChoice(1, 1, 1)},
        MalformedCase{"ChoiceOutOfRange", encodePlayerChoice(2, kMaxCharacterChoice + 1, 1)},
        MalformedCase{"ChoiceReadyByteTwo", encodePlayerChoice(2, 1, 2)},
        MalformedCase{"StartStateToPlayerOne", {0, 0, 0, 0, 1, 0, 0, 0}},
        MalformedCase{"StartStateShort", {0, 0, 0, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetplayHostTest, AGuestsChoiceMakesPlayerOneSendTheStartStateAtOnce) {
    owner().netplay->startOnline();  // its own choice is known: 0 until it chooses
    owner().netplay->sendDifficulty(2);
    boards_[0].machineCounter = 0x01020304;
    pair_.clearSent();
    owner().takeEvents();
    pair_.inject(0, kGuest, encodePlayerChoice(2, 5, 1));
    owner().netplay->peerLink().receive(nullptr);
    EXPECT_EQ(owner().netplay->gameSettings().player2Choice, 5);
    EXPECT_TRUE(owner().netplay->gameSettings().player2Chosen);
    // The start state, built now, goes after this side's start messages,
    // which a guest that takes it then has too.
    const auto sent = reliableSentBy(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], encodeControl(ControlType::kDifficulty, 2));
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{0, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_TRUE(owner().netplay->gameStateReady());
    EXPECT_EQ(owner().takeEvents().back(), "wait 0 0");

    // The guest takes the record into its board and is ready.
    guest().netplay->startOnline();
    pair_.inject(1, kOwner, sent[1]);
    guest().netplay->peerLink().receive(nullptr);
    EXPECT_EQ(boards_[1].machineCounter, 0x01020304u);
    EXPECT_TRUE(guest().netplay->gameStateReady());
    // A copy sent again later (the start messages go again until the match
    // runs) changes nothing: the guest's machine has moved on (its stage
    // started) and must stay in step with the owner's.
    boards_[1].machineCounter = 0x0A0B0C0D;
    pair_.inject(1, kOwner, sent[1]);
    guest().netplay->peerLink().receive(nullptr);
    EXPECT_EQ(boards_[1].machineCounter, 0x0A0B0C0Du);
}

// The messages that start the match go again, once a second, until the other
// side's inputs show it runs the match: the peer library drops what is sent
// while the member connection is not up yet, and the start would otherwise
// wait for them for ever. Then nothing more is sent.
TEST_F(NetplayHostTest, StartMessagesLostBeforeTheLinkStoodAreSentAgain) {
    owner().netplay->startOnline();
    owner().netplay->sendCredits(4);
    owner().netplay->sendDifficulty(2);
    owner().netplay->sendStageSelect(3);
    owner().netplay->selectCharacter(0, 1);  // the start state goes with it
    loseWhatIsInFlight();
    guest().netplay->startOnline();
    guest().netplay->selectCharacter(1, 1);

    bool begun[2] = {false, false};
    auto step = [&] { gameStep(begun); };
    for (int i = 0; i < 600 && !(boards_[0].frames > 60 && boards_[1].frames > 60); ++i) step();
    ASSERT_TRUE(owner().netplay->isMatchRunning());
    ASSERT_TRUE(guest().netplay->isMatchRunning());
    EXPECT_GT(boards_[1].frames.load(), 60);
    const emu::NetplayGameSettings& settings = guest().netplay->gameSettings();
    EXPECT_EQ(settings.stage, 3);
    EXPECT_EQ(settings.difficulty, 2);
    EXPECT_EQ(guest().netplay->credits(), 4);
    EXPECT_EQ(owner().netplay->gameSettings().player2Choice, 1);

    pair_.clearSent();
    for (int i = 0; i < 180; ++i) step();
    EXPECT_TRUE(reliableSentBy(0).empty());
    EXPECT_TRUE(reliableSentBy(1).empty());
}

// Both sides' first start messages are lost (sent before the member
// connection stood): only the timer can bring them. Nothing goes again
// before kStartResendMs; then each side's kept messages go together, the
// start state last and as it was first built; once each side has the
// other's inputs, nothing more goes.
TEST_F(NetplayHostTest, StartMessagesLostBothWaysGoAgainOnTheTimerOnly) {
    owner().netplay->startOnline();
    guest().netplay->startOnline();
    const uint32_t start = clock_.nowMs();
    owner().netplay->sendCredits(4);
    owner().netplay->sendDifficulty(2);
    owner().netplay->sendStageSelect(3);
    boards_[0].machineCounter = 0x01020304;
    owner().netplay->selectCharacter(0, 1);  // the start state goes with it
    guest().netplay->selectCharacter(1, 1);
    boards_[0].machineCounter = 0x0A0B0C0D;  // the owner's machine moves on
    loseWhatIsInFlight();

    std::size_t looked[2] = {pair_.sentBy(0).size(), pair_.sentBy(1).size()};
    auto sentSince = [&](int side) {
        std::vector<std::vector<uint8_t>> sent = reliableSentBy(side, looked[side]);
        looked[side] = pair_.sentBy(side).size();
        return sent;
    };
    bool begun[2] = {false, false};
    // Up to the last step before the timer: the sync completes and the
    // owner, whose start state went, starts its game ("started", a first
    // send); nothing lost goes again, so the guest cannot start.
    std::vector<std::vector<uint8_t>> early[2];
    while (clock_.nowMs() + 17 - start < NetplayHost::kStartResendMs) {
        gameStep(begun);
        for (int s = 0; s < 2; ++s)
            for (std::vector<uint8_t>& message : sentSince(s)) early[s].push_back(message);
    }
    EXPECT_EQ(early[0], std::vector<std::vector<uint8_t>>{encodeControl(ControlType::kStarted)});
    EXPECT_TRUE(early[1].empty());
    EXPECT_TRUE(guest().netplay->running());
    EXPECT_FALSE(guest().netplay->gameStateReady());
    EXPECT_EQ(owner().netplay->gameSettings().player2Choice, 0) << "the guest's choice is lost";

    // The step that reaches 1,000 ms.
    gameStep(begun);
    EXPECT_EQ(sentSince(0),
              (std::vector<std::vector<uint8_t>>{encodeControl(ControlType::kCredits, 4),
                                                 encodeControl(ControlType::kDifficulty, 2),
                                                 encodeControl(ControlType::kStage, 3),
                                                 encodePlayerChoice(1, 0, 1),
                                                 encodeControl(ControlType::kStarted),
                                                 {0, 0, 0, 0, 4, 3, 2, 1}}));
    // The guest takes them, sends its own again and starts its game (its
    // "started" is a first send).
    EXPECT_EQ(sentSince(1),
              (std::vector<std::vector<uint8_t>>{encodePlayerChoice(2, 1, 1),
                                                 encodeControl(ControlType::kStarted)}));

    // The match runs on both sides; nothing more goes, over three more
    // periods of the timer.
    for (int i = 0; i < 180; ++i) gameStep(begun);
    EXPECT_TRUE(sentSince(0).empty());
    EXPECT_TRUE(sentSince(1).empty());
    ASSERT_TRUE(owner().netplay->isMatchRunning());
    ASSERT_TRUE(guest().netplay->isMatchRunning());
    EXPECT_GT(boards_[0].frames.load(), 150);
    EXPECT_GT(boards_[1].frames.load(), 150);
    EXPECT_EQ(boards_[1].machineCounter, 0x01020304u);
    const emu::NetplayGameSettings& settings = guest().netplay->gameSettings();
    EXPECT_EQ(settings.stage, 3);
    EXPECT_EQ(settings.difficulty, 2);
    EXPECT_EQ(guest().netplay->credits(), 4);
    EXPECT_EQ(owner().netplay->gameSettings().player2Choice, 1);
}

// The guest sends its choice again until it runs the match. A copy that
// comes once the start state has gone changes the choice only: no start
// state is built again from the machine as it is now, and nothing hides the
// waiting indicator (the owner may still wait for the sync, or show an
// interruption or the other side's pause).
TEST_F(NetplayHostTest, RepeatedChoicesAfterTheStartStateSendNothingAndHideNothing) {
    owner().netplay->startOnline();
    boards_[0].machineCounter = 0x01020304;
    owner().netplay->selectCharacter(2, 1);  // the start state goes with it
    ASSERT_TRUE(owner().netplay->gameStateReady());
    pair_.clearSent();
    owner().takeEvents();
    for (uint32_t copy = 0; copy < 3; ++copy) {
        boards_[0].machineCounter = 0x100 + copy;
        pair_.inject(0, kGuest, encodePlayerChoice(2, 5, 1));
        owner().netplay->peerLink().receive(nullptr);
    }
    EXPECT_EQ(owner().netplay->gameSettings().player2Choice, 5);
    EXPECT_TRUE(reliableSentBy(0).empty());
    const std::vector<std::string> events = owner().takeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "wait 0 0"), 0);
    // What the timer sends again is the start state as first built.
    clock_.advance(NetplayHost::kStartResendMs);
    owner().netplay->idle();
    const auto resent = reliableSentBy(0);
    ASSERT_FALSE(resent.empty());
    EXPECT_EQ(resent.back(), (std::vector<uint8_t>{0, 0, 0, 0, 4, 3, 2, 1}));

    // Nor once the match has begun.
    startMatch();
    pair_.clearSent();
    for (int copy = 0; copy < 3; ++copy) {
        pair_.inject(0, kGuest, encodePlayerChoice(2, 5, 1));
        owner().netplay->peerLink().receive(nullptr);
    }
    EXPECT_TRUE(reliableSentBy(0).empty());
}

TEST_F(NetplayHostTest, PauseAndUnpauseOfThePeerDriveTheWaitingIndicator) {
    owner().netplay->startOnline();
    guest().netplay->startOnline();
    // The guest shows the indicator when the owner pauses, hides it on unpause.
    pair_.inject(1, kOwner, encodeControl(ControlType::kPause));
    guest().netplay->peerLink().receive(nullptr);
    EXPECT_TRUE(guest().netplay->remotePaused());
    EXPECT_EQ(guest().takeEvents().back(), "wait 0 1");
    pair_.inject(1, kOwner, encodeControl(ControlType::kUnpause));
    guest().netplay->peerLink().receive(nullptr);
    EXPECT_FALSE(guest().netplay->remotePaused());
    EXPECT_EQ(guest().takeEvents().back(), "wait 0 0");

    // The owner whose own game is paused shows nothing when the guest pauses;
    // its unpause then shows the indicator, as the guest is still paused.
    owner().host->pause();
    pair_.inject(0, kGuest, encodeControl(ControlType::kPause));
    owner().netplay->peerLink().receive(nullptr);
    EXPECT_TRUE(owner().netplay->remotePaused());
    owner().takeEvents();
    owner().netplay->sendUnpause();
    EXPECT_EQ(owner().takeEvents(), std::vector<std::string>{"wait 0 1"});
}

// --- Quit and game over ----------------------------------------------------------------

TEST_F(NetplayHostTest, QuitDuringTheMatchClosesWithNoticeAfterOverOnlyTheLink) {
    for (bool overFirst : {false, true}) {
        SCOPED_TRACE(overFirst ? "after over" : "before over");
        owner().ids.remoteId = kGuest;
        owner().netplay->startOnline();
        owner().netplay->handleEvent(SessionEvent{SessionEventCode::kRunning, {}});
        owner().netplay->sendGameState();
        ASSERT_TRUE(owner().netplay->gameStateReady());
        if (overFirst) pair_.inject(0, kGuest, bytes("over"));
        pair_.inject(0, kGuest, bytes("quit"));
        owner().takeEvents();
        owner().netplay->idle();  // the session's poll reads the link
        const std::vector<std::string> events = owner().takeEvents();
        EXPECT_EQ(owner().ids.remoteId.load(), 0u);
        EXPECT_NE(std::find(events.begin(), events.end(), "close"), events.end());
        const bool notice = std::find(events.begin(), events.end(), "wait 1 1") != events.end();
        EXPECT_EQ(notice, !overFirst);
        EXPECT_EQ(owner().netplay->hasSession(), overFirst);
        EXPECT_FALSE(owner().netplay->gameOverPending());
    }
}

TEST_F(NetplayHostTest, QuitSendsQuitClosesTheLinkAndTheSessionWithoutNotice) {
    owner().netplay->startOnline();
    owner().takeEvents();
    pair_.clearSent();
    owner().netplay->quit(true);
    EXPECT_EQ(reliableSentBy(0), std::vector<std::vector<uint8_t>>{bytes("quit")});
    EXPECT_FALSE(owner().netplay->hasSession());
    EXPECT_EQ(owner().takeEvents(), std::vector<std::string>{"close"});
    EXPECT_EQ(owner().ids.remoteId.load(), 0u);
    EXPECT_EQ(owner().ids.ownId.load(), 0u);
    // Without a session nothing more happens.
    owner().netplay->quit(true);
    EXPECT_EQ(reliableSentBy(0).size(), 1u);
}

// The match belongs to the emulator thread: from any other thread each call
// that would reach the session or the peer library is refused and counted,
// and changes nothing; the same call on the emulator thread goes through.
TEST_F(NetplayHostTest, CallsFromAnotherThreadAreRefusedAndChangeNothing) {
    startMatch();
    struct Call {
        const char* name;
        std::function<void(NetplayHost&)> run;
    };
    const Call calls[] = {
        {"sendStarted", [](NetplayHost& n) { n.sendStarted(); }},
        {"sendPause", [](NetplayHost& n) { n.sendPause(); }},
        {"sendStageSelect", [](NetplayHost& n) { n.sendStageSelect(2); }},
        {"selectCharacter", [](NetplayHost& n) { n.selectCharacter(1, 1); }},
        {"idle", [](NetplayHost& n) { n.idle(); }},
        {"pollNetwork", [](NetplayHost& n) { n.pollNetwork(); }},
        {"sendGameOver", [](NetplayHost& n) { n.sendGameOver(); }},
        {"quit", [](NetplayHost& n) { n.quit(true); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        pair_.clearSent();
        const int before = emu::offEmulatorThreadRefusals();
        std::thread other([&] { call.run(*owner().netplay); });
        other.join();
        EXPECT_EQ(emu::offEmulatorThreadRefusals(), before + 1);
        EXPECT_TRUE(pair_.sentBy(0).empty());
        EXPECT_TRUE(owner().netplay->hasSession());
        EXPECT_TRUE(owner().netplay->gameOverPending());
        EXPECT_TRUE(logged(std::string("NetplayHost::") + call.name +
                           " refused: called off the emulator thread"));
    }
    // On the emulator thread the quit goes through.
    const int before = emu::offEmulatorThreadRefusals();
    owner().netplay->quit(true);
    EXPECT_EQ(reliableSentBy(0), std::vector<std::vector<uint8_t>>{bytes("quit")});
    EXPECT_FALSE(owner().netplay->hasSession());
    EXPECT_EQ(emu::offEmulatorThreadRefusals(), before);
}

// A match that never began ends on both sides with the notice; the guest,
// whose owner never started, also gets the lobby error, after the notice.
TEST_F(NetplayHostTest, AMatchClosedBeforeItBeganEndsOnBothSidesWithTheNotice) {
    owner().netplay->startOnline();
    guest().netplay->startOnline();
    owner().takeEvents();
    guest().takeEvents();
    owner().netplay->closeSession(true, false);
    guest().netplay->closeSession(true, false);
    EXPECT_EQ(guest().takeEvents(),
              (std::vector<std::string>{"wait 0 0", "wait 1 1", "lobby-error"}));
    EXPECT_EQ(owner().takeEvents(), (std::vector<std::string>{"wait 0 0", "wait 1 1"}));
    for (NetplaySide* side : {&owner(), &guest()}) {
        EXPECT_FALSE(side->netplay->isMatchRunning());
        EXPECT_TRUE(side->netplay->abandoned());
    }
    // The next start is a new match.
    owner().netplay->startSinglePlayer();
    EXPECT_FALSE(owner().netplay->abandoned());
    EXPECT_TRUE(owner().netplay->checkRunning());
}

// However a match ends before it began (the rollback sync never completes,
// the other player leaves or falls silent before they started, the owner
// leaves before the start state), the side still running shows the notice
// and nothing after it takes the notice away or starts the match: its wait
// for the start answers no without a word, no stage starts, no frame runs.
enum class Unbegun { kSyncNeverCompletes, kPeerLeftBeforeStarted, kPeerSilentBeforeStarted };

struct UnbegunCase {
    const char* name;
    int side;  // 0 the owner, 1 the guest
    Unbegun how;
    bool lobbyError;
};

void PrintTo(const UnbegunCase& c, std::ostream* os) {
    *os << c.name;
}

class UnbegunMatch : public NetplayHostTest, public ::testing::WithParamInterface<UnbegunCase> {};

TEST_P(UnbegunMatch, EndsWithTheNoticeAndNeverStarts) {
    const UnbegunCase& c = GetParam();
    NetplaySide& self = sides_[c.side];
    NetplaySide& other = sides_[1 - c.side];
    switch (c.how) {
        case Unbegun::kSyncNeverCompletes:
            // The other side never starts; the session gives up after the
            // disconnect timeout.
            self.netplay->setDisconnectTimeoutMs(8000);
            self.netplay->startOnline();
            self.takeEvents();
            for (int ms = 0; ms < 8000; ms += 500) {
                clock_.advance(500);
                self.netplay->idle();
            }
            EXPECT_TRUE(self.netplay->hasSession()) << "not before the timeout";
            clock_.advance(17);
            break;
        case Unbegun::kPeerLeftBeforeStarted:
        case Unbegun::kPeerSilentBeforeStarted:
            // Synchronised; the owner has sent its start state and begun its
            // game; the other side never starts.
            startBoth();
            owner().netplay->sendGameState();
            self.host->setAwaitingStart(true);
            if (c.side == 0) {
                ASSERT_TRUE(self.host->beginSession());
                self.netplay->sendStarted();
            }
            self.takeEvents();
            if (c.how == Unbegun::kPeerLeftBeforeStarted) {
                self.netplay->onLobbyMemberLeft(other.ids.ownId.load());
            } else {
                self.netplay->handleEvent(
                    SessionEvent{SessionEventCode::kDisconnectedFromPeer, {}});
            }
            break;
    }
    self.netplay->idle();
    EXPECT_FALSE(self.netplay->hasSession());
    std::vector<std::string> events = self.takeEvents();
    const auto notice = std::find(events.begin(), events.end(), "wait 1 1");
    ASSERT_NE(notice, events.end());
    const auto lobbyError = std::find(events.begin(), events.end(), "lobby-error");
    EXPECT_EQ(lobbyError != events.end(), c.lobbyError);
    if (c.lobbyError) {
        EXPECT_GT(lobbyError, notice) << "the menus see the notice first";
    }
    EXPECT_EQ(std::find(notice, events.end(), "wait 0 0"), events.end());

    EXPECT_TRUE(self.netplay->abandoned());
    EXPECT_FALSE(self.netplay->isMatchRunning());
    EXPECT_FALSE(self.netplay->checkRunning());
    self.host->setAwaitingStart(true);
    EXPECT_FALSE(self.host->beginSession()) << "no stage starts";
    EXPECT_TRUE(self.takeEvents().empty()) << "nothing shows or hides over the notice";
    const int frames = boards_[c.side].frames.load();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(self.host->runFrame(false));
    EXPECT_EQ(boards_[c.side].frames.load(), frames);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnbegunMatch,
    ::testing::Values(
        UnbegunCase{"OwnerWhoseSyncNeverCompletes", 0, Unbegun::kSyncNeverCompletes, false},
        UnbegunCase{"GuestWhoseSyncNeverCompletes", 1, Unbegun::kSyncNeverCompletes, true},
        UnbegunCase{"OwnerWhoseGuestLeftBeforeStarting", 0, Unbegun::kPeerLeftBeforeStarted, false},
        UnbegunCase{"OwnerWhoseGuestFellSilentBeforeStarting", 0, Unbegun::kPeerSilentBeforeStarted,
                    false},
        UnbegunCase{"GuestWhoseOwnerLeftBeforeStarting", 1, Unbegun::kPeerLeftBeforeStarted, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A match that had begun goes on locally after the notice, and nothing of
// the ended session hides it: the peer's late packets are not read once the
// session's end is pending (each would post the waiting indicator's hide).
TEST_F(NetplayHostTest, NoHideFollowsTheNoticeOfAMatchThatGoesOnLocally) {
    startMatch();
    owner().takeEvents();
    pair_.inject(0, kGuest, encodeControl(ControlType::kCredits, 2));
    pair_.inject(0, kGuest, rollPacket(12, 0));
    owner().netplay->handleEvent(SessionEvent{SessionEventCode::kDisconnectedFromPeer, {}});
    owner().netplay->idle();
    EXPECT_FALSE(owner().netplay->hasSession());
    EXPECT_TRUE(owner().netplay->isMatchRunning());
    EXPECT_FALSE(owner().netplay->abandoned());
    const std::vector<std::string> events = owner().takeEvents();
    const auto notice = std::find(events.begin(), events.end(), "wait 1 1");
    ASSERT_NE(notice, events.end());
    EXPECT_EQ(std::find(notice, events.end(), "wait 0 0"), events.end());
    EXPECT_TRUE(owner().host->runFrame(false)) << "the match goes on locally";
}

// A close asked for while a deferred one is pending adds nothing to it. The
// match had begun: it goes on locally after one notice, is not marked
// abandoned and gives no lobby error; a quit ends the pending session at
// once, a second deferred close leaves it to the next idle.
enum class Close { kPeerLost, kPeerLeft, kQuit };

struct PendingCloseCase {
    const char* name;
    int side;  // 0 the owner, 1 the guest
    Close first;
    Close then;
};

void PrintTo(const PendingCloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseWhileOnePends : public NetplayHostTest,
                           public ::testing::WithParamInterface<PendingCloseCase> {};

TEST_P(CloseWhileOnePends, AddsNothingAndTheBegunMatchGoesOnLocally) {
    const PendingCloseCase& c = GetParam();
    NetplaySide& self = sides_[c.side];
    NetplaySide& other = sides_[1 - c.side];
    startMatch();
    self.takeEvents();
    const auto close = [&](Close how) {
        switch (how) {
            case Close::kPeerLost:
                self.netplay->handleEvent(
                    SessionEvent{SessionEventCode::kDisconnectedFromPeer, {}});
                break;
            case Close::kPeerLeft:
                self.netplay->onLobbyMemberLeft(other.ids.ownId.load());
                break;
            case Close::kQuit:
                self.netplay->quit(true);
                break;
        }
    };
    close(c.first);
    ASSERT_TRUE(self.netplay->deferredClosePending());
    close(c.then);
    if (c.then == Close::kQuit) {
        EXPECT_EQ(self.netplay->phase(), NetplayHost::MatchPhase::kOffline) << "at once";
    } else {
        EXPECT_EQ(self.netplay->phase(), NetplayHost::MatchPhase::kClosing) << "still pending";
    }
    self.netplay->idle();
    EXPECT_EQ(self.netplay->phase(), NetplayHost::MatchPhase::kOffline);
    EXPECT_FALSE(self.netplay->hasSession());
    EXPECT_FALSE(self.netplay->abandoned());
    EXPECT_FALSE(logged("ended before it began"));

    const std::vector<std::string> events = self.takeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "wait 0 0"), 1) << "one notice pair";
    EXPECT_EQ(std::count(events.begin(), events.end(), "wait 1 1"), 1) << "one notice pair";
    EXPECT_EQ(std::count(events.begin(), events.end(), "lobby-error"), 0);

    EXPECT_TRUE(self.netplay->isMatchRunning());
    EXPECT_TRUE(self.netplay->checkRunning());
    const int frames = boards_[c.side].frames.load();
    EXPECT_TRUE(self.host->runFrame(false)) << "the match goes on locally";
    EXPECT_EQ(boards_[c.side].frames.load(), frames + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloseWhileOnePends,
    ::testing::Values(
        PendingCloseCase{"OwnerWhoLostThePeerQuits", 0, Close::kPeerLost, Close::kQuit},
        PendingCloseCase{"GuestWhosePeerLeftQuits", 1, Close::kPeerLeft, Close::kQuit},
        PendingCloseCase{"OwnerLosesThePeerTwice", 0, Close::kPeerLost, Close::kPeerLost},
        PendingCloseCase{"GuestWhosePeerLeftLosesIt", 1, Close::kPeerLeft, Close::kPeerLost},
        PendingCloseCase{"OwnerWhoLostThePeerSeesItLeave", 0, Close::kPeerLost, Close::kPeerLeft}),
    [](const auto& info) { return std::string(info.param.name); });

// The owner's choice made while the close of a match that never began is
// pending (the guest left the lobby; the choice's command runs before the
// next idle) builds no start state: nothing hides the waiting indicator
// after the notice, and the match stays abandoned.
TEST_F(NetplayHostTest, AChoiceWhileAnUnbegunMatchClosesSendsNoStartState) {
    startBoth();
    owner().takeEvents();
    owner().netplay->onLobbyMemberLeft(kGuest);
    ASSERT_TRUE(owner().netplay->deferredClosePending());
    ASSERT_TRUE(owner().netplay->abandoned());
    boards_[0].machineCounter = 0x01020304;
    owner().netplay->selectCharacter(0, 1);
    EXPECT_FALSE(owner().netplay->gameStateReady());
    owner().netplay->idle();
    std::vector<std::string> events = owner().takeEvents();
    const auto notice = std::find(events.begin(), events.end(), "wait 1 1");
    ASSERT_NE(notice, events.end());
    EXPECT_EQ(std::find(notice, events.end(), "wait 0 0"), events.end());
    EXPECT_TRUE(owner().netplay->abandoned());
    EXPECT_FALSE(owner().netplay->checkRunning());
}

// A member who leaves the lobby ends the match against them at once, with
// the notice, as their "quit" would; anyone else leaving changes nothing.
struct MemberLeftCase {
    const char* name;
    bool matchStarted;
    bool afterGameOver;  // "over" came first: only the link closes
    uint64_t member;
    bool ends;
    bool notice;
};

void PrintTo(const MemberLeftCase& c, std::ostream* os) {
    *os << c.name;
}

class MemberLeft : public NetplayHostTest, public ::testing::WithParamInterface<MemberLeftCase> {};

TEST_P(MemberLeft, EndsTheMatchAgainstThatMemberAtOnce) {
    const MemberLeftCase& c = GetParam();
    if (c.matchStarted) {
        startMatch();
    } else {
        owner().netplay->startOnline();  // still syncing
    }
    if (c.afterGameOver) {
        pair_.inject(0, kGuest, bytes("over"));
        settle(1);
    }
    owner().takeEvents();
    owner().netplay->onLobbyMemberLeft(c.member);
    const std::vector<std::string> events = owner().takeEvents();
    const bool notice = std::find(events.begin(), events.end(), "wait 1 1") != events.end();
    EXPECT_EQ(notice, c.notice);
    EXPECT_EQ(owner().ids.remoteId.load() == 0, c.ends) << "the peer link closes";
    owner().netplay->idle();
    EXPECT_EQ(owner().netplay->hasSession(), !c.notice);
    EXPECT_EQ(owner().netplay->gameOverPending(), !c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemberLeft,
    ::testing::Values(
        MemberLeftCase{"TheOtherPlayerDuringTheMatch", true, false, kGuest, true, true},
        MemberLeftCase{"TheOtherPlayerDuringTheSync", false, false, kGuest, true, true},
        MemberLeftCase{"TheOtherPlayerAfterTheGameOver", true, true, kGuest, true, false},
        MemberLeftCase{"SomeoneElse", true, false, kStranger, false, false},
        MemberLeftCase{"NoMember", true, false, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Session events --------------------------------------------------------------------

TEST_F(NetplayHostTest, TimeSyncOfThreeFramesAheadSkipsTwoFrames) {
    owner().netplay->startSinglePlayer();
    SessionEvent event{SessionEventCode::kTimeSync, {}};
    event.u.timeSync.framesAhead = 3;
    owner().netplay->handleEvent(event);
    int skipped = 0;
    for (int i = 0; i < 5; ++i) skipped += owner().host->runFrame(false) ? 0 : 1;
    EXPECT_EQ(skipped, 2);
    EXPECT_EQ(boards_[0].frames.load(), 3);
}

TEST_F(NetplayHostTest, InterruptionShowsTheIndicatorResumeHidesItUnlessThePeerPaused) {
    owner().netplay->startOnline();
    owner().takeEvents();
    owner().netplay->handleEvent(SessionEvent{SessionEventCode::kConnectionInterrupted, {}});
    EXPECT_TRUE(owner().netplay->interrupted());
    EXPECT_EQ(owner().takeEvents(), std::vector<std::string>{"wait 0 1"});
    owner().netplay->handleEvent(SessionEvent{SessionEventCode::kConnectionResumed, {}});
    EXPECT_EQ(owner().takeEvents(), std::vector<std::string>{"wait 0 0"});
    pair_.inject(0, kGuest, encodeControl(ControlType::kPause));
    owner().netplay->peerLink().receive(nullptr);
    owner().netplay->handleEvent(SessionEvent{SessionEventCode::kConnectionInterrupted, {}});
    owner().takeEvents();
    owner().netplay->handleEvent(SessionEvent{SessionEventCode::kConnectionResumed, {}});
    EXPECT_TRUE(owner().takeEvents().empty());
}

// A disconnect reported from inside the session (as during a rollback) only
// marks the session; the next idle destroys it.
TEST_F(NetplayHostTest, DisconnectDuringARollbackClosesTheSessionAtTheNextIdle) {
    bool sawSessionInsideCallback = false;
    boards_[0].onFrame = [&] {
        if (!owner().host->resimulating() || sawSessionInsideCallback) return;
        owner().netplay->handleEvent(SessionEvent{SessionEventCode::kDisconnectedFromPeer, {}});
        sawSessionInsideCallback = owner().netplay->hasSession();
    };
    // Both sides ready and started; then frames whose guest inputs change,
    // so that the owner predicts wrongly and rolls back.
    startMatch();
    for (int i = 0; i < 60 && !sawSessionInsideCallback; ++i) {
        guest().host->setInputWord(0, static_cast<uint32_t>(i % 3));
        clock_.advance(17);
        owner().host->runFrame(false);
        guest().host->runFrame(false);
    }
    ASSERT_TRUE(sawSessionInsideCallback);
    EXPECT_FALSE(owner().netplay->hasSession());  // gone by the end of that idle
    EXPECT_FALSE(owner().netplay->deferredClosePending());
    EXPECT_TRUE(owner().netplay->isMatchRunning());  // the match goes on locally
}

TEST_F(NetplayHostTest, ARefusedStateLoadEndsTheMatchOnBothSides) {
    startBoth();
    owner().takeEvents();
    pair_.clearSent();
    SessionEvent event{SessionEventCode::kStateLoadFailed, {}};
    event.u.stateLoadFailed.frame = 12;
    owner().netplay->handleEvent(event);
    EXPECT_EQ(reliableSentBy(0), std::vector<std::vector<uint8_t>>{bytes("quit")});
    EXPECT_TRUE(logged("could not reload frame 12"));
    const std::vector<std::string> events = owner().takeEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "wait 1 1"), events.end());
    owner().netplay->idle();
    EXPECT_FALSE(owner().netplay->hasSession());
}

// --- State buffers -----------------------------------------------------------------------

TEST_F(NetplayHostTest, TenStateBuffersAtMostAlignedAndReused) {
    owner().netplay->startOnline();
    SessionCallbacks cb = owner().netplay->sessionCallbacks();
    std::vector<uint8_t*> held;
    for (int i = 0; i < 11; ++i) {
        uint8_t* buffer = nullptr;
        int32_t length = 0, checksum = 0;
        const bool saved = cb.saveState(cb.context, &buffer, &length, &checksum, i);
        EXPECT_EQ(saved, i < 10) << i;
        if (!saved) continue;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 8, 0u);
        held.push_back(buffer);
    }
    EXPECT_EQ(owner().netplay->allocatedStateBuffers(), 10);
    cb.freeBuffer(cb.context, held[3]);
    uint8_t* again = nullptr;
    int32_t length = 0, checksum = 0;
    ASSERT_TRUE(cb.saveState(cb.context, &again, &length, &checksum, 11));
    EXPECT_EQ(again, held[3]);
    EXPECT_EQ(owner().netplay->allocatedStateBuffers(), 10);
    // A saved state loads back into the board; a cut one is refused.
    boards_[0].machineCounter = 77;
    EXPECT_TRUE(cb.loadState(cb.context, again, length));
    EXPECT_FALSE(cb.loadState(cb.context, again, 3));
    EXPECT_FALSE(cb.loadState(cb.context, again, length - 1));
}

// --- Inputs --------------------------------------------------------------------------------

TEST_F(NetplayHostTest, OfflineTheTwoLocalInputsAreTheSynchronisedInputs) {
    owner().netplay->startLocalMultiPlayer();
    const uint8_t p1[4] = {1, 2, 3, 4}, p2[4] = {5, 6, 7, 8};
    ASSERT_TRUE(owner().netplay->addLocalInput(p1, 0));
    ASSERT_TRUE(owner().netplay->addLocalInput(p2, 1));
    uint8_t out[8] = {};
    ASSERT_TRUE(owner().netplay->synchronizeInput(out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(owner().netplay->localMultiplayer());
}

TEST_F(NetplayHostTest, OnlineTheSecondPadIsIgnored) {
    startBoth();
    const uint8_t p2[4] = {9, 9, 9, 9};
    EXPECT_TRUE(owner().netplay->addLocalInput(p2, 1));
    EXPECT_FALSE(owner().netplay->addLocalInput(p2, 2));
}

// After the peer has gone the guest's own pad keeps driving player 2.
TEST_F(NetplayHostTest, AfterADisconnectTheGuestKeepsItsOwnPlayer) {
    startBoth();
    pair_.inject(1, kOwner, encodeControl(ControlType::kStarted));
    guest().netplay->peerLink().receive(nullptr);
    guest().netplay->closeSession(true, false);
    ASSERT_FALSE(guest().netplay->hasSession());
    EXPECT_EQ(guest().netplay->localPlayerNumber(), 2);
    const uint8_t own[4] = {0x11, 0, 0, 0}, second[4] = {0x22, 0, 0, 0};
    ASSERT_TRUE(guest().netplay->addLocalInput(own, 0));
    ASSERT_TRUE(guest().netplay->addLocalInput(second, 1));
    uint8_t out[8] = {};
    ASSERT_TRUE(guest().netplay->synchronizeInput(out));
    EXPECT_EQ(out[4], 0x11);  // player 2
    EXPECT_EQ(out[0], 0x22);
}

TEST_F(NetplayHostTest, TheMatchRunsOnlyOnceStartedRunningAndReady) {
    owner().netplay->startSinglePlayer();
    EXPECT_TRUE(owner().netplay->checkRunning());  // offline: at once
    startBoth();
    owner().takeEvents();
    EXPECT_FALSE(owner().netplay->checkRunning());
    EXPECT_EQ(owner().takeEvents(), std::vector<std::string>{"wait 0 1"});
    EXPECT_FALSE(owner().host->runFrame(false));
    owner().netplay->sendGameState();
    EXPECT_TRUE(owner().netplay->checkRunning());
    EXPECT_FALSE(owner().netplay->isMatchRunning());  // the peer has not started
    pair_.inject(0, kGuest, encodeControl(ControlType::kStarted));
    owner().netplay->peerLink().receive(nullptr);
    EXPECT_TRUE(owner().netplay->isMatchRunning());
}

// After a match that had begun, each phase is entered with the start steps
// that hold in it: all of them where the match runs (the quit's local play,
// a close pending, a single-player start), none of that match's anywhere
// else, so that nothing of it answers for a new start: its game may begin
// only on the new session's own steps. kNone is seen while a new start
// builds its session (as the menus' thread may ask then), from inside the
// clock reading its session makes; an unbegun match that had done some of
// its own steps keeps none of them once abandoned.
enum class AfterBegun {
    kQuit,
    kPeerLost,
    kPeerLostThenIdle,
    kSinglePlayer,
    kNewStartBuildingItsSession,
    kNewStart,
    kNewStartLost,
    kNewStartLostThenIdle,
};

struct PhaseEntryCase {
    const char* name;
    AfterBegun how;
    NetplayHost::MatchPhase phase;
    bool stepsDone;  // all three start steps, or none
    bool checkRunning;
    bool matchRunning;
    bool session;
};

void PrintTo(const PhaseEntryCase& c, std::ostream* os) {
    *os << c.name;
}

// What a side answers about its match at one moment.
struct MatchAnswers {
    NetplayHost::MatchPhase phase = NetplayHost::MatchPhase::kNone;
    bool running = false;
    bool gameStateReady = false;
    bool peerStarted = false;
    bool checkRunning = false;
    bool matchRunning = false;
    bool session = false;

    static MatchAnswers of(NetplayHost& host) {
        MatchAnswers a;
        a.phase = host.phase();
        a.running = host.running();
        a.gameStateReady = host.gameStateReady();
        a.peerStarted = host.peerStarted();
        a.checkRunning = host.checkRunning();
        a.matchRunning = host.isMatchRunning();
        a.session = host.hasSession();
        return a;
    }
};

class PhaseEntry : public NetplayHostTest, public ::testing::WithParamInterface<PhaseEntryCase> {};

TEST_P(PhaseEntry, AfterABegunMatchKeepsNoneOfItsStepsUnlessTheMatchRuns) {
    const PhaseEntryCase& c = GetParam();
    NetplayHost& self = *owner().netplay;
    startMatch();
    ASSERT_EQ(self.phase(), NetplayHost::MatchPhase::kBegun);
    std::optional<MatchAnswers> seen;
    switch (c.how) {
        case AfterBegun::kQuit:
            self.quit(true);
            break;
        case AfterBegun::kPeerLost:
        case AfterBegun::kPeerLostThenIdle:
            self.handleEvent(SessionEvent{SessionEventCode::kDisconnectedFromPeer, {}});
            if (c.how == AfterBegun::kPeerLostThenIdle) self.idle();
            break;
        case AfterBegun::kSinglePlayer:
            self.startSinglePlayer();
            break;
        case AfterBegun::kNewStartBuildingItsSession:
            clock_.onRead = [&] {
                if (!seen && self.phase() == NetplayHost::MatchPhase::kNone)
                    seen = MatchAnswers::of(self);
            };
            self.startOnline();
            clock_.onRead = nullptr;
            ASSERT_TRUE(seen.has_value()) << "no clock reading while the session was built";
            break;
        case AfterBegun::kNewStart:
            self.startOnline();
            break;
        case AfterBegun::kNewStartLost:
        case AfterBegun::kNewStartLostThenIdle:
            // The new start's own first steps (the sync, the start state),
            // then the peer is gone before it started.
            self.startOnline();
            self.handleEvent(SessionEvent{SessionEventCode::kRunning, {}});
            self.sendGameState();
            ASSERT_TRUE(self.running());
            ASSERT_TRUE(self.gameStateReady());
            self.handleEvent(SessionEvent{SessionEventCode::kDisconnectedFromPeer, {}});
            if (c.how == AfterBegun::kNewStartLostThenIdle) self.idle();
            break;
    }
    const MatchAnswers a = seen.value_or(MatchAnswers::of(self));
    EXPECT_EQ(a.phase, c.phase);
    EXPECT_EQ(a.running, c.stepsDone);
    EXPECT_EQ(a.gameStateReady, c.stepsDone);
    EXPECT_EQ(a.peerStarted, c.stepsDone);
    EXPECT_EQ(a.checkRunning, c.checkRunning);
    EXPECT_EQ(a.matchRunning, c.matchRunning);
    EXPECT_EQ(a.session, c.session);
}

using Phase = NetplayHost::MatchPhase;
INSTANTIATE_TEST_SUITE_P(
    Table, PhaseEntry,
    ::testing::Values(PhaseEntryCase{"QuitGoesOnLocally", AfterBegun::kQuit, Phase::kOffline, true,
                                     true, true, false},
                      PhaseEntryCase{"PeerLostClosesLater", AfterBegun::kPeerLost, Phase::kClosing,
                                     true, true, true, true},
                      PhaseEntryCase{"PeerLostThenTheIdleGoesOnLocally",
                                     AfterBegun::kPeerLostThenIdle, Phase::kOffline, true, true,
                                     true, false},
                      PhaseEntryCase{"SinglePlayer", AfterBegun::kSinglePlayer, Phase::kOffline,
                                     true, true, true, false},
                      PhaseEntryCase{"NewStartBuildingItsSession",
                                     AfterBegun::kNewStartBuildingItsSession, Phase::kNone, false,
                                     false, false, false},
                      PhaseEntryCase{"NewStart", AfterBegun::kNewStart, Phase::kStarting, false,
                                     false, false, true},
                      PhaseEntryCase{"NewStartLostBeforeItBegan", AfterBegun::kNewStartLost,
                                     Phase::kAbandoning, false, false, false, true},
                      PhaseEntryCase{"NewStartLostThenTheIdle", AfterBegun::kNewStartLostThenIdle,
                                     Phase::kAbandoned, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Match figures ------------------------------------------------------------------

// At no latency and no loss, the figures each side logs are what its
// emulator host went through: the frames it ran, the steps the session
// refused, the time-sync waits it was given; few rollbacks.
TEST_F(NetplayHostTest, FiguresAtNoLatencyAreWhatTheEmulatorHostsWentThrough) {
    startMatch();
    Seen seen[2];
    // The owner starts twelve steps early: it runs into the prediction
    // barrier, and then runs ahead until time sync makes it wait.
    for (int i = 0; i < 12; ++i) {
        clock_.advance(17);
        step(owner(), seen[0]);
        guest().netplay->idle();
    }
    for (int i = 0; i < 1500; ++i) {
        clock_.advance(i % 3 == 0 ? 18 : 17);
        guest().host->setInputWord(0, static_cast<uint32_t>(i / 60 % 4));
        step(owner(), seen[0]);
        step(guest(), seen[1]);
    }
    EXPECT_GT(seen[0].stalls, 0);
    EXPECT_GT(seen[0].timeSyncEvents, 0);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s == 0 ? "owner" : "guest");
        const MatchFigures f = sides_[s].netplay->matchFigures();
        EXPECT_EQ(f.frames, seen[s].frames);
        EXPECT_GT(f.frames, 1400);
        EXPECT_EQ(f.stallFrames, seen[s].stalls);
        EXPECT_EQ(f.timeSyncWaits, seen[s].timeSyncEvents);
        EXPECT_EQ(f.timeSyncFrames, seen[s].waitedFrames);
        EXPECT_LE(f.rollbacks, f.frames / 20);
        EXPECT_LE(f.deepestRollback, Peer2PeerBackend::kMaxPredictionFrames);
        EXPECT_EQ(f.deepestRollback > 0, f.rollbacks > 0);
        // A quality report a second, answered within a pass or two.
        EXPECT_GE(f.roundTripSamples, 20);
        EXPECT_LE(f.roundTripMeanMs, static_cast<double>(f.roundTripMaxMs));
        EXPECT_LE(f.roundTripMaxMs, 40u);
        EXPECT_GT(f.frameTimeP99Ms, 0.0);
    }
    EXPECT_TRUE(figureLines().empty());  // nothing before the match ends
}

// The emulator thread's network passes in the wait between frames: a quality
// report is answered in the next pass, not at the next frame, so at no
// latency the round trip is a pass or two; the passes run no frame (no
// re-simulation either), and a peer's quit read in a pass ends the session
// only at the next idle, where the session's end does its work.
TEST_F(NetplayHostTest, PassesBetweenFramesAnswerThePeerAtOnceAndRunNoFrame) {
    startMatch();
    // The round trips of the start (idle passes a frame apart) aside.
    const MatchFigures atStart[2] = {owner().netplay->matchFigures(),
                                     guest().netplay->matchFigures()};
    Seen seen[2];
    int framesInPasses = 0;
    for (int i = 0; i < 600; ++i) {
        for (int s = 0; s < 2; ++s) {
            guest().host->setInputWord(0, static_cast<uint32_t>(i / 30 % 4));
            step(sides_[s], seen[s]);
            // The sides' frames start half a frame apart.
            const int before = boards_[0].frames + boards_[1].frames;
            for (int ms = 0; ms < 8 + s; ++ms) {
                clock_.advance(1);
                owner().netplay->pollNetwork();
                guest().netplay->pollNetwork();
            }
            framesInPasses += boards_[0].frames + boards_[1].frames - before;
        }
    }
    EXPECT_EQ(framesInPasses, 0);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s == 0 ? "owner" : "guest");
        const MatchFigures f = sides_[s].netplay->matchFigures();
        EXPECT_GT(f.frames, 550);
        const int64_t samples = f.roundTripSamples - atStart[s].roundTripSamples;
        ASSERT_GE(samples, 8);
        const double totalMs =
            f.roundTripMeanMs * static_cast<double>(f.roundTripSamples) -
            atStart[s].roundTripMeanMs * static_cast<double>(atStart[s].roundTripSamples);
        EXPECT_LE(totalMs / static_cast<double>(samples), 2.0);
    }

    pair_.inject(0, kGuest, bytes("quit"));
    owner().netplay->pollNetwork();
    EXPECT_EQ(owner().ids.remoteId.load(), 0u);  // the link closed at once
    EXPECT_TRUE(owner().netplay->hasSession());
    EXPECT_TRUE(owner().netplay->deferredClosePending());
    owner().netplay->idle();
    EXPECT_FALSE(owner().netplay->hasSession());
}

// The frame time is the whole step: a board frame that takes at least 2 ms
// makes every step at least that long.
TEST_F(NetplayHostTest, FrameTimeCoversTheBoardsFrame) {
    startMatch();
    boards_[0].onFrame = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    Seen seen[2];
    for (int i = 0; i < 60; ++i) {
        clock_.advance(17);
        step(owner(), seen[0]);
        step(guest(), seen[1]);
    }
    ASSERT_GT(seen[0].frames, 40);
    EXPECT_GE(owner().netplay->matchFigures().frameTimeP99Ms, 2.0);
    EXPECT_LT(guest().netplay->matchFigures().frameTimeP99Ms, 100.0);
}

enum class MatchEnd {
    kQuit,
    kPeerQuit,
    kPeerGameOverThenQuit,
    kDisconnected,
    kRefusedLoad,
    kNewOnlineStart,
    kSinglePlayerStart
};

struct MatchEndCase {
    const char* name;
    MatchEnd end;
};

void PrintTo(const MatchEndCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchFiguresLogged : public NetplayHostTest,
                           public ::testing::WithParamInterface<MatchEndCase> {};

// However the owner's match ends, each side logs its seven figure lines
// exactly once: the owner when its match ends, the guest at the latest when
// its next match starts.
TEST_P(MatchFiguresLogged, OnceBySideWhenItsMatchEnds) {
    startMatch();
    Seen seen[2];
    for (int i = 0; i < 90; ++i) {
        clock_.advance(17);
        guest().host->setInputWord(0, static_cast<uint32_t>(i / 7 % 3));
        step(owner(), seen[0]);
        step(guest(), seen[1]);
    }
    ASSERT_GT(seen[0].frames, 60);
    switch (GetParam().end) {
        case MatchEnd::kQuit:
            owner().netplay->quit(true);
            break;
        case MatchEnd::kPeerQuit:
            guest().netplay->quit(true);
            break;
        case MatchEnd::kPeerGameOverThenQuit:
            guest().netplay->sendGameOver();
            guest().netplay->quit(true);
            break;
        case MatchEnd::kDisconnected:
            owner().netplay->handleEvent(SessionEvent{SessionEventCode::kDisconnectedFromPeer, {}});
            break;
        case MatchEnd::kRefusedLoad: {
            SessionEvent event{SessionEventCode::kStateLoadFailed, {}};
            event.u.stateLoadFailed.frame = 3;
            owner().netplay->handleEvent(event);
            break;
        }
        case MatchEnd::kNewOnlineStart:
            owner().netplay->startOnline();
            break;
        case MatchEnd::kSinglePlayerStart:
            owner().netplay->startSinglePlayer();
            break;
    }
    settle(5);
    const std::vector<std::string> early = figureLines();
    // Whatever session is left ends with the next start of each side.
    owner().netplay->startSinglePlayer();
    guest().netplay->startSinglePlayer();
    settle(2);
    // Without a session, each side's figures are those of its last match.
    const std::vector<std::string> ownerLines = matchFigureLines(owner().netplay->matchFigures());
    const std::vector<std::string> guestLines = matchFigureLines(guest().netplay->matchFigures());
    const std::vector<std::string> lines = figureLines();
    ASSERT_EQ(lines.size(), 14u);
    const std::vector<std::string> first(lines.begin(), lines.begin() + 7);
    const std::vector<std::string> second(lines.begin() + 7, lines.end());
    EXPECT_TRUE((first == ownerLines && second == guestLines) ||
                (first == guestLines && second == ownerLines));
    // The owner's came when its match ended (the guest's may too).
    ASSERT_TRUE(early.size() == 7 || early.size() == 14) << early.size();
    EXPECT_TRUE(std::vector<std::string>(early.begin(), early.begin() + 7) == ownerLines ||
                std::vector<std::string>(early.end() - 7, early.end()) == ownerLines);
    EXPECT_EQ(owner().netplay->matchFigures().frames, seen[0].frames);
    EXPECT_EQ(guest().netplay->matchFigures().frames, seen[1].frames);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, MatchFiguresLogged,
    ::testing::Values(MatchEndCase{"Quit", MatchEnd::kQuit},
                      MatchEndCase{"PeerQuit", MatchEnd::kPeerQuit},
                      MatchEndCase{"PeerGameOverThenQuit", MatchEnd::kPeerGameOverThenQuit},
                      MatchEndCase{"Disconnected", MatchEnd::kDisconnected},
                      MatchEndCase{"RefusedLoad", MatchEnd::kRefusedLoad},
                      MatchEndCase{"NewOnlineStart", MatchEnd::kNewOnlineStart},
                      MatchEndCase{"SinglePlayerStart", MatchEnd::kSinglePlayerStart}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Unstarted { kNeverSynchronised, kSynchronisedOnly, kBegunWithoutAFrame };

struct UnstartedCase {
    const char* name;
    Unstarted how;
};

void PrintTo(const UnstartedCase& c, std::ostream* os) {
    *os << c.name;
}

class UnstartedMatch : public NetplayHostTest,
                       public ::testing::WithParamInterface<UnstartedCase> {};

TEST_P(UnstartedMatch, LogsNoFigures) {
    switch (GetParam().how) {
        case Unstarted::kNeverSynchronised:
            owner().netplay->startOnline();  // the guest never answers
            settle(20);
            break;
        case Unstarted::kSynchronisedOnly:
            startBoth();
            break;
        case Unstarted::kBegunWithoutAFrame:
            startMatch();
            break;
    }
    owner().netplay->quit(true);
    settle(5);
    owner().netplay->startSinglePlayer();
    guest().netplay->startSinglePlayer();
    EXPECT_TRUE(figureLines().empty());
    EXPECT_EQ(owner().netplay->matchFigures().frames, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnstartedMatch,
    ::testing::Values(UnstartedCase{"NeverSynchronised", Unstarted::kNeverSynchronised},
                      UnstartedCase{"SynchronisedOnly", Unstarted::kSynchronisedOnly},
                      UnstartedCase{"BegunWithoutAFrame", Unstarted::kBegunWithoutAFrame}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace online::test

namespace online::test {
namespace {

// The session's clock follows the emulator's clock: milliseconds since the
// adapter was made, from an origin above 0; sleeping sleeps on the emulator's
// clock, at most a second at a time.
TEST(RuntimeRollbackClockTest, FollowsTheEmulatorClock) {
    emu::test::ManualClock runtime;
    emu::test::ScopedClock installed(runtime);
    RuntimeRollbackClock clock;
    const uint32_t start = clock.nowMs();
    EXPECT_NE(start, 0u);
    runtime.now += 0.2505;
    EXPECT_EQ(clock.nowMs() - start, 250u);
    clock.sleepMs(40);
    clock.sleepMs(0);
    clock.sleepMs(5000);
    EXPECT_EQ(runtime.sleeps, (std::vector<int>{40, 1000}));
    EXPECT_EQ(clock.nowMs() - start, 1290u);
}

}  // namespace
}  // namespace online::test
