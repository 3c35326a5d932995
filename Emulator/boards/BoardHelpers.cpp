/*
 * Implements the shared board helpers: BCD conversion, audio-channel wrappers, ROM loading and the
 * process-wide game code. Each audio wrapper takes the front end's audio mutex itself, and since
 * that is a std::mutex, callers must not already hold it. ROM loading zeroes the target first and
 * again after a short read, so a failed load never leaves partial data behind.
 */
#include "Emulator/boards/BoardHelpers.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/runtime/EmulatorAudio.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

namespace {
// Atomic so that a boot on one thread and a reader on another see a whole value.
std::atomic<int> gameCode{0};
}  // namespace

int bcdToInt(uint32_t packed) {
    int value = 0;
    int scale = 1;
    for (int digit = 0; digit < 8; ++digit) {
        // 0x1234 gives 4 + 3*10 + 2*100 + 1*1000 = 1234; 0x1A gives 10 + 1*10 = 20.
        value += static_cast<int>((packed >> (digit * 4)) & 0xF) * scale;
        scale *= 10;
    }
    return value;
}

uint32_t intToBcd(int value) {
    uint32_t packed = 0;
    // Negative values convert by magnitude: 1234 gives 0x1234, -56 gives 0x56, and 123456789 keeps
    // its eight lowest digits as 0x23456789.
    unsigned v = static_cast<unsigned>(value < 0 ? -value : value);
    for (int digit = 0; digit < 8; ++digit) {
        packed |= (v % 10) << (digit * 4);
        v /= 10;
    }
    return packed;
}

std::string oggFileName(const char* stem) {
    char buffer[1024];
    // snprintf cuts a stem too long for the buffer, so the result is at most 1023 characters.
    std::snprintf(buffer, sizeof buffer, "%s.%s", stem, "ogg");
    return buffer;
}

void stopSoundChannel(int channel) {
    EmulatorAudio& audio = emulatorAudio();
    std::lock_guard<std::mutex> lock(audio.audioMutex());
    audio.stopChannel(channel, true, true);
}

void stopEmulatorSoundChannels() {
    // Channels 5 and 6 are left as they are.
    for (int channel = 0; channel <= 4; ++channel) stopSoundChannel(channel);
}

void playArrangedTrack(int channel, const std::string& path, bool loop) {
    EmulatorAudio& audio = emulatorAudio();
    std::lock_guard<std::mutex> lock(audio.audioMutex());
    audio.playOnChannel(channel, path, loop);
}

void playRecordedSound(int channel, const std::string& path, bool loop) {
    EmulatorAudio& audio = emulatorAudio();
    std::lock_guard<std::mutex> lock(audio.audioMutex());
    audio.play(channel, path, loop);
}

bool loadRomImage(const char* name, std::span<uint8_t> image, std::string& error) {
    std::memset(image.data(), 0, image.size());
    const std::string path = resourcePath(name);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    // Read right after fopen, before the string building below, which can allocate and change
    // errno.
    const int openError = errno;
    const std::string expected = " (expected " + std::to_string(image.size()) + " bytes)";
    if (!file) {
        // A file that is there but cannot be opened is not called missing.
        error =
            "ROM image " + path +
            (openError == ENOENT ? " is missing"
                                 : " cannot be opened: " + std::string(std::strerror(openError))) +
            expected;
        return false;
    }
    const std::size_t got = std::fread(image.data(), 1, image.size(), file.get());
    if (got != image.size()) {
        // ferror separates a read error from a file that simply ended early; only a read error has
        // an errno worth reporting.
        const bool unreadable = std::ferror(file.get()) != 0;
        const int why = errno;
        // Zeroed again so the partial read is not left in the image.
        std::memset(image.data(), 0, image.size());
        if (unreadable)
            error = "ROM image " + path + " cannot be read: " + std::strerror(why) + expected;
        else
            error = "ROM image " + path + " is too short: " + std::to_string(got) + " of " +
                    std::to_string(image.size()) + " bytes";
        return false;
    }
    return true;
}

bool loadRomSet(int gameCode, std::span<const std::span<uint8_t>> targets, std::string& error) {
    const BoardInfo* info = boardByCode(gameCode);
    if (info == nullptr || info->roms.size() != targets.size()) {
        error = "no ROM set of " + std::to_string(targets.size()) + " images for game code " +
                std::to_string(gameCode);
        return false;
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].size() != info->roms[i].size) {
            error = std::string("ROM image ") + info->roms[i].name + " has " +
                    std::to_string(info->roms[i].size) + " bytes in the ROM set, not " +
                    std::to_string(targets[i].size());
            return false;
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (!loadRomImage(info->roms[i].name, targets[i], error)) return false;
    return true;
}

int currentGameCode() {
    return gameCode.load();
}

void setCurrentGameCode(int code) {
    gameCode.store(code);
}

}  // namespace emu
