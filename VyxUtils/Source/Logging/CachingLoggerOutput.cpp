/*
 * Moves records and raw text from any calling thread to the inner output, which is written on a
 * single worker thread started in the constructor. Enqueue appends an item under the mutex and
 * signals the worker once the wake threshold is reached. Run takes the whole queue in one splice
 * and delivers it with the lock released. The destructor sets stop_, wakes the worker and joins
 * it.
 */
#include "VyxUtils/Source/Logging/CachingLoggerOutput.h"

namespace vyx {

CachingLoggerOutput::CachingLoggerOutput(LoggerOutputPtr inner, std::size_t maxQueueLength,
                                         std::size_t wakeThreshold)
    : inner_(std::move(inner)), maxQueueLength_(maxQueueLength), wakeThreshold_(wakeThreshold) {
    // worker_ is declared last, so the queue, mutex and condition variable are already built when
    // the thread starts.
    worker_ = std::thread([this] { Run(); });
}

CachingLoggerOutput::~CachingLoggerOutput() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The worker is joined before the queue is cleared and inner_ is released, so its final pass
    // never writes to a destroyed output.
    if (worker_.joinable()) worker_.join();
    queue_.clear();
    inner_.reset();
}

void CachingLoggerOutput::Write(const LogEntryPtr& entry) {
    Enqueue(Item{entry, std::string()});
}

void CachingLoggerOutput::WriteRaw(const std::string& text) {
    Enqueue(Item{nullptr, text});
}

std::size_t CachingLoggerOutput::GetQueueLength() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void CachingLoggerOutput::Enqueue(Item item) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The item is kept while the queue holds at most the maximum, so the queue
        // can reach maximum + 1 items; beyond that items are dropped silently.
        if (maxQueueLength_ == 0 || queue_.size() <= maxQueueLength_)
            queue_.push_back(std::move(item));
        // The wake test also runs for a dropped item, so a full queue still signals. With a
        // threshold of 3, the first two items wait and the third wakes the worker.
        wake = wakeThreshold_ == 0 || queue_.size() >= wakeThreshold_;
    }
    if (wake) wake_.notify_one();
}

void CachingLoggerOutput::Run() {
    std::list<Item> items;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // With a threshold above zero, a short queue stays put until more items arrive or stop_ is
        // set. The predicate also absorbs spurious wakeups.
        wake_.wait(lock, [this] { return stop_ || (!queue_.empty() && QueueReady()); });
        // stop_ is read under the same lock as the splice. A stop that is set during delivery
        // makes the next wait return at once, which runs one more loop.
        const bool stopping = stop_;
        items.splice(items.end(), queue_);
        lock.unlock();
        // Delivery runs unlocked, so callers can keep queueing while the inner output writes.
        Deliver(items);
        lock.lock();
        if (stopping) break;
    }
    // Final pass: whatever arrived while the last batch was delivered.
    items.splice(items.end(), queue_);
    lock.unlock();
    Deliver(items);
}

void CachingLoggerOutput::Deliver(std::list<Item>& items) {
    for (Item& item : items) {
        if (item.entry) {
            inner_->Write(item.entry);
        } else {
            inner_->WriteRaw(item.text);
        }
    }
    // The batch list is left empty so that the next splice reuses it.
    items.clear();
}

}  // namespace vyx
