/*
 * Implements one player's delayed, predicting input ring. pushInput checks order and size, applies
 * the frame delay by padding or dropping, and passes each frame to storeInput. storeInput writes
 * at head_ and checks it against any running prediction. inputFor serves a stored frame when not
 * predicting and otherwise starts or continues a prediction. discardUpTo moves tail_ forward as
 * frames are confirmed, and clearPrediction resets prediction after the session rolls back.
 */
#include "online/rollback/InputQueue.h"

#include <algorithm>

#include "online/rollback/RollbackLog.h"

#define QUEUE_LOG(format, ...) ROLLBACK_LOG("input q%d | " format, id_, ##__VA_ARGS__)

namespace online {

InputQueue::InputQueue(int id, int inputSize) : id_(id), inputSize_(inputSize) {
    // Entries start as frame 0 of the clamped size. inputSize_ then takes the clamped size, so a
    // requested 0 or 40 becomes 1 or 18, and later size checks compare against that.
    for (FrameInput& entry : entries_) entry = FrameInput(0, inputSize_);
    prediction_ = FrameInput(-1, inputSize_);
    inputSize_ = prediction_.size;
}

bool InputQueue::setFrameDelay(int frames) {
    if (frames < 0 || frames > kMaxFrameDelay) return false;
    frameDelay_ = frames;
    return true;
}

void InputQueue::pushInput(FrameInput& input) {
    QUEUE_LOG("adding input frame number %d to queue.\n", input.frame);
    // Caller numbering must be contiguous: after frame 5 only frame 6 is accepted. The first push
    // may carry any number.
    if (lastUserAddedFrame_ != -1 && input.frame != lastUserAddedFrame_ + 1) {
        QUEUE_LOG("dropping input frame %d: expected frame %d.\n", input.frame,
                  lastUserAddedFrame_ + 1);
        input.frame = -1;
        return;
    }
    if (input.size != inputSize_) {
        QUEUE_LOG("dropping input frame %d: size %d, queue size %d.\n", input.frame, input.size,
                  inputSize_);
        input.frame = -1;
        return;
    }
    lastUserAddedFrame_ = input.frame;

    QUEUE_LOG("advancing queue head to frame %d.\n", input.frame);
    // expected is the frame the next slot stands for: 0 before anything is stored, otherwise one
    // past the newest stored frame. For example, with newest 9 and the delay raised from 2 to 4,
    // user frame 8 targets 12, so 10 and 11 are padded. Lowering the delay makes target fall
    // behind expected, and the input is dropped. The user frame still counts as added, so the
    // caller goes on with the next number.
    int expected = firstFrame_ ? 0 : newest().frame + 1;
    const int target = input.frame + frameDelay_;
    if (expected > target) {
        QUEUE_LOG("Dropping input frame %d (expected next frame to be %d).\n", input.frame,
                  expected);
        input.frame = -1;
        return;
    }
    // The padding and the input itself must fit in the ring.
    if (length_ + (target - expected) + 1 > kLength) {
        QUEUE_LOG("dropping input frame %d: queue full (%d entries).\n", input.frame, length_);
        input.frame = -1;
        return;
    }
    while (expected < target) {
        QUEUE_LOG("Adding padding frame %d to account for change in frame delay.\n", expected);
        // Each padding copy is the newest entry, which after the first iteration is the previous
        // padding, so all of them carry the same bits.
        const FrameInput padding = newest();
        storeInput(padding, expected);
        ++expected;
    }
    storeInput(input, target);
    input.frame = target;
}

// Advances head_ modulo kLength without touching tail_; pushInput's room check keeps length_
// within the ring. While predicting, prediction_.frame counts along with the stored frames. The
// first mismatch is kept, and prediction ends only when the last requested frame is reached with
// no mismatch.
void InputQueue::storeInput(const FrameInput& input, int frame) {
    QUEUE_LOG("adding delayed input frame number %d to queue.\n", frame);
    FrameInput& entry = entries_[head_];
    entry = input;
    entry.frame = frame;
    head_ = (head_ + 1) % kLength;
    ++length_;
    firstFrame_ = false;
    lastAddedFrame_ = frame;

    if (prediction_.frame != -1) {
        if (firstIncorrectFrame_ == -1 && !prediction_.sameBits(entry)) {
            QUEUE_LOG("frame %d does not match prediction.  marking error.\n", frame);
            firstIncorrectFrame_ = frame;
        }
        if (prediction_.frame == lastFrameRequested_ && firstIncorrectFrame_ == -1) {
            QUEUE_LOG("prediction is correct!  dumping out of prediction mode.\n");
            prediction_.frame = -1;
        } else {
            ++prediction_.frame;
        }
    }
}

// The request is recorded so that discardUpTo never discards past it and storeInput knows where a
// prediction may end.
bool InputQueue::inputFor(int frame, FrameInput& input) {
    QUEUE_LOG("requesting input frame %d.\n", frame);
    lastFrameRequested_ = frame;

    if (prediction_.frame == -1) {
        // The offset from the tail frame locates the entry. For example, with tail frame 40 and
        // length 5, frame 43 is at tail_ + 3 and frame 45 is predicted; a negative offset means
        // the frame was discarded.
        const int offset = frame - entries_[tail_].frame;
        if (offset >= 0 && offset < length_) {
            input = entries_[(tail_ + offset) % kLength];
            QUEUE_LOG("returning confirmed frame number %d.\n", input.frame);
            return true;
        }
        if (offset < 0) QUEUE_LOG("frame %d was already discarded.\n", frame);
        // Frame 0, or nothing stored yet, predicts all-zero bits; otherwise the newest entry's
        // bits are repeated. In both cases prediction_.frame moves one past its base.
        if (frame == 0) {
            QUEUE_LOG("basing new prediction frame from nothing, you're client wants frame 0.\n");
            prediction_.erase();
        } else if (lastAddedFrame_ == -1) {
            QUEUE_LOG("basing new prediction frame from nothing, since we have no frames yet.\n");
            prediction_.erase();
        } else {
            const int index = (head_ + kLength - 1) % kLength;
            QUEUE_LOG(
                "basing new prediction frame from previously added frame (queue entry:%d, "
                "frame:%d).\n",
                index, entries_[index].frame);
            prediction_ = entries_[index];
        }
        ++prediction_.frame;
    }
    // Once predicting, every request gets the prediction bits under the requested number, even for
    // a frame already stored, until the prediction ends or clearPrediction is called.
    input = prediction_;
    input.frame = frame;
    QUEUE_LOG("returning prediction frame number %d (%d).\n", frame, prediction_.frame);
    return false;
}

void InputQueue::discardUpTo(int frame) {
    // Clamped to the last requested frame so a frame still being read survives. When frame reaches
    // the newest stored frame the ring empties. Otherwise tail_ moves by the count up to and
    // including frame: tail 40, discard up to 44, offset 5.
    if (lastFrameRequested_ != -1) frame = std::min(frame, lastFrameRequested_);
    QUEUE_LOG("discarding confirmed frames up to %d (last_added:%d length:%d [head:%d tail:%d]).\n",
              frame, lastAddedFrame_, length_, head_, tail_);
    if (frame >= lastAddedFrame_) {
        tail_ = head_;
        length_ = 0;
    } else {
        const int offset = std::min(frame - entries_[tail_].frame + 1, length_);
        if (offset <= 0) return;
        QUEUE_LOG("difference of %d frames.\n", offset);
        tail_ = (tail_ + offset) % kLength;
        length_ -= offset;
    }
    QUEUE_LOG("after discarding, new tail is %d (frame:%d).\n", tail_, entries_[tail_].frame);
}

// The frame argument is only logged; all three fields go back to -1 whatever it is.
void InputQueue::clearPrediction(int frame) {
    QUEUE_LOG("resetting all prediction errors back to frame %d.\n", frame);
    prediction_.frame = -1;
    firstIncorrectFrame_ = -1;
    lastFrameRequested_ = -1;
}

}  // namespace online
