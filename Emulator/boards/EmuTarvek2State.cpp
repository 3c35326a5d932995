// Game-2 save state: its CPU and chip blocks (HD6309, two Z80, YM2151,
// OKIM6295) and its own numbers in the shared field list.
#include <initializer_list>

#include "Emulator/boards/BoardState.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/state/StateArchive.h"

namespace emu {

namespace {

// The CPU and chip blocks in their order, read into the scratch chips (the
// check) or into the machine; `stage` names which for the log.
bool readChips(const char* stage, const uint8_t* data, auto& mainCpu, auto& subCpu, auto& soundCpu,
               auto& ym2151, auto& oki) {
    boardstate::ChipBlocks blocks(data);
    blocks.next(mainCpu, HD6309::kSaveBlockSize, "HD6309")
        .next(subCpu, Z80::kSaveBlockSize, "sub-CPU Z80")
        .next(soundCpu, Z80::kSaveBlockSize, "sound Z80")
        .next(ym2151, YM2151::kBlockSize, "YM2151")
        .next(oki, OKIM6295::kBlockSize, "OKIM6295");
    return boardstate::chipBlocksAccepted("EmuTarvek2", stage, blocks,
                                          EmuTarvek2::kCpuAndChipBytes);
}

}  // namespace

void EmuTarvek2::saveChips(uint8_t** cursor) {
    EmuTarvek2State& s = *state_;
    s.mainCpu->saveState(cursor);
    s.subCpu->saveState(cursor);
    s.soundCpu->saveState(cursor);
    s.ym2151->saveState(cursor);
    s.oki->saveState(cursor);
}

bool EmuTarvek2::readChipBlocks(const uint8_t* data) {
    EmuTarvek2State& s = *state_;
    if (!loadScratch_) loadScratch_ = std::make_unique<EmuTarvek2Scratch>();
    EmuTarvek2Scratch& t = *loadScratch_;
    // Every block is read into a scratch chip of its kind first; the same
    // bytes then pass the same checks in the machine.
    return readChips("on check", data, t.mainCpu, t.z80, t.z80, t.ym2151, t.oki) &&
           readChips("on load", data, *s.mainCpu, *s.subCpu, *s.soundCpu, *s.ym2151, *s.oki);
}

// Items 5 to 11 of the block: the sub CPU's NMI line, spare bytes and
// latches before the input ports.
void EmuTarvek2::visitNumbers(StateArchive& ar, EmuTarvek2Regs& r, EmuTarvek2Vars& v,
                              bool multiplayer) {
    archiveTarvekNumbers(
        ar, r, v, multiplayer, {},
        {&r.subNmiLine, &r.spare1, &r.spare2, &r.soundLatch, &r.subBusy, &r.spare3});
}

// Items 12 to 17: the RAM and video blocks (no RAM of its own beside main RAM).
void EmuTarvek2::visitBlocks(StateArchive& ar, EmuTarvek2State& s) {
    archiveTarvekBlocks(ar, s, {});
}

const char* EmuTarvek2::checkNumbers(const EmuTarvek2Regs& r) {
    if (r.subNmiLine != Z80::kNmiLine) return "sub-CPU NMI line";
    return nullptr;
}

const char* EmuTarvek2::checkRerun(const EmuTarvek2Vars& v) {
    if (v.spriteTileCounter < 0 || v.effect30Counter < 0) return "achievement counter";
    return nullptr;
}

}  // namespace emu
