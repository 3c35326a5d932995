// Game-2 save state: the CPU and chip blocks, then the board data in one
// field list shared by save and load, padded to a multiple of 4 bytes.
//
// The block is a file format (stage snapshots) and the rollback state of
// online play, so a load is all or nothing: it checks the whole length
// against the layout of the current multiplayer flag, the restored numbers
// against their ranges and every CPU and chip block on a scratch chip of its
// kind before anything of the machine changes.
#include <cstring>
#include <span>

#include "Emulator/boards/BoardState.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/runtime/StateStream.h"
#include "Emulator/state/StateArchive.h"

namespace emu {

namespace {

constexpr std::size_t kCpuAndChipBytes =
    HD6309::kSaveBlockSize + 2 * Z80::kSaveBlockSize + YM2151::kBlockSize + OKIM6295::kBlockSize;

// Items 5 to 11 of the block, in order: the machine's registers and the
// board variables that the block holds.
void visitNumbers(StateArchive& ar, EmuTarvek2Regs& r, EmuTarvek2Vars& v, bool multiplayer) {
    ar.field(r.bank);
    ar.field(v.currentMusic);
    if (multiplayer) {
        ar.field(r.frameCounter);
        ar.field(v.spriteCount);
        ar.field(v.speedUp);
    }
    ar.field(r.scrollX);
    ar.field(r.scrollY);
    for (uint8_t* f : {&r.subNmiLine, &r.spare1, &r.spare2, &r.soundLatch, &r.subBusy, &r.spare3,
                       &v.portP1, &v.portP2, &v.dip1, &v.dip2, &v.systemPort, &r.scrollXHigh,
                       &r.scrollYHigh, &r.scrollXLow, &r.scrollYLow}) {
        ar.field(*f);
    }
}

// Items 12 to 17: the RAM and video blocks, then the converted palette.
void visitBlocks(StateArchive& ar, EmuTarvek2State& s) {
    for (std::span<uint8_t> block :
         {std::span<uint8_t>(s.mainRam), std::span<uint8_t>(s.paletteLow),
          std::span<uint8_t>(s.paletteHigh), std::span<uint8_t>(s.soundRam),
          std::span<uint8_t>(s.bgVideoRam), std::span<uint8_t>(s.fgVideoRam),
          std::span<uint8_t>(s.spriteRam)}) {
        ar.bytes(block.data(), block.size());
    }
    for (uint16_t& colour : s.palette565) ar.field(colour);
}

// The restored numbers that select memory or interrupt lines; anything else
// is a foreign or corrupt block.
const char* checkNumbers(const EmuTarvek2Regs& r, const EmuTarvek2Vars& v, bool multiplayer) {
    if (r.bank < 0 || r.bank >= EmuTarvek2State::kBankCount) return "bank number";
    if (v.currentMusic < 0 || v.currentMusic > 0xFF) return "current music";
    if (multiplayer) {
        if (v.spriteCount < 0 || v.spriteCount > 256) return "sprite count";
        if (v.speedUp < 0 || v.speedUp > 220) return "speed-up percentage";
    }
    if (r.subNmiLine != Z80::kNmiLine) return "sub-CPU NMI line";
    return nullptr;
}

std::size_t boardDataSize(bool multiplayer) {
    return multiplayer ? EmuTarvek2::kBoardDataSizeMultiplayer : EmuTarvek2::kBoardDataSize;
}

// The CPU and chip blocks in their order, read into the scratch chips (the
// check) or into the machine; `stage` names which for the log.
bool readChipBlocks(const char* stage, const uint8_t* data, auto& mainCpu, auto& subCpu,
                    auto& soundCpu, auto& ym2151, auto& oki) {
    boardstate::ChipBlocks blocks(data);
    blocks.next(mainCpu, HD6309::kSaveBlockSize, "HD6309")
        .next(subCpu, Z80::kSaveBlockSize, "sub-CPU Z80")
        .next(soundCpu, Z80::kSaveBlockSize, "sound Z80")
        .next(ym2151, YM2151::kBlockSize, "YM2151")
        .next(oki, OKIM6295::kBlockSize, "OKIM6295");
    return boardstate::chipBlocksAccepted("EmuTarvek2", stage, blocks, kCpuAndChipBytes);
}

// The online tail: the shared rule values, then the board's own.
void visitTail(StateArchive& ar, EmuTarvek2Vars& v) {
    archiveRulesVars(ar, v);
    ar.fieldAs<uint8_t>(v.mainIdle);
    ar.field(v.spriteTileCounter);
    ar.field(v.effect30Counter);
}

const char* checkTail(const EmuTarvek2Vars& v) {
    if (v.spriteTileCounter < 0 || v.effect30Counter < 0) return "achievement counter";
    return checkRulesVars(v);
}

}  // namespace

std::size_t EmuTarvek2::stateSize(bool multiplayer) {
    return boardstate::blockSize(kCpuAndChipBytes, boardDataSize(multiplayer));
}

bool EmuTarvek2::saveState(uint8_t* data, int* size, int, int) {
    if (!state_ || data == nullptr || size == nullptr) return false;
    EmuTarvek2State& s = *state_;
    const bool mp = multiplayer();
    return boardstate::saveBlock(
        "EmuTarvek2", data, static_cast<std::size_t>(maxStateSize()), stateSize(mp), size,
        [&](uint8_t** cursor) {
            s.mainCpu->saveState(cursor);
            s.subCpu->saveState(cursor);
            s.soundCpu->saveState(cursor);
            s.ym2151->saveState(cursor);
            s.oki->saveState(cursor);
        },
        [&](StateArchive& ar) {
            visitNumbers(ar, s, vars_, mp);
            visitBlocks(ar, s);
        });
}

bool EmuTarvek2::loadState(const uint8_t* data, int size, int, int) {
    if (!state_ || data == nullptr || size <= 0) return false;
    EmuTarvek2State& s = *state_;
    const bool mp = multiplayer();
    const std::size_t expected = stateSize(mp);
    if (!boardstate::checkLoadSize("EmuTarvek2", size, expected, mp)) return false;

    // The numbers go into copies of the registers and variables; the
    // machine changes only when they and every CPU and chip block pass.
    EmuTarvek2Regs regs = s;
    EmuTarvek2Vars vars = vars_;
    if (!loadScratch_) loadScratch_ = std::make_unique<EmuTarvek2Scratch>();
    EmuTarvek2Scratch& t = *loadScratch_;
    if (!boardstate::loadBoardData(
            "EmuTarvek2", data, expected, kCpuAndChipBytes,
            [&](StateArchive& ar) { visitNumbers(ar, regs, vars, mp); },
            [&] { return checkNumbers(regs, vars, mp); },
            [&] {
                // Every block is read into a scratch chip of its kind first;
                // the same bytes then pass the same checks in the machine.
                return readChipBlocks("on check", data, t.mainCpu, t.z80, t.z80, t.ym2151, t.oki) &&
                       readChipBlocks("on load", data, *s.mainCpu, *s.subCpu, *s.soundCpu,
                                      *s.ym2151, *s.oki);
            },
            [&](StateArchive& ar) { visitBlocks(ar, s); })) {
        return false;
    }

    const int previousMusic = vars_.currentMusic;
    static_cast<EmuTarvek2Regs&>(s) = regs;
    vars_ = vars;
    selectBank(regs.bank);
    s.bgDirty.fill(1);
    s.fgDirty.fill(1);
    if (!mp || vars_.currentMusic != previousMusic) playMusic(vars_.currentMusic);
    return true;
}

bool EmuTarvek2::archiveOnlineTail(StateArchive& archive) {
    return boardstate::archiveTail("EmuTarvek2", archive, vars_, visitTail, checkTail);
}

void EmuTarvek2::loadFrameCounter(const uint8_t** cursor) {
    const uint32_t value = readFrameCounter(cursor);
    if (state_) state_->frameCounter = value;
}

void EmuTarvek2::saveFrameCounter(uint8_t** cursor) {
    appendFrameCounter(cursor, state_ ? state_->frameCounter : 0);
}

}  // namespace emu
