// Wakes a thread that waits for work between its processing passes. Any
// thread may Notify; the owning thread waits with WaitFor, which returns at
// once when Notify was called since the previous wait returned, else as soon
// as Notify comes or when the interval has passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vyx {

class WorkSignal {
public:
    void Notify() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_) return;
            pending_ = true;
        }
        condition_.notify_one();
    }

    // True when woken by Notify, false when the interval passed first.
    bool WaitFor(std::chrono::microseconds interval) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool woken = condition_.wait_for(lock, interval, [this] { return pending_; });
        pending_ = false;
        return woken;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool pending_ = false;
};

}  // namespace vyx
