// The identifier of a user or a lobby as the public interface passes it: a
// 64-bit value whose top byte is the type (0 unassigned, 1 lobby, 2 user) and
// whose low 56 bits are the id. All 64 bits zero is the zero identifier.
#pragma once

#include <cstdint>

namespace zentra::api {

class ZentraID {
public:
    static constexpr uint8_t TYPE_UNASSIGNED = 0;
    static constexpr uint8_t TYPE_LOBBY = 1;
    static constexpr uint8_t TYPE_USER = 2;
    static constexpr uint64_t REAL_ID_MASK = (uint64_t(1) << 56) - 1;

    constexpr ZentraID() = default;
    constexpr ZentraID(uint64_t value) : value_(value) {}  // NOLINT: implicit by design
    static constexpr ZentraID FromRealId(uint8_t type, uint64_t realId) {
        return ZentraID((uint64_t(type) << 56) | (realId & REAL_ID_MASK));
    }

    constexpr uint8_t GetIdType() const { return static_cast<uint8_t>(value_ >> 56); }
    constexpr uint64_t GetRealId() const { return value_ & REAL_ID_MASK; }
    constexpr uint64_t ToUint64() const { return value_; }
    constexpr bool IsValid() const { return GetIdType() != 0 && GetRealId() != 0; }
    constexpr bool IsLobbyID() const { return GetIdType() == TYPE_LOBBY; }
    constexpr bool IsUserID() const { return GetIdType() == TYPE_USER; }

    friend constexpr bool operator==(const ZentraID& a, const ZentraID& b) {
        return a.value_ == b.value_;
    }
    friend constexpr bool operator!=(const ZentraID& a, const ZentraID& b) {
        return a.value_ != b.value_;
    }
    friend constexpr bool operator<(const ZentraID& a, const ZentraID& b) {
        return a.value_ < b.value_;
    }

private:
    uint64_t value_ = 0;
};

}  // namespace zentra::api
