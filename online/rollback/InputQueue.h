// One player's input queue: a ring of 128 frames with an input delay and the
// prediction of frames that have not arrived yet.
//
// Inputs are pushed in frame order. A frame delay moves each pushed input
// later by that many frames (padding the gap with copies of the newest input
// when the delay grows, dropping inputs when it shrinks). Reading a frame that
// has not arrived predicts it as a repeat of the newest input; when the real
// input arrives and differs, the first such frame is remembered as incorrect
// until the session rolls back and clears the prediction.
//
// The ordering checks below are guarantees of the callers (the local host and
// the protocol endpoint, which delivers each remote frame once and in order).
// A broken one is logged and the offending input is dropped rather than
// stored, so the queue can never hold inconsistent frames.
#pragma once

#include <array>
#include <cstdint>

#include "online/rollback/FrameInput.h"

namespace online {

class InputQueue {
public:
    static constexpr int kLength = 128;
    // The largest frame delay accepted: its padding must fit in the ring.
    static constexpr int kMaxFrameDelay = 30;

    explicit InputQueue(int id = -1, int inputSize = 4);

    // Adds the input of the next frame (numbered by the caller). On return
    // the input's frame is the frame it was stored under, or -1 when the
    // delay dropped it (or a consistency check failed).
    void pushInput(FrameInput& input);
    // The input for a frame: true when it is the real one, false when it is
    // predicted.
    bool inputFor(int frame, FrameInput& input);
    // Forgets the frames up to this one (never past the last frame read).
    void discardUpTo(int frame);
    // Leaves prediction mode and forgets the incorrect frame.
    void clearPrediction(int frame);
    // The first frame whose prediction turned out wrong, or -1.
    int firstMispredictedFrame() const { return firstIncorrectFrame_; }
    // False for a negative delay or one above kMaxFrameDelay.
    bool setFrameDelay(int frames);

    int id() const { return id_; }
    int inputSize() const { return inputSize_; }
    int length() const { return length_; }
    int frameDelay() const { return frameDelay_; }
    int lastFrameAdded() const { return lastAddedFrame_; }
    bool predicting() const { return prediction_.frame != -1; }

private:
    void storeInput(const FrameInput& input, int frame);
    const FrameInput& newest() const { return entries_[(head_ + kLength - 1) % kLength]; }

    int id_;
    int inputSize_;
    int head_ = 0;
    int tail_ = 0;
    int length_ = 0;
    bool firstFrame_ = true;
    int lastUserAddedFrame_ = -1;
    int lastAddedFrame_ = -1;
    int firstIncorrectFrame_ = -1;
    int lastFrameRequested_ = -1;
    int frameDelay_ = 0;
    std::array<FrameInput, kLength> entries_;
    FrameInput prediction_;
};

}  // namespace online
