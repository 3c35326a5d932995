// The back end's own mutex, taken inside every FMOD operation of the back end
// (after the front end's audio mutex), and the scoped lock that takes it.
#pragma once

#include <mutex>

namespace emu {

class FMOD_InternalMutex {
public:
    // A failure to lock or unlock is reported as a back-end failure.
    void lock();
    void unlock();

private:
    std::mutex mutex_;
};

class FMOD_ScopedMutex {
public:
    // `mutex` must be present; a missing one is reported and nothing is locked.
    explicit FMOD_ScopedMutex(FMOD_InternalMutex* mutex);
    ~FMOD_ScopedMutex();
    FMOD_ScopedMutex(const FMOD_ScopedMutex&) = delete;
    FMOD_ScopedMutex& operator=(const FMOD_ScopedMutex&) = delete;

private:
    FMOD_InternalMutex* mutex_;
};

}  // namespace emu
