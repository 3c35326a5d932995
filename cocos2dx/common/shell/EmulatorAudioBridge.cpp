/*
 * Forwards the emulator's audio requests to an AudioPlayer. Each sound call goes through the
 * player's backend and does nothing while no backend exists; volume and audio-thread control go to
 * the player itself, and the mutex is the player's shared audio mutex.
 */
#include "cocos2dx/common/shell/EmulatorAudioBridge.h"

#include "cocos2dx/common/shell/AudioPlayer.h"

namespace shell {

namespace {

void playOn(emu::AudioSystem<short int>& backend, int channel, const std::string& path, bool loop) {
    backend.playSound(channel, path.c_str(), loop);
}

}  // namespace

std::mutex& EmulatorAudioBridge::audioMutex() {
    return AudioPlayer::audioMutex();
}

void EmulatorAudioBridge::createAudioSystem() {
    // The front end takes the audio mutex itself; the board holds it here.
    std::mutex& mutex = AudioPlayer::audioMutex();
    // Requires the caller to hold the mutex; it is locked again before returning so the caller's
    // own unlock still matches.
    mutex.unlock();
    player_.createAudioSystem();
    mutex.lock();
}

void EmulatorAudioBridge::playOnChannel(int channel, const std::string& path, bool loop) {
    if (AudioPlayer::Backend* b = player_.backend()) playOn(*b, channel, path, loop);
}

void EmulatorAudioBridge::play(int channel, const std::string& path, bool loop) {
    if (AudioPlayer::Backend* b = player_.backend()) playOn(*b, channel, path, loop);
}

void EmulatorAudioBridge::stopChannel(int channel, bool stop, bool release) {
    // With stop false nothing happens, whatever release is.
    if (!stop) return;
    if (AudioPlayer::Backend* b = player_.backend()) b->stopChannel(channel, release, true);
}

void EmulatorAudioBridge::applyChannelVolume(int channel) {
    player_.applyChannelVolume(channel);
}

void EmulatorAudioBridge::pauseIfRunning() {
    if (AudioPlayer::Backend* b = player_.backend()) b->pauseIfRunning();
}

void EmulatorAudioBridge::resumeIfPaused() {
    if (AudioPlayer::Backend* b = player_.backend()) b->resumeIfPaused();
}

bool EmulatorAudioBridge::audioThreadRunning() {
    return player_.isThreadRunning();
}

void EmulatorAudioBridge::stopAudioThread() {
    player_.stopThread();
}

void EmulatorAudioBridge::startAudioThread() {
    player_.startThreadIfStopped();
}

}  // namespace shell
