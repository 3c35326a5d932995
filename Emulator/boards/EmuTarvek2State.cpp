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

namespace emu {

namespace {

constexpr std::size_t kCpuAndChipBytes =
    HD6309::kSaveBlockSize + 2 * Z80::kSaveBlockSize + YM2151::kBlockSize + OKIM6295::kBlockSize;

// The board's numbers, as they are saved.
struct Scalars {
    int32_t bank = 0;
    int32_t currentMusic = 0;
    uint32_t frameCounter = 0;
    int32_t spriteCount = 0;
    int32_t speedUp = 0;
    uint16_t scrollX = 0, scrollY = 0;
    uint8_t subNmiLine = 0, spare1 = 0, spare2 = 0, soundLatch = 0, subBusy = 0, spare3 = 0;
    uint8_t portP1 = 0, portP2 = 0, dip1 = 0, dip2 = 0, systemPort = 0;
    uint8_t scrollXHigh = 0, scrollYHigh = 0, scrollXLow = 0, scrollYLow = 0;
};

// Items 5 to 11 of the block, in order.
template <class Io>
void visitScalars(Io& io, Scalars& v, bool multiplayer) {
    io.i32(v.bank);
    io.i32(v.currentMusic);
    if (multiplayer) {
        int32_t frameCounter = static_cast<int32_t>(v.frameCounter);
        io.i32(frameCounter);
        v.frameCounter = static_cast<uint32_t>(frameCounter);
        io.i32(v.spriteCount);
        io.i32(v.speedUp);
    }
    io.u16(v.scrollX);
    io.u16(v.scrollY);
    for (uint8_t* f : {&v.subNmiLine, &v.spare1, &v.spare2, &v.soundLatch, &v.subBusy, &v.spare3,
                       &v.portP1, &v.portP2, &v.dip1, &v.dip2, &v.systemPort, &v.scrollXHigh,
                       &v.scrollYHigh, &v.scrollXLow, &v.scrollYLow}) {
        io.u8(*f);
    }
}

// Items 12 to 17: the RAM and video blocks, then the converted palette.
template <class Io>
void visitBlocks(Io& io, EmuTarvek2State& s) {
    for (std::span<uint8_t> block :
         {std::span<uint8_t>(s.mainRam), std::span<uint8_t>(s.paletteLow),
          std::span<uint8_t>(s.paletteHigh), std::span<uint8_t>(s.soundRam),
          std::span<uint8_t>(s.bgVideoRam), std::span<uint8_t>(s.fgVideoRam),
          std::span<uint8_t>(s.spriteRam)}) {
        io.bytes(block);
    }
    for (uint16_t& colour : s.palette565) io.u16(colour);
}

using boardstate::Loader;
using boardstate::Saver;

// The restored numbers that select memory or interrupt lines; anything else
// is a foreign or corrupt block.
const char* checkScalars(const Scalars& v, bool multiplayer) {
    if (v.bank < 0 || v.bank >= EmuTarvek2State::kBankCount) return "bank number";
    if (v.currentMusic < 0 || v.currentMusic > 0xFF) return "current music";
    if (multiplayer) {
        if (v.spriteCount < 0 || v.spriteCount > 256) return "sprite count";
        if (v.speedUp < 0 || v.speedUp > 220) return "speed-up percentage";
    }
    if (v.subNmiLine != Z80::kNmiLine) return "sub-CPU NMI line";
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

}  // namespace

std::size_t EmuTarvek2::stateSize(bool multiplayer) {
    return boardstate::blockSize(kCpuAndChipBytes, boardDataSize(multiplayer));
}

bool EmuTarvek2::saveState(uint8_t* data, int* size, int, int) {
    if (!state_ || data == nullptr || size == nullptr) return false;
    EmuTarvek2State& s = *state_;
    const bool mp = multiplayer();
    StateStreamWriter w(data, static_cast<std::size_t>(maxStateSize()));
    if (!w.reserve(stateSize(mp))) return false;
    const uint8_t* start = *w.cursor();
    s.mainCpu->saveState(w.cursor());
    s.subCpu->saveState(w.cursor());
    s.soundCpu->saveState(w.cursor());
    s.ym2151->saveState(w.cursor());
    s.oki->saveState(w.cursor());

    Scalars v;
    v.bank = s.bank;
    v.currentMusic = vars_.currentMusic;
    v.frameCounter = s.frameCounter;
    v.spriteCount = vars_.spriteCount;
    v.speedUp = vars_.speedUp;
    v.scrollX = s.scrollX;
    v.scrollY = s.scrollY;
    v.subNmiLine = s.subNmiLine;
    v.spare1 = s.spare1;
    v.spare2 = s.spare2;
    v.soundLatch = s.soundLatch;
    v.subBusy = s.subBusy;
    v.spare3 = s.spare3;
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
    return boardstate::finishSave("EmuTarvek2", w, start, stateSize(mp), size);
}

bool EmuTarvek2::loadState(const uint8_t* data, int size, int, int) {
    if (!state_ || data == nullptr || size <= 0) return false;
    EmuTarvek2State& s = *state_;
    const bool mp = multiplayer();
    const std::size_t expected = stateSize(mp);
    if (!boardstate::checkLoadSize("EmuTarvek2", size, expected, mp)) return false;

    // The board's numbers are checked before any part of the machine changes.
    Scalars v;
    if (!boardstate::peekScalars(
            "EmuTarvek2", data, expected, kCpuAndChipBytes,
            [&](Loader& loader) { visitScalars(loader, v, mp); },
            [&] { return checkScalars(v, mp); })) {
        return false;
    }

    // Every CPU and chip block is read into a scratch chip of its kind; the
    // machine changes only when all of them are accepted.
    if (!loadScratch_) loadScratch_ = std::make_unique<EmuTarvek2Scratch>();
    EmuTarvek2Scratch& t = *loadScratch_;
    if (!readChipBlocks("on check", data, t.mainCpu, t.z80, t.z80, t.ym2151, t.oki)) return false;
    // The same bytes go through the same checks again, so the machine's
    // chips accept them as the scratch chips did.
    if (!readChipBlocks("on load", data, *s.mainCpu, *s.subCpu, *s.soundCpu, *s.ym2151, *s.oki)) {
        return false;
    }
    StateStreamReader r(data + kCpuAndChipBytes, expected - kCpuAndChipBytes);
    const uint8_t* start = *r.cursor();
    Loader loader(r);
    visitScalars(loader, v, mp);
    visitBlocks(loader, s);
    r.endBlock(start);

    selectBank(v.bank);
    if (mp) {
        s.frameCounter = v.frameCounter;
        vars_.spriteCount = v.spriteCount;
        vars_.speedUp = v.speedUp;
    }
    s.scrollX = v.scrollX;
    s.scrollY = v.scrollY;
    s.subNmiLine = v.subNmiLine;
    s.spare1 = v.spare1;
    s.spare2 = v.spare2;
    s.soundLatch = v.soundLatch;
    s.subBusy = v.subBusy;
    s.spare3 = v.spare3;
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

void EmuTarvek2::loadFrameCounter(const uint8_t** cursor) {
    const uint32_t value = readFrameCounter(cursor);
    if (state_) state_->frameCounter = value;
}

void EmuTarvek2::saveFrameCounter(uint8_t** cursor) {
    appendFrameCounter(cursor, state_ ? state_->frameCounter : 0);
}

}  // namespace emu
