/*
 * Writes and reads the composite values of a message (addresses, GUIDs, texts, raw bytes and whole
 * streams), appending to bytes_ and reading from readOffset_. The integer and bool parts go
 * through the header's templates, so they share its byte order and its bounds checks.
 */
#include "platform/raknet/BitStream.h"

#include <algorithm>
#include <cstring>

namespace RakNet {

BitStream::BitStream(const unsigned char* data, unsigned int lengthInBytes, bool /*copyData*/) {
    if (data != nullptr) bytes_.assign(data, data + lengthInBytes);
}

void BitStream::Write(const SystemAddress& address) {
    // The first four bytes of ip are copied in memory order, while the port goes through the
    // integer Write, so it is written high byte first.
    const auto* ip = reinterpret_cast<const unsigned char*>(&address.ip);
    bytes_.insert(bytes_.end(), ip, ip + 4);
    Write(static_cast<std::uint16_t>(address.port));
}

void BitStream::Write(const RakNetGUID& guid) {
    Write(guid.g);
}

void BitStream::Write(const std::string& text) {
    // A text longer than 65535 bytes is cut to 65535, so the 16-bit length always matches the
    // bytes that follow. For example, a 70000-byte text writes the length 65535 and then 65535
    // bytes.
    std::size_t length = std::min<std::size_t>(text.size(), 0xFFFF);
    Write(static_cast<std::uint16_t>(length));
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

void BitStream::Write(const char* data, unsigned int length) {
    if (data == nullptr) return;
    bytes_.insert(bytes_.end(), data, data + length);
}

void BitStream::Write(const BitStream& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
}

bool BitStream::Read(SystemAddress& address) {
    // 6 is the 4 address bytes plus the 2 port bytes. Checking both before reading means a short
    // stream consumes nothing and leaves address as it was.
    if (GetNumberOfUnreadBytes() < 6) return false;
    SystemAddress result;
    std::memcpy(&result.ip, bytes_.data() + readOffset_, 4);
    readOffset_ += 4;
    std::uint16_t port = 0;
    Read(port);
    result.port = port;
    address = result;
    return true;
}

bool BitStream::Read(RakNetGUID& guid) {
    std::uint64_t value = 0;
    if (!Read(value)) return false;
    guid = RakNetGUID(value);
    return true;
}

bool BitStream::Read(std::string& text) {
    std::size_t start = readOffset_;
    std::uint16_t length = 0;
    if (!Read(length)) return false;
    if (GetNumberOfUnreadBytes() < length) {
        // This steps back over the length already read, so a text whose body is cut short leaves
        // the stream as it was.
        readOffset_ = start;
        return false;
    }
    text.assign(reinterpret_cast<const char*>(bytes_.data() + readOffset_), length);
    readOffset_ += length;
    return true;
}

bool BitStream::Read(char* data, unsigned int length) {
    if (GetNumberOfUnreadBytes() < length) return false;
    std::memcpy(data, bytes_.data() + readOffset_, length);
    readOffset_ += length;
    return true;
}

void BitStream::IgnoreBytes(unsigned int count) {
    // The offset is clamped to the end, so skipping past it leaves zero unread bytes instead of an
    // offset beyond bytes_.
    readOffset_ = std::min(bytes_.size(), readOffset_ + count);
}

}  // namespace RakNet
