#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "VyxUtils/Source/Logging/ILoggerOutput.h"

namespace vyx {

// Moves the writing of another output onto a worker thread of its own. Callers
// only queue an item under a short lock; the worker takes the whole queue at
// once and delivers it, in order, outside the lock.
class CachingLoggerOutput : public ILoggerOutput {
public:
    // maxQueueLength 0: no limit (otherwise items arriving while the queue holds
    // more than the maximum are dropped silently). wakeThreshold 0: wake the
    // worker for every item (otherwise only once the queue holds that many).
    CachingLoggerOutput(LoggerOutputPtr inner, std::size_t maxQueueLength,
                        std::size_t wakeThreshold);
    // Stops the worker after a final pass that delivers everything queued.
    ~CachingLoggerOutput() override;

    CachingLoggerOutput(const CachingLoggerOutput&) = delete;
    CachingLoggerOutput& operator=(const CachingLoggerOutput&) = delete;

    LogLevel GetLevel() const override { return inner_->GetLevel(); }
    const ContextFilterSet& GetFilters() const override { return inner_->GetFilters(); }
    bool Accepts(const IContextLogger* source) const override { return inner_->Accepts(source); }
    void Write(const LogEntryPtr& entry) override;
    void WriteRaw(const std::string& text) override;

    // Number of items waiting for the worker.
    std::size_t GetQueueLength() const;

private:
    struct Item {
        LogEntryPtr entry;  // empty for raw text
        std::string text;   // raw text only
    };

    void Enqueue(Item item);
    // Under the mutex: the queue is long enough to wake the worker.
    bool QueueReady() const { return wakeThreshold_ == 0 || queue_.size() >= wakeThreshold_; }
    void Run();
    void Deliver(std::list<Item>& items);

    LoggerOutputPtr inner_;
    const std::size_t maxQueueLength_;
    const std::size_t wakeThreshold_;
    std::list<Item> queue_;
    bool stop_ = false;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
};

}  // namespace vyx
