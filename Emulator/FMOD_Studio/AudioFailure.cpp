/*
 * Keeps one process-wide failure handler behind a mutex; a report copies the handler under the
 * lock and calls it outside, so a handler may itself install another one without deadlock.
 */
#include "Emulator/FMOD_Studio/AudioFailure.h"

#include <cstdio>
#include <mutex>

namespace emu {
namespace {

std::mutex gHandlerMutex;
AudioFailureHandler gHandler;

}  // namespace

void reportAudioBackendFailure(const char* condition, const char* file, int line) {
    AudioFailureHandler handler;
    {
        std::lock_guard lock(gHandlerMutex);
        handler = gHandler;
    }
    if (handler) {
        handler(condition, file, line);
        return;
    }
    std::fprintf(stderr, "Audio back end failure: %s (%s:%d)\n", condition, file, line);
}

AudioFailureHandler setAudioFailureHandler(AudioFailureHandler handler) {
    std::lock_guard lock(gHandlerMutex);
    // gHandler is refilled by the next line while the lock is still held.
    AudioFailureHandler previous = std::move(gHandler);
    gHandler = std::move(handler);
    return previous;
}

}  // namespace emu
