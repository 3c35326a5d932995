// The cursor form of a save block that the CPU interface fixes: the caller
// passes the address of its byte pointer, the block moves it past itself.
//
// These adapters run a block's archive form over exactly the block's own
// length at the cursor, so a block can never write or read past itself.
// The caller guarantees that the buffer holds that many bytes (a board does
// so through its bounded stream). On failure the cursor does not move and
// the result is 0; a successful block returns its padded length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "Emulator/state/StateArchive.h"

namespace emu {

// Field-by-field writer and reader at a cursor, for code written against the
// cursor form. The cursor form carries no length, so these are bounded only
// by `limit` when the caller knows one; the block rules (little-endian
// fields, padding by finish()) are the archive's.
class StateWriter {
public:
    static constexpr std::size_t kUnbounded = SIZE_MAX / 2;

    explicit StateWriter(uint8_t** cursor, std::size_t limit = kUnbounded)
        : cursor_(cursor), start_(*cursor), ar_(StateArchive::forSave(*cursor, limit)) {}
    void u8(uint8_t v) { sync((ar_.putU8(v), 0)); }
    void u16(uint16_t v) { sync((ar_.putU16(v), 0)); }
    void u32(uint32_t v) { sync((ar_.putU32(v), 0)); }
    void bytes(const void* data, std::size_t n) {
        sync((ar_.bytes(const_cast<void*>(data), n), 0));
    }
    // Skips to the next multiple of 4 from the block start; returns the block length.
    int32_t finish() { return sync(ar_.endBlock(0)); }
    bool ok() const { return ar_.ok(); }

private:
    template <typename T>
    T sync(T v) {
        *cursor_ = start_ + ar_.position();
        return v;
    }
    uint8_t** cursor_;
    uint8_t* start_;
    StateArchive ar_;
};

class StateReader {
public:
    static constexpr std::size_t kUnbounded = SIZE_MAX / 2;

    explicit StateReader(const uint8_t** cursor, std::size_t limit = kUnbounded)
        : cursor_(cursor), start_(*cursor), ar_(StateArchive::forLoad(*cursor, limit)) {}
    uint8_t u8() { return sync(ar_.getU8()); }
    uint16_t u16() { return sync(ar_.getU16()); }
    uint32_t u32() { return sync(ar_.getU32()); }
    void bytes(void* data, std::size_t n) { sync((ar_.bytes(data, n), 0)); }
    int32_t finish() { return sync(ar_.endBlock(0)); }
    bool ok() const { return ar_.ok(); }

private:
    template <typename T>
    T sync(T v) {
        *cursor_ = start_ + ar_.position();
        return v;
    }
    const uint8_t** cursor_;
    const uint8_t* start_;
    StateArchive ar_;
};

// fields(StateArchive&) writes the block (fields and padding).
template <typename Describe>
int32_t saveBlockAtCursor(uint8_t** cursor, std::size_t blockSize, Describe&& fields) {
    StateArchive ar = StateArchive::forSave(*cursor, blockSize);
    std::forward<Describe>(fields)(ar);
    if (!ar.ok()) return 0;
    *cursor += ar.position();
    return static_cast<int32_t>(ar.position());
}

// load(StateArchive&) reads the block and returns whether it was accepted.
template <typename Load>
int32_t loadBlockAtCursor(const uint8_t** cursor, std::size_t blockSize, Load&& load) {
    StateArchive ar = StateArchive::forLoad(*cursor, blockSize);
    if (!std::forward<Load>(load)(ar) || !ar.ok()) return 0;
    *cursor += ar.position();
    return static_cast<int32_t>(ar.position());
}

// Writes one block: its fields through fields(ar, state), then the padding.
template <typename State, typename Describe>
bool saveBlock(StateArchive& ar, State& state, Describe&& fields) {
    const std::size_t start = ar.position();
    fields(ar, state);
    ar.endBlock(start);
    return ar.ok();
}

// Reads one block into a copy of `state`, runs check(copy) (which range-checks
// or recomputes every restored value that the owner uses as an index, shift,
// bank, mask, pointer or loop bound, and returns false when the block cannot
// be a state of this machine) and commits the copy only when both the read and
// the check succeed. A failed load leaves `state` as it was and fails `ar`.
template <typename State, typename Describe, typename Check>
bool loadCheckedBlock(StateArchive& ar, State& state, Describe&& fields, Check&& check) {
    const std::size_t start = ar.position();
    State next = state;
    fields(ar, next);
    ar.endBlock(start);
    if (!ar.ok() || !check(next)) {
        ar.fail();
        return false;
    }
    state = next;
    return true;
}

}  // namespace emu
