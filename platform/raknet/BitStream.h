// A byte buffer for building and reading messages. Integers are written in
// network byte order; SystemAddress as 4 address bytes and a 16-bit port;
// RakNetGUID as 64 bits; texts as a 16-bit length and the bytes. Every Read
// checks the bytes left and returns false, reading nothing, when too few remain.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/raknet/RakNetTypes.h"

namespace RakNet {

class BitStream {
public:
    BitStream() = default;
    // Reads from a copy of data (copyData is accepted for familiarity; the
    // stream always owns its bytes).
    BitStream(const unsigned char* data, unsigned int lengthInBytes, bool copyData);

    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T> void Write(
                                                                       T value) {
        using U = decltype(wireTypeOf<T>());
        U bits = static_cast<U>(value);
        for (int i = static_cast<int>(sizeof(U)) - 1; i >= 0; --i) {
            bytes_.push_back(static_cast<unsigned char>(bits >> (8 * i)));
        }
    }
    void Write(bool value) { bytes_.push_back(value ? 1 : 0); }
    void Write(const SystemAddress& address);
    void Write(const RakNetGUID& guid);
    void Write(const std::string& text);
    void Write(const char* data, unsigned int length);
    void Write(const BitStream& other);

    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T> bool Read(
                                                                       T& value) {
        using U = decltype(wireTypeOf<T>());
        if (GetNumberOfUnreadBytes() < sizeof(U)) return false;
        U bits = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            bits = static_cast<U>((bits << 8) | bytes_[readOffset_++]);
        }
        value = static_cast<T>(bits);
        return true;
    }
    bool Read(bool& value) {
        if (GetNumberOfUnreadBytes() < 1) return false;
        value = bytes_[readOffset_++] != 0;
        return true;
    }
    bool Read(SystemAddress& address);
    bool Read(RakNetGUID& guid);
    bool Read(std::string& text);
    bool Read(char* data, unsigned int length);

    void IgnoreBytes(unsigned int count);
    void ResetReadPointer() { readOffset_ = 0; }

    const unsigned char* GetData() const { return bytes_.data(); }
    unsigned int GetNumberOfBytesUsed() const { return static_cast<unsigned>(bytes_.size()); }
    BitSize_t GetNumberOfBitsUsed() const { return GetNumberOfBytesUsed() * 8; }
    unsigned int GetNumberOfUnreadBytes() const {
        return static_cast<unsigned>(bytes_.size() - readOffset_);
    }
    BitSize_t GetNumberOfUnreadBits() const { return GetNumberOfUnreadBytes() * 8; }

private:
    // The unsigned type of the same width that carries a T on the wire.
    template <typename T>
    static auto wireTypeOf() {
        if constexpr (std::is_enum_v<T>) {
            return std::make_unsigned_t<std::underlying_type_t<T>>{};
        } else {
            return std::make_unsigned_t<T>{};
        }
    }

    std::vector<unsigned char> bytes_;
    std::size_t readOffset_ = 0;
};

}  // namespace RakNet
