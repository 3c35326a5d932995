// The save-state stream: a whole machine written into one flat byte buffer
// from its start, block after block, through a cursor (the address of a byte
// pointer that each block's writer or reader advances past itself).
//
// Values are little-endian in their own width. Each CPU and sound-chip block
// ends on a multiple of 4 bytes counted from its own first byte; the padding
// is skipped, not written, so it keeps what the buffer held (zero in buffers
// that the host allocates). A whole machine never exceeds kMaxStateSize.
//
// StateStreamWriter and StateStreamReader are the board-facing names of the
// bounded StateArchive (Emulator/state): a board checks room or remaining
// length before it hands the raw cursor to a block (or hands the archive
// itself to a core's save/load), and a short or foreign buffer fails cleanly
// instead of being read past its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Emulator/runtime/EmulatorBase.h"
#include "Emulator/state/StateArchive.h"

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
    StateStreamWriter(uint8_t* buffer, std::size_t capacity)
        : archive_(StateArchive::forSave(buffer, capacity)) {}

    // The cursor to hand to a block's save operation.
    uint8_t** cursor() { return archive_.saveCursor(); }
    // True when n more bytes fit; otherwise marks the stream failed.
    bool reserve(std::size_t n) { return archive_.room(n); }
    // Checked writes: nothing is written past the capacity; the stream fails.
    void u8(uint8_t v) { archive_.putU8(v); }
    void u16(uint16_t v) { archive_.putU16(v); }
    void u32(uint32_t v) { archive_.putU32(v); }
    void bytes(const void* data, std::size_t n) { archive_.bytes(const_cast<void*>(data), n); }
    // Pads the block that started at blockStart (see padStateBlock).
    int32_t endBlock(const uint8_t* blockStart) {
        return archive_.endBlock(static_cast<std::size_t>(blockStart - archive_.begin()));
    }

    std::size_t used() const { return archive_.position(); }
    std::size_t capacity() const { return archive_.size(); }
    // False once anything was refused or a block ran past the capacity.
    bool ok() const { return archive_.ok(); }
    // The archive itself, for blocks that take one (the cores' save()).
    StateArchive& archive() { return archive_; }

private:
    StateArchive archive_;
};

class StateStreamReader {
public:
    StateStreamReader(const uint8_t* data, std::size_t size)
        : archive_(StateArchive::forLoad(data, size)) {}

    const uint8_t** cursor() { return archive_.loadCursor(); }
    // True when n more bytes are there; otherwise marks the stream failed.
    bool require(std::size_t n) { return archive_.room(n); }
    // Checked reads: past the end they read nothing, return 0 and fail.
    uint8_t u8() { return archive_.getU8(); }
    uint16_t u16() { return archive_.getU16(); }
    uint32_t u32() { return archive_.getU32(); }
    bool bytes(void* out, std::size_t n) {
        if (!archive_.room(n)) return false;
        archive_.bytes(out, n);
        return true;
    }
    int32_t endBlock(const uint8_t* blockStart) {
        return archive_.endBlock(static_cast<std::size_t>(blockStart - archive_.begin()));
    }

    std::size_t consumed() const { return archive_.position(); }
    std::size_t remaining() const { return archive_.remaining(); }
    bool ok() const { return archive_.ok(); }
    // The whole buffer was read, to the byte.
    bool atEnd() const { return ok() && consumed() == archive_.size(); }
    // The archive itself, for blocks that take one (the cores' load()).
    StateArchive& archive() { return archive_; }

private:
    StateArchive archive_;
};

}  // namespace emu
