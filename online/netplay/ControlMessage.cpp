/*
 * Encodes and checks the control messages. Each starts with a 32-bit little-endian type word, and
 * controlMessageSize fixes the full length of each type. A parse reads the type, rejects an
 * unknown type or any other length, then decodes the fields at fixed offsets and checks each
 * against its range. The encoders write the same layouts, so an encoded message of a known type
 * with in-range values parses back to the same fields.
 */
#include "online/netplay/ControlMessage.h"

namespace online {

void putLe32(uint8_t* out, uint32_t value) {
    // Byte i takes bits 8i to 8i+7, lowest byte first: 0x01020304 is written 04 03 02 01.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getLe32(const uint8_t* in) {
    // Reassembles the four bytes in the same order putLe32 writes them.
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

// Each size is the 4-byte type word plus the fields: player choice is 4 + 4 + 4 + 1 = 13, a
// one-field type 4 + 4 = 8, the start state 4 + kStartRecordSize. A value outside the enum falls
// past the switch and gives 0.
std::size_t controlMessageSize(uint32_t type) {
    switch (static_cast<ControlType>(type)) {
        case ControlType::kStartState:
            return 4 + kStartRecordSize;
        case ControlType::kPlayerChoice:
            return 13;
        case ControlType::kPause:
        case ControlType::kUnpause:
        case ControlType::kStarted:
            return 4;
        case ControlType::kStage:
        case ControlType::kDifficulty:
        case ControlType::kGameChoice:
        case ControlType::kCredits:
            return 8;
    }
    return 0;
}

namespace {
// On failure, why names the field and its bounds, for example "stage 40 out of range 0..31".
bool inRange(int32_t v, int32_t lo, int32_t hi, const char* field, std::string& why) {
    if (v >= lo && v <= hi) return true;
    why = std::string(field) + " " + std::to_string(v) + " out of range " + std::to_string(lo) +
          ".." + std::to_string(hi);
    return false;
}
}  // namespace

bool parseControlMessage(const uint8_t* data, std::size_t size, ControlMessage& out,
                         std::string& why) {
    // Fewer than 4 bytes cannot hold the type word.
    if (data == nullptr || size < 4) {
        why = "shorter than its type";
        return false;
    }
    const uint32_t type = getLe32(data);
    const std::size_t expected = controlMessageSize(type);
    if (expected == 0) {
        why = "unknown type " + std::to_string(type);
        return false;
    }
    if (size != expected) {
        why = "type " + std::to_string(type) + " with " + std::to_string(size) + " bytes, not " +
              std::to_string(expected);
        return false;
    }
    // out is reset before decoding, so fields the type does not carry stay at their defaults.
    out = ControlMessage{};
    out.type = static_cast<ControlType>(type);
    // The word at offset 4 is read for every message of 8 bytes or more. The start state ignores
    // it and keeps its bytes through record.
    const int32_t value = size >= 8 ? static_cast<int32_t>(getLe32(data + 4)) : 0;
    switch (out.type) {
        case ControlType::kStartState:
            // record points into the caller's data, so it is valid only while that buffer lives.
            out.record = data + 4;
            return true;
        case ControlType::kStage:
            out.value = value;
            return inRange(value, 0, kMaxStage, "stage", why);
        case ControlType::kPlayerChoice:
            out.playerNumber = value;
            // The sender's number is at offset 4, the choice at 8 and the ready byte at 12. The
            // checks stop at the first field that fails, so why names only that one.
            out.value = static_cast<int32_t>(getLe32(data + 8));
            out.ready = data[12];
            return inRange(out.playerNumber, 1, 2, "player number", why) &&
                   inRange(out.value, 0, kMaxCharacterChoice, "choice", why) &&
                   inRange(out.ready, 0, 1, "ready", why);
        case ControlType::kDifficulty:
            out.value = value;
            return inRange(value, kMinDifficulty, kMaxDifficulty, "difficulty", why);
        case ControlType::kGameChoice:
            out.value = value;
            return inRange(value, 0, kMaxGameChoice, "game choice", why);
        case ControlType::kCredits:
            out.value = value;
            return inRange(value, 0, kMaxCredits, "credits", why);
        case ControlType::kPause:
        case ControlType::kUnpause:
        case ControlType::kStarted:
            return true;
    }
    // Reached only for a type the switch does not name, which controlMessageSize has already
    // turned away.
    return false;
}

std::vector<uint8_t> encodeControl(ControlType type) {
    std::vector<uint8_t> out(4);
    putLe32(out.data(), static_cast<uint32_t>(type));
    return out;
}

std::vector<uint8_t> encodeControl(ControlType type, int32_t value) {
    std::vector<uint8_t> out(8);
    putLe32(out.data(), static_cast<uint32_t>(type));
    // A negative value such as difficulty -1 goes out as FF FF FF FF, and the parse's int32 cast
    // reads it back as -1.
    putLe32(out.data() + 4, static_cast<uint32_t>(value));
    return out;
}

std::vector<uint8_t> encodePlayerChoice(int32_t playerNumber, int32_t choice, uint8_t ready) {
    std::vector<uint8_t> out(13);
    putLe32(out.data(), static_cast<uint32_t>(ControlType::kPlayerChoice));
    putLe32(out.data() + 4, static_cast<uint32_t>(playerNumber));
    putLe32(out.data() + 8, static_cast<uint32_t>(choice));
    // The ready byte is sent as given; the parse accepts only 0 or 1.
    out[12] = ready;
    return out;
}

}  // namespace online
