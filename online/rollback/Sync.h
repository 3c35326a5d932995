// The synchronisation layer of a rollback session: the input queues of both
// players, the inputs handed out for each frame, the ring of ten saved machine
// states and the rollback loop that reloads a state and runs the frames again.
//
// Storage is fixed when init runs; nothing is allocated per frame apart from
// what the host's save callback does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "online/rollback/FrameInput.h"
#include "online/rollback/InputQueue.h"
#include "online/rollback/RollbackSession.h"

namespace online {

class Sync {
public:
    static constexpr int kSavedStates = 10;

    struct Config {
        SessionCallbacks callbacks;
        int numPredictionFrames = 8;
        int numPlayers = 2;
        int inputSize = 4;
    };

    // The rollbacks run since init: each reloaded an earlier frame and ran
    // the frames up to the current one again; deepest is the most frames one
    // of them ran again.
    struct RollbackCounts {
        int rollbacks = 0;
        int deepest = 0;
    };

    struct SavedState {
        uint8_t* buffer = nullptr;
        int32_t length = 0;
        int32_t frame = -1;
        int32_t checksum = 0;
    };

    // connectStatus: the session's words, one per queue, read while handing
    // out inputs (a disconnected queue gives zero input past its last frame).
    explicit Sync(const ConnectStatus* connectStatus);
    ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void init(const Config& config);

    // False at the prediction barrier. On success the input's frame is the
    // frame the queue stored it under (-1 when the frame delay dropped it).
    bool queueLocalInput(int queue, FrameInput& input);
    // The input is already numbered by the peer; same renumbering.
    void queueRemoteInput(int queue, FrameInput& input);
    // Fills both players' inputs of the current frame; returns the
    // disconnect flags (bit i: queue i is disconnected and its input zero).
    int inputsForFrame(void* values, int size);
    void setConfirmedFrame(int frame);
    bool setFrameDelay(int queue, int frames);
    // Counts the frame just run and saves the new state.
    void nextFrame();
    // Smallest first incorrect frame over the queues, or -1.
    int firstMispredictedFrame();
    // Reloads the state of the frame and runs the frames up to the current one
    // again through the advance-frame callback. False when the frame cannot
    // be reached (out of range, no longer in the ring, or its state refused by
    // the load callback): nothing is re-run and the machine is not in step
    // with the session any more.
    bool rollbackTo(int frame);

    int frameCount() const { return frameCount_; }
    bool inRollback() const { return rollingBack_; }
    int lastConfirmedFrame() const { return lastConfirmedFrame_; }
    int numQueues() const { return static_cast<int>(queues_.size()); }
    const InputQueue& queue(int index) const { return queues_[index]; }
    const SavedState& savedState(int index) const { return savedStates_[index]; }
    const RollbackCounts& rollbackCounts() const { return rollbackCounts_; }

private:
    void saveState();
    bool loadState(int frame);

    const ConnectStatus* connectStatus_;
    Config config_;
    std::array<SavedState, kSavedStates> savedStates_{};
    int savedHead_ = 0;
    bool rollingBack_ = false;
    int lastConfirmedFrame_ = -1;
    int frameCount_ = 0;
    int maxPredictionFrames_ = 8;
    RollbackCounts rollbackCounts_;
    std::vector<InputQueue> queues_;
};

}  // namespace online
