// Identifiers passed around by every layer of the peer library: ZentraID (a
// 64-bit value with its type in the top byte), the typed UserID and LobbyID,
// and LobbyMemberID (the 64-bit GUID of a member's lobby peer).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/raknet/RakNetTypes.h"

namespace vyx {

// Bits 56..63: id type (0 unassigned, 1 lobby, 2 user); bits 0..55: real id.
class ZentraID {
public:
    static constexpr std::uint8_t TYPE_UNASSIGNED = 0;
    static constexpr std::uint8_t TYPE_LOBBY = 1;
    static constexpr std::uint8_t TYPE_USER = 2;
    static constexpr std::uint64_t REAL_ID_MASK = (std::uint64_t(1) << 56) - 1;

    constexpr ZentraID() = default;
    // Raw value, no checks.
    constexpr explicit ZentraID(std::uint64_t value) : value_(value) {}
    // Two 32-bit halves of the raw value, low half first; no checks.
    constexpr ZentraID(std::uint32_t low, std::uint32_t high)
        : value_((std::uint64_t(high) << 32) | low) {}

    // type << 56 | the real id's low 56 bits (higher bits are dropped).
    static constexpr ZentraID FromRealId(std::uint8_t type, std::uint64_t realId) {
        return ZentraID((std::uint64_t(type) << 56) | (realId & REAL_ID_MASK));
    }

    // Copies `other`, then throws InvalidArgumentError "Input ZentraID is
    // invalid" when the copy is not valid, or "Input ZentraID has unknown type"
    // when its type is neither lobby nor user.
    void AssignChecked(const ZentraID& other);

    constexpr std::uint8_t GetIdType() const { return static_cast<std::uint8_t>(value_ >> 56); }
    constexpr std::uint64_t GetRealId() const { return value_ & REAL_ID_MASK; }
    constexpr std::uint64_t ToUint64() const { return value_; }
    constexpr bool IsValid() const { return GetIdType() != 0 && GetRealId() != 0; }
    constexpr ZentraID GetIfValid() const { return IsValid() ? *this : ZentraID(); }
    constexpr ZentraID AsZentraID() const { return ZentraID(value_); }

    // The real id in decimal; the type is not written.
    std::string ToString() const;

    friend constexpr bool operator==(const ZentraID& a, const ZentraID& b) {
        return a.value_ == b.value_;
    }
    friend constexpr bool operator!=(const ZentraID& a, const ZentraID& b) {
        return a.value_ != b.value_;
    }
    friend constexpr bool operator<(const ZentraID& a, const ZentraID& b) {
        return a.value_ < b.value_;
    }
    friend constexpr bool operator>(const ZentraID& a, const ZentraID& b) {
        return a.value_ > b.value_;
    }
    friend constexpr bool operator<=(const ZentraID& a, const ZentraID& b) {
        return a.value_ <= b.value_;
    }
    friend constexpr bool operator>=(const ZentraID& a, const ZentraID& b) {
        return a.value_ >= b.value_;
    }

protected:
    std::uint64_t value_ = 0;
};

// Tags selecting the checked constructor and the real-id constructor.
struct CheckedIdTag {};
struct RealIdTag {};
inline constexpr CheckedIdTag CHECKED_ID{};
inline constexpr RealIdTag REAL_ID{};

// A ZentraID of type user.
class UserID : public ZentraID {
public:
    // Type user, real id 0: typed but not valid.
    UserID() : ZentraID(FromRealId(TYPE_USER, 0)) {}
    // Throws InvalidArgumentError "Not the ID of a user" for another type.
    explicit UserID(const ZentraID& id);
    // AssignChecked first (invalid / unknown type), then the type check.
    UserID(CheckedIdTag, const ZentraID& id);
    // Two 32-bit halves of the raw value; no checks.
    UserID(std::uint32_t low, std::uint32_t high) : ZentraID(low, high) {}
    // Two 32-bit halves of a real id.
    UserID(RealIdTag, std::uint32_t low, std::uint32_t high);
};

// A ZentraID of type lobby.
class LobbyID : public ZentraID {
public:
    LobbyID() : ZentraID(FromRealId(TYPE_LOBBY, 0)) {}
    // Throws InvalidArgumentError "Not the ID of a lobby" for another type.
    explicit LobbyID(const ZentraID& id);
    LobbyID(CheckedIdTag, const ZentraID& id);
    LobbyID(std::uint32_t low, std::uint32_t high) : ZentraID(low, high) {}
    LobbyID(RealIdTag, std::uint32_t low, std::uint32_t high);
};

// A lobby member's identifier: the 64-bit GUID of its lobby peer. All bits set
// means none.
class LobbyMemberID {
public:
    static constexpr std::uint64_t NONE = ~std::uint64_t(0);

    constexpr LobbyMemberID() = default;
    constexpr explicit LobbyMemberID(std::uint64_t value) : value_(value) {}

    void Assign(std::uint64_t value) { value_ = value; }
    constexpr std::uint64_t ToUint64() const { return value_; }
    constexpr bool IsNone() const { return value_ == NONE; }
    // The whole value in decimal.
    std::string ToString() const;
    // The GUID of the member's lobby peer: the same 64-bit value with an
    // unassigned system index.
    RakNet::RakNetGUID ToRakNetGUID() const { return RakNet::RakNetGUID(value_); }

    friend constexpr bool operator==(const LobbyMemberID& a, const LobbyMemberID& b) {
        return a.value_ == b.value_;
    }
    friend constexpr bool operator!=(const LobbyMemberID& a, const LobbyMemberID& b) {
        return a.value_ != b.value_;
    }
    friend constexpr bool operator<(const LobbyMemberID& a, const LobbyMemberID& b) {
        return a.value_ < b.value_;
    }
    friend constexpr bool operator>(const LobbyMemberID& a, const LobbyMemberID& b) {
        return a.value_ > b.value_;
    }
    friend constexpr bool operator<=(const LobbyMemberID& a, const LobbyMemberID& b) {
        return a.value_ <= b.value_;
    }
    friend constexpr bool operator>=(const LobbyMemberID& a, const LobbyMemberID& b) {
        return a.value_ >= b.value_;
    }

private:
    std::uint64_t value_ = NONE;
};

// Identifiers travel in the web services' JSON as decimal text. Each parser
// returns false and leaves the output unchanged when the text is not an
// unsigned decimal number of 64 bits; a sign ("-1") is refused rather than
// wrapped. The typed parsers also refuse real ids of 2^56 and above, which
// would not fit below the type byte.
bool ParseIdText(const std::string& text, std::uint64_t& out);
bool ParseLobbyMemberID(const std::string& text, LobbyMemberID& out);
bool ParseUserID(const std::string& text, UserID& out);
bool ParseLobbyID(const std::string& text, LobbyID& out);

}  // namespace vyx

template <>
struct std::hash<vyx::ZentraID> {
    std::size_t operator()(const vyx::ZentraID& id) const noexcept {
        return std::hash<std::uint64_t>()(id.ToUint64());
    }
};
template <>
struct std::hash<vyx::UserID> {
    std::size_t operator()(const vyx::UserID& id) const noexcept {
        return std::hash<std::uint64_t>()(id.ToUint64());
    }
};
template <>
struct std::hash<vyx::LobbyID> {
    std::size_t operator()(const vyx::LobbyID& id) const noexcept {
        return std::hash<std::uint64_t>()(id.ToUint64());
    }
};
template <>
struct std::hash<vyx::LobbyMemberID> {
    std::size_t operator()(const vyx::LobbyMemberID& id) const noexcept {
        return std::hash<std::uint64_t>()(id.ToUint64());
    }
};
