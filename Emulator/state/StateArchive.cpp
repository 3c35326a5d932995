#include "Emulator/state/StateArchive.h"

#include <cstring>

namespace emu {

bool StateArchive::room(std::size_t n) {
    if (!ok() || n > size_ - position()) {
        ok_ = false;
        return false;
    }
    return true;
}

void StateArchive::putLe(uint64_t v, std::size_t width) {
    if (!saving()) {
        ok_ = false;
        return;
    }
    if (!room(width)) return;
    for (std::size_t i = 0; i < width; ++i) *out_++ = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t StateArchive::getLe(std::size_t width) {
    if (saving()) {
        ok_ = false;
        return 0;
    }
    if (!room(width)) return 0;
    uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(*in_++) << (8 * i);
    return v;
}

void StateArchive::bytes(void* data, std::size_t n) {
    if (!room(n)) return;
    if (n == 0) return;
    if (saving()) {
        std::memcpy(out_, data, n);
        out_ += n;
    } else {
        std::memcpy(data, in_, n);
        in_ += n;
    }
}

int32_t StateArchive::endBlock(std::size_t blockStart) {
    const std::size_t pos = position();
    if (blockStart > pos) {
        ok_ = false;
        return 0;
    }
    const std::size_t length = pos - blockStart;
    const std::size_t pad = paddedBlockLength(length) - length;
    if (!room(pad)) return static_cast<int32_t>(length);
    if (saving()) {
        out_ += pad;
    } else {
        in_ += pad;
    }
    return static_cast<int32_t>(length + pad);
}

}  // namespace emu
