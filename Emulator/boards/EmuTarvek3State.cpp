// Game-3 save state: the CPU and chip blocks, then the board data in one
// field list shared by save and load and, in the rollback form, the re-run
// section (BoardState.h), padded to a multiple of 4 bytes.
//
// The block is a file format (the stage snapshots the board writes itself)
// and the rollback state of online play, so a load is all or nothing: the
// shared skeleton (BoardState.h) checks the whole length against the layout
// of its form and the current multiplayer flag, a rollback state's flag
// byte, the restored indices against their ranges and every CPU and chip
// block on a scratch chip of its kind before anything of the machine changes.
#include <cstring>
#include <initializer_list>
#include <span>

#include "Emulator/boards/BoardState.h"
#include "Emulator/boards/EmuTarvek3.h"
#include "Emulator/runtime/StateStream.h"
#include "Emulator/state/StateArchive.h"

namespace emu {

namespace {

template <class T, std::size_t N>
std::span<uint8_t> rawBytes(std::array<T, N>& block) {
    return std::span<uint8_t>(reinterpret_cast<uint8_t*>(block.data()), sizeof(T) * N);
}

// The block as the shared skeleton walks it.
struct Game3Block {
    using Regs = EmuTarvek3Regs;
    using Vars = EmuTarvek3Vars;
    static constexpr std::size_t kCpuAndChipBytes =
        kM68000SaveBlockSize + Z80::kSaveBlockSize + YM2151::kBlockSize + OKIM6295::kBlockSize;
    static constexpr std::size_t kBoardDataSize = EmuTarvek3::kBoardDataSize;
    static constexpr std::size_t kBoardDataSizeMultiplayer = EmuTarvek3::kBoardDataSizeMultiplayer;

    static const char* name() { return "EmuTarvek3"; }

    // Items 5 to 11 of the block, in order: the machine's registers and the
    // board variables that the block holds. Only the low bytes of the input
    // words are in the state file: after loading one their high bytes read 0
    // until the next setPlayerInputs (and the next stage start for dip
    // switches C).
    static void visitNumbers(StateArchive& ar, Regs& r, Vars& v, bool multiplayer) {
        ar.field(v.currentMusic);
        if (multiplayer) ar.field(r.frameCounter);
        for (uint16_t* f : {&r.videoControl, &r.plainScrollX, &r.plainScrollY, &r.attrScrollX,
                            &r.attrScrollY, &r.tileBank}) {
            ar.field(*f);
        }
        for (uint16_t& reg : r.ioRegisters) ar.field(reg);
        ar.field(r.soundLatch);
        ar.field(r.okiBank);
        for (uint16_t* f : {&v.inputA, &v.dipC, &v.inputB, &v.dipD}) ar.fieldAs<uint8_t>(*f);
    }

    // Items 12 to 18: the RAM and video blocks (words in the machine's byte
    // order), then the converted palette.
    static void visitBlocks(StateArchive& ar, EmuTarvek3State& s) {
        for (std::span<uint8_t> block :
             {rawBytes(s.workRam), rawBytes(s.paletteRam), rawBytes(s.soundRam),
              rawBytes(s.plainVideoRam), rawBytes(s.attrVideoRam), rawBytes(s.spriteRam),
              rawBytes(s.palette565)}) {
            ar.bytes(block.data(), block.size());
        }
    }

    // The re-run section of the rollback state: the frame counter when the
    // multiplayer flag leaves it out of the numbers, the input words' high
    // bytes (a program may read them, or run through them), then every other
    // variable but the current music (in the numbers) and those the menus own.
    template <class Archive>
    static constexpr void visitRerun(Archive& ar, Regs& r, Vars& v, bool multiplayer) {
        if (!multiplayer) ar.field(r.frameCounter);
        for (uint16_t* f : {&v.inputA, &v.dipC, &v.inputB, &v.dipD}) {
            uint8_t high = static_cast<uint8_t>(*f >> 8);
            ar.field(high);
            if (ar.loading()) *f = static_cast<uint16_t>((*f & 0xFF) | high << 8);
        }
        for (int* f : {&v.effectCounter, &v.level, &v.snapshotLevel, &v.lastSnapshotLevel,
                       &v.difficulty, &v.creditsSeen, &v.initialLives, &v.initialHealth,
                       &v.player1OutCounter, &v.player2OutCounter, &v.markerSeen, &v.speedUp}) {
            ar.field(*f);
        }
        ar.field(v.lastSoundCommand);
        for (bool* f : {&v.snapshotFlag, &v.twoPlayerStart, &v.gameOverScheduled, &v.refillPending,
                        &v.player1Out, &v.player2Out, &v.startPending}) {
            ar.template fieldAs<uint8_t>(*f);
        }
    }

    // The first value out of range, or null.
    static const char* check(const Regs& r, const Vars& v) {
        if (v.currentMusic < 0 || v.currentMusic > 0xFF) return "current music";
        if (r.okiBank > 1) return "OKIM6295 bank number";
        if (r.tileBank > 0x1FF) return "tile bank";
        if (v.effectCounter < 0 || v.effectCounter > 3) return "effect counter";
        if (v.player1OutCounter < 0 || v.player2OutCounter < 0) return "out counter";
        return nullptr;
    }
};

// The CPU and chip blocks in their order, read into the scratch chips (the
// check) or into the machine; `stage` names which for the log.
bool readChipBlocks(const char* stage, const uint8_t* data, auto& mainCpu, auto& soundCpu,
                    auto& ym2151, auto& oki) {
    boardstate::ChipBlocks blocks(data);
    blocks.next(mainCpu, kM68000SaveBlockSize, "M68000")
        .next(soundCpu, Z80::kSaveBlockSize, "Z80")
        .next(ym2151, YM2151::kBlockSize, "YM2151")
        .next(oki, OKIM6295::kBlockSize, "OKIM6295");
    return boardstate::chipBlocksAccepted("EmuTarvek3", stage, blocks,
                                          Game3Block::kCpuAndChipBytes);
}

}  // namespace

boardstate::BlockLayout EmuTarvek3::stateLayout(bool multiplayer, int form) {
    return boardstate::blockLayout<Game3Block>(multiplayer, form);
}

bool EmuTarvek3::saveState(uint8_t* data, int* size, int form, int) {
    if (!state_ || data == nullptr || size == nullptr) return false;
    EmuTarvek3State& s = *state_;
    return boardstate::saveMachine<Game3Block>(data, static_cast<std::size_t>(maxStateSize()), size,
                                               form, multiplayer(), s, vars_,
                                               [&](uint8_t** cursor) {
                                                   s.mainCpu->saveState(cursor);
                                                   s.soundCpu->saveState(cursor);
                                                   s.ym2151->saveState(cursor);
                                                   s.oki->saveState(cursor);
                                               });
}

bool EmuTarvek3::loadState(const uint8_t* data, int size, int form, int) {
    if (!state_ || data == nullptr || size <= 0) return false;
    EmuTarvek3State& s = *state_;
    const bool mp = multiplayer();
    // The numbers go into copies of the registers and variables; the
    // machine changes only when they and every CPU and chip block pass.
    EmuTarvek3Regs regs = s;
    EmuTarvek3Vars vars = vars_;
    if (!loadScratch_) loadScratch_ = std::make_unique<EmuTarvek3Scratch>();
    EmuTarvek3Scratch& t = *loadScratch_;
    // The tile caches are redrawn only where the load changes what they are
    // drawn from.
    t.plainBefore = s.plainVideoRam;
    t.attrBefore = s.attrVideoRam;
    if (!boardstate::loadMachine<Game3Block>(data, size, form, mp, s, regs, vars, [&] {
            // Every block is read into a scratch chip of its kind first (the
            // 68000 block on the board's own core, put back after); the same
            // bytes then pass the same checks in the machine.
            boardstate::TrialM68000 mainCpu(*s.mainCpu);
            return readChipBlocks("on check", data, mainCpu, t.soundCpu, t.ym2151, t.oki) &&
                   readChipBlocks("on load", data, *s.mainCpu, *s.soundCpu, *s.ym2151, *s.oki);
        })) {
        return false;
    }

    const int previousMusic = vars_.currentMusic;
    const EmuTarvek3Regs before = s;
    static_cast<EmuTarvek3Regs&>(s) = regs;
    vars_ = vars;
    selectOkiBank(regs.okiBank);
    markLoadedTilesDirty(before, t.plainBefore, t.attrBefore);
    if (!mp || vars_.currentMusic != previousMusic) playMusic(vars_.currentMusic);
    return true;
}

void EmuTarvek3::loadFrameCounter(const uint8_t** cursor) {
    const uint32_t value = readFrameCounter(cursor);
    if (state_) state_->frameCounter = value;
}

void EmuTarvek3::saveFrameCounter(uint8_t** cursor) {
    appendFrameCounter(cursor, state_ ? state_->frameCounter : 0);
}

}  // namespace emu
