// The save-block skeleton that the board drivers share. A board's block is its
// CPU and chip blocks, then its board data in one field list that save and
// load both walk (through Saver and Loader), padded to a multiple of 4 bytes.
//
// A load is all or nothing: it checks the length and the board's numbers,
// then reads every CPU and chip block into a scratch object of its kind
// (ChipBlocks over the board's scratch chips), and only when every block is
// accepted reads them again into the machine, followed by the board data.
// Each block sits at the offset that the sizes of the blocks before it give,
// never where a refused block left a cursor. The checks log with the board's
// name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "Emulator/cpu/m68000/M68000.h"
#include "Emulator/cpu/z80/Z80.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/runtime/StateStream.h"
#include "Emulator/state/StateArchive.h"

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

// Reads one CPU or chip block of `size` bytes at `data` through the object's
// archive form: true when the object accepts the block and the block takes
// exactly its size. A refusing object keeps its state (its load() contract).
template <class Chip>
bool loadChipBlock(Chip& chip, const uint8_t* data, std::size_t size) {
    StateArchive ar = StateArchive::forLoad(data, size);
    return chip.load(ar) && ar.ok() && ar.position() == size;
}

// Walks the CPU and chip blocks at the start of a board block, in order, each
// at the sum of the sizes before it. After the first refused block the rest
// are skipped: nothing more is read into any object.
class ChipBlocks {
public:
    explicit ChipBlocks(const uint8_t* data) : data_(data) {}

    template <class Chip>
    ChipBlocks& next(Chip& chip, std::size_t size, const char* name) {
        if (refused_ == nullptr && !loadChipBlock(chip, data_ + offset_, size)) refused_ = name;
        offset_ += size;
        return *this;
    }
    // The name of the first refused block, or null when every block was accepted.
    const char* refused() const { return refused_; }
    // The bytes the walked blocks span.
    std::size_t size() const { return offset_; }

private:
    const uint8_t* data_;
    std::size_t offset_ = 0;
    const char* refused_ = nullptr;
};

// True when every block was accepted and the blocks span cpuAndChipBytes;
// otherwise logs which block was refused (`stage` says by what).
inline bool chipBlocksAccepted(const char* board, const char* stage, const ChipBlocks& blocks,
                               std::size_t cpuAndChipBytes) {
    if (blocks.refused() != nullptr) {
        runtimeLog("%s: state block refused %s: the %s block", board, stage, blocks.refused());
        return false;
    }
    if (blocks.size() == cpuAndChipBytes) return true;
    runtimeLog("%s: CPU and chip blocks span %zu bytes, expected %zu", board, blocks.size(),
               cpuAndChipBytes);
    return false;
}

// A Z80 used only to try blocks on. Every Z80 marks itself the process-wide
// current one when it is created, loads or goes away; this one puts the mark
// back each time, so trying a block leaves the running Z80s as they were.
class ScratchZ80 {
public:
    ScratchZ80() {
        Z80State* const current = z80Current;
        core_ = std::make_unique<Z80>();
        z80Current = current;
    }
    ~ScratchZ80() {
        Z80State* const current = z80Current;
        core_.reset();
        z80Current = current;
    }
    ScratchZ80(const ScratchZ80&) = delete;
    ScratchZ80& operator=(const ScratchZ80&) = delete;

    bool load(StateArchive& ar) {
        Z80State* const current = z80Current;
        const bool accepted = core_->load(ar);
        z80Current = current;
        return accepted;
    }

private:
    std::unique_ptr<Z80> core_;
};

// The 68000 core is one record for the whole process, so no second core can
// take a block: the block is tried on the board's own core and the core's
// whole record (saved and unsaved words alike) is put back afterwards,
// whatever the answer.
class TrialM68000 {
public:
    explicit TrialM68000(M68000& core) : core_(core) {}

    bool load(StateArchive& ar) {
        const M68000State kept = m68kState();
        const bool accepted = core_.load(ar);
        m68kState() = kept;
        return accepted;
    }

private:
    M68000& core_;
};

}  // namespace emu::boardstate
