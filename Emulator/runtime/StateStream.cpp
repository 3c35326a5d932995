#include "Emulator/runtime/StateStream.h"

#include <cstring>

namespace emu {

namespace {
template <typename Byte>
int32_t padBlock(Byte** cursor, const uint8_t* blockStart) {
    const std::size_t len = static_cast<std::size_t>(*cursor - blockStart);
    const std::size_t padded = (len + 3) & ~std::size_t{3};
    *cursor += padded - len;
    return static_cast<int32_t>(padded);
}
}  // namespace

int32_t padStateBlock(uint8_t** cursor, const uint8_t* blockStart) {
    return padBlock(cursor, blockStart);
}
int32_t padStateBlock(const uint8_t** cursor, const uint8_t* blockStart) {
    return padBlock(cursor, blockStart);
}

void appendFrameCounter(uint8_t** cursor, uint32_t frameCounter) {
    for (int i = 0; i < 4; ++i) *(*cursor)++ = static_cast<uint8_t>(frameCounter >> (8 * i));
}

uint32_t readFrameCounter(const uint8_t** cursor) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(*(*cursor)++) << (8 * i);
    return v;
}

StateStreamWriter::StateStreamWriter(uint8_t* buffer, std::size_t capacity)
    : begin_(buffer), cursor_(buffer), capacity_(capacity) {}

bool StateStreamWriter::reserve(std::size_t n) {
    if (!ok() || n > capacity_ - used()) {
        ok_ = false;
        return false;
    }
    return true;
}

void StateStreamWriter::u8(uint8_t v) {
    if (reserve(1)) *cursor_++ = v;
}

void StateStreamWriter::u16(uint16_t v) {
    if (!reserve(2)) return;
    *cursor_++ = static_cast<uint8_t>(v);
    *cursor_++ = static_cast<uint8_t>(v >> 8);
}

void StateStreamWriter::u32(uint32_t v) {
    if (!reserve(4)) return;
    for (int i = 0; i < 4; ++i) *cursor_++ = static_cast<uint8_t>(v >> (8 * i));
}

void StateStreamWriter::bytes(const void* data, std::size_t n) {
    if (!reserve(n)) return;
    if (n != 0) std::memcpy(cursor_, data, n);
    cursor_ += n;
}

int32_t StateStreamWriter::endBlock(const uint8_t* blockStart) {
    const std::size_t len = static_cast<std::size_t>(cursor_ - blockStart);
    const std::size_t pad = ((len + 3) & ~std::size_t{3}) - len;
    if (!reserve(pad)) return static_cast<int32_t>(len);
    return padStateBlock(&cursor_, blockStart);
}

StateStreamReader::StateStreamReader(const uint8_t* data, std::size_t size)
    : begin_(data), cursor_(data), size_(data != nullptr ? size : 0) {}

bool StateStreamReader::require(std::size_t n) {
    if (!ok() || n > remaining()) {
        ok_ = false;
        return false;
    }
    return true;
}

uint8_t StateStreamReader::u8() {
    return require(1) ? *cursor_++ : 0;
}

uint16_t StateStreamReader::u16() {
    if (!require(2)) return 0;
    const uint16_t lo = *cursor_++;
    return static_cast<uint16_t>(lo | (*cursor_++ << 8));
}

uint32_t StateStreamReader::u32() {
    if (!require(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(*cursor_++) << (8 * i);
    return v;
}

bool StateStreamReader::bytes(void* out, std::size_t n) {
    if (!require(n)) return false;
    if (n != 0) std::memcpy(out, cursor_, n);
    cursor_ += n;
    return true;
}

int32_t StateStreamReader::endBlock(const uint8_t* blockStart) {
    const std::size_t len = static_cast<std::size_t>(cursor_ - blockStart);
    const std::size_t pad = ((len + 3) & ~std::size_t{3}) - len;
    if (!require(pad)) return static_cast<int32_t>(len);
    return padStateBlock(&cursor_, blockStart);
}

}  // namespace emu
