// The figures of a match: the frame-time histogram's percentile over known
// sets of frame times (bucket edges, overflow, clock going back), and the
// exact lines a script greps.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/netplay/MatchFigures.h"

namespace online::test {
namespace {

using std::chrono::microseconds;

// A run of `count` frames that all take `us` microseconds.
struct Times {
    int64_t us;  // frame time in microseconds
    int count;
};

struct PercentileCase {
    const char* name;
    std::vector<Times> times;
    double percent;
    double expectedMs;
};

void PrintTo(const PercentileCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameTimePercentile : public ::testing::TestWithParam<PercentileCase> {};

// The cases show 0.05 ms buckets up to 100 ms. A time falls in the bucket whose lower edge it
// reaches (49 us in the first, 50 us in the second), and the answer is that bucket's upper edge,
// so 1 ms reads 1.05.
TEST_P(FrameTimePercentile, IsTheUpperEdgeOfTheBucketHoldingTheNearestRank) {
    const PercentileCase& c = GetParam();
    FrameTimeHistogram histogram;
    int64_t total = 0;
    for (const Times& t : c.times) {
        for (int i = 0; i < t.count; ++i) histogram.add(microseconds(t.us));
        total += t.count;
    }
    // The count includes times past the range and times below zero.
    EXPECT_EQ(histogram.count(), total);
    EXPECT_NEAR(histogram.percentileMs(c.percent), c.expectedMs, 1e-9);
    // Cleared, it holds nothing.
    histogram.clear();
    EXPECT_EQ(histogram.count(), 0);
    EXPECT_EQ(histogram.overflow(), 0);
    // An empty histogram answers 0 for any percentile, as the NoFrames case also shows.
    EXPECT_EQ(histogram.percentileMs(c.percent), 0.0);
}

// The rank is the nearest rank of the sorted times: 99% of 100 frames is rank 99, 99% of 1000 is
// rank 990, and 50% of 5 is rank 3. A negative time lands in the first bucket, and a rank among
// overflowed times yields the longest time seen rather than a bucket edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTimePercentile,
    ::testing::Values(
        PercentileCase{"NoFrames", {}, 99.0, 0.0},
        PercentileCase{"AllOneMillisecond", {{1000, 100}}, 99.0, 1.05},
        // 99 of 100 at 1 ms: the 99th frame is still a 1 ms one.
        PercentileCase{"OneSlowFrameInAHundred", {{1000, 99}, {30000, 1}}, 99.0, 1.05},
        PercentileCase{"TwoSlowFramesInAHundred", {{1000, 98}, {30000, 2}}, 99.0, 30.05},
        // Rank 990 of 1000 lands on the first 5 ms frame.
        PercentileCase{"ElevenSlowInAThousand", {{200, 989}, {5000, 11}}, 99.0, 5.05},
        PercentileCase{"TenSlowInAThousand", {{200, 990}, {5000, 10}}, 99.0, 0.25},
        // Bucket edges: 0.05 ms opens the second bucket.
        PercentileCase{"JustUnderABucketEdge", {{49, 1}}, 99.0, 0.05},
        PercentileCase{"OnABucketEdge", {{50, 1}}, 99.0, 0.10},
        PercentileCase{"ClockWentBack", {{-300, 1}}, 99.0, 0.05},
        PercentileCase{"LastBucket", {{99999, 1}}, 99.0, 100.0},
        // Beyond 100 ms only the longest time is known.
        PercentileCase{"RankInTheOverflow", {{1000, 98}, {150000, 1}, {400000, 1}}, 99.0, 400.0},
        PercentileCase{"ExactlyTheRangeOverflows", {{100000, 1}}, 99.0, 100.0},
        PercentileCase{"MedianIgnoresTheOverflow", {{2000, 3}, {500000, 2}}, 50.0, 2.05}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameTimeHistogramTest, CountsTheOverflowWithoutGrowing) {
    FrameTimeHistogram histogram;
    // One in three of i = 0..99999 is 250 ms, 33334 in all. Rank 99000 lies past the 66666 short
    // frames, so the 99th percentile is the longest overflow, 250, while the median falls among
    // the 10 us frames in the first bucket, 0.05.
    for (int i = 0; i < 100000; ++i) histogram.add(microseconds(i % 3 == 0 ? 250000 : 10));
    EXPECT_EQ(histogram.count(), 100000);
    EXPECT_EQ(histogram.overflow(), 33334);
    EXPECT_DOUBLE_EQ(histogram.percentileMs(99.0), 250.0);
    EXPECT_DOUBLE_EQ(histogram.percentileMs(50.0), 0.05);
}

TEST(MatchFigureLinesTest, OneLinePerFigureEachStartingMatchFigure) {
    MatchFigures figures;
    figures.frames = 2000;
    figures.roundTripSamples = 35;
    figures.roundTripMeanMs = 171.26;
    figures.roundTripMaxMs = 204;
    figures.rollbacks = 311;
    figures.deepestRollback = 7;
    figures.stallFrames = 32;
    figures.timeSyncWaits = 2;
    figures.timeSyncFrames = 5;
    figures.frameTimeP99Ms = 1.05;
    // The mean is rounded to one decimal (171.26 gives 171.3) and the p99 is shown with two. The
    // round-trip max is a whole number, and the time-sync frames follow the waits in parentheses.
    EXPECT_EQ(matchFigureLines(figures),
              (std::vector<std::string>{
                  "match figure frames: 2000",
                  "match figure latency: round trip mean 171.3 ms, max 204 ms",
                  "match figure rollbacks: 311",
                  "match figure deepest rollback: 7 frames",
                  "match figure stall frames: 32",
                  "match figure time-sync waits: 2 (5 frames)",
                  "match figure frame-time p99: 1.05 ms",
              }));
}

}  // namespace
}  // namespace online::test
