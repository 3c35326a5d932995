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

namespace emu {

namespace {

constexpr std::size_t kCpuAndChipBytes = HD6309::kSaveBlockSize + hd63701::kSaveBlockSize +
                                         m6809::kSaveBlockSize + YM2151::kBlockSize +
                                         2 * MSM5205::kBlockSize;

// The board's numbers, as they are saved.
struct Scalars {
    int32_t adpcmPos[2] = {};
    int32_t adpcmEnd[2] = {};
    int32_t adpcmData[2] = {};
    int32_t bank = 0;
    int32_t currentMusic = 0;
    uint32_t frameCounter = 0;
    int32_t spriteCount = 0;
    int32_t speedUp = 0;
    uint16_t scrollX = 0, scrollY = 0;
    uint8_t mcuNmiLine = 0, soundIrqLine = 0, soundFirqLine = 0, spriteBankMode = 0, soundLatch = 0,
            mcuBusy = 0, spare = 0, adpcmIdle[2] = {};
    uint8_t portP1 = 0, portP2 = 0, dip1 = 0, dip2 = 0, systemPort = 0;
    uint8_t scrollXHigh = 0, scrollYHigh = 0, scrollXLow = 0, scrollYLow = 0;
};

// Items 6 to 13 of the block, in order.
template <class Io>
void visitScalars(Io& io, Scalars& v, bool multiplayer) {
    for (int32_t* f : {&v.adpcmPos[0], &v.adpcmPos[1], &v.adpcmEnd[0], &v.adpcmEnd[1],
                       &v.adpcmData[0], &v.adpcmData[1], &v.bank, &v.currentMusic}) {
        io.i32(*f);
    }
    if (multiplayer) {
        int32_t frameCounter = static_cast<int32_t>(v.frameCounter);
        io.i32(frameCounter);
        v.frameCounter = static_cast<uint32_t>(frameCounter);
        io.i32(v.spriteCount);
        io.i32(v.speedUp);
    }
    io.u16(v.scrollX);
    io.u16(v.scrollY);
    for (uint8_t* f :
         {&v.mcuNmiLine, &v.soundIrqLine, &v.soundFirqLine, &v.spriteBankMode, &v.soundLatch,
          &v.mcuBusy, &v.spare, &v.adpcmIdle[0], &v.adpcmIdle[1], &v.portP1, &v.portP2, &v.dip1,
          &v.dip2, &v.systemPort, &v.scrollXHigh, &v.scrollYHigh, &v.scrollXLow, &v.scrollYLow}) {
        io.u8(*f);
    }
}

// Items 14 to 20: the RAM and video blocks, then the converted palette.
template <class Io>
void visitBlocks(Io& io, EmuTarvekState& s) {
    for (std::span<uint8_t> block :
         {std::span<uint8_t>(s.mainRam), std::span<uint8_t>(s.mcuRam),
          std::span<uint8_t>(s.paletteLow), std::span<uint8_t>(s.paletteHigh),
          std::span<uint8_t>(s.soundRam), std::span<uint8_t>(s.bgVideoRam),
          std::span<uint8_t>(s.fgVideoRam), std::span<uint8_t>(s.spriteRam)}) {
        io.bytes(block);
    }
    for (uint16_t& colour : s.palette565) io.u16(colour);
}

using boardstate::Loader;
using boardstate::Saver;

// The restored numbers that select memory or interrupt lines; anything else
// is a foreign or corrupt block.
const char* checkScalars(const Scalars& v, bool multiplayer) {
    if (v.bank < 0 || v.bank >= EmuTarvekState::kBankCount) return "bank number";
    for (int voice = 0; voice < 2; ++voice) {
        if (v.adpcmPos[voice] < 0 || v.adpcmPos[voice] > 0x10000) return "ADPCM position";
        if (v.adpcmEnd[voice] < 0 || v.adpcmEnd[voice] > 0x10000) return "ADPCM end";
        if (v.adpcmData[voice] < -1 || v.adpcmData[voice] > 0xFF) return "ADPCM data";
    }
    if (v.currentMusic < 0 || v.currentMusic > 0xFF) return "current music";
    if (multiplayer) {
        if (v.spriteCount < 0 || v.spriteCount > 256) return "sprite count";
        if (v.speedUp < 0 || v.speedUp > 220) return "speed-up percentage";
    }
    if (v.mcuNmiLine != 3 || v.soundIrqLine != 1 || v.soundFirqLine != 2) return "input line";
    if (v.spriteBankMode != 0 && v.spriteBankMode != 2) return "sprite bank mode";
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

}  // namespace

std::size_t EmuTarvek::stateSize(bool multiplayer) {
    return boardstate::blockSize(kCpuAndChipBytes, boardDataSize(multiplayer));
}

bool EmuTarvek::saveState(uint8_t* data, int* size, int, int) {
    if (!state_ || data == nullptr || size == nullptr) return false;
    EmuTarvekState& s = *state_;
    const bool mp = multiplayer();
    StateStreamWriter w(data, static_cast<std::size_t>(maxStateSize()));
    if (!w.reserve(stateSize(mp))) return false;
    const uint8_t* start = *w.cursor();
    s.mainCpu->saveState(w.cursor());
    s.mcu->saveState(w.cursor());
    s.soundCpu->saveState(w.cursor());
    s.ym2151->saveState(w.cursor());
    s.msm[0]->saveState(w.cursor());
    s.msm[1]->saveState(w.cursor());

    Scalars v;
    for (int voice = 0; voice < 2; ++voice) {
        v.adpcmPos[voice] = s.adpcmPos[voice];
        v.adpcmEnd[voice] = s.adpcmEnd[voice];
        v.adpcmData[voice] = s.adpcmData[voice];
        v.adpcmIdle[voice] = s.adpcmIdle[voice];
    }
    v.bank = static_cast<int32_t>((s.bankPointer - s.mainRom.data() - 0x8000) / 0x4000);
    v.currentMusic = vars_.currentMusic;
    v.frameCounter = s.frameCounter;
    v.spriteCount = vars_.spriteCount;
    v.speedUp = vars_.speedUp;
    v.scrollX = s.scrollX;
    v.scrollY = s.scrollY;
    v.mcuNmiLine = s.mcuNmiLine;
    v.soundIrqLine = s.soundIrqLine;
    v.soundFirqLine = s.soundFirqLine;
    v.spriteBankMode = s.spriteBankMode;
    v.soundLatch = s.soundLatch;
    v.mcuBusy = s.mcuBusy;
    v.spare = s.spare;
    v.portP1 = vars_.portP1;
    v.portP2 = vars_.portP2;
    v.dip1 = vars_.dip1;
    v.dip2 = vars_.dip2;
    v.systemPort = vars_.systemPort;
    v.scrollXHigh = s.scrollXHigh;
    v.scrollYHigh = s.scrollYHigh;
    v.scrollXLow = s.scrollXLow;
    v.scrollYLow = s.scrollYLow;

    Saver saver(w);
    visitScalars(saver, v, mp);
    visitBlocks(saver, s);
    return boardstate::finishSave("EmuTarvek", w, start, stateSize(mp), size);
}

bool EmuTarvek::loadState(const uint8_t* data, int size, int, int) {
    if (!state_ || data == nullptr || size <= 0) return false;
    EmuTarvekState& s = *state_;
    const bool mp = multiplayer();
    const std::size_t expected = stateSize(mp);
    if (!boardstate::checkLoadSize("EmuTarvek", size, expected, mp)) return false;

    // The board's numbers are checked before any part of the machine changes.
    Scalars v;
    if (!boardstate::peekScalars(
            "EmuTarvek", data, expected, kCpuAndChipBytes,
            [&](Loader& loader) { visitScalars(loader, v, mp); },
            [&] { return checkScalars(v, mp); })) {
        return false;
    }

    // Every CPU and chip block is read into a scratch chip of its kind; the
    // machine changes only when all of them are accepted.
    if (!loadScratch_) loadScratch_ = std::make_unique<EmuTarvekScratch>();
    EmuTarvekScratch& t = *loadScratch_;
    if (!readChipBlocks("on check", data, t.mainCpu, t.mcu, t.soundCpu, t.ym2151, t.msm, t.msm)) {
        return false;
    }
    // The same bytes go through the same checks again, so the machine's
    // chips accept them as the scratch chips did.
    if (!readChipBlocks("on load", data, *s.mainCpu, *s.mcu, *s.soundCpu, *s.ym2151, *s.msm[0],
                        *s.msm[1])) {
        return false;
    }
    StateStreamReader r(data + kCpuAndChipBytes, expected - kCpuAndChipBytes);
    const uint8_t* start = *r.cursor();
    Loader loader(r);
    visitScalars(loader, v, mp);
    visitBlocks(loader, s);
    r.endBlock(start);

    for (int voice = 0; voice < 2; ++voice) {
        s.adpcmPos[voice] = v.adpcmPos[voice];
        s.adpcmEnd[voice] = v.adpcmEnd[voice];
        s.adpcmData[voice] = v.adpcmData[voice];
        s.adpcmIdle[voice] = v.adpcmIdle[voice];
    }
    selectBank(v.bank);
    if (mp) {
        s.frameCounter = v.frameCounter;
        vars_.spriteCount = v.spriteCount;
        vars_.speedUp = v.speedUp;
    }
    s.scrollX = v.scrollX;
    s.scrollY = v.scrollY;
    s.mcuNmiLine = v.mcuNmiLine;
    s.soundIrqLine = v.soundIrqLine;
    s.soundFirqLine = v.soundFirqLine;
    s.spriteBankMode = v.spriteBankMode;
    s.soundLatch = v.soundLatch;
    s.mcuBusy = v.mcuBusy;
    s.spare = v.spare;
    vars_.portP1 = v.portP1;
    vars_.portP2 = v.portP2;
    vars_.dip1 = v.dip1;
    vars_.dip2 = v.dip2;
    vars_.systemPort = v.systemPort;
    s.scrollXHigh = v.scrollXHigh;
    s.scrollYHigh = v.scrollYHigh;
    s.scrollXLow = v.scrollXLow;
    s.scrollYLow = v.scrollYLow;

    s.bgDirty.fill(1);
    s.fgDirty.fill(1);
    if (!mp || v.currentMusic != vars_.currentMusic) {
        vars_.currentMusic = v.currentMusic;
        playMusic(v.currentMusic);
    }
    return r.ok();
}

void EmuTarvek::loadFrameCounter(const uint8_t** cursor) {
    const uint32_t value = readFrameCounter(cursor);
    if (state_) state_->frameCounter = value;
}

void EmuTarvek::saveFrameCounter(uint8_t** cursor) {
    appendFrameCounter(cursor, state_ ? state_->frameCounter : 0);
}

}  // namespace emu
