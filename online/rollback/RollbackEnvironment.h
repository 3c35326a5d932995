// What the rollback session takes from its surroundings: a millisecond clock
// and a random source. Tests install a manual clock and a seeded source so
// that two sessions run in one process, deterministically, without sleeping.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace online {

// Milliseconds from a fixed origin. The protocol treats a stored time of 0 as
// "never", so a clock should not read 0 once a session runs.
class RollbackClock {
public:
    virtual ~RollbackClock() = default;
    virtual uint32_t nowMs() = 0;
    // Gives the processor away for about this long (idle with a time-out).
    virtual void sleepMs(uint32_t ms) = 0;
};

class RollbackRandom {
public:
    virtual ~RollbackRandom() = default;
    // A uniform 32-bit value.
    virtual uint32_t next() = 0;
};

// The steady clock of the process, offset so that it never reads 0.
class SystemRollbackClock : public RollbackClock {
public:
    uint32_t nowMs() override;
    void sleepMs(uint32_t ms) override;
    static SystemRollbackClock& instance();
};

// A Mersenne twister seeded from the system's entropy source. The one
// instance serves every session of the process, whatever thread runs it.
class SystemRollbackRandom : public RollbackRandom {
public:
    SystemRollbackRandom();
    uint32_t next() override;
    static SystemRollbackRandom& instance();

private:
    std::mutex mutex_;
    std::mt19937 generator_;
};

// A clock that moves only when told to; sleeping advances it.
class ManualRollbackClock : public RollbackClock {
public:
    explicit ManualRollbackClock(uint32_t start = 1000) : now_(start) {}
    uint32_t nowMs() override { return now_; }
    void sleepMs(uint32_t ms) override { now_ += ms; }
    void advance(uint32_t ms) { now_ += ms; }
    void set(uint32_t ms) { now_ = ms; }

private:
    uint32_t now_;
};

// A seeded Mersenne twister, for reproducible runs.
class SeededRollbackRandom : public RollbackRandom {
public:
    explicit SeededRollbackRandom(uint32_t seed) : generator_(seed) {}
    uint32_t next() override { return generator_(); }

private:
    std::mt19937 generator_;
};

}  // namespace online
