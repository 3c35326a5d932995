/*
 * Keeps one input queue per player, hands out each frame's inputs and saves the machine state
 * through the host callbacks into a ring of kSavedStates slots. When a prediction turns out wrong,
 * it reloads an earlier state and runs the frames again. init must run before any queue is used.
 * nextFrame counts the frame and saves, setConfirmedFrame moves the prediction barrier and trims
 * the queues, and rollbackTo rewinds to a frame such as the one firstMispredictedFrame reports.
 * The connectStatus_ array is owned by the session and is only read here, while inputs are handed
 * out.
 */
#include "online/rollback/Sync.h"

#include <algorithm>
#include <cstring>

#include "online/rollback/RollbackLog.h"

namespace online {

// The pointer is indexed by queue number in inputsForFrame, so the array needs one entry per
// player and must outlive this object.
Sync::Sync(const ConnectStatus* connectStatus) : connectStatus_(connectStatus) {}

// Each slot still holding a buffer gives it back through freeBuffer. Without that callback the
// pointer is only cleared.
Sync::~Sync() {
    for (SavedState& state : savedStates_) {
        if (state.buffer && config_.callbacks.freeBuffer) {
            config_.callbacks.freeBuffer(config_.callbacks.context, state.buffer);
        }
        state.buffer = nullptr;
    }
}

// Resets the counters and rebuilds the queues. The saved-state ring, savedHead_ and
// lastConfirmedFrame_ are left as they are, so buffers from an earlier run stay until a save
// overwrites their slot.
void Sync::init(const Config& config) {
    config_ = config;
    frameCount_ = 0;
    rollingBack_ = false;
    rollbackCounts_ = RollbackCounts{};
    maxPredictionFrames_ = config.numPredictionFrames;
    queues_.clear();
    queues_.reserve(static_cast<size_t>(config.numPlayers));
    for (int i = 0; i < config.numPlayers; ++i) queues_.emplace_back(i, config.inputSize);
}

bool Sync::queueLocalInput(int queue, FrameInput& input) {
    // The barrier: with maxPredictionFrames_ 8 and no confirmed frame (-1), frame 7 passes (7 <
    // 8). Frame 8 is refused (8 - (-1) = 9 >= 8). With frame 3 confirmed, frame 10 passes (gap 7)
    // and frame 11 is refused (gap 8).
    if (frameCount_ >= maxPredictionFrames_ &&
        frameCount_ - lastConfirmedFrame_ >= maxPredictionFrames_) {
        ROLLBACK_LOG("Rejecting input from emualtor: reached prediction barrier.\n");
        return false;
    }
    // Frame 0 must be in the ring before anything can roll back to it.
    if (frameCount_ == 0) saveState();
    ROLLBACK_LOG("Sending undelayed local frame %d to queue %d.\n", frameCount_, queue);
    // The input is stamped with the current frame count before the queue sees it.
    input.frame = frameCount_;
    queues_[queue].pushInput(input);
    return true;
}

void Sync::queueRemoteInput(int queue, FrameInput& input) {
    queues_[queue].pushInput(input);
}

// Layout: queue i's input sits at offset i * inputSize, so two queues of 4 bytes need 8 bytes and
// queue 1 fills bytes 4 to 7. The whole buffer is zeroed first, so a buffer that is too short
// comes back all zero with no flags set.
int Sync::inputsForFrame(void* values, int size) {
    const int needed = config_.inputSize * static_cast<int>(queues_.size());
    auto* out = static_cast<uint8_t*>(values);
    std::memset(out, 0, static_cast<size_t>(std::max(size, 0)));
    int flags = 0;
    if (size < needed) return flags;
    FrameInput input;
    for (int i = 0; i < static_cast<int>(queues_.size()); ++i) {
        // Example: queue 1 is disconnected with last frame 100. At frame 101 its bytes stay zero
        // and the result has bit 1 set (2).
        if (connectStatus_[i].disconnected && frameCount_ > connectStatus_[i].lastFrame) {
            flags |= 1 << i;
        } else {
            queues_[i].inputFor(frameCount_, input);
            std::memcpy(out + i * config_.inputSize, input.bits.data(),
                        static_cast<size_t>(config_.inputSize));
        }
    }
    return flags;
}

// Inputs up to frame - 1 are discarded and the confirmed frame itself is kept. A frame of 0 or
// below discards nothing but still moves the barrier.
void Sync::setConfirmedFrame(int frame) {
    lastConfirmedFrame_ = frame;
    if (frame > 0) {
        for (InputQueue& queue : queues_) queue.discardUpTo(frame - 1);
    }
}

bool Sync::setFrameDelay(int queue, int frames) {
    return queues_[queue].setFrameDelay(frames);
}

// The save comes after the increment, so the slot is stamped with the new frame number and holds
// the state at the start of that frame.
void Sync::nextFrame() {
    ++frameCount_;
    saveState();
}

// Takes the minimum over the queues and ignores -1. Queue 0 reporting 12 and queue 1 reporting -1
// gives 12.
int Sync::firstMispredictedFrame() {
    int first = -1;
    for (int i = 0; i < static_cast<int>(queues_.size()); ++i) {
        const int incorrect = queues_[i].firstMispredictedFrame();
        ROLLBACK_LOG("considering incorrect frame %d reported by queue %d.\n", incorrect, i);
        if (incorrect != -1 && (first == -1 || incorrect < first)) first = incorrect;
    }
    if (first == -1) ROLLBACK_LOG("prediction ok.  proceeding.\n");
    return first;
}

// Example: current 20 and frame 17 give count 3. Loading 17 sets frameCount_ to 17, and three
// advance callbacks bring it back to 20, provided each callback runs nextFrame. The check further
// down only logs when that did not happen.
bool Sync::rollbackTo(int frame) {
    const int current = frameCount_;
    // A wrong prediction found in the same pass as a disconnection lies before
    // the disconnection's frame: going back to it covers both.
    for (const InputQueue& queue : queues_) {
        const int incorrect = queue.firstMispredictedFrame();
        if (incorrect != -1 && incorrect < frame) frame = incorrect;
    }
    // The range is checked after lowering the frame, so a misprediction earlier than the requested
    // frame is still covered.
    if (frame > current || frame < 0) {
        ROLLBACK_LOG("cannot roll back to frame %d from frame %d.\n", frame, current);
        return false;
    }
    const int count = current - frame;
    ROLLBACK_LOG("Catching up\n");
    // Set for the whole load and re-run, so callbacks reached from here can see inRollback().
    rollingBack_ = true;
    // Asking for the current frame loads nothing and succeeds, which leaves count 0 and nothing to
    // re-run.
    if (!loadState(frame)) {
        rollingBack_ = false;
        return false;
    }
    // Predictions are cleared only after the state has loaded; a failed load leaves them in place.
    for (InputQueue& queue : queues_) queue.clearPrediction(frame);
    // Only rollbacks that re-run frames are counted.
    if (count > 0) {
        ++rollbackCounts_.rollbacks;
        rollbackCounts_.deepest = std::max(rollbackCounts_.deepest, count);
    }
    for (int i = 0; i < count; ++i) {
        if (config_.callbacks.advanceFrame) {
            config_.callbacks.advanceFrame(config_.callbacks.context, 0);
        }
    }
    if (frameCount_ != current) {
        ROLLBACK_LOG("rollback ended at frame %d, expected %d.\n", frameCount_, current);
    }
    rollingBack_ = false;
    ROLLBACK_LOG("---\n");
    return true;
}

// The oldest slot is overwritten. After saving frames 0 to 20, the ring holds 11 to 20, so from
// frame 20 a rollback reaches back 9 frames at most.
void Sync::saveState() {
    SavedState& state = savedStates_[savedHead_];
    if (state.buffer) {
        if (config_.callbacks.freeBuffer) {
            config_.callbacks.freeBuffer(config_.callbacks.context, state.buffer);
        }
        state.buffer = nullptr;
    }
    state.frame = frameCount_;
    // Reset before the callback, so a callback that fills nothing leaves zeros rather than the
    // previous occupant's values.
    state.length = 0;
    state.checksum = 0;
    if (config_.callbacks.saveState) {
        config_.callbacks.saveState(config_.callbacks.context, &state.buffer, &state.length,
                                    &state.checksum, state.frame);
    }
    ROLLBACK_LOG("=== Saved frame info %d (size: %d  checksum: %08x).\n", state.frame, state.length,
                 static_cast<unsigned>(state.checksum));
    savedHead_ = (savedHead_ + 1) % kSavedStates;
}

// Slots are matched by their frame stamp. A matching slot without a buffer fails the load rather
// than letting the search go on.
bool Sync::loadState(int frame) {
    if (frame == frameCount_) {
        ROLLBACK_LOG("Skipping NOP.\n");
        return true;
    }
    for (int i = 0; i < kSavedStates; ++i) {
        SavedState& state = savedStates_[i];
        if (state.frame != frame) continue;
        if (!state.buffer) {
            ROLLBACK_LOG("saved state of frame %d has no buffer.\n", frame);
            return false;
        }
        // Moving the head just past the loaded slot makes the following saves (frame + 1 onward)
        // overwrite the states that came after it, in order.
        savedHead_ = i;
        ROLLBACK_LOG("=== Loading frame info %d (size: %d  checksum: %08x).\n", state.frame,
                     state.length, static_cast<unsigned>(state.checksum));
        // A missing loadState callback counts as accepted.
        if (config_.callbacks.loadState &&
            !config_.callbacks.loadState(config_.callbacks.context, state.buffer, state.length)) {
            ROLLBACK_LOG("the saved state of frame %d was refused.\n", frame);
            return false;
        }
        // frameCount_ changes only once the state has been accepted.
        frameCount_ = frame;
        savedHead_ = (savedHead_ + 1) % kSavedStates;
        return true;
    }
    ROLLBACK_LOG("no saved state for frame %d.\n", frame);
    return false;
}

}  // namespace online
