// Frame inputs, input queues (delay and prediction), the synchronisation layer
// (prediction barrier, saved-state ring, rollback) and time sync.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/rollback/FrameInput.h"
#include "online/rollback/InputQueue.h"
#include "online/rollback/Sync.h"
#include "online/rollback/TimeSync.h"

namespace online {
namespace {

// Builds a four-byte input from the bytes of the word as they lie in memory, so word() below reads
// the same value back.
FrameInput input(int frame, uint32_t word) {
    return FrameInput(frame, &word, 4);
}

// Reads only the first four bytes of bits, so it is meaningful only for inputs of size 4, which
// every test here uses when it calls it.
uint32_t word(const FrameInput& in) {
    uint32_t w = 0;
    std::memcpy(&w, in.bits.data(), 4);
    return w;
}

// sameBits ignores the frame number. A size of 2 against 4 makes two inputs unequal even when they
// come from the same word.
TEST(FrameInputTest, ComparesSizeAndBitsButNotFrames) {
    EXPECT_TRUE(input(1, 0x55).sameBits(input(9, 0x55)));
    EXPECT_FALSE(input(1, 0x55).sameBits(input(1, 0x54)));
    uint32_t w = 0x55;
    EXPECT_FALSE(input(1, 0x55).sameBits(FrameInput(1, &w, 2)));
    // Bytes past the size do not count.
    FrameInput a(0, 2), b(0, 2);
    a.bits[5] = 1;
    EXPECT_TRUE(a.sameBits(b));
}

// Set bits are listed in increasing order after the frame and size. clear() removes one bit and
// leaves the others set.
TEST(FrameInputTest, DescribesSetBits) {
    FrameInput in = input(7, 0);
    in.set(0);
    in.set(8);
    in.set(31);
    EXPECT_EQ(in.describe(), "(frame:7 size:4  0  8 31 )");
    in.clear(8);
    EXPECT_FALSE(in.value(8));
    EXPECT_TRUE(in.value(31));
}

// Valid sizes run from 1 to 18. The constructor clamps a larger request, so 40 becomes 18 rather
// than being refused.
TEST(FrameInputTest, SizeIsKeptInRange) {
    EXPECT_TRUE(FrameInput::validSize(1));
    EXPECT_TRUE(FrameInput::validSize(18));
    EXPECT_FALSE(FrameInput::validSize(0));
    EXPECT_FALSE(FrameInput::validSize(19));
    EXPECT_EQ(FrameInput(0, 40).size, 18);
}

// Pushes local inputs numbered 0, 1, 2, ... and returns the frames they were
// stored under.
std::vector<int> pushFrames(InputQueue& queue, int& next, const std::vector<uint32_t>& words) {
    std::vector<int> stored;
    for (uint32_t w : words) {
        // pushInput writes back in.frame: the frame the input was stored under after the delay is
        // added, or -1 when the queue dropped it.
        FrameInput in = input(next++, w);
        queue.pushInput(in);
        stored.push_back(in.frame);
    }
    return stored;
}

// With delay 2 and no input yet, the first input (frame 0) lands on frame 2. Frames 0 and 1 are
// filled with zero inputs that carry their own frame numbers.
TEST(InputQueueTest, DelaySetBeforeFirstInputPadsWithZeroInputs) {
    InputQueue queue(0, 4);
    ASSERT_TRUE(queue.setFrameDelay(2));
    int next = 0;
    EXPECT_EQ(pushFrames(queue, next, {0xAB}), std::vector<int>{2});
    FrameInput out;
    for (int f = 0; f < 2; ++f) {
        ASSERT_TRUE(queue.inputFor(f, out)) << f;
        EXPECT_EQ(word(out), 0u);
        EXPECT_EQ(out.frame, f);
    }
    ASSERT_TRUE(queue.inputFor(2, out));
    EXPECT_EQ(word(out), 0xABu);
}

// Inputs 0..2 are stored at 2..4. With the delay back at 0, inputs 3 and 4 map onto frames 3 and
// 4, which are already filled, so they are dropped. Input 5 is the first to land, at frame 5.
TEST(InputQueueTest, LoweringTheDelayDropsInputs) {
    InputQueue queue(0, 4);
    ASSERT_TRUE(queue.setFrameDelay(2));
    int next = 0;
    EXPECT_EQ(pushFrames(queue, next, {1, 2, 3}), (std::vector<int>{2, 3, 4}));
    ASSERT_TRUE(queue.setFrameDelay(0));
    EXPECT_EQ(pushFrames(queue, next, {4, 5, 6}), (std::vector<int>{-1, -1, 5}));
}

// Inputs 0 and 1 sit at frames 0 and 1. With delay 2, input 2 lands on frame 4, and the gap at
// frames 2 and 3 is filled with the newest input, 8, not with zero.
TEST(InputQueueTest, RaisingTheDelayPadsWithTheNewestInput) {
    InputQueue queue(0, 4);
    int next = 0;
    EXPECT_EQ(pushFrames(queue, next, {7, 8}), (std::vector<int>{0, 1}));
    ASSERT_TRUE(queue.setFrameDelay(2));
    EXPECT_EQ(pushFrames(queue, next, {9}), (std::vector<int>{4}));
    FrameInput out;
    ASSERT_TRUE(queue.inputFor(2, out));
    EXPECT_EQ(word(out), 8u);
    ASSERT_TRUE(queue.inputFor(3, out));
    EXPECT_EQ(word(out), 8u);
}

// A push that would skip frame 1, and one whose size differs from the queue's 4, are both refused
// with frame -1. Neither moves lastFrameAdded.
TEST(InputQueueTest, RefusesBadDelaysAndOutOfOrderFrames) {
    InputQueue queue(0, 4);
    EXPECT_FALSE(queue.setFrameDelay(-1));
    EXPECT_FALSE(queue.setFrameDelay(InputQueue::kMaxFrameDelay + 1));
    FrameInput first = input(0, 1);
    queue.pushInput(first);
    FrameInput skip = input(2, 1);
    queue.pushInput(skip);
    EXPECT_EQ(skip.frame, -1);
    FrameInput wrongSize(1, 2);
    queue.pushInput(wrongSize);
    EXPECT_EQ(wrongSize.frame, -1);
    EXPECT_EQ(queue.lastFrameAdded(), 0);
}

// inputFor returns false whenever it has to predict. It still fills out with the predicted bits
// and the frame that was asked for: zero when the queue is empty, otherwise a copy of the newest
// input.
TEST(InputQueueTest, PredictsZeroBeforeAnyInputAndRepeatsTheNewestAfter) {
    InputQueue queue(0, 4);
    FrameInput out;
    EXPECT_FALSE(queue.inputFor(0, out));
    EXPECT_EQ(word(out), 0u);
    EXPECT_EQ(out.frame, 0);

    InputQueue other(1, 4);
    int next = 0;
    pushFrames(other, next, {1, 2, 3, 0x33});
    EXPECT_FALSE(other.inputFor(5, out));
    EXPECT_EQ(word(out), 0x33u);
    EXPECT_EQ(out.frame, 5);
}

// Asking for frame 1 before it arrives starts prediction. A real input equal to the prediction
// ends it and leaves no mispredicted frame.
TEST(InputQueueTest, CorrectPredictionEndsPredictionWithoutError) {
    InputQueue queue(0, 4);
    int next = 0;
    pushFrames(queue, next, {5});
    FrameInput out;
    EXPECT_FALSE(queue.inputFor(1, out));
    ASSERT_TRUE(queue.predicting());
    pushFrames(queue, next, {5});
    EXPECT_FALSE(queue.predicting());
    EXPECT_EQ(queue.firstMispredictedFrame(), -1);
}

TEST(InputQueueTest, FirstWrongPredictionIsMarkedOnce) {
    InputQueue queue(0, 4);
    int next = 0;
    pushFrames(queue, next, {5});
    FrameInput out;
    for (int f = 1; f <= 4; ++f) queue.inputFor(f, out);
    pushFrames(queue, next, {5});  // frame 1: as predicted
    EXPECT_EQ(queue.firstMispredictedFrame(), -1);
    pushFrames(queue, next, {6});  // frame 2: differs
    EXPECT_EQ(queue.firstMispredictedFrame(), 2);
    pushFrames(queue, next, {7});  // frame 3: differs again, the mark stays
    EXPECT_EQ(queue.firstMispredictedFrame(), 2);
    // Clearing drops both the mark and the prediction state. Frame 3's real input (7) is then read
    // back as confirmed, with inputFor returning true.
    queue.clearPrediction(2);
    EXPECT_EQ(queue.firstMispredictedFrame(), -1);
    EXPECT_FALSE(queue.predicting());
    ASSERT_TRUE(queue.inputFor(3, out));
    EXPECT_EQ(word(out), 7u);
}

struct DiscardCase {
    const char* name;
    int requested;  // last frame read, -1 none
    int confirmed;
    int firstKept;  // first frame still readable as confirmed, -1: queue empty
};

void PrintTo(const DiscardCase& c, std::ostream* os) {
    *os << c.name;
}

class InputQueueDiscardTest : public ::testing::TestWithParam<DiscardCase> {};

TEST_P(InputQueueDiscardTest, DiscardsUpToTheConfirmedFrame) {
    const DiscardCase& c = GetParam();
    Sync::Config config;
    ConnectStatus status[2];
    Sync sync(status);
    config.inputSize = 4;
    sync.init(config);
    InputQueue queue(0, 4);
    int next = 0;
    // Twenty inputs of word 1 fill frames 0..19, so length() is 20 before any discard.
    pushFrames(queue, next, std::vector<uint32_t>(20, 1));
    FrameInput out;
    if (c.requested >= 0) queue.inputFor(c.requested, out);
    // confirmed 0 skips the call entirely. Otherwise frames up to confirmed - 1 are asked to go,
    // e.g. confirmed 10 discards up to 9.
    if (c.confirmed > 0) queue.discardUpTo(c.confirmed - 1);
    if (c.firstKept < 0) {
        EXPECT_EQ(queue.length(), 0);
        return;
    }
    // The queue keeps frames firstKept..19, so firstKept 10 leaves a length of 10.
    EXPECT_EQ(queue.length(), 20 - c.firstKept);
    ASSERT_TRUE(queue.inputFor(c.firstKept, out));
    EXPECT_EQ(out.frame, c.firstKept);
}

// LimitedByLastRequested: confirmed 10 asks to drop 0..9, but frame 4 was the last read, so only
// 0..4 go and 5 is the first kept. PastLastAddedEmpties: discarding up to 29 passes frame 19 and
// empties the queue.
INSTANTIATE_TEST_SUITE_P(Cases, InputQueueDiscardTest,
                         ::testing::Values(DiscardCase{"ConfirmedZeroKeepsAll", 19, 0, 0},
                                           DiscardCase{"ConfirmedTenDropsUpToNine", 19, 10, 10},
                                           DiscardCase{"LimitedByLastRequested", 4, 10, 5},
                                           DiscardCase{"NothingRequested", -1, 10, 10},
                                           DiscardCase{"PastLastAddedEmpties", -1, 30, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A machine of one counter: each frame adds both inputs to it, so any wrong
// input shows in the state.
struct CounterMachine {
    uint32_t state = 0;
    int frame = 0;
    Sync* sync = nullptr;
    int advances = 0;
    int loads = 0;
    bool refuseLoads = false;  // the load callback refuses every state
    // Buffers handed out by saveState and not yet returned through freeBuffer. Tests use its size
    // to see how many saved states the sync holds.
    std::vector<uint8_t*> live;
    int freed = 0;

    static SessionCallbacks callbacks(CounterMachine* m) {
        SessionCallbacks cb;
        cb.context = m;
        // Each save is eight bytes: the counter, then the frame number. The checksum is the
        // counter itself, so two saves of equal state have equal checksums.
        cb.saveState = [](void* c, uint8_t** buffer, int32_t* length, int32_t* checksum, int32_t) {
            auto* self = static_cast<CounterMachine*>(c);
            auto* data = new uint8_t[8];
            std::memcpy(data, &self->state, 4);
            std::memcpy(data + 4, &self->frame, 4);
            *buffer = data;
            *length = 8;
            *checksum = static_cast<int32_t>(self->state);
            self->live.push_back(data);
            return true;
        };
        // When refuseLoads is set, the callback returns false before touching the machine, so the
        // counter and frame stay as they were.
        cb.loadState = [](void* c, uint8_t* buffer, int32_t) {
            auto* self = static_cast<CounterMachine*>(c);
            if (self->refuseLoads) return false;
            std::memcpy(&self->state, buffer, 4);
            std::memcpy(&self->frame, buffer + 4, 4);
            ++self->loads;
            return true;
        };
        // Removes the pointer from live before deleting it, so live lists only buffers the sync
        // still holds and freed counts returns.
        cb.freeBuffer = [](void* c, void* buffer) {
            auto* self = static_cast<CounterMachine*>(c);
            std::erase(self->live, static_cast<uint8_t*>(buffer));
            delete[] static_cast<uint8_t*>(buffer);
            ++self->freed;
        };
        // step() calls runFrame directly, so advances counts only the frames the sync re-runs
        // during a rollback, not the host's own frames.
        cb.advanceFrame = [](void* c, int32_t) {
            auto* self = static_cast<CounterMachine*>(c);
            ++self->advances;
            self->runFrame();
            return true;
        };
        return cb;
    }

    // inputs[0] is queue 0 and inputs[1] is queue 1. The update weighs them differently and
    // depends on order, so a wrong input in any frame changes every later state. Example: state 0
    // with inputs 1 and 0 gives 7. nextFrame comes after the input is read so that the read refers
    // to the frame just run.
    void runFrame() {
        uint32_t inputs[2];
        sync->inputsForFrame(inputs, sizeof inputs);
        state = state * 31 + inputs[0] * 7 + inputs[1];
        ++frame;
        sync->nextFrame();
    }
};

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.sync = &sync;
        Sync::Config config;
        config.callbacks = CounterMachine::callbacks(&machine);
        config.inputSize = 4;
        sync.init(config);
    }

    // One host frame: local input for queue 0, run the frame.
    bool step(uint32_t local) {
        FrameInput in = input(-1, local);
        // When the sync refuses the local input, for example at the prediction barrier, the frame
        // is not run and the machine does not advance.
        if (!sync.queueLocalInput(0, in)) return false;
        machine.runFrame();
        return true;
    }

    ConnectStatus status[2];
    CounterMachine machine;
    // Declared after status and machine, so sync is destroyed first. Its freeBuffer calls
    // therefore reach a machine that still exists.
    Sync sync{status};
};

TEST_F(SyncTest, PredictionBarrierStopsEightFramesPastConfirmed) {
    for (int f = 0; f < 8; ++f) ASSERT_TRUE(step(1)) << f;
    EXPECT_FALSE(step(1));
    EXPECT_FALSE(step(1));
    EXPECT_EQ(sync.frameCount(), 8);
    // Confirming frame 0 still leaves eight frames unconfirmed.
    sync.setConfirmedFrame(0);
    EXPECT_FALSE(step(1));
    // Confirming frame 1 is enough for the ninth frame, frame 8, to be accepted.
    sync.setConfirmedFrame(1);
    EXPECT_TRUE(step(1));
}

TEST_F(SyncTest, RollbackReRunsTheFramesWithTheRealInput) {
    // Local inputs 0..5 run while queue 1 has no input, so every remote input in these frames is
    // predicted as zero.
    for (int f = 0; f < 6; ++f) ASSERT_TRUE(step(f));
    const uint32_t predicted = machine.state;
    // The peer's real inputs for frames 0..5: frame 3 differs from zero.
    for (int f = 0; f < 6; ++f) {
        FrameInput in = input(f, f == 3 ? 9 : 0);
        sync.queueRemoteInput(1, in);
    }
    // Frames 0..2 were really zero as predicted, so frame 3, where the input is 9, is the first
    // wrong one.
    ASSERT_EQ(sync.firstMispredictedFrame(), 3);
    machine.advances = 0;
    // Loads the state saved at frame 3 and re-runs frames 3, 4 and 5 through advanceFrame: three
    // advances, ending back at frame 6.
    sync.rollbackTo(3);
    EXPECT_EQ(machine.advances, 3);
    EXPECT_EQ(sync.frameCount(), 6);
    EXPECT_FALSE(sync.inRollback());
    EXPECT_NE(machine.state, predicted);

    // The same frames run straight with the real inputs give the same state.
    uint32_t expected = 0;
    for (uint32_t f = 0; f < 6; ++f) expected = expected * 31 + f * 7 + (f == 3 ? 9 : 0);
    EXPECT_EQ(machine.state, expected);
    EXPECT_EQ(sync.firstMispredictedFrame(), -1);
}

TEST_F(SyncTest, RefusedStateStopsTheRollback) {
    for (int f = 0; f < 6; ++f) ASSERT_TRUE(step(f));
    const uint32_t predicted = machine.state;
    for (int f = 0; f < 6; ++f) {
        FrameInput in = input(f, f == 3 ? 9 : 0);
        sync.queueRemoteInput(1, in);
    }
    machine.refuseLoads = true;
    machine.advances = 0;
    // rollbackTo reports the refused load as false, and the rollback is not counted.
    EXPECT_FALSE(sync.rollbackTo(3));
    // Nothing is re-run on top of a machine that did not go back.
    EXPECT_EQ(machine.advances, 0);
    EXPECT_EQ(sync.frameCount(), 6);
    EXPECT_FALSE(sync.inRollback());
    EXPECT_EQ(machine.state, predicted);
    EXPECT_EQ(sync.rollbackCounts().rollbacks, 0);
}

TEST_F(SyncTest, RollbackFromTwentyToFifteenRunsFiveFrames) {
    for (int f = 0; f < 20; ++f) {
        ASSERT_TRUE(step(0));
        FrameInput in = input(f, 0);
        sync.queueRemoteInput(1, in);
        sync.setConfirmedFrame(f);
    }
    machine.advances = 0;
    // One load of frame 15's state, then frames 15..19 are re-run: five advances.
    EXPECT_TRUE(sync.rollbackTo(15));
    EXPECT_EQ(machine.advances, 5);
    EXPECT_EQ(sync.frameCount(), 20);
    EXPECT_EQ(machine.loads, 1);
    // Counted: a shallower rollback adds one and keeps the deepest; going
    // "back" to the current frame re-runs nothing and is not a rollback.
    EXPECT_TRUE(sync.rollbackTo(18));
    EXPECT_TRUE(sync.rollbackTo(20));
    // The two rollbacks are to 15 (depth 5) and to 18 (depth 2). rollbackTo(20) adds nothing, and
    // the deepest stays 5.
    EXPECT_EQ(sync.rollbackCounts().rollbacks, 2);
    EXPECT_EQ(sync.rollbackCounts().deepest, 5);
}

TEST_F(SyncTest, RingKeepsTenStatesAndFreesTheRest) {
    for (int f = 0; f < 30; ++f) {
        ASSERT_TRUE(step(0));
        FrameInput in = input(f, 0);
        sync.queueRemoteInput(1, in);
        sync.setConfirmedFrame(f);
    }
    // Ten buffers are still out after thirty frames, so every older saved state was handed back
    // through freeBuffer.
    EXPECT_EQ(machine.live.size(), 10u);
    std::vector<int> frames;
    for (int i = 0; i < Sync::kSavedStates; ++i) frames.push_back(sync.savedState(i).frame);
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames.front(), 21);
    EXPECT_EQ(frames.back(), 30);
    // A frame that left the ring cannot be loaded: nothing is re-run.
    machine.advances = 0;
    EXPECT_FALSE(sync.rollbackTo(19));
    EXPECT_EQ(machine.advances, 0);
    EXPECT_EQ(sync.frameCount(), 30);
}

TEST_F(SyncTest, DisconnectedQueueGivesZeroInputPastItsLastFrame) {
    // Queue 1 is marked disconnected, with 2 as its last frame. Frames after 2 read zero input for
    // it.
    status[1] = {true, 2};
    ASSERT_TRUE(step(5));
    FrameInput in = input(0, 0x77);
    sync.queueRemoteInput(1, in);
    uint32_t out[2];
    // At frame 1 queue 1 is still within its last frame, so no bit is returned.
    EXPECT_EQ(sync.inputsForFrame(out, sizeof out), 0);
    for (int f = 1; f <= 3; ++f) ASSERT_TRUE(step(5));
    // At frame 4, past frame 2, the return value is 2, the bit for queue 1.
    EXPECT_EQ(sync.inputsForFrame(out, sizeof out), 2);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[0], 5u);  // frame 4 of queue 0 is not in yet: predicted
}

TEST(SyncLifetimeTest, DestructionReturnsEverySavedBuffer) {
    CounterMachine machine;
    ConnectStatus status[2];
    {
        Sync sync(status);
        machine.sync = &sync;
        Sync::Config config;
        config.callbacks = CounterMachine::callbacks(&machine);
        sync.init(config);
        for (int f = 0; f < 4; ++f) {
            FrameInput in = input(-1, 0);
            ASSERT_TRUE(sync.queueLocalInput(0, in));
            machine.runFrame();
        }
        // Four frames run, yet five buffers are out: one more save than frames run.
        EXPECT_EQ(machine.live.size(), 5u);
    }
    EXPECT_TRUE(machine.live.empty());
}

struct WaitCase {
    const char* name;
    int local;
    int remote;
    int frames;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeSyncTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(TimeSyncTest, RecommendsHalfTheDifferenceFromThreeToNine) {
    const WaitCase& c = GetParam();
    TimeSync sync;
    for (int f = 0; f < TimeSync::kFrameWindow; ++f) {
        // The same local and remote values fill every slot of the window, so the average equals
        // the case's own numbers.
        sync.recordFrame(input(f, 0), c.local, c.remote);
    }
    EXPECT_EQ(sync.framesToWait(), c.frames);
}

// Differences below 5 give no wait, e.g. 4 is treated as a sleep of 2 and reported as 0. 5 gives
// 3, 16 gives 8, and anything from 17 up is capped at 9. A negative difference ("Behind") gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, TimeSyncTest,
                         ::testing::Values(WaitCase{"Even", 2, 2, 0}, WaitCase{"Behind", 6, 0, 0},
                                           WaitCase{"DifferenceFourSleepsTwoSoZero", 0, 4, 0},
                                           WaitCase{"DifferenceFiveWaitsThree", 0, 5, 3},
                                           WaitCase{"DifferenceEightWaitsFour", -2, 6, 4},
                                           WaitCase{"DifferenceSixteenWaitsEight", 0, 16, 8},
                                           WaitCase{"DifferenceSeventeenCapsAtNine", 0, 17, 9},
                                           WaitCase{"DifferenceFortyCapsAtNine", -20, 20, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeSyncWindowTest, AveragesOverFortyFrames) {
    TimeSync sync;
    // Twenty frames with difference 10 over a window of forty: average 5.
    for (int f = 0; f < 20; ++f) sync.recordFrame(input(f, 0), 0, 10);
    EXPECT_EQ(sync.framesToWait(), 3);
    // Frame 40 lands in frame 0's slot.
    sync.recordFrame(input(40, 0), 0, 0);
    EXPECT_EQ(sync.framesToWait(), 0);  // 190/40 = 4.75 -> sleep 2
}

}  // namespace
}  // namespace online
