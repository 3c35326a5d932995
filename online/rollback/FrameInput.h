// One frame of input: one player's (or both players') bytes for one frame
// number. Inputs are fixed-size values (no allocation) so that queues, rings
// and messages can hold them by value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace online {

struct FrameInput {
    static constexpr int kMaxBytes = 18;

    int32_t frame = -1;  // -1: none
    int32_t size = 1;
    std::array<uint8_t, kMaxBytes> bits{};

    FrameInput() = default;
    // A zero input of the given size; a size outside 1..18 is clamped, so an
    // input never reads past its bytes (callers check sizes before).
    FrameInput(int32_t frameNumber, int32_t byteSize);
    FrameInput(int32_t frameNumber, const void* bytes, int32_t byteSize);

    static bool validSize(int32_t byteSize) { return byteSize >= 1 && byteSize <= kMaxBytes; }

    void erase() { bits.fill(0); }
    // Input bit i is bit i mod 8 of byte i div 8.
    bool value(int i) const { return (bits[i / 8] >> (i % 8)) & 1; }
    void set(int i) { bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8)); }
    void clear(int i) { bits[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8))); }

    // Same size and the same first size bytes; frame numbers are ignored.
    // Logs why two inputs differ.
    bool sameBits(const FrameInput& other) const;
    // Quiet comparison for hot paths that log nothing.
    bool sameBitsQuiet(const FrameInput& other) const;

    // "(frame:F size:S  b  b )" with the numbers of the set bits.
    std::string describe() const;
};

}  // namespace online
