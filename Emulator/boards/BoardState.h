// The save-block skeleton that the board drivers share. A board's block is its
// CPU and chip blocks, then its board data in one field list that save and
// load both walk (StateArchive::field), padded to a multiple of 4 bytes.
//
// A block has two forms. The state file (saveState and loadState with a
// third argument of 1: stage snapshots and every state file) holds the
// machine as the snapshot files of the game are laid out, and leaves out
// board variables that later frames read: a loaded file runs on with their
// present values. The rollback state (third argument 0: online play's
// rollback and every state kept in memory) is the same bytes followed by the
// re-run section, which holds those variables, so that a reloaded rollback
// state runs the same frames again exactly as they ran the first time. The
// section starts with the multiplayer flag the state was saved with (a byte,
// 0 or 1): the frames read it too, and the two layouts have the same length,
// so a load with the other flag is refused by it.
//
// A load is all or nothing: it checks the length, reads the board's numbers
// into scratch copies of the machine's saved registers and variables and
// checks them, then reads every CPU and chip block into a scratch object of
// its kind (ChipBlocks over the board's scratch chips), and only when every
// block is accepted reads them again into the machine, followed by the RAM
// and video blocks; the board then assigns its scratch copies whole.
// Each block sits at the offset that the sizes of the blocks before it give,
// never where a refused block left a cursor. The checks log with the board's
// name.
#pragma once

#include <array>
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

// The form of a block, from the third argument of saveState and loadState.
enum class BlockForm { kStateFile, kRollback };

constexpr BlockForm blockForm(int thirdArgument) {
    return thirdArgument != 0 ? BlockForm::kStateFile : BlockForm::kRollback;
}

// The sizes of a board's block: the CPU and chip blocks, the board data of
// the state file and the board's values in the re-run section that the
// rollback form adds (after the flag byte).
struct BlockLayout {
    std::size_t cpuAndChipBytes;
    std::size_t boardDataBytes;
    std::size_t rerunBytes;
    BlockForm form;
    bool multiplayer;

    constexpr std::size_t rerunSection() const {
        return form == BlockForm::kRollback ? 1 + rerunBytes : 0;
    }
    // The whole block, padded to 4 bytes.
    constexpr std::size_t size() const {
        return (cpuAndChipBytes + boardDataBytes + rerunSection() + 3) & ~std::size_t{3};
    }
};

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
// its form and the current multiplayer flag.
inline bool checkLoadSize(const char* board, int size, const BlockLayout& layout) {
    if (static_cast<std::size_t>(size) == layout.size()) return true;
    runtimeLog("%s: %s of %d bytes refused (expected %zu with the multiplayer flag %s)", board,
               layout.form == BlockForm::kStateFile ? "state file block" : "rollback state block",
               size, layout.size(), layout.multiplayer ? "set" : "clear");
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

// Writes a whole block: saveChips(cursor) writes the CPU and chip blocks,
// visit(archive) the board data and, in the rollback form, rerun(archive)
// the re-run section after it. False (logged) when the buffer is too small
// or the block does not come out at the layout's size.
template <class SaveChips, class Visit, class Rerun>
bool saveBlock(const char* board, uint8_t* data, std::size_t capacity, const BlockLayout& layout,
               int* size, SaveChips saveChips, Visit visit, Rerun rerun) {
    StateStreamWriter w(data, capacity);
    if (!w.reserve(layout.size())) return false;
    const uint8_t* start = *w.cursor();
    saveChips(w.cursor());
    visit(w.archive());
    if (layout.form == BlockForm::kRollback) {
        w.u8(layout.multiplayer ? 1 : 0);
        rerun(w.archive());
    }
    return finishSave(board, w, start, layout.size(), size);
}

// The load of the board data that follows the CPU and chip blocks:
// numbers(archive) reads the board's numbers and, in the rollback form,
// rerun(archive) its re-run section, both into the board's scratch copies,
// and check() names the first one out of range (or returns null); only then
// chips() loads the CPU and chip blocks (false when one is refused) and
// blocks(archive) reads the RAM and video blocks into the machine. True when
// all of it was accepted: the caller then assigns its scratch copies.
template <class Numbers, class Rerun, class Check, class Chips, class Blocks>
bool loadBoardData(const char* board, const uint8_t* data, const BlockLayout& layout,
                   Numbers numbers, Rerun rerun, Check check, Chips chips, Blocks blocks) {
    const uint8_t* boardData = data + layout.cpuAndChipBytes;
    StateArchive ar = StateArchive::forLoad(boardData, layout.boardDataBytes);
    StateArchive section =
        StateArchive::forLoad(boardData + layout.boardDataBytes,
                              layout.size() - layout.cpuAndChipBytes - layout.boardDataBytes);
    numbers(ar);
    if (layout.form == BlockForm::kRollback) {
        if (section.getU8() != (layout.multiplayer ? 1 : 0)) {
            runtimeLog("%s: rollback state refused: saved with the multiplayer flag %s", board,
                       layout.multiplayer ? "clear" : "set");
            return false;
        }
        rerun(section);
    }
    const char* bad = ar.ok() && section.ok() ? check() : "length";
    if (bad != nullptr) {
        runtimeLog("%s: state block refused: %s out of range", board, bad);
        return false;
    }
    if (!chips()) return false;
    blocks(ar);
    return ar.ok() && ar.remaining() == 0;
}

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

// After a load, marks dirty every tile-cache entry whose video RAM the load
// changed: entry e is drawn from the `perEntry` elements of `after` at
// e * perEntry, and `before` held them when the load began. Entries that
// stay equal keep their cached pixels (and their dirty mark), so the next
// drawn picture is the one that redrawing every tile would give.
template <class T, std::size_t N, std::size_t Entries>
void markChangedEntries(const std::array<T, N>& before, const std::array<T, N>& after,
                        std::size_t perEntry, std::array<int32_t, Entries>& dirty) {
    static_assert(N % Entries == 0);
    for (std::size_t e = 0; e < Entries; ++e) {
        for (std::size_t k = e * perEntry; k < (e + 1) * perEntry; ++k) {
            if (before[k] != after[k]) {
                dirty[e] = 1;
                break;
            }
        }
    }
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
