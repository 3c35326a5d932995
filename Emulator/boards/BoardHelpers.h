// Helpers that the board drivers share: packed BCD, recorded-sound paths and
// channels, ROM loading, rate-limited diagnostics and the pad-button bits.
//
// A board keeps its whole machine in one record that boot allocates and
// shutdown frees; only one board exists at a time. The emulated games keep
// scores, lives, credits and timers in packed BCD (one decimal digit per
// nibble, most significant first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace emu {

// Pad-word bits of the players' input words.
inline constexpr uint32_t kPadUp = 0x1;
inline constexpr uint32_t kPadDown = 0x2;
inline constexpr uint32_t kPadLeft = 0x4;
inline constexpr uint32_t kPadRight = 0x8;
inline constexpr uint32_t kPadButtonA = 0x100;
inline constexpr uint32_t kPadButtonB = 0x200;
inline constexpr uint32_t kPadButtonC = 0x400;
inline constexpr uint32_t kPadButtonD = 0x800;
inline constexpr uint32_t kPadStart = 0x1000;
inline constexpr uint32_t kPadCoin = 0x2000;

// The value of eight BCD digits (lowest nibble = units); a nibble above 9
// counts as it is, times its power of ten.
int bcdToInt(uint32_t packed);
// The packed BCD of the value's eight lowest decimal digits.
uint32_t intToBcd(int value);

// stem + ".ogg": every recorded music and effect path goes through it.
std::string oggFileName(const char* stem);

// Stops channels 0 to 4 and releases their sounds, one channel per hold of
// the audio mutex.
void stopEmulatorSoundChannels();

// Plays a recorded file on a channel through the audio front end, under the
// audio mutex: arranged tracks through the front end, recorded sounds through
// the back end's play operation.
void playArrangedTrack(int channel, const std::string& path, bool loop);
void playRecordedSound(int channel, const std::string& path, bool loop);
void stopSoundChannel(int channel);

// Reads the ROM image `name` (looked up as resourcePath(name)) into image,
// which is first filled with zeros. The file must exist and hold at least
// image.size() bytes; otherwise image stays zeroed, error names the file and
// the expected size, and the result is false.
bool loadRomImage(const char* name, std::span<uint8_t> image, std::string& error);

// Reads a board's whole ROM set from the registry: targets in the order of
// the set, each exactly the size the registry gives. Stops at the first image
// that fails (the error names it); a target count or size that differs from
// the registry is refused with an error before any file is read.
bool loadRomSet(int gameCode, std::span<const std::span<uint8_t>> targets, std::string& error);

// The current game code of the game configuration (15, 16, 17 for the three
// boards), set by a board's boot; 0 before any boot.
int currentGameCode();
void setCurrentGameCode(int code);

// Limits how often one kind of message is logged: the first `burst`
// occurrences, then only the occurrences whose count is a power of two (with
// the count in the message), so that an emulated program polling an unmapped
// address logs a few dozen lines in a lifetime, not one per access.
class RateLimitedLog {
public:
    explicit RateLimitedLog(long burst = 8) : burst_(burst) {}
    // Counts one occurrence; true when the caller should log it.
    bool admit() {
        ++count_;
        return count_ <= burst_ || (count_ & (count_ - 1)) == 0;
    }
    long count() const { return count_; }
    void reset() { count_ = 0; }

private:
    long burst_;
    long count_ = 0;
};

}  // namespace emu
