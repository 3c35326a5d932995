/*
 * Cursor helpers of the save-state stream: block padding for both writing and reading cursors, and
 * the 4-byte frame counter that follows a machine state.
 */
#include "Emulator/runtime/StateStream.h"

namespace emu {

namespace {
// One template serves both the writable and the read-only cursor. The padding gap is stepped over
// and never written.
template <typename Byte>
int32_t padBlock(Byte** cursor, const uint8_t* blockStart) {
    const std::size_t len = static_cast<std::size_t>(*cursor - blockStart);
    *cursor += paddedBlockLength(len) - len;
    return static_cast<int32_t>(paddedBlockLength(len));
}
}  // namespace

int32_t padStateBlock(uint8_t** cursor, const uint8_t* blockStart) {
    return padBlock(cursor, blockStart);
}
int32_t padStateBlock(const uint8_t** cursor, const uint8_t* blockStart) {
    return padBlock(cursor, blockStart);
}

void appendFrameCounter(uint8_t** cursor, uint32_t frameCounter) {
    // A bounded 4-byte archive at the cursor writes the value, and the cursor moves by what it
    // wrote, so the caller must leave 4 bytes of room.
    StateArchive ar = StateArchive::forSave(*cursor, 4);
    ar.putU32(frameCounter);
    *cursor += ar.position();
}

uint32_t readFrameCounter(const uint8_t** cursor) {
    StateArchive ar = StateArchive::forLoad(*cursor, 4);
    const uint32_t v = ar.getU32();
    *cursor += ar.position();
    return v;
}

}  // namespace emu
