// Triple buffer that carries finished screens from the emulator thread (one
// writer) to the main thread (one reader).
//
// The writer always fills a buffer of its own; the reader takes the buffer
// completed last. Each buffer has its own mutex, held by whoever copies into
// or out of it, so the writer blocks only when it comes back round to the
// buffer the reader still holds (a reader slower than two emulated frames).
// lastIndex and ready are atomics: the writer publishes lastIndex before
// ready, so a reader that sees ready takes a complete frame (possibly one
// newer than the frame that set ready).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

template <typename T>
class FrameBuffer {
public:
    explicit FrameBuffer(int unitsPerPixel) : unitsPerPixel_(unitsPerPixel) {}
    virtual ~FrameBuffer() { release(); }
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Allocates three buffers of width x height pixels (contents undefined).
    // A size that is not positive or whose element count does not fit a
    // signed 32-bit int is refused: nothing is allocated and false returned.
    bool allocate(int width, int height) {
        if (allocated_) release();
        const long long count = static_cast<long long>(width) * height * unitsPerPixel_;
        if (width <= 0 || height <= 0 || unitsPerPixel_ <= 0 ||
            count > std::numeric_limits<int32_t>::max()) {
            runtimeLog("FrameBuffer: refused allocation of %d x %d", width, height);
            return false;
        }
        width_.store(width);
        height_.store(height);
        for (int i = 0; i < 3; ++i) {
            std::lock_guard<std::mutex> lock(mutexes_[i]);
            buffers_[i] = new T[static_cast<std::size_t>(count)];
        }
        writeIndex_ = 0;
        readIndex_ = 0;
        lastIndex_.store(0, std::memory_order_relaxed);
        ready_.store(0, std::memory_order_release);
        allocated_.store(true);
        return true;
    }

    void release() {
        if (!allocated_) return;
        for (int i = 0; i < 3; ++i) {
            std::lock_guard<std::mutex> lock(mutexes_[i]);
            delete[] buffers_[i];
            buffers_[i] = nullptr;
        }
        width_.store(0);
        height_.store(0);
        ready_.store(0, std::memory_order_release);
        allocated_.store(false);
    }

    // Forgets the pending frame; buffers and their contents stay.
    void reset() {
        if (!allocated_) return;
        lastIndex_.store(0, std::memory_order_relaxed);
        ready_.store(0, std::memory_order_release);
    }

    // Writer: fill(T* pixels) copies one screen into the write buffer under
    // its mutex; the buffer then becomes the newest complete frame.
    template <typename Fill>
    void write(Fill&& fill) {
        if (!allocated_) return;
        const int index = writeIndex_;
        {
            std::lock_guard<std::mutex> lock(mutexes_[index]);
            fill(buffers_[index]);
        }
        lastIndex_.store(index, std::memory_order_release);
        writeIndex_ = (index + 1) % 3;
        ready_.store(1, std::memory_order_release);
    }

    // Reader: when a complete frame is waiting, calls use(const T* pixels)
    // under that buffer's mutex and returns true; otherwise returns false and
    // the caller keeps what it showed before.
    template <typename Use>
    bool read(Use&& use) {
        if (ready_.load(std::memory_order_acquire) == 0) return false;
        readIndex_ = lastIndex_.load(std::memory_order_acquire);
        ready_.store(0, std::memory_order_release);
        std::lock_guard<std::mutex> lock(mutexes_[readIndex_]);
        if (buffers_[readIndex_] == nullptr) return false;
        use(static_cast<const T*>(buffers_[readIndex_]));
        return true;
    }

    bool isAllocated() const { return allocated_.load(); }
    bool isReady() const { return ready_.load(std::memory_order_acquire) != 0; }
    int width() const { return width_.load(); }
    int height() const { return height_.load(); }
    int unitsPerPixel() const { return unitsPerPixel_; }
    int writeIndex() const { return writeIndex_; }
    int lastIndex() const { return lastIndex_.load(std::memory_order_acquire); }
    int readIndex() const { return readIndex_; }
    std::size_t elementCount() const {
        return static_cast<std::size_t>(width_.load()) * static_cast<std::size_t>(height_.load()) *
               static_cast<std::size_t>(unitsPerPixel_);
    }

private:
    std::array<T*, 3> buffers_{nullptr, nullptr, nullptr};
    std::array<std::mutex, 3> mutexes_;
    std::atomic<int32_t> ready_{0};
    int readIndex_ = 0;
    int writeIndex_ = 0;
    std::atomic<int> lastIndex_{0};
    // Size and allocation are changed only while no copy runs, but the
    // reader may ask for them at any time.
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<bool> allocated_{false};
    int unitsPerPixel_;
};

}  // namespace emu
