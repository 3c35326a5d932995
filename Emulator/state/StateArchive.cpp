/*
 * Copies raw byte runs and pads blocks for the archive; each checks room() before moving a cursor,
 * so a refused request moves nothing and leaves ok() false.
 */
#include "Emulator/state/StateArchive.h"

#include <cstring>

namespace emu {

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
    // A 5-byte block gets pad 3 and returns 8.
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
