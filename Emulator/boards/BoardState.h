// The save-block skeleton that the board drivers share. A board's block is its
// CPU and chip blocks, then its board data in one field list that save and
// load both walk (StateArchive::field), padded to a multiple of 4 bytes.
//
// A block has two forms (the `form` argument of saveState and loadState,
// EmulatorBase.h). The state file (stage snapshots and every state file)
// holds the machine as the snapshot files of the game are laid out, and
// leaves out board variables that later frames read: a loaded file runs on
// with their present values. The rollback state (online play's rollback and
// every state kept in memory) is the same bytes followed by the re-run
// section, which holds those variables, so that a reloaded rollback state
// runs the same frames again exactly as they ran the first time: every
// board variable is in one of the two parts but those the menus own, which
// the board names in one list. The section is the re-run values, then the
// multiplayer flag the state was saved with (a byte, 0 or 1). The board data
// is longer with the flag set (it then holds the frame words) by just what
// the re-run values are shorter, a compile-time check of each board, so the
// flag byte sits at the same offset whatever the flag of the board that
// loads the block: a load checks it before it reads anything else of the
// block and refuses a state of the other flag by it.
//
// A load is all or nothing: it checks the length and the flag byte, reads
// the board's numbers into scratch copies of the machine's saved registers
// and variables and checks them, then reads every CPU and chip block into a
// scratch object of its kind (ChipBlocks over the board's scratch chips),
// and only when every block is accepted reads them again into the machine,
// followed by the RAM and video blocks; the board then assigns its scratch
// copies whole. Each block sits at the offset that the sizes of the blocks
// before it give, never where a refused block left a cursor. The checks log
// with the board's name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "Emulator/cpu/m68000/M68000.h"
#include "Emulator/cpu/z80/Z80.h"
#include "Emulator/runtime/EmulatorBase.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/runtime/StateStream.h"
#include "Emulator/state/StateArchive.h"

namespace emu::boardstate {

// The sizes of a board's block: the CPU and chip blocks, the board data of
// the state file and, in the rollback form, the re-run values and the flag
// byte after them.
struct BlockLayout {
    std::size_t cpuAndChipBytes;
    std::size_t boardDataBytes;
    std::size_t rerunBytes;
    bool rollback;
    bool multiplayer;

    // The offset of the rollback state's flag byte (the same with either flag).
    constexpr std::size_t flagAt() const { return cpuAndChipBytes + boardDataBytes + rerunBytes; }
    // The whole block, padded to 4 bytes.
    constexpr std::size_t size() const {
        return paddedBlockLength(rollback ? flagAt() + 1 : cpuAndChipBytes + boardDataBytes);
    }
};

// Counts the bytes that a field list stores: the visitor that saves and
// loads a section walks it with this in place of the archive, so that the
// section's length comes from its field list, at compile time.
class FieldCounter {
public:
    constexpr bool saving() const { return false; }
    constexpr bool loading() const { return false; }

    template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
    constexpr void field(T&) {
        static_assert(!std::is_same_v<std::remove_cv_t<T>, bool>, "store a bool as a byte");
        bytes_ += sizeof(T);
    }
    template <typename T, std::size_t N>
    constexpr void field(T (&values)[N]) {
        for (T& value : values) field(value);
    }
    template <typename Stored, typename T>
    constexpr void fieldAs(T&) {
        bytes_ += sizeof(Stored);
    }

    constexpr std::size_t bytes() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
};

// The save block of a board as the skeleton below walks it. Block gives
//   Regs, Vars    the registers and variables that the block holds (a load
//                 reads them into copies);
//   name()        the board's name for the log;
//   kCpuAndChipBytes, kBoardDataSize, kBoardDataSizeMultiplayer (the state
//                 file's board data with the multiplayer flag clear and set);
//   visitNumbers(StateArchive&, Regs&, Vars&, bool multiplayer)  the numbers
//                 at the start of the board data;
//   visitBlocks(StateArchive&, State&)  its RAM and video blocks;
//   visitRerun(Archive&, Regs&, Vars&, bool multiplayer)  the re-run values,
//                 a constexpr template over the archive (the section's
//                 length is counted from it);
//   check(const Regs&, const Vars&)  the first value out of range, or null.

// The length of the re-run values of a block, counted from its field list.
template <class Block>
constexpr std::size_t rerunBytes(bool multiplayer) {
    FieldCounter counter;
    typename Block::Regs regs{};
    typename Block::Vars vars{};
    Block::visitRerun(counter, regs, vars, multiplayer);
    return counter.bytes();
}

// The layout of a block's form (kRollbackState or kStateFile) with the
// multiplayer flag clear or set. The board data is longer with the flag set
// by just what the re-run values are shorter, so the rollback state's flag
// byte sits at one offset for both flags.
template <class Block>
constexpr BlockLayout blockLayout(bool multiplayer, int form) {
    constexpr std::size_t kRerunClear = rerunBytes<Block>(false);
    constexpr std::size_t kRerunSet = rerunBytes<Block>(true);
    static_assert(
        Block::kBoardDataSize + kRerunClear == Block::kBoardDataSizeMultiplayer + kRerunSet,
        "the rollback state's flag byte must sit at one offset for both flags");
    return {Block::kCpuAndChipBytes,
            multiplayer ? Block::kBoardDataSizeMultiplayer : Block::kBoardDataSize,
            multiplayer ? kRerunSet : kRerunClear, form == kRollbackState, multiplayer};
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
// its form and the current multiplayer flag.
inline bool checkLoadSize(const char* board, int size, const BlockLayout& layout) {
    if (static_cast<std::size_t>(size) == layout.size()) return true;
    runtimeLog("%s: %s of %d bytes refused (expected %zu with the multiplayer flag %s)", board,
               layout.rollback ? "rollback state block" : "state file block", size, layout.size(),
               layout.multiplayer ? "set" : "clear");
    return false;
}

// False (logged) when the flag byte of a rollback state is not the current
// multiplayer flag.
inline bool checkRollbackFlag(const char* board, uint8_t saved, bool multiplayer) {
    if (saved == (multiplayer ? 1 : 0)) return true;
    if (saved > 1) {
        runtimeLog("%s: rollback state refused: its multiplayer flag byte is %u", board,
                   static_cast<unsigned>(saved));
    } else {
        runtimeLog("%s: rollback state refused: saved with the multiplayer flag %s", board,
                   saved != 0 ? "set" : "clear");
    }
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

// Writes the whole block of a machine in the form asked for: saveChips(cursor)
// writes the CPU and chip blocks, Block the rest. False (logged) when the
// buffer is too small or the block does not come out at the layout's size.
template <class Block, class State, class SaveChips>
bool saveMachine(uint8_t* data, std::size_t capacity, int* size, int form, bool multiplayer,
                 State& s, typename Block::Vars& vars, SaveChips saveChips) {
    const BlockLayout layout = blockLayout<Block>(multiplayer, form);
    StateStreamWriter w(data, capacity);
    if (!w.reserve(layout.size())) return false;
    const uint8_t* start = *w.cursor();
    saveChips(w.cursor());
    Block::visitNumbers(w.archive(), s, vars, multiplayer);
    Block::visitBlocks(w.archive(), s);
    if (layout.rollback) {
        Block::visitRerun(w.archive(), s, vars, multiplayer);
        w.u8(multiplayer ? 1 : 0);
    }
    return finishSave(Block::name(), w, start, layout.size(), size);
}

// Checks and loads the block of a machine in the form given: its length and,
// in the rollback form, its flag byte; the numbers and re-run values into
// `regs` and `vars` (the caller's copies of the machine's own) and their
// ranges; then readChips() checks the CPU and chip blocks on scratch chips
// and loads them (false when one is refused), and the RAM and video blocks
// are read into the machine. True when all of it was accepted: the caller
// then assigns its copies.
template <class Block, class State, class ReadChips>
bool loadMachine(const uint8_t* data, int size, int form, bool multiplayer, State& s,
                 typename Block::Regs& regs, typename Block::Vars& vars, ReadChips readChips) {
    const char* name = Block::name();
    const BlockLayout layout = blockLayout<Block>(multiplayer, form);
    if (!checkLoadSize(name, size, layout)) return false;
    if (layout.rollback && !checkRollbackFlag(name, data[layout.flagAt()], multiplayer)) {
        return false;
    }
    const uint8_t* boardData = data + layout.cpuAndChipBytes;
    StateArchive ar = StateArchive::forLoad(boardData, layout.boardDataBytes);
    StateArchive section = StateArchive::forLoad(boardData + layout.boardDataBytes,
                                                 layout.rollback ? layout.rerunBytes : 0);
    Block::visitNumbers(ar, regs, vars, multiplayer);
    if (layout.rollback) Block::visitRerun(section, regs, vars, multiplayer);
    const char* bad =
        ar.ok() && section.ok() && section.remaining() == 0 ? Block::check(regs, vars) : "length";
    if (bad != nullptr) {
        runtimeLog("%s: state block refused: %s out of range", name, bad);
        return false;
    }
    if (!readChips()) return false;
    Block::visitBlocks(ar, s);
    return ar.ok() && ar.remaining() == 0;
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
