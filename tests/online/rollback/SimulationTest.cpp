// Two sessions over a simulated link with latency, jitter, loss, duplication
// and reordering (seeded), each on its own frame timer of a manual clock,
// driving the test machine the way the netplay host does. At the end every
// frame's saved checksum on both sides must match the machine run straight
// with the inputs both players really gave, and no rollback may go deeper
// than the prediction limit of 8 frames.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/online/rollback/SessionHarness.h"
#include "tests/support/online/SimulatedLink.h"

namespace online::test {
namespace {

struct SimCase {
    uint32_t latencyMs;
    int lossPercent;
    int frames;
};

void PrintTo(const SimCase& c, std::ostream* os) {
    *os << c.latencyMs << " ms, " << c.lossPercent << "% loss, " << c.frames << " frames";
}

// Pad words held for a while, then changed: like a player pressing buttons.
std::vector<uint32_t> padWords(uint32_t seed, int frames) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words;
    uint32_t word = 0;
    while (static_cast<int>(words.size()) < frames + 1000) {
        const int hold = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < hold; ++i) words.push_back(word);
        word = random() & 0x0000F3FF;
    }
    return words;
}

class SimulationTest : public ::testing::TestWithParam<SimCase> {};

TEST_P(SimulationTest, ConfirmedFramesMatchOnBothSides) {
    const SimCase& c = GetParam();
    const int frames = c.frames;
    const uint32_t seed = c.latencyMs * 100 + static_cast<uint32_t>(c.lossPercent) + 1;

    ManualRollbackClock clock(10000);
    LinkConditions conditions;
    conditions.latencyMs = c.latencyMs;
    conditions.jitterMs = c.latencyMs / 5 + 4;
    conditions.loss = c.lossPercent / 100.0;
    conditions.duplicate = 0.02;
    conditions.reorder = 0.05;
    SimulatedLink link(clock, seed, conditions);
    SeededRollbackRandom randomA(seed * 3), randomB(seed * 7);
    TestPeer a(link.end(0), clock, randomA, 1);
    TestPeer b(link.end(1), clock, randomB, 2);
    a.start();
    b.start();
    const std::vector<uint32_t> padA = padWords(seed * 11, frames);
    const std::vector<uint32_t> padB = padWords(seed * 13, frames);

    // Each side has its own frame timer; B's runs a little slower and starts
    // later, so time sync has work to do.
    TestPeer* peers[2] = {&a, &b};
    const std::vector<uint32_t>* pads[2] = {&padA, &padB};
    const double period[2] = {1000.0 / 59.0, 1000.0 / 58.0};
    double next[2] = {10000.0, 10023.0};
    const double limitMs = 10000.0 + frames * 17.0 * 6 + 120000.0;
    while (a.state().frame < static_cast<uint32_t>(frames) ||
           b.state().frame < static_cast<uint32_t>(frames)) {
        const int side = next[0] <= next[1] ? 0 : 1;
        ASSERT_LT(next[side], limitMs) << "the sessions stopped advancing: frames "
                                       << a.state().frame << " and " << b.state().frame;
        clock.set(static_cast<uint32_t>(next[side]));
        next[side] += period[side];
        TestPeer& peer = *peers[side];
        if (peer.state().frame >= static_cast<uint32_t>(frames)) {
            peer.session().idle(0);
            continue;
        }
        peer.frame((*pads[side])[peer.state().frame]);
    }
    // Let the last inputs arrive (and the last rollbacks run).
    for (int i = 0; i < 400; ++i) {
        clock.advance(10);
        a.session().idle(0);
        b.session().idle(0);
    }

    ASSERT_EQ(a.localInputs.size(), static_cast<size_t>(frames));
    ASSERT_EQ(b.localInputs.size(), static_cast<size_t>(frames));
    ASSERT_GE(a.session().lastConfirmedFrame(), frames - 1);
    ASSERT_GE(b.session().lastConfirmedFrame(), frames - 1);
    MachineState reference;
    int mismatches = 0;
    int firstMismatch = -1;
    for (int f = 0; f <= frames; ++f) {
        const int64_t expected = reference.checksum();
        for (const TestPeer* peer : {&a, &b}) {
            if (peer->checksums()[static_cast<size_t>(f)] != expected) {
                ++mismatches;
                if (firstMismatch < 0) firstMismatch = f;
            }
        }
        if (f < frames) {
            reference.step(a.localInputs[static_cast<size_t>(f)],
                           b.localInputs[static_cast<size_t>(f)]);
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at frame " << firstMismatch;
    EXPECT_LE(a.maxRollbackDepth, 8);
    EXPECT_LE(b.maxRollbackDepth, 8);
    // The sessions count exactly the rollbacks their machines went through.
    for (TestPeer* peer : peers) {
        EXPECT_EQ(peer->session().rollbackCounts().rollbacks, peer->rollbacks);
        EXPECT_EQ(peer->session().rollbackCounts().deepest, peer->maxRollbackDepth);
    }
    EXPECT_EQ(a.refusedSaves + b.refusedSaves, 0);
    EXPECT_EQ(a.count(SessionEventCode::kDisconnectedFromPeer), 0);
    if (c.latencyMs > 0) {
        EXPECT_GT(a.rollbacks + b.rollbacks, 0);
    }

    const LinkCounters& link_ = link.counters();
    std::printf(
        "[ sim ] %u ms %d%% loss: %d frames in %.1f s virtual; rollbacks %d/%d (frames re-run "
        "%d/%d, deepest %d/%d); stalls %d/%d; time-sync events %d/%d, frames waited %d/%d; "
        "datagrams sent %d, lost %d, duplicated %d\n",
        c.latencyMs, c.lossPercent, frames, (clock.nowMs() - 10000) / 1000.0, a.rollbacks,
        b.rollbacks, a.resimulatedFrames, b.resimulatedFrames, a.maxRollbackDepth,
        b.maxRollbackDepth, a.stalls, b.stalls, a.timeSyncEvents, b.timeSyncEvents, a.timeSyncWaits,
        b.timeSyncWaits, link_.sent, link_.lost, link_.duplicated);
    RecordProperty("rollbacks", a.rollbacks + b.rollbacks);
    RecordProperty("stalls", a.stalls + b.stalls);
    RecordProperty("timeSyncWaits", a.timeSyncWaits + b.timeSyncWaits);
}

std::string caseName(const ::testing::TestParamInfo<SimCase>& info) {
    return "Latency" + std::to_string(info.param.latencyMs) + "Loss" +
           std::to_string(info.param.lossPercent);
}

// The short runs are unit tests; the 20,000-frame runs are registered with
// ctest as slow tests (see CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(Short, SimulationTest,
                         ::testing::Values(SimCase{0, 0, 2000}, SimCase{50, 5, 2000},
                                           SimCase{150, 20, 2000}),
                         caseName);
INSTANTIATE_TEST_SUITE_P(TwentyThousandFrames, SimulationTest,
                         ::testing::Values(SimCase{0, 0, 20000}, SimCase{0, 5, 20000},
                                           SimCase{0, 20, 20000}, SimCase{50, 0, 20000},
                                           SimCase{50, 5, 20000}, SimCase{50, 20, 20000},
                                           SimCase{150, 0, 20000}, SimCase{150, 5, 20000},
                                           SimCase{150, 20, 20000}),
                         caseName);

}  // namespace
}  // namespace online::test
