/*
 * Fills and reads the frame-time histogram and formats the match figures as log lines. add puts
 * each time in a fixed bucket, or in the overflow count, and tracks the longest time. percentileMs
 * walks the buckets in order, summing their counts, until it reaches the wanted rank.
 */
#include "online/netplay/MatchFigures.h"

#include <cmath>
#include <cstdio>

namespace online {

void FrameTimeHistogram::clear() {
    buckets_.fill(0);
    count_ = 0;
    overflow_ = 0;
    longestNs_ = 0;
}

void FrameTimeHistogram::add(std::chrono::nanoseconds time) {
    const int64_t ns = time.count() > 0 ? static_cast<int64_t>(time.count()) : 0;
    ++count_;
    if (ns > longestNs_) longestNs_ = ns;
    if (ns >= kRangeNs) {
        ++overflow_;
        return;
    }
    // A time of 120,000 ns lands in bucket 2, which covers 100,000 to 149,999 ns.
    ++buckets_[static_cast<std::size_t>(ns / kBucketNs)];
}

double FrameTimeHistogram::percentileMs(double percent) const {
    if (count_ == 0) return 0.0;
    // A NaN or non-positive percent is taken as 0, which the rank floor below turns into the first
    // frame.
    if (!(percent > 0.0)) percent = 0.0;
    if (percent > 100.0) percent = 100.0;
    // Nearest rank: the smallest rank covering `percent` % of the frames.
    int64_t rank = static_cast<int64_t>(std::ceil(percent * static_cast<double>(count_) / 100.0));
    if (rank < 1) rank = 1;
    int64_t seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
        seen += buckets_[static_cast<std::size_t>(i)];
        if (seen >= rank) return static_cast<double>((i + 1) * kBucketNs) / 1e6;
    }
    // Reached only when the rank lies past every bucket, in the overflow.
    return static_cast<double>(longestNs_) / 1e6;
}

namespace {
std::string format(const char* pattern, auto... values) {
    char text[160];
    // snprintf cuts off any text past 159 characters.
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}
}  // namespace

std::vector<std::string> matchFigureLines(const MatchFigures& f) {
    return {
        format("match figure frames: %d", f.frames),
        format("match figure latency: round trip mean %.1f ms, max %u ms", f.roundTripMeanMs,
               static_cast<unsigned>(f.roundTripMaxMs)),
        format("match figure rollbacks: %d", f.rollbacks),
        format("match figure deepest rollback: %d frames", f.deepestRollback),
        format("match figure stall frames: %lld", static_cast<long long>(f.stallFrames)),
        format("match figure time-sync waits: %d (%lld frames)", f.timeSyncWaits,
               static_cast<long long>(f.timeSyncFrames)),
        format("match figure frame-time p99: %.2f ms", f.frameTimeP99Ms),
    };
}

}  // namespace online
