// Time values of the peer library: points in time and lengths of time as
// unsigned 64-bit microsecond counts, the process-wide time source and the
// watchdog that notices a processing loop running late.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace vyx {

class TimeInterval;

// A point in time: microseconds since 1970-01-01 00:00:00 UTC. Zero means
// "not set".
class TimePoint {
public:
    TimePoint() = default;
    explicit TimePoint(uint64_t microseconds) : microseconds_(microseconds) {}

    bool IsSet() const { return microseconds_ != 0; }

    // Throws RuntimeError when this point is earlier than `other`.
    TimeInterval operator-(const TimePoint& other) const;
    TimePoint operator+(const TimeInterval& interval) const;

    bool operator==(const TimePoint& o) const { return microseconds_ == o.microseconds_; }
    bool operator!=(const TimePoint& o) const { return microseconds_ != o.microseconds_; }
    bool operator<(const TimePoint& o) const { return microseconds_ < o.microseconds_; }
    bool operator<=(const TimePoint& o) const { return microseconds_ <= o.microseconds_; }
    bool operator>(const TimePoint& o) const { return microseconds_ > o.microseconds_; }
    bool operator>=(const TimePoint& o) const { return microseconds_ >= o.microseconds_; }

    uint64_t ToMicroseconds() const { return microseconds_; }
    uint64_t ToSeconds() const { return microseconds_ / 1000000u; }
    double ToSecondsDouble() const { return static_cast<double>(microseconds_) / 1000000.0; }

    // "%Y-%m-%dT%H:%M:%S+00:00" of the whole seconds, UTC.
    std::string ToIsoString() const;
    // "%Y-%m-%dT%H:%M:%S%F+00:00": a point and six fraction digits only when
    // the fraction is not zero.
    std::string ToIsoStringWithFraction() const;
    // "%a, %d %b %Y %X GMT" of the whole seconds, English names.
    std::string ToHttpDate() const;

    // Reads "%Y-%m-%dT%H:%M:%S%F+00:00" (fraction optional) as UTC. Returns
    // false, leaving `out` unchanged, when the text cannot be read or lies
    // before 1970.
    static bool ParseIsoTime(const std::string& text, TimePoint& out);

private:
    uint64_t microseconds_ = 0;
};

// A length of time in microseconds.
class TimeInterval {
public:
    TimeInterval() = default;

    static TimeInterval FromMicroseconds(uint64_t us) { return TimeInterval(us); }
    static TimeInterval FromMilliseconds(uint64_t ms) { return TimeInterval(ms * 1000u); }
    static TimeInterval FromSeconds(uint32_t s) {
        return TimeInterval(static_cast<uint64_t>(s) * 1000000u);
    }

    uint64_t ToMicroseconds() const { return microseconds_; }
    uint64_t ToMilliseconds() const { return microseconds_ / 1000u; }
    // Seconds as a floating-point value, for "%g s" in log lines.
    double ToSeconds() const { return static_cast<double>(microseconds_) / 1000000.0; }

    TimeInterval operator*(int32_t factor) const {
        return TimeInterval(microseconds_ * static_cast<uint64_t>(static_cast<int64_t>(factor)));
    }
    TimeInterval operator/(int32_t divisor) const {
        return TimeInterval(microseconds_ / static_cast<uint64_t>(static_cast<int64_t>(divisor)));
    }
    TimeInterval operator+(const TimeInterval& o) const {
        return TimeInterval(microseconds_ + o.microseconds_);
    }
    // Throws RuntimeError when this interval is smaller than `other`.
    TimeInterval operator-(const TimeInterval& other) const;

    bool operator==(const TimeInterval& o) const { return microseconds_ == o.microseconds_; }
    bool operator!=(const TimeInterval& o) const { return microseconds_ != o.microseconds_; }
    bool operator<(const TimeInterval& o) const { return microseconds_ < o.microseconds_; }
    bool operator<=(const TimeInterval& o) const { return microseconds_ <= o.microseconds_; }
    bool operator>(const TimeInterval& o) const { return microseconds_ > o.microseconds_; }
    bool operator>=(const TimeInterval& o) const { return microseconds_ >= o.microseconds_; }

private:
    explicit TimeInterval(uint64_t us) : microseconds_(us) {}
    uint64_t microseconds_ = 0;
};

class ITimeProvider {
public:
    virtual ~ITimeProvider() = default;
    virtual TimePoint GetTime() = 0;
};

// The process-wide time source: the wall clock read once at construction plus
// the progress of the monotonic clock since then, so time never runs
// backwards even when the system clock is changed.
class TimeProvider : public ITimeProvider {
public:
    // The provider every time-out, watchdog and scheduler of the library
    // reads: a provider installed with Install, else the system provider
    // (created on first use, never destroyed).
    static ITimeProvider* GetInstance();
    // The system provider itself, whatever is installed.
    static TimeProvider* GetSystemInstance();
    // Makes GetInstance return `provider` (not owned); nullptr restores the
    // system provider. Meant for tests, before the objects that read the
    // time are built.
    static void Install(ITimeProvider* provider);

    TimeProvider();
    TimePoint GetTime() override;

private:
    TimePoint startWallTime_;
    int64_t startMonotonicNs_ = 0;
};

// A clock that only moves when told to; tests install it with
// TimeProvider::Install. Safe to read and move from any thread.
class ManualTimeProvider : public ITimeProvider {
public:
    explicit ManualTimeProvider(TimePoint start = TimePoint(1000000000000000ull))
        : now_(start.ToMicroseconds()) {}
    TimePoint GetTime() override { return TimePoint(now_.load(std::memory_order_acquire)); }
    void Set(TimePoint t) { now_.store(t.ToMicroseconds(), std::memory_order_release); }
    void Advance(TimeInterval d) { now_.fetch_add(d.ToMicroseconds(), std::memory_order_acq_rel); }

private:
    std::atomic<uint64_t> now_;
};

// Installs a provider for the lifetime of a scope, restoring the previous one.
class ScopedTimeProvider {
public:
    explicit ScopedTimeProvider(ITimeProvider* provider);
    ~ScopedTimeProvider();
    ScopedTimeProvider(const ScopedTimeProvider&) = delete;
    ScopedTimeProvider& operator=(const ScopedTimeProvider&) = delete;

private:
    ITimeProvider* previous_;
};

// Measures the gap between successive calls of a processing loop; Check fails
// when strictly more than the threshold has passed since the previous call.
// Belongs to one thread.
class IntervalWatchdog {
public:
    IntervalWatchdog(TimeInterval threshold, ITimeProvider* timeProvider)
        : threshold_(threshold), timeProvider_(timeProvider) {}

    bool Check();
    const TimeInterval& GetThreshold() const { return threshold_; }
    const TimeInterval& GetLastInterval() const { return lastInterval_; }

private:
    TimeInterval threshold_;
    ITimeProvider* timeProvider_;
    TimePoint lastCall_;
    TimeInterval lastInterval_;
};

}  // namespace vyx
