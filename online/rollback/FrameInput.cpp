/*
 * Builds and compares fixed-size frame inputs. Both constructors clamp the byte count to
 * 1..kMaxBytes, so every later copy or compare of size bytes stays inside bits. Comparisons look
 * only at the first size bytes and ignore the frame number. describe lists the set bit numbers for
 * logs.
 */
#include "online/rollback/FrameInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "online/rollback/RollbackLog.h"

namespace online {

namespace {
int32_t clampSize(int32_t byteSize) {
    return std::clamp<int32_t>(byteSize, 1, FrameInput::kMaxBytes);
}
}  // namespace

FrameInput::FrameInput(int32_t frameNumber, int32_t byteSize)
    : frame(frameNumber), size(clampSize(byteSize)) {}

FrameInput::FrameInput(int32_t frameNumber, const void* bytes, int32_t byteSize)
    : frame(frameNumber), size(clampSize(byteSize)) {
    // With null bytes the input stays all zero. A requested size of 40 is clamped to 18, so only
    // 18 bytes are copied.
    if (bytes) std::memcpy(bits.data(), bytes, static_cast<size_t>(size));
}

bool FrameInput::sameBitsQuiet(const FrameInput& other) const {
    return size == other.size &&
           std::memcmp(bits.data(), other.bits.data(), static_cast<size_t>(size)) == 0;
}

bool FrameInput::sameBits(const FrameInput& other) const {
    if (size != other.size) {
        ROLLBACK_LOG("sizes don't match: %d, %d\n", size, other.size);
        return false;
    }
    if (std::memcmp(bits.data(), other.bits.data(), static_cast<size_t>(size)) != 0) {
        ROLLBACK_LOG("bits don't match\n");
        return false;
    }
    return true;
}

std::string FrameInput::describe() const {
    char part[32];
    std::snprintf(part, sizeof part, "(frame:%d size:%d ", frame, size);
    std::string text = part;
    // size * 8 visits every bit of the used bytes; with size 2, bits 0..15.
    for (int i = 0; i < size * 8; ++i) {
        if (value(i)) {
            std::snprintf(part, sizeof part, "%2d ", i);
            text += part;
        }
    }
    text += ")";
    return text;
}

}  // namespace online
