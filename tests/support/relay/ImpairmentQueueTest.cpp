/*
 * Checks ImpairmentQueue on a virtual clock. drive offers numbered four-byte datagrams, one per
 * millisecond, and drains the queue every millisecond, recording the order and the delay of each
 * delivery. The tests check the loss share and that a seed reproduces its run, ordering under
 * jitter, overtaking under reordering, duplicates, cut windows, size bounds and rate parsing.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImpairmentQueue.h"

namespace relay {
namespace {

// Writes the number in host byte order; numberOf reads it back the same way within this process.
std::vector<unsigned char> numbered(std::uint32_t n) {
    std::vector<unsigned char> bytes(4);
    std::memcpy(bytes.data(), &n, 4);
    return bytes;
}

std::uint32_t numberOf(const Datagram& d) {
    std::uint32_t n = 0;
    std::memcpy(&n, d.bytes.data(), 4);
    return n;
}

// Offers `count` numbered datagrams one per millisecond, drains every
// millisecond until the queue is empty; returns the numbers in delivery order
// with their delays.
struct Delivery {
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> delays;
};

Delivery drive(ImpairmentQueue& queue, std::uint32_t count) {
    Delivery run;
    std::vector<std::uint64_t> sentAt;
    std::uint64_t now = 0;
    // The loop keeps ticking after the last offer until the queue is empty, so every queued
    // datagram gets delivered or dropped.
    for (; now < count || queue.queued() > 0; ++now) {
        if (now < count) {
            const auto bytes = numbered(static_cast<std::uint32_t>(now));
            queue.offer(bytes.data(), bytes.size(), now);
        }
        for (const Datagram& d : queue.takeDue(now)) {
            run.order.push_back(numberOf(d));
            // The number is the millisecond it was offered, so subtracting it from now gives the
            // datagram's delay.
            run.delays.push_back(now - numberOf(d));
        }
    }
    return run;
}

struct LossCase {
    double rate;
    std::uint32_t seed;
};

class ImpairmentLossTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(ImpairmentLossTest, DropsTheRequestedShareReproduciblyForASeed) {
    Impairments impairments;
    impairments.lossRate = GetParam().rate;
    impairments.seed = GetParam().seed;
    impairments.latencyMs = 3;
    constexpr std::uint32_t kCount = 20000;
    ImpairmentQueue first(impairments);
    const Delivery a = drive(first, kCount);
    // With 20000 datagrams, a tolerance of 0.01 allows 200 datagrams either way around the
    // expected loss.
    const double lost = static_cast<double>(first.counts().lost) / kCount;
    EXPECT_NEAR(lost, GetParam().rate, 0.01);
    // Loss is the only way a datagram goes missing here, since there is no cut, no duplication and
    // the queue never fills.
    EXPECT_EQ(a.order.size() + first.counts().lost, kCount);

    ImpairmentQueue second(impairments);
    // A second queue with the same seed must make the same draws, so it must deliver the same
    // order.
    EXPECT_EQ(drive(second, kCount).order, a.order) << "the same seed gives the same run";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ImpairmentLossTest,
    ::testing::Values(LossCase{0.0, 1}, LossCase{0.05, 7}, LossCase{0.2, 99}, LossCase{0.5, 12345}),
    [](const ::testing::TestParamInfo<LossCase>& info) {
        // Rounds to the nearest percent for the test name; for example, 0.05 gives 5.5, which
        // truncates to 5 and yields "Loss5Percent".
        return "Loss" + std::to_string(static_cast<int>(info.param.rate * 100 + 0.5)) + "Percent";
    });

// The bound holds because of the in-order rule. Each due time is at most its offer time plus 120,
// and the one before it was offered earlier, so waiting behind it cannot push a datagram past its
// own offer time plus 120.
TEST(ImpairmentQueueTest, JitterAloneKeepsTheOrderAndTheLatencyFloor) {
    Impairments impairments;
    impairments.latencyMs = 80;
    impairments.jitterMs = 40;
    ImpairmentQueue queue(impairments);
    const Delivery run = drive(queue, 2000);
    ASSERT_EQ(run.order.size(), 2000u);
    for (std::size_t i = 0; i < run.order.size(); ++i) {
        EXPECT_EQ(run.order[i], i);
        EXPECT_GE(run.delays[i], 80u);
        // Waiting behind an earlier datagram never adds more than the jitter.
        EXPECT_LE(run.delays[i], 120u);
    }
}

TEST(ImpairmentQueueTest, ReorderingLetsLaterDatagramsOvertakeWithoutLosingAny) {
    Impairments impairments;
    impairments.latencyMs = 10;
    impairments.reorderRate = 0.1;
    impairments.reorderHoldMs = 5;
    impairments.seed = 3;
    ImpairmentQueue queue(impairments);
    const Delivery run = drive(queue, 5000);
    ASSERT_EQ(run.order.size(), 5000u);
    std::size_t inversions = 0;
    for (std::size_t i = 1; i < run.order.size(); ++i)
        inversions += run.order[i] < run.order[i - 1];
    // About 500 reordered datagrams are expected (10% of 5000); each normally causes at least one
    // adjacent inversion, so 300 leaves margin.
    EXPECT_GT(inversions, 300u);
    EXPECT_NEAR(static_cast<double>(queue.counts().reordered) / 5000, 0.1, 0.02);
    std::vector<bool> seen(5000, false);
    for (auto n : run.order) seen[n] = true;
    // Every number must appear, so reordering neither loses nor repeats a datagram.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 5000);
}

TEST(ImpairmentQueueTest, DuplicatesArriveTogetherAtTheRequestedShare) {
    Impairments impairments;
    impairments.duplicateRate = 0.25;
    impairments.seed = 11;
    ImpairmentQueue queue(impairments);
    const Delivery run = drive(queue, 8000);
    // With no latency or loss the queue never fills, so each duplicate adds exactly one delivery.
    EXPECT_EQ(run.order.size(), 8000u + queue.counts().duplicated);
    EXPECT_NEAR(static_cast<double>(queue.counts().duplicated) / 8000, 0.25, 0.02);
    // A duplicate is queued with the same due time right after its original, so the numbers never
    // decrease.
    for (std::size_t i = 1; i < run.order.size(); ++i) EXPECT_LE(run.order[i - 1], run.order[i]);
}

// The datagram offered at 0 is due at 50 and is dropped at takeDue(119), because 50 is inside the
// cut. The one offered at 60 is dropped on offer, which makes two cuts. The one offered at 120 is
// due at 170.
TEST(ImpairmentQueueTest, CutDropsEverythingInTheWindowAndTheLinkResumesAfter) {
    Impairments impairments;
    impairments.latencyMs = 50;
    ImpairmentQueue queue(impairments);
    const auto bytes = numbered(1);
    queue.offer(bytes.data(), bytes.size(), 0);  // due at 50, inside the cut
    queue.cut(20, 100);                          // cut from 20 to 120
    EXPECT_TRUE(queue.isCut(20));
    EXPECT_TRUE(queue.isCut(119));
    EXPECT_FALSE(queue.isCut(120));
    queue.offer(bytes.data(), bytes.size(), 60);  // offered during the cut
    EXPECT_TRUE(queue.takeDue(119).empty());
    EXPECT_EQ(queue.counts().cut, 2u);
    EXPECT_EQ(queue.queued(), 0u);

    queue.offer(bytes.data(), bytes.size(), 120);
    EXPECT_TRUE(queue.takeDue(169).empty());
    EXPECT_EQ(queue.takeDue(170).size(), 1u);
    EXPECT_EQ(queue.counts().delivered, 1u);
}

TEST(ImpairmentQueueTest, QueueAndDatagramSizeAreBounded) {
    Impairments impairments;
    impairments.latencyMs = 1000;
    impairments.maxQueued = 8;
    impairments.maxDatagram = 16;
    impairments.duplicateRate = 1.0;
    ImpairmentQueue queue(impairments);
    const auto bytes = numbered(5);
    // A duplicate rate of 1 enqueues each offer twice. Of 200 enqueues, 8 fit and 192 overflow;
    // the 17-byte datagram exceeds maxDatagram and adds the 193rd.
    for (int i = 0; i < 100; ++i) queue.offer(bytes.data(), bytes.size(), 0);
    EXPECT_EQ(queue.queued(), 8u);
    const std::vector<unsigned char> big(17, 0);
    queue.offer(big.data(), big.size(), 0);
    EXPECT_EQ(queue.counts().overflowed, 192u + 1u);
    EXPECT_EQ(queue.takeDue(1000).size(), 8u);
}

TEST(ImpairmentQueueTest, RatesOutsideZeroToOneOrNotNumbersAreRefused) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    for (const Case& c : {Case{"0", true, 0.0}, Case{"0.05", true, 0.05}, Case{"1", true, 1.0},
                          Case{"1.01", false, 0}, Case{"-0.1", false, 0}, Case{"nan", false, 0},
                          Case{"0.1x", false, 0}, Case{"", false, 0}}) {
        // Starts at -1 so a refused parse can be told apart from one that wrote a value.
        double rate = -1;
        EXPECT_EQ(parseRate(c.text, &rate), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(rate, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace relay
