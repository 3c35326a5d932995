// Writers and readers of one block of the save-state stream.
//
// Fields are written little-endian, each in its own width, one after the
// other; the block then ends on a multiple of 4 bytes from its first byte.
// The caller passes the address of its byte pointer (the cursor), which is
// advanced past the block, padding included. Padding bytes are skipped, not
// written: they keep whatever the buffer held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace emu {

class StateWriter {
public:
    explicit StateWriter(uint8_t** cursor) : cursor_(cursor), start_(*cursor) {}
    void u8(uint8_t v) { *(*cursor_)++ = v; }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void bytes(const void* data, std::size_t n) {
        std::memcpy(*cursor_, data, n);
        *cursor_ += n;
    }
    // Skips to the next multiple of 4 from the block start; returns the block length.
    int32_t finish() {
        std::size_t len = static_cast<std::size_t>(*cursor_ - start_);
        std::size_t padded = (len + 3) & ~std::size_t{3};
        *cursor_ = start_ + padded;
        return static_cast<int32_t>(padded);
    }

private:
    uint8_t** cursor_;
    uint8_t* start_;
};

class StateReader {
public:
    explicit StateReader(const uint8_t** cursor) : cursor_(cursor), start_(*cursor) {}
    uint8_t u8() { return *(*cursor_)++; }
    uint16_t u16() {
        uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (u8() << 8));
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    void bytes(void* data, std::size_t n) {
        std::memcpy(data, *cursor_, n);
        *cursor_ += n;
    }
    int32_t finish() {
        std::size_t len = static_cast<std::size_t>(*cursor_ - start_);
        std::size_t padded = (len + 3) & ~std::size_t{3};
        *cursor_ = start_ + padded;
        return static_cast<int32_t>(padded);
    }

private:
    const uint8_t** cursor_;
    const uint8_t* start_;
};

}  // namespace emu
