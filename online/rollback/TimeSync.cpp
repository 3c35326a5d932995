/*
 * Stores each frame's local and remote frame advantage in 40-slot windows indexed by frame number
 * modulo the size. It averages them to recommend how many frames the side that is ahead should
 * wait.
 */
#include "online/rollback/TimeSync.h"

#include <algorithm>
#include <atomic>

#include "online/rollback/RollbackLog.h"

namespace online {

namespace {
// Numbers the recommendations of every endpoint in the process, for the log.
std::atomic<int> recommendationCount{0};

// Keeps negative frames in range: frame -1 with size 40 gives (-1 + 40) % 40 = 39.
int windowIndex(int frame, int size) {
    return ((frame % size) + size) % size;
}
}  // namespace

void TimeSync::recordFrame(const FrameInput& input, int localAdvantage, int remoteAdvantage) {
    lastInputs_[static_cast<size_t>(windowIndex(input.frame, kInputWindow))] = input;
    const auto slot = static_cast<size_t>(windowIndex(input.frame, kFrameWindow));
    local_[slot] = localAdvantage;
    remote_[slot] = remoteAdvantage;
}

// Slots not yet written count as 0 in the averages. Example: local average 1 and remote average 8
// give (7 / 2) + 0.5 = 4, so 4 frames. A gap of 4 gives 2.5, rounded to 2, which is below
// kMinFrameAdvantage and so 0. Larger results are capped at kMaxFrameAdvantage.
int TimeSync::framesToWait() {
    float localSum = 0;
    float remoteSum = 0;
    for (int i = 0; i < kFrameWindow; ++i) {
        localSum += static_cast<float>(local_[static_cast<size_t>(i)]);
        remoteSum += static_cast<float>(remote_[static_cast<size_t>(i)]);
    }
    const float localAverage = localSum / static_cast<float>(kFrameWindow);
    const float remoteAverage = remoteSum / static_cast<float>(kFrameWindow);
    // The counter advances on every call, including those that return 0.
    const int iteration = ++recommendationCount;
    if (localAverage >= remoteAverage) return 0;
    const int sleepFrames = static_cast<int>(((remoteAverage - localAverage) / 2) + 0.5f);
    ROLLBACK_LOG("iteration %d:  sleep frames is %d\n", iteration, sleepFrames);
    if (sleepFrames < kMinFrameAdvantage) return 0;
    return std::min(sleepFrames, kMaxFrameAdvantage);
}

}  // namespace online
