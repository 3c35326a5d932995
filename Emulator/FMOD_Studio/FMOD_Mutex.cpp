/*
 * Wraps a std::mutex so that a lock failure is reported instead of escaping as an exception.
 */
#include "Emulator/FMOD_Studio/FMOD_Mutex.h"

#include <system_error>

#include "Emulator/FMOD_Studio/AudioFailure.h"

namespace emu {
namespace {

constexpr const char* kFile = "Emulator/FMOD_Studio/FMOD_Mutex";

}  // namespace

void FMOD_InternalMutex::lock() {
    try {
        mutex_.lock();
    } catch (const std::system_error&) {
        reportAudioBackendFailure("false", kFile, __LINE__);
    }
}

void FMOD_InternalMutex::unlock() {
    mutex_.unlock();
}

FMOD_ScopedMutex::FMOD_ScopedMutex(FMOD_InternalMutex* mutex) : mutex_(mutex) {
    FMOD_InternalMutex* m_pFMODMutex = mutex;
    // A null mutex is reported and stays null, so the destructor unlocks nothing.
    if (AUDIO_CHECK(m_pFMODMutex, kFile)) mutex_->lock();
}

FMOD_ScopedMutex::~FMOD_ScopedMutex() {
    if (mutex_ != nullptr) mutex_->unlock();
}

}  // namespace emu
