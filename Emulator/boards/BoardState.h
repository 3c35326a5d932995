// The save-block skeleton that the board drivers share. A board's block is its
// CPU and chip blocks, then its board data in one field list that save and
// load both walk (through Saver and Loader), padded to a multiple of 4 bytes.
// A load checks the length and the board's numbers before anything of the
// machine changes; the checks log with the board's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/runtime/StateStream.h"

namespace emu::boardstate {

// The field-list walkers: the same visit function saves or loads.
class Saver {
public:
    explicit Saver(StateStreamWriter& w) : w_(w) {}
    void i32(int32_t& v) { w_.u32(static_cast<uint32_t>(v)); }
    void u16(uint16_t& v) { w_.u16(v); }
    void u8(uint8_t& v) { w_.u8(v); }
    void bytes(std::span<uint8_t> b) { w_.bytes(b.data(), b.size()); }

private:
    StateStreamWriter& w_;
};

class Loader {
public:
    explicit Loader(StateStreamReader& r) : r_(r) {}
    void i32(int32_t& v) { v = static_cast<int32_t>(r_.u32()); }
    void u16(uint16_t& v) { v = r_.u16(); }
    void u8(uint8_t& v) { v = r_.u8(); }
    void bytes(std::span<uint8_t> b) { r_.bytes(b.data(), b.size()); }

private:
    StateStreamReader& r_;
};

// The whole block: CPU and chip blocks plus board data, padded to 4 bytes.
constexpr std::size_t blockSize(std::size_t cpuAndChipBytes, std::size_t boardDataBytes) {
    return (cpuAndChipBytes + boardDataBytes + 3) & ~std::size_t{3};
}

// Closes a written block; false (logged) when it does not have the expected
// size, otherwise *size is the block's size.
inline bool finishSave(const char* board, StateStreamWriter& w, const uint8_t* start,
                       std::size_t expected, int* size) {
    w.endBlock(start);
    if (!w.ok() || w.used() != expected) {
        runtimeLog("%s: save block has %zu bytes, expected %zu", board, w.used(), expected);
        return false;
    }
    *size = static_cast<int>(w.used());
    return true;
}

// False (logged) when a block to load does not have the size of the layout of
// the current multiplayer flag.
inline bool checkLoadSize(const char* board, int size, std::size_t expected, bool multiplayer) {
    if (static_cast<std::size_t>(size) == expected) return true;
    runtimeLog("%s: state block of %d bytes refused (expected %zu with the multiplayer flag %s)",
               board, size, expected, multiplayer ? "set" : "clear");
    return false;
}

// Reads the board's numbers that follow the CPU and chip blocks with
// visit(Loader&) and checks them with check() (a description of the first
// number out of range, or null); false (logged) when they do not pass.
template <class Visit, class Check>
bool peekScalars(const char* board, const uint8_t* data, std::size_t expected,
                 std::size_t cpuAndChipBytes, Visit visit, Check check) {
    StateStreamReader peek(data + cpuAndChipBytes, expected - cpuAndChipBytes);
    Loader loader(peek);
    visit(loader);
    const char* bad = peek.ok() ? check() : "length";
    if (bad == nullptr) return true;
    runtimeLog("%s: state block refused: %s out of range", board, bad);
    return false;
}

// False (logged) when the CPU and chip blocks did not take their size.
inline bool checkChipBytes(const char* board, const StateStreamReader& r,
                           std::size_t cpuAndChipBytes) {
    if (r.consumed() == cpuAndChipBytes) return true;
    runtimeLog("%s: CPU and chip blocks took %zu bytes, expected %zu", board, r.consumed(),
               cpuAndChipBytes);
    return false;
}

}  // namespace emu::boardstate
