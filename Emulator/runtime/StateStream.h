// The save-state stream: a whole machine written into one flat byte buffer
// from its start, block after block, through a cursor (the address of a byte
// pointer that each block's writer or reader advances past itself).
//
// Values are little-endian in their own width. Each CPU and sound-chip block
// ends on a multiple of 4 bytes counted from its own first byte; the padding
// is skipped, not written, so it keeps what the buffer held (zero in buffers
// that the host allocates). A whole machine never exceeds kMaxStateSize.
//
// StateStreamWriter and StateStreamReader add the bounds that the raw
// cursor lacks: a board checks room or remaining length before it hands the
// cursor to a block, and a short or foreign buffer fails cleanly instead of
// being read past its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Emulator/runtime/EmulatorBase.h"

namespace emu {

// Advances *cursor so that the block starting at blockStart has a length that
// is a multiple of 4; returns that length. The skipped bytes are untouched.
int32_t padStateBlock(uint8_t** cursor, const uint8_t* blockStart);
int32_t padStateBlock(const uint8_t** cursor, const uint8_t* blockStart);

// The 4-byte frame counter that online play appends after a machine state.
void appendFrameCounter(uint8_t** cursor, uint32_t frameCounter);
uint32_t readFrameCounter(const uint8_t** cursor);

class StateStreamWriter {
public:
    StateStreamWriter(uint8_t* buffer, std::size_t capacity);

    // The cursor to hand to a block's save operation.
    uint8_t** cursor() { return &cursor_; }
    // True when n more bytes fit; otherwise marks the stream failed.
    bool reserve(std::size_t n);
    // Checked writes: nothing is written past the capacity; the stream fails.
    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void bytes(const void* data, std::size_t n);
    // Pads the block that started at blockStart (see padStateBlock).
    int32_t endBlock(const uint8_t* blockStart);

    std::size_t used() const { return static_cast<std::size_t>(cursor_ - begin_); }
    std::size_t capacity() const { return capacity_; }
    // False once anything was refused or a block ran past the capacity.
    bool ok() const { return ok_ && used() <= capacity_; }

private:
    uint8_t* begin_;
    uint8_t* cursor_;
    std::size_t capacity_;
    bool ok_ = true;
};

class StateStreamReader {
public:
    StateStreamReader(const uint8_t* data, std::size_t size);

    const uint8_t** cursor() { return &cursor_; }
    // True when n more bytes are there; otherwise marks the stream failed.
    bool require(std::size_t n);
    // Checked reads: past the end they read nothing, return 0 and fail.
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    bool bytes(void* out, std::size_t n);
    int32_t endBlock(const uint8_t* blockStart);

    std::size_t consumed() const { return static_cast<std::size_t>(cursor_ - begin_); }
    std::size_t remaining() const { return consumed() <= size_ ? size_ - consumed() : 0; }
    bool ok() const { return ok_ && consumed() <= size_; }
    // The whole buffer was read, to the byte.
    bool atEnd() const { return ok() && consumed() == size_; }

private:
    const uint8_t* begin_;
    const uint8_t* cursor_;
    std::size_t size_;
    bool ok_ = true;
};

}  // namespace emu
