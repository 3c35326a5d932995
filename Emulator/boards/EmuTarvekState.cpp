// Game-1 save state: its CPU and chip blocks (HD6309, HD63701, M6809,
// YM2151, two MSM5205) and its own numbers and RAM in the shared field list.
#include <initializer_list>
#include <span>

#include "Emulator/boards/BoardState.h"
#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/state/StateArchive.h"

namespace emu {

namespace {

// The CPU and chip blocks in their order, read into the scratch chips (the
// check) or into the machine; `stage` names which for the log.
bool readChips(const char* stage, const uint8_t* data, auto& mainCpu, auto& mcu, auto& soundCpu,
               auto& ym2151, auto& msm0, auto& msm1) {
    boardstate::ChipBlocks blocks(data);
    blocks.next(mainCpu, HD6309::kSaveBlockSize, "HD6309")
        .next(mcu, hd63701::kSaveBlockSize, "HD63701")
        .next(soundCpu, m6809::kSaveBlockSize, "M6809")
        .next(ym2151, YM2151::kBlockSize, "YM2151")
        .next(msm0, MSM5205::kBlockSize, "first MSM5205")
        .next(msm1, MSM5205::kBlockSize, "second MSM5205");
    return boardstate::chipBlocksAccepted("EmuTarvek", stage, blocks, EmuTarvek::kCpuAndChipBytes);
}

}  // namespace

void EmuTarvek::saveChips(uint8_t** cursor) {
    EmuTarvekState& s = *state_;
    s.mainCpu->saveState(cursor);
    s.mcu->saveState(cursor);
    s.soundCpu->saveState(cursor);
    s.ym2151->saveState(cursor);
    s.msm[0]->saveState(cursor);
    s.msm[1]->saveState(cursor);
}

bool EmuTarvek::readChipBlocks(const uint8_t* data) {
    EmuTarvekState& s = *state_;
    if (!loadScratch_) loadScratch_ = std::make_unique<EmuTarvekScratch>();
    EmuTarvekScratch& t = *loadScratch_;
    // Every block is read into a scratch chip of its kind first; the same
    // bytes then pass the same checks in the machine.
    return readChips("on check", data, t.mainCpu, t.mcu, t.soundCpu, t.ym2151, t.msm, t.msm) &&
           readChips("on load", data, *s.mainCpu, *s.mcu, *s.soundCpu, *s.ym2151, *s.msm[0],
                     *s.msm[1]);
}

// Items 6 to 13 of the block: the ADPCM voices before the bank, the input
// lines, sprite bank mode, latches and voice states before the input ports.
void EmuTarvek::visitNumbers(StateArchive& ar, EmuTarvekRegs& r, EmuTarvekVars& v,
                             bool multiplayer) {
    archiveTarvekNumbers(ar, r, v, multiplayer,
                         {&r.adpcmPos[0], &r.adpcmPos[1], &r.adpcmEnd[0], &r.adpcmEnd[1],
                          &r.adpcmData[0], &r.adpcmData[1]},
                         {&r.mcuNmiLine, &r.soundIrqLine, &r.soundFirqLine, &r.spriteBankMode,
                          &r.soundLatch, &r.mcuBusy, &r.spare, &r.adpcmIdle[0], &r.adpcmIdle[1]});
}

// Items 14 to 20: the RAM and video blocks with the microcontroller's RAM.
void EmuTarvek::visitBlocks(StateArchive& ar, EmuTarvekState& s) {
    archiveTarvekBlocks(ar, s, s.mcuRam);
}

const char* EmuTarvek::checkNumbers(const EmuTarvekRegs& r) {
    for (int voice = 0; voice < 2; ++voice) {
        if (r.adpcmPos[voice] < 0 || r.adpcmPos[voice] > 0x10000) return "ADPCM position";
        if (r.adpcmEnd[voice] < 0 || r.adpcmEnd[voice] > 0x10000) return "ADPCM end";
        if (r.adpcmData[voice] < -1 || r.adpcmData[voice] > 0xFF) return "ADPCM data";
    }
    if (r.mcuNmiLine != 3 || r.soundIrqLine != 1 || r.soundFirqLine != 2) return "input line";
    if (r.spriteBankMode != 0 && r.spriteBankMode != 2) return "sprite bank mode";
    return nullptr;
}

const char* EmuTarvek::checkRerun(const EmuTarvekVars&) {
    return nullptr;
}

}  // namespace emu
