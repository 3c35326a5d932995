// The machine side that the game-1 and game-2 boards share: boot, the main
// CPU's memory map and video registers, the text layer and palette, the end
// of a frame, the save block's skeleton and field list, and what the shell
// asks of a board.
#include "Emulator/boards/TarvekBoard.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "Emulator/boards/BoardState.h"
#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/TarvekVideo.h"
#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorAudio.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/EmulatorSettings.h"
#include "Emulator/runtime/FrameBuffer.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/runtime/StateStream.h"
#include "Emulator/state/StateArchive.h"

namespace emu {

// --- The save block's shared field list ---------------------------------------------------

void archiveTarvekNumbers(StateArchive& ar, TarvekRegs& r, TarvekBoardVars& v, bool multiplayer,
                          std::initializer_list<int32_t*> head,
                          std::initializer_list<uint8_t*> lines) {
    for (int32_t* f : head) ar.field(*f);
    ar.field(r.bank);
    ar.field(v.currentMusic);
    if (multiplayer) archiveFrameWords(ar, r, v);
    ar.field(r.scrollX);
    ar.field(r.scrollY);
    for (uint8_t* f : lines) ar.field(*f);
    for (uint8_t* f : {&v.portP1, &v.portP2, &v.dip1, &v.dip2, &v.systemPort, &r.scrollXHigh,
                       &r.scrollYHigh, &r.scrollXLow, &r.scrollYLow}) {
        ar.field(*f);
    }
}

namespace {

// The shared numbers that select memory or hold counts; anything else is a
// foreign or corrupt block. (What a block does not hold keeps the board's
// own value, which is in range.)
const char* checkTarvekNumbers(const TarvekRegs& r, const TarvekBoardVars& v) {
    if (r.bank < 0 || r.bank >= TarvekMachine::kBankCount) return "bank number";
    if (v.currentMusic < 0 || v.currentMusic > 0xFF) return "current music";
    if (v.spriteCount < 0 || v.spriteCount > 256) return "sprite count";
    if (v.speedUp < 0 || v.speedUp > 220) return "speed-up percentage";
    return checkRulesVars(v);
}

}  // namespace

void archiveTarvekBlocks(StateArchive& ar, TarvekMachine& s, std::span<uint8_t> ownRam) {
    for (std::span<uint8_t> block :
         {std::span<uint8_t>(s.mainRam), ownRam, std::span<uint8_t>(s.paletteLow),
          std::span<uint8_t>(s.paletteHigh), std::span<uint8_t>(s.soundRam),
          std::span<uint8_t>(s.bgVideoRam), std::span<uint8_t>(s.fgVideoRam),
          std::span<uint8_t>(s.spriteRam)}) {
        ar.bytes(block.data(), block.size());
    }
    for (uint16_t& colour : s.palette565) ar.field(colour);
}

// --- Construction, boot, shutdown ----------------------------------------------------------

template <class D, class S, class V>
TarvekBoard<D, S, V>::TarvekBoard(EmulatorHost* host) : host_(host) {}

template <class D, class S, class V>
TarvekBoard<D, S, V>::~TarvekBoard() = default;

template <class D, class S, class V>
EmulatorHost& TarvekBoard<D, S, V>::host() const {
    return host_ != nullptr ? *host_ : EmulatorHost::getInstance();
}

template <class D, class S, class V>
bool TarvekBoard<D, S, V>::multiplayer() const {
    return host().twoPlayer();
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::boot(const char*, int) {
    setCurrentGameCode(D::kGameCode);
    const int difficulty = currentDifficulty();
    state_.reset();
    state_ = std::make_unique<S>();
    bootError_.clear();
    S& s = *state_;
    s.mainCpu = std::make_unique<HD6309>(12000000);
    s.ym2151 = std::make_unique<YM2151>();
    if (!self().buildMachine()) {
        // Without every image the machine cannot run: no record, no frames.
        runtimeLog("%s: %s; the board does not start", D::kGameTable.boardName, bootError_.c_str());
        state_.reset();
        return;
    }
    s.bgDirty.fill(1);
    s.fgDirty.fill(1);
    {
        EmulatorAudio& audio = emulatorAudio();
        std::lock_guard<std::mutex> lock(audio.audioMutex());
        audio.createAudioSystem();
    }
    host().frameBuffer().allocate(kScreenWidth, kScreenHeight);

    s.mainCpu->reset();
    // The main CPU fetches its fixed program ROM straight from the image
    // (the reset dropped the pages). The banked window stays on the
    // callbacks: the programs switch it far more often than they run there.
    s.mainCpu->setFetchRegion(0x8000, 0x8000, s.mainRom.data());
    s.soundCpu->reset();
    s.ym2151->reset();
    self().resetChips();
    D::subBusy(s) = 1;
    s.scrollXHigh = s.scrollYHigh = 0;
    s.scrollX = s.scrollY = 0;
    selectBank(0);
    s.frameCounter = 0;
    vars_.currentMusic = 0;
    vars_.spriteCount = 0;

    if (D::kFrameAtBoot) runFrame(false, 0, 0);
    host().netplay().startSinglePlayer();
    host().commands().post(std::make_unique<EmulatorSetDifficultyCmd>(difficulty));
}

template <class D, class S, class V>
bool TarvekBoard<D, S, V>::loadImages(std::span<const std::span<uint8_t>> images) {
    if (!loadRomSet(D::kGameCode, images, bootError_)) return false;
    self().patchDifficulty(0);
    return true;
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::shutdown() {
    std::lock_guard<std::mutex> lock(host().commands().mutex());
    stopEmulatorSoundChannels();
    state_.reset();
}

// --- Frame timing ------------------------------------------------------------------------------

template <class D, class S, class V>
int TarvekBoard<D, S, V>::speedUpPercentage(int spriteCount, bool twoPlayerStart) {
    if (twoPlayerStart) return 110;
    int p = 0;
    if (spriteCount <= 16) {
        p = 0;
    } else if (spriteCount < 40) {
        p = spriteCount * 2;
    } else {
        p = spriteCount * 3;
    }
    return std::min(p, 220);
}

template <class D, class S, class V>
int TarvekBoard<D, S, V>::mainSliceCycles(int percentage) {
    return static_cast<int>((percentage * 51) / 100.0 + 51.0);
}

template <class D, class S, class V>
int TarvekBoard<D, S, V>::verticalCounter(int line) {
    return line + 8 < 256 ? line + 8 : ((line - 16) | 0x100);
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::finishFrame(bool render) {
    S& s = *state_;
    runFrameRules();
    // The sprite count sets the next frame's speed-up; it and the combined
    // scroll values are saved, so both are taken whether or not the frame is
    // drawn: a re-simulated frame runs and saves as the drawn one did.
    vars_.spriteCount = self().countSprites();
    s.scrollX = static_cast<uint16_t>(s.scrollXHigh * 256 + s.scrollXLow);
    s.scrollY = static_cast<uint16_t>(s.scrollYHigh * 256 + s.scrollYLow);
    if (render) drawScreen();
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::copyScreen(uint16_t* destination, int) {
    std::memcpy(destination, screen_.data(), screen_.size() * sizeof(uint16_t));
}

// --- Main CPU ---------------------------------------------------------------------------------

template <class D, class S, class V>
int TarvekBoard<D, S, V>::mainRead(void* context, uint16_t address) {
    D& b = board(context);
    S& s = *b.state_;
    if (address >= 0x8000) return s.mainRom[address & 0x7FFF];
    if (address >= 0x4000) return s.bankPointer[address & 0x3FFF];
    if (static_cast<uint16_t>(address - D::kGameTable.paletteBase) < 0x400) {
        return (address & 0x200 ? s.paletteHigh : s.paletteLow)[address & 0x1FF];
    }
    if (address < 0x1800) return s.mainRam[address];
    if (address < 0x2000) return s.fgVideoRam[address & 0x7FF];
    if (address < 0x3000) return s.spriteRam[address & 0xFFF];
    if (address < 0x3800) return s.bgVideoRam[address & 0x7FF];
    switch (address) {
        case 0x3800:
            return b.vars_.portP1;
        case 0x3801:
            return b.vars_.portP2;
        case 0x3802:
            return D::subBusy(s) != 0 ? (b.vars_.systemPort | 0x10) : b.vars_.systemPort;
        case 0x3803:
            return b.vars_.dip1;
        case 0x3804:
            return b.vars_.dip2;
        default:
            return 0;
    }
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::mainWrite(void* context, uint16_t address, int value) {
    D& b = board(context);
    S& s = *b.state_;
    const uint8_t v = static_cast<uint8_t>(value);
    if (address >= 0x4000) return;
    if (static_cast<uint16_t>(address - D::kGameTable.paletteBase) < 0x400) {
        const int index = address & 0x1FF;
        (address & 0x200 ? s.paletteHigh : s.paletteLow)[index] = v;
        b.writePalette(index);
    } else if (address < 0x1800) {
        s.mainRam[address] = v;
    } else if (address < 0x2000) {
        b.writeText(address & 0x7FF, v);
    } else if (address < 0x3000) {
        b.writeSpriteRam(address & 0xFFF, v, false);
    } else if (address < 0x3800) {
        const int offset = address & 0x7FF;
        if (s.bgVideoRam[offset] != v) {
            s.bgVideoRam[offset] = v;
            s.bgDirty[offset / 2] = 1;
        }
    } else {
        switch (address) {
            case 0x3808:
                b.writeControl(v);
                break;
            case 0x3809:
                s.scrollXLow = v;
                break;
            case 0x380A:
                s.scrollYLow = v;
                break;
            case 0x380B:
                s.mainCpu->setInputLine(0, 0);
                break;
            case 0x380C:
                s.mainCpu->setInputLine(2, 0);
                break;
            case 0x380D:
                s.mainCpu->setInputLine(1, 0);
                break;
            case 0x380E:
                s.soundLatch = v;
                b.handleSoundCommand(v);
                break;
            default:
                break;
        }
    }
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::selectBank(int bank) {
    S& s = *state_;
    // The image holds banks 0 to 5; the values 6 and 7 would address memory
    // past its end, so they read bank 5.
    s.bank = std::clamp(bank, 0, TarvekMachine::kBankCount - 1);
    s.bankPointer = s.mainRom.data() + 0x8000 + static_cast<std::size_t>(s.bank) * 0x4000;
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::writeControl(int value) {
    S& s = *state_;
    s.scrollXHigh = static_cast<uint8_t>(value & 1);
    s.scrollYHigh = static_cast<uint8_t>((value >> 1) & 1);
    uint8_t& busy = D::subBusy(s);
    if (value & 0x10) {
        busy = 0;
    } else if (busy == 0) {
        self().wakeSub();
    }
    selectBank(value >> 5);
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::writeSpriteRam(int offset, int value, bool fromSub) {
    S& s = *state_;
    if (fromSub && offset == 0) D::subBusy(s) = 1;
    s.spriteRam[static_cast<std::size_t>(offset)] = static_cast<uint8_t>(value);
}

// --- Video ---------------------------------------------------------------------------------------

template <class D, class S, class V>
void TarvekBoard<D, S, V>::writePalette(int index) {
    S& s = *state_;
    s.palette565[static_cast<std::size_t>(index)] =
        tarvek::palette565(s.paletteHigh[index], s.paletteLow[index]);
}

// With the text-layer flag set, only a window of rows that the HUD does not
// replace is kept; with it clear, everything is kept while the game's
// text-keeping music plays (the ending's credits are text) and nothing
// otherwise.
template <class D, class S, class V>
void TarvekBoard<D, S, V>::writeText(int offset, int value) {
    S& s = *state_;
    uint8_t stored = 0;
    if (vars_.textLayer) {
        if (offset >= 684 && offset <= 883) stored = static_cast<uint8_t>(value);
    } else if (vars_.currentMusic == D::kGameTable.musicKeepingText) {
        stored = static_cast<uint8_t>(value);
    }
    if (s.fgVideoRam[static_cast<std::size_t>(offset)] != stored) {
        s.fgVideoRam[static_cast<std::size_t>(offset)] = stored;
        s.fgDirty[static_cast<std::size_t>(offset / 2)] = 1;
    }
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::drawScreen() {
    drawBackground();
    self().drawSprites();
    if (vars_.textLayer || vars_.currentMusic == D::kGameTable.musicKeepingText) self().drawText();
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::drawBackground() {
    tarvek::drawBackground(*state_, screen_.data());
}

// --- Save state ----------------------------------------------------------------------------------
//
// The block is a file format (stage snapshots) and the rollback state of
// online play, so a load is all or nothing: the shared skeleton
// (BoardState.h) checks the whole length against the layout of its form and
// the current multiplayer flag, a rollback state's flag byte, the restored
// numbers against their ranges and every CPU and chip block on a scratch chip
// of its kind before anything of the machine changes.

template <class D, class S, class V>
struct TarvekBlock {
    using Regs = typename S::Regs;
    using Vars = V;
    static constexpr std::size_t kCpuAndChipBytes = D::kCpuAndChipBytes;
    static constexpr std::size_t kBoardDataSize = D::kBoardDataSize;
    static constexpr std::size_t kBoardDataSizeMultiplayer = D::kBoardDataSizeMultiplayer;

    static const char* name() { return D::kGameTable.boardName; }
    static void visitNumbers(StateArchive& ar, Regs& r, V& v, bool multiplayer) {
        D::visitNumbers(ar, r, v, multiplayer);
    }
    static void visitBlocks(StateArchive& ar, S& s) { D::visitBlocks(ar, s); }
    template <class Archive>
    static constexpr void visitRerun(Archive& ar, Regs& r, V& v, bool multiplayer) {
        archiveTarvekRerun(ar, r, v, multiplayer);
        D::visitRerun(ar, v);
    }
    static const char* check(const Regs& r, const V& v) {
        const char* bad = checkTarvekNumbers(r, v);
        if (bad == nullptr) bad = D::checkNumbers(r);
        return bad != nullptr ? bad : D::checkRerun(v);
    }
};

template <class D, class S, class V>
boardstate::BlockLayout TarvekBoard<D, S, V>::stateLayout(bool multiplayer, int form) {
    return boardstate::blockLayout<TarvekBlock<D, S, V>>(multiplayer, form);
}

template <class D, class S, class V>
bool TarvekBoard<D, S, V>::saveState(uint8_t* data, int* size, int form, int) {
    if (!state_ || data == nullptr || size == nullptr) return false;
    return boardstate::saveMachine<TarvekBlock<D, S, V>>(
        data, static_cast<std::size_t>(maxStateSize()), size, form, multiplayer(), *state_, vars_,
        [&](uint8_t** cursor) { self().saveChips(cursor); });
}

template <class D, class S, class V>
bool TarvekBoard<D, S, V>::loadState(const uint8_t* data, int size, int form, int) {
    if (!state_ || data == nullptr || size <= 0) return false;
    S& s = *state_;
    const bool mp = multiplayer();
    // The numbers go into copies of the registers and variables; the
    // machine changes only when they and every CPU and chip block pass.
    Regs regs = s;
    V vars = vars_;
    // The tile caches are redrawn only where the load changes video RAM.
    const std::array<uint8_t, 0x800> bgBefore = s.bgVideoRam;
    const std::array<uint8_t, 0x800> fgBefore = s.fgVideoRam;
    if (!boardstate::loadMachine<TarvekBlock<D, S, V>>(
            data, size, form, mp, s, regs, vars, [&] { return self().readChipBlocks(data); })) {
        return false;
    }

    const int previousMusic = vars_.currentMusic;
    const int previousDifficulty = vars_.difficulty;
    static_cast<Regs&>(s) = regs;
    vars_ = vars;
    selectBank(regs.bank);
    // The stage start patches the program's difficulty bytes; a rollback
    // state from before another stage start takes its own back.
    if (vars_.difficulty != previousDifficulty) self().patchDifficulty(vars_.difficulty);
    boardstate::markChangedEntries(bgBefore, s.bgVideoRam, 2, s.bgDirty);
    boardstate::markChangedEntries(fgBefore, s.fgVideoRam, 2, s.fgDirty);
    if (!mp || vars_.currentMusic != previousMusic) playMusic(vars_.currentMusic);
    return true;
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::loadFrameCounter(const uint8_t** cursor) {
    const uint32_t value = readFrameCounter(cursor);
    if (state_) state_->frameCounter = value;
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::saveFrameCounter(uint8_t** cursor) {
    appendFrameCounter(cursor, state_ ? state_->frameCounter : 0);
}

// --- What the shell and the menus ask of the board -----------------------------------------

template <class D, class S, class V>
void TarvekBoard<D, S, V>::applyStartOptions(const BoardStartOptions& options) {
    // Arms the game start; the recorded sound channels stop so the next music
    // follows the HD-music choice.
    vars_.startPending = true;
    vars_.arcadeMode = options.arcade;
    stopEmulatorSoundChannels();
    vars_.hdMusic = options.hdMusic;
    highScore = options.highScore;
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::setHdMusic(bool on) {
    // The rules restart the music at the end of the next frame.
    vars_.musicChanged = true;
    stopEmulatorSoundChannels();
    vars_.hdMusic = on;
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::setTopScore(int score) {
    highScore = std::max(score, 20000);
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::fillHud(HudSnapshot& snapshot) const {
    if (!isRunning()) return;
    const TarvekRamLayout& at = D::kGameTable.ram;
    const auto& ram = state_->mainRam;
    snapshot.gameCode = D::kGameCode;
    snapshot.timer = bcdToInt(ram[at.timer]);
    snapshot.highScore = bcdToInt(ram[at.highScore]) * 10000 +
                         bcdToInt(ram[at.highScore + 1]) * 100 + bcdToInt(ram[at.highScore + 2]);
    for (int p = 0; p < 2; ++p) {
        snapshot.lives[p] = bcdToInt(ram[at.lives[p]]);
        snapshot.health[p] = self().playerHealthLevel(p);
        snapshot.score[p] = playerScore(p);
    }
}

template class TarvekBoard<EmuTarvek, EmuTarvekState, EmuTarvekVars>;
template class TarvekBoard<EmuTarvek2, EmuTarvek2State, EmuTarvek2Vars>;

}  // namespace emu
