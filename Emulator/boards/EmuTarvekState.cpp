// Game-1 save state: the CPU and chip blocks, then the board data in one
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
#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/runtime/StateStream.h"
#include "Emulator/state/StateArchive.h"

namespace emu {

namespace {

constexpr std::size_t kCpuAndChipBytes = HD6309::kSaveBlockSize + hd63701::kSaveBlockSize +
                                         m6809::kSaveBlockSize + YM2151::kBlockSize +
                                         2 * MSM5205::kBlockSize;

// Items 6 to 13 of the block, in order: the machine's registers and the
// board variables that the block holds.
void visitNumbers(StateArchive& ar, EmuTarvekRegs& r, EmuTarvekVars& v, bool multiplayer) {
    for (int32_t* f : {&r.adpcmPos[0], &r.adpcmPos[1], &r.adpcmEnd[0], &r.adpcmEnd[1],
                       &r.adpcmData[0], &r.adpcmData[1], &r.bank}) {
        ar.field(*f);
    }
    ar.field(v.currentMusic);
    if (multiplayer) {
        ar.field(r.frameCounter);
        ar.field(v.spriteCount);
        ar.field(v.speedUp);
    }
    ar.field(r.scrollX);
    ar.field(r.scrollY);
    for (uint8_t* f :
         {&r.mcuNmiLine, &r.soundIrqLine, &r.soundFirqLine, &r.spriteBankMode, &r.soundLatch,
          &r.mcuBusy, &r.spare, &r.adpcmIdle[0], &r.adpcmIdle[1], &v.portP1, &v.portP2, &v.dip1,
          &v.dip2, &v.systemPort, &r.scrollXHigh, &r.scrollYHigh, &r.scrollXLow, &r.scrollYLow}) {
        ar.field(*f);
    }
}

// Items 14 to 20: the RAM and video blocks, then the converted palette.
void visitBlocks(StateArchive& ar, EmuTarvekState& s) {
    for (std::span<uint8_t> block :
         {std::span<uint8_t>(s.mainRam), std::span<uint8_t>(s.mcuRam),
          std::span<uint8_t>(s.paletteLow), std::span<uint8_t>(s.paletteHigh),
          std::span<uint8_t>(s.soundRam), std::span<uint8_t>(s.bgVideoRam),
          std::span<uint8_t>(s.fgVideoRam), std::span<uint8_t>(s.spriteRam)}) {
        ar.bytes(block.data(), block.size());
    }
    for (uint16_t& colour : s.palette565) ar.field(colour);
}

// The restored numbers that select memory or interrupt lines; anything else
// is a foreign or corrupt block.
const char* checkNumbers(const EmuTarvekRegs& r, const EmuTarvekVars& v, bool multiplayer) {
    if (r.bank < 0 || r.bank >= EmuTarvekState::kBankCount) return "bank number";
    for (int voice = 0; voice < 2; ++voice) {
        if (r.adpcmPos[voice] < 0 || r.adpcmPos[voice] > 0x10000) return "ADPCM position";
        if (r.adpcmEnd[voice] < 0 || r.adpcmEnd[voice] > 0x10000) return "ADPCM end";
        if (r.adpcmData[voice] < -1 || r.adpcmData[voice] > 0xFF) return "ADPCM data";
    }
    if (v.currentMusic < 0 || v.currentMusic > 0xFF) return "current music";
    if (multiplayer) {
        if (v.spriteCount < 0 || v.spriteCount > 256) return "sprite count";
        if (v.speedUp < 0 || v.speedUp > 220) return "speed-up percentage";
    }
    if (r.mcuNmiLine != 3 || r.soundIrqLine != 1 || r.soundFirqLine != 2) return "input line";
    if (r.spriteBankMode != 0 && r.spriteBankMode != 2) return "sprite bank mode";
    return nullptr;
}

std::size_t boardDataSize(bool multiplayer) {
    return multiplayer ? EmuTarvek::kBoardDataSizeMultiplayer : EmuTarvek::kBoardDataSize;
}

// The CPU and chip blocks in their order, read into the scratch chips (the
// check) or into the machine; `stage` names which for the log.
bool readChipBlocks(const char* stage, const uint8_t* data, auto& mainCpu, auto& mcu,
                    auto& soundCpu, auto& ym2151, auto& msm0, auto& msm1) {
    boardstate::ChipBlocks blocks(data);
    blocks.next(mainCpu, HD6309::kSaveBlockSize, "HD6309")
        .next(mcu, hd63701::kSaveBlockSize, "HD63701")
        .next(soundCpu, m6809::kSaveBlockSize, "M6809")
        .next(ym2151, YM2151::kBlockSize, "YM2151")
        .next(msm0, MSM5205::kBlockSize, "first MSM5205")
        .next(msm1, MSM5205::kBlockSize, "second MSM5205");
    return boardstate::chipBlocksAccepted("EmuTarvek", stage, blocks, kCpuAndChipBytes);
}

// The online tail: the shared rule values, then the board's own.
void visitTail(StateArchive& ar, EmuTarvekVars& v) {
    archiveRulesVars(ar, v);
    for (bool* f : {&v.mcuIdle, &v.flagA, &v.flagB, &v.flagC, &v.flagD}) ar.fieldAs<uint8_t>(*f);
}

const char* checkTail(const EmuTarvekVars& v) {
    return checkRulesVars(v);
}

}  // namespace

std::size_t EmuTarvek::stateSize(bool multiplayer) {
    return boardstate::blockSize(kCpuAndChipBytes, boardDataSize(multiplayer));
}

bool EmuTarvek::saveState(uint8_t* data, int* size, int, int) {
    if (!state_ || data == nullptr || size == nullptr) return false;
    EmuTarvekState& s = *state_;
    const bool mp = multiplayer();
    return boardstate::saveBlock(
        "EmuTarvek", data, static_cast<std::size_t>(maxStateSize()), stateSize(mp), size,
        [&](uint8_t** cursor) {
            s.mainCpu->saveState(cursor);
            s.mcu->saveState(cursor);
            s.soundCpu->saveState(cursor);
            s.ym2151->saveState(cursor);
            s.msm[0]->saveState(cursor);
            s.msm[1]->saveState(cursor);
        },
        [&](StateArchive& ar) {
            visitNumbers(ar, s, vars_, mp);
            visitBlocks(ar, s);
        });
}

bool EmuTarvek::loadState(const uint8_t* data, int size, int, int) {
    if (!state_ || data == nullptr || size <= 0) return false;
    EmuTarvekState& s = *state_;
    const bool mp = multiplayer();
    const std::size_t expected = stateSize(mp);
    if (!boardstate::checkLoadSize("EmuTarvek", size, expected, mp)) return false;

    // The numbers go into copies of the registers and variables; the
    // machine changes only when they and every CPU and chip block pass.
    EmuTarvekRegs regs = s;
    EmuTarvekVars vars = vars_;
    if (!loadScratch_) loadScratch_ = std::make_unique<EmuTarvekScratch>();
    EmuTarvekScratch& t = *loadScratch_;
    if (!boardstate::loadBoardData(
            "EmuTarvek", data, expected, kCpuAndChipBytes,
            [&](StateArchive& ar) { visitNumbers(ar, regs, vars, mp); },
            [&] { return checkNumbers(regs, vars, mp); },
            [&] {
                // Every block is read into a scratch chip of its kind first;
                // the same bytes then pass the same checks in the machine.
                return readChipBlocks("on check", data, t.mainCpu, t.mcu, t.soundCpu, t.ym2151,
                                      t.msm, t.msm) &&
                       readChipBlocks("on load", data, *s.mainCpu, *s.mcu, *s.soundCpu, *s.ym2151,
                                      *s.msm[0], *s.msm[1]);
            },
            [&](StateArchive& ar) { visitBlocks(ar, s); })) {
        return false;
    }

    const int previousMusic = vars_.currentMusic;
    static_cast<EmuTarvekRegs&>(s) = regs;
    vars_ = vars;
    selectBank(regs.bank);
    s.bgDirty.fill(1);
    s.fgDirty.fill(1);
    if (!mp || vars_.currentMusic != previousMusic) playMusic(vars_.currentMusic);
    return true;
}

bool EmuTarvek::archiveOnlineTail(StateArchive& archive) {
    return boardstate::archiveTail("EmuTarvek", archive, vars_, visitTail, checkTail);
}

void EmuTarvek::loadFrameCounter(const uint8_t** cursor) {
    const uint32_t value = readFrameCounter(cursor);
    if (state_) state_->frameCounter = value;
}

void EmuTarvek::saveFrameCounter(uint8_t** cursor) {
    appendFrameCounter(cursor, state_ ? state_->frameCounter : 0);
}

}  // namespace emu
