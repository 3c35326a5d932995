// The netplay control messages the two netplay hosts exchange over the peer
// link (sent reliably): a little-endian uint32 type, then the fields of that
// type. The peer is not trusted: parseControlMessage accepts a message only
// with the exact length of its type and every field in its range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace online {

enum class ControlType : uint32_t {
    kStartState = 0,    // the board's 32-bit frame counter record
    kStage = 1,         // stage
    kPlayerChoice = 2,  // sender's player number, choice, uint8 ready
    kPause = 3,
    kUnpause = 4,
    kDifficulty = 5,  // difficulty
    kStarted = 6,
    kGameChoice = 7,  // game choice
    kCredits = 8,     // number of credits
};

// The accepted ranges of the fields.
inline constexpr int kMaxStage = 31;
inline constexpr int kMinDifficulty = -1;  // -1: the board's default
inline constexpr int kMaxDifficulty = 2;
inline constexpr int kMaxCredits = 99;
inline constexpr int kMaxGameChoice = 2;
inline constexpr int kMaxCharacterChoice = 15;
// The start state record is the board's 32-bit frame counter.
inline constexpr std::size_t kStartRecordSize = 4;

struct ControlMessage {
    ControlType type = ControlType::kStarted;
    int32_t value = 0;                // stage, choice, difficulty, game choice or credits
    int32_t playerNumber = 0;         // player choice: the sender's player number (1 or 2)
    uint8_t ready = 0;                // player choice: ready byte
    const uint8_t* record = nullptr;  // start state: the board's record (kStartRecordSize bytes)
};

// The exact size of each type's message (type word included); 0 for an
// unknown type.
std::size_t controlMessageSize(uint32_t type);

// Checks and decodes one message. A message of unknown type, of the wrong
// length or with a field out of range gives false and the reason in why.
bool parseControlMessage(const uint8_t* data, std::size_t size, ControlMessage& out,
                         std::string& why);

// Encodes the messages without a field, with one 32-bit field and the player
// choice.
std::vector<uint8_t> encodeControl(ControlType type);
std::vector<uint8_t> encodeControl(ControlType type, int32_t value);
std::vector<uint8_t> encodePlayerChoice(int32_t playerNumber, int32_t choice, uint8_t ready);

void putLe32(uint8_t* out, uint32_t value);
uint32_t getLe32(const uint8_t* in);

}  // namespace online
