// Game-3 save state: the CPU and chip blocks, then the board data in one
// field list shared by save and load, padded to a multiple of 4 bytes.
//
// The block is a file format (the stage snapshots the board writes itself)
// and the rollback state of online play, so a load is all or nothing: it
// checks the whole length against the layout of the current multiplayer
// flag, the restored indices against their ranges and every CPU and chip
// block on a scratch chip of its kind before anything of the machine changes.
#include <cstring>
#include <span>

#include "Emulator/boards/BoardState.h"
#include "Emulator/boards/EmuTarvek3.h"
#include "Emulator/runtime/StateStream.h"

namespace emu {

namespace {

constexpr std::size_t kCpuAndChipBytes =
    kM68000SaveBlockSize + Z80::kSaveBlockSize + YM2151::kBlockSize + OKIM6295::kBlockSize;

// The board's numbers, as they are saved.
struct Scalars {
    int32_t currentMusic = 0;
    uint32_t frameCounter = 0;
    uint16_t videoControl = 0, plainScrollX = 0, plainScrollY = 0, attrScrollX = 0, attrScrollY = 0,
             tileBank = 0;
    uint16_t ioRegisters[8] = {};
    uint8_t soundLatch = 0, okiBank = 0;
    uint8_t inputA = 0, dipC = 0, inputB = 0, dipD = 0;
};

// Items 5 to 11 of the block, in order.
template <class Io>
void visitScalars(Io& io, Scalars& v, bool multiplayer) {
    io.i32(v.currentMusic);
    if (multiplayer) {
        int32_t frameCounter = static_cast<int32_t>(v.frameCounter);
        io.i32(frameCounter);
        v.frameCounter = static_cast<uint32_t>(frameCounter);
    }
    for (uint16_t* f : {&v.videoControl, &v.plainScrollX, &v.plainScrollY, &v.attrScrollX,
                        &v.attrScrollY, &v.tileBank}) {
        io.u16(*f);
    }
    for (uint16_t& r : v.ioRegisters) io.u16(r);
    for (uint8_t* f : {&v.soundLatch, &v.okiBank, &v.inputA, &v.dipC, &v.inputB, &v.dipD}) {
        io.u8(*f);
    }
}

template <class T, std::size_t N>
std::span<uint8_t> rawBytes(std::array<T, N>& block) {
    return std::span<uint8_t>(reinterpret_cast<uint8_t*>(block.data()), sizeof(T) * N);
}

// Items 12 to 18: the RAM and video blocks (words in the machine's byte
// order), then the converted palette.
template <class Io>
void visitBlocks(Io& io, EmuTarvek3State& s) {
    for (std::span<uint8_t> block :
         {rawBytes(s.workRam), rawBytes(s.paletteRam), rawBytes(s.soundRam),
          rawBytes(s.plainVideoRam), rawBytes(s.attrVideoRam), rawBytes(s.spriteRam),
          rawBytes(s.palette565)}) {
        io.bytes(block);
    }
}

using boardstate::Loader;
using boardstate::Saver;

const char* checkScalars(const Scalars& v) {
    if (v.currentMusic < 0 || v.currentMusic > 0xFF) return "current music";
    if (v.okiBank > 1) return "OKIM6295 bank number";
    if (v.tileBank > 0x1FF) return "tile bank";
    return nullptr;
}

std::size_t boardDataSize(bool multiplayer) {
    return multiplayer ? EmuTarvek3::kBoardDataSizeMultiplayer : EmuTarvek3::kBoardDataSize;
}

// The CPU and chip blocks in their order, read into the scratch chips (the
// check) or into the machine; `stage` names which for the log.
bool readChipBlocks(const char* stage, const uint8_t* data, auto& mainCpu, auto& soundCpu,
                    auto& ym2151, auto& oki) {
    boardstate::ChipBlocks blocks(data);
    blocks.next(mainCpu, kM68000SaveBlockSize, "M68000")
        .next(soundCpu, Z80::kSaveBlockSize, "Z80")
        .next(ym2151, YM2151::kBlockSize, "YM2151")
        .next(oki, OKIM6295::kBlockSize, "OKIM6295");
    return boardstate::chipBlocksAccepted("EmuTarvek3", stage, blocks, kCpuAndChipBytes);
}

}  // namespace

std::size_t EmuTarvek3::stateSize(bool multiplayer) {
    return boardstate::blockSize(kCpuAndChipBytes, boardDataSize(multiplayer));
}

bool EmuTarvek3::saveState(uint8_t* data, int* size, int, int) {
    if (!state_ || data == nullptr || size == nullptr) return false;
    EmuTarvek3State& s = *state_;
    const bool mp = multiplayer();
    StateStreamWriter w(data, static_cast<std::size_t>(maxStateSize()));
    if (!w.reserve(stateSize(mp))) return false;
    const uint8_t* start = *w.cursor();
    s.mainCpu->saveState(w.cursor());
    s.soundCpu->saveState(w.cursor());
    s.ym2151->saveState(w.cursor());
    s.oki->saveState(w.cursor());

    Scalars v;
    v.currentMusic = vars_.currentMusic;
    v.frameCounter = s.frameCounter;
    v.videoControl = s.videoControl;
    v.plainScrollX = s.plainScrollX;
    v.plainScrollY = s.plainScrollY;
    v.attrScrollX = s.attrScrollX;
    v.attrScrollY = s.attrScrollY;
    v.tileBank = s.tileBank;
    std::copy(s.ioRegisters.begin(), s.ioRegisters.end(), v.ioRegisters);
    v.soundLatch = s.soundLatch;
    v.okiBank = static_cast<uint8_t>((s.okiBankPointer - s.okiRom.data()) /
                                     static_cast<std::ptrdiff_t>(EmuTarvek3State::kOkiBankSize));
    v.inputA = static_cast<uint8_t>(vars_.inputA);
    v.dipC = static_cast<uint8_t>(vars_.dipC);
    v.inputB = static_cast<uint8_t>(vars_.inputB);
    v.dipD = static_cast<uint8_t>(vars_.dipD);

    Saver saver(w);
    visitScalars(saver, v, mp);
    visitBlocks(saver, s);
    return boardstate::finishSave("EmuTarvek3", w, start, stateSize(mp), size);
}

bool EmuTarvek3::loadState(const uint8_t* data, int size, int, int) {
    if (!state_ || data == nullptr || size <= 0) return false;
    EmuTarvek3State& s = *state_;
    const bool mp = multiplayer();
    const std::size_t expected = stateSize(mp);
    if (!boardstate::checkLoadSize("EmuTarvek3", size, expected, mp)) return false;

    Scalars v;
    if (!boardstate::peekScalars(
            "EmuTarvek3", data, expected, kCpuAndChipBytes,
            [&](Loader& loader) { visitScalars(loader, v, mp); },
            [&] { return checkScalars(v); })) {
        return false;
    }

    // Every CPU and chip block is read into a scratch chip of its kind; the
    // machine changes only when all of them are accepted.
    if (!loadScratch_) loadScratch_ = std::make_unique<EmuTarvek3Scratch>();
    EmuTarvek3Scratch& t = *loadScratch_;
    boardstate::TrialM68000 mainCpu(*s.mainCpu);
    if (!readChipBlocks("on check", data, mainCpu, t.soundCpu, t.ym2151, t.oki)) return false;
    // The same bytes go through the same checks again, so the machine's
    // chips accept them as the scratch chips did.
    if (!readChipBlocks("on load", data, *s.mainCpu, *s.soundCpu, *s.ym2151, *s.oki)) {
        return false;
    }
    StateStreamReader r(data + kCpuAndChipBytes, expected - kCpuAndChipBytes);
    const uint8_t* start = *r.cursor();
    Loader loader(r);
    visitScalars(loader, v, mp);
    visitBlocks(loader, s);
    r.endBlock(start);

    if (mp) s.frameCounter = v.frameCounter;
    s.videoControl = v.videoControl;
    s.plainScrollX = v.plainScrollX;
    s.plainScrollY = v.plainScrollY;
    s.attrScrollX = v.attrScrollX;
    s.attrScrollY = v.attrScrollY;
    s.tileBank = v.tileBank;
    std::copy(v.ioRegisters, v.ioRegisters + 8, s.ioRegisters.begin());
    s.soundLatch = v.soundLatch;
    selectOkiBank(v.okiBank);
    // Only the low bytes are saved: the high bytes read 0 until the next
    // setPlayerInputs (and the next stage start for dip switches C).
    vars_.inputA = v.inputA;
    vars_.dipC = v.dipC;
    vars_.inputB = v.inputB;
    vars_.dipD = v.dipD;

    markAllDirty();
    if (!mp || v.currentMusic != vars_.currentMusic) {
        vars_.currentMusic = v.currentMusic;
        playMusic(v.currentMusic);
    }
    return r.ok();
}

void EmuTarvek3::loadFrameCounter(const uint8_t** cursor) {
    const uint32_t value = readFrameCounter(cursor);
    if (state_) state_->frameCounter = value;
}

void EmuTarvek3::saveFrameCounter(uint8_t** cursor) {
    appendFrameCounter(cursor, state_ ? state_->frameCounter : 0);
}

}  // namespace emu
