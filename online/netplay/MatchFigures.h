// The figures of one online match that the netplay host logs when the match
// ends: frames advanced, the round trip to the peer, rollbacks, stalled
// frames, time-sync waits and the 99th percentile of the frame time. Each
// count comes from where it happens (the rollback loop, the protocol
// endpoint, the host's frame step); this file holds the record, the frame-
// time histogram and the log lines, one per figure so a script can grep each.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace online {

// Wall times of frames in 0.05 ms buckets up to 100 ms; longer times go to one
// overflow count with the longest kept. Its size is fixed whatever the length
// of the match.
class FrameTimeHistogram {
public:
    static constexpr int64_t kBucketNs = 50'000;
    static constexpr int kBuckets = 2000;  // 100 ms
    static constexpr int64_t kRangeNs = kBucketNs * kBuckets;

    void clear();
    // A negative time (a clock that went back) counts as 0.
    void add(std::chrono::nanoseconds time);

    int64_t count() const { return count_; }
    int64_t overflow() const { return overflow_; }
    // The time at or below which `percent` % of the frames lie (nearest
    // rank), given as the upper edge of its bucket; the longest time when
    // that rank lies in the overflow; 0 without any time.
    double percentileMs(double percent) const;

private:
    std::array<uint32_t, kBuckets> buckets_{};
    int64_t count_ = 0;
    int64_t overflow_ = 0;
    int64_t longestNs_ = 0;
};

struct MatchFigures {
    int frames = 0;  // frames the session advanced (re-simulations not counted)
    int64_t roundTripSamples = 0;
    double roundTripMeanMs = 0.0;
    uint32_t roundTripMaxMs = 0;
    int rollbacks = 0;
    int deepestRollback = 0;  // frames
    // Frame steps the session refused (prediction barrier, not synchronised).
    int64_t stallFrames = 0;
    int timeSyncWaits = 0;       // time-sync events
    int64_t timeSyncFrames = 0;  // frames the emulator was told to wait for them
    double frameTimeP99Ms = 0.0;
};

// The lines logged for a match, in this order, each starting "match figure ".
std::vector<std::string> matchFigureLines(const MatchFigures& figures);

}  // namespace online
