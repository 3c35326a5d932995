/*
 * Implements the checked identifier constructors and the decimal parsers. The checked paths take
 * the raw value first and validate it afterwards. The parsers bound the number to 56 bits before
 * building the id through FromRealId, so the type byte can never be overwritten.
 */
#include "VyxUtils/Source/records/Identifiers.h"

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/StringFormat.h"

namespace vyx {

// The value is assigned before the checks, so when this throws, the target already holds the
// rejected value.
void ZentraID::AssignChecked(const ZentraID& other) {
    value_ = other.value_;
    if (!IsValid()) throw InvalidArgumentError("Input ZentraID is invalid");
    if (GetIdType() != TYPE_LOBBY && GetIdType() != TYPE_USER) {
        throw InvalidArgumentError("Input ZentraID has unknown type");
    }
}

std::string ZentraID::ToString() const {
    return std::to_string(GetRealId());
}

// Keeps the raw value and checks only the type byte, so a user id with real id 0 passes. For
// example, raw 2<<56 has type 2 and is accepted, though IsValid is false.
UserID::UserID(const ZentraID& id) : ZentraID(id.ToUint64()) {
    if (GetIdType() != TYPE_USER) throw InvalidArgumentError("Not the ID of a user");
}

UserID::UserID(CheckedIdTag, const ZentraID& id) {
    AssignChecked(id);
    if (GetIdType() != TYPE_USER) throw InvalidArgumentError("Not the ID of a user");
}

// FromRealId drops bits 56..63, so a high half of 0x01000000 or above loses its top byte.
UserID::UserID(RealIdTag, std::uint32_t low, std::uint32_t high)
    : ZentraID(FromRealId(TYPE_USER, (std::uint64_t(high) << 32) | low)) {}

LobbyID::LobbyID(const ZentraID& id) : ZentraID(id.ToUint64()) {
    if (GetIdType() != TYPE_LOBBY) throw InvalidArgumentError("Not the ID of a lobby");
}

LobbyID::LobbyID(CheckedIdTag, const ZentraID& id) {
    AssignChecked(id);
    if (GetIdType() != TYPE_LOBBY) throw InvalidArgumentError("Not the ID of a lobby");
}

LobbyID::LobbyID(RealIdTag, std::uint32_t low, std::uint32_t high)
    : ZentraID(FromRealId(TYPE_LOBBY, (std::uint64_t(high) << 32) | low)) {}

std::string LobbyMemberID::ToString() const {
    return std::to_string(value_);
}

bool ParseIdText(const std::string& text, std::uint64_t& out) {
    // Digits only: a signed text ("-1") is no identifier and never wraps.
    return ParseUnsignedDecimal(text, UINT64_MAX, out);
}

bool ParseLobbyMemberID(const std::string& text, LobbyMemberID& out) {
    std::uint64_t value = 0;
    if (!ParseIdText(text, value)) return false;
    out = LobbyMemberID(value);
    return true;
}

bool ParseUserID(const std::string& text, UserID& out) {
    std::uint64_t value = 0;
    // The explicit bound is needed because FromRealId would otherwise silently mask, for example,
    // 2^56 down to real id 0.
    if (!ParseIdText(text, value) || value > ZentraID::REAL_ID_MASK) return false;
    out = UserID(ZentraID::FromRealId(ZentraID::TYPE_USER, value));
    return true;
}

bool ParseLobbyID(const std::string& text, LobbyID& out) {
    std::uint64_t value = 0;
    if (!ParseIdText(text, value) || value > ZentraID::REAL_ID_MASK) return false;
    out = LobbyID(ZentraID::FromRealId(ZentraID::TYPE_LOBBY, value));
    return true;
}

}  // namespace vyx
