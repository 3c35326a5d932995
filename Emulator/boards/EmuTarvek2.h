// The game-2 board: the HD6309 main CPU, video registers and input ports of
// game 1, a Z80 sub CPU in place of the microcontroller (sharing the first
// 1 KB of sprite RAM and woken by the main CPU's NMI handshake), a Z80 sound
// CPU with a YM2151 and an OKIM6295 (created, reset, wired and saved, never
// run), larger graphics ROMs and the palette at 0x3C00.
//
// One frame is 256 scanlines of four slices: the main CPU (skipped while it
// waits in its idle loop at 0x849F-0x84A8) and then the sub CPU. The sound
// commands that the main CPU writes to 0x380E become recorded music and
// effects; the game's RAM drives achievements, the high score and the end of
// the game.
//
// Every call comes from the emulator thread; the HUD reads the values the
// board gives the host's snapshot at the end of each frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Emulator/boards/BoardHelpers.h"
#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/boards/BoardState.h"
#include "Emulator/boards/TarvekBoard.h"
#include "Emulator/cpu/CpuCore.h"
#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/z80/Z80.h"
#include "Emulator/runtime/Board.h"
#include "Emulator/sound/OKIM6295.h"
#include "Emulator/sound/YM2151.h"

namespace emu {

class EmulatorHost;

// The machine's own registers and latches that the save block holds: a load
// reads them into a copy of this part, checks it and assigns it whole.
struct EmuTarvek2Regs : TarvekRegs {
    uint8_t subBusy;
    uint8_t subNmiLine;
    uint8_t spare1, spare2, spare3;

    bool operator==(const EmuTarvek2Regs&) const = default;
};

// The machine: allocated zero-filled by boot, freed by shutdown.
struct EmuTarvek2State : EmuTarvek2Regs, TarvekMachine {
    using Regs = EmuTarvek2Regs;
    static constexpr std::size_t kSubRomSize = 0x10000;
    static constexpr std::size_t kCharRomSize = 0x20000;
    static constexpr std::size_t kSpriteRomSize = 0x180000;
    static constexpr std::size_t kOkiRomSize = 0x40000;
    static constexpr int kSpriteTiles = 6144;

    std::unique_ptr<Z80> subCpu;
    std::unique_ptr<Z80> soundCpu;
    std::unique_ptr<OKIM6295> oki;

    std::array<uint8_t, kSubRomSize> subRom;
    std::array<uint8_t, kCharRomSize> charRom;
    std::array<uint8_t, kSpriteRomSize> spriteRom;
    std::array<uint8_t, kOkiRomSize> okiRom;

    const void* currentCpu;
};

// One object of each CPU and chip kind of the save block: a load reads every
// CPU and chip block into these first, and touches the machine only when all
// of them are accepted.
struct EmuTarvek2Scratch {
    HD6309 mainCpu;
    boardstate::ScratchZ80 z80;
    YM2151 ym2151;
    OKIM6295 oki;
};

// The board-wide values that live beside the machine record.
struct EmuTarvek2Vars : TarvekBoardVars {
    constexpr EmuTarvek2Vars() { dip2 = 0x65; }
    bool mainIdle = false;
    // Counts the drawn sprite tiles with code 524 (achievement 27 at eight).
    int spriteTileCounter = 0;
    // Effect 30 heard (never reset while the process runs).
    int effect30Counter = 0;

    bool operator==(const EmuTarvek2Vars&) const = default;
};

class EmuTarvek2 final : public TarvekBoard<EmuTarvek2, EmuTarvek2State, EmuTarvek2Vars> {
public:
    static constexpr int kGameCode = kGameCode2;
    static constexpr uint16_t kIdleLoopFirst = 0x849F;
    static constexpr uint16_t kIdleLoopLast = 0x84A8;
    static constexpr uint16_t kIdleFlagByte = 0x0022;
    // Board data of the state file (without CPU and chip blocks, padding).
    static constexpr std::size_t kBoardDataSize = 22555;
    static constexpr std::size_t kBoardDataSizeMultiplayer = 22567;
    static constexpr std::size_t kCpuAndChipBytes = HD6309::kSaveBlockSize +
                                                    2 * Z80::kSaveBlockSize + YM2151::kBlockSize +
                                                    OKIM6295::kBlockSize;
    static const TarvekGameTable kGameTable;

    // host: the emulator host whose events, phase word, two-player flag and
    // snapshot loader the board uses; null means the process-wide host.
    explicit EmuTarvek2(EmulatorHost* host = nullptr);
    ~EmuTarvek2() override;

    void setPlayerInputs(int player, uint32_t inputWord) override;
    void runFrame(bool render, int ignored1, int ignored2) override;
    uint32_t filterInput(uint32_t word, int playerIndex,
                         const InputFilterContext& context) const override;
    // The combination-button rule for one pad word and the player's arming
    // byte: A+B and B+C complete to B+C and A+B when armed (0x80), and A and C
    // swap when not.
    static uint32_t comboFilterWord(uint32_t word, uint8_t ramByte);

    // HUD helper: health level 0 to 5 (with hysteresis near full) of player
    // 0 or 1.
    int playerHealthLevel(int player) const;

    // The sub CPU's slice budget of a frame's speed-up percentage.
    static int subSliceCycles(int percentage);

    // The pieces of one frame: the start (vertical blank cleared, counter,
    // budgets), one scanline (four slices, interrupts, idle test) and the
    // end (rules and drawing). runFrame is beginFrame, lines 0 to 255, endFrame.
    void beginFrame();
    void runLine(int line);
    void endFrame(bool render);

    // The sub and sound CPUs' memory maps, with the board as context (tests
    // call them directly).
    static int subRead(void* context, uint16_t address);
    static void subWrite(void* context, uint16_t address, int value);
    static int soundRead(void* context, uint16_t address);
    static void soundWrite(void* context, uint16_t address, int value);
    // The tiles the sprite list covers this frame, counting the achievement's
    // tile (run at the end of every frame, drawn or not).
    int countSprites();

private:
    friend class TarvekBoard<EmuTarvek2, EmuTarvek2State, EmuTarvek2Vars>;
    friend struct TarvekBlock<EmuTarvek2, EmuTarvek2State, EmuTarvek2Vars>;
    static constexpr bool kFrameAtBoot = false;

    static int mainAcknowledge(void* context, int line);
    static void ymInterrupt(void* context, int state);
    static uint8_t okiRomRead(void* context, uint32_t offset);

    // --- The board's part of the shared layout (see TarvekBoard.h) -----------
    static uint8_t& subBusy(EmuTarvek2State& s) { return s.subBusy; }
    bool buildMachine();
    void resetChips();
    void wakeSub();
    void runCommandRules(int command);
    void onSoloGameOver(int) {}
    void afterFrameRules() {}
    void onStageStart() {}
    void patchDifficulty(int difficulty);
    static void spriteBankColour(uint8_t e2, int& bank, int& colour);
    void drawSprites();
    void drawText();
    void saveChips(uint8_t** cursor);
    bool readChipBlocks(const uint8_t* data);
    static void visitNumbers(StateArchive& ar, EmuTarvek2Regs& r, EmuTarvek2Vars& v,
                             bool multiplayer);
    static const char* checkNumbers(const EmuTarvek2Regs& r);
    static void visitBlocks(StateArchive& ar, EmuTarvek2State& s);
    // Its own values of the re-run section, after the shared ones.
    template <class Archive>
    static constexpr void visitRerun(Archive& ar, EmuTarvek2Vars& v) {
        ar.template fieldAs<uint8_t>(v.mainIdle);
        ar.field(v.spriteTileCounter);
        ar.field(v.effect30Counter);
    }
    static const char* checkRerun(const EmuTarvek2Vars& v);

    // Made by the first load and kept, so that rollback loads allocate nothing new.
    std::unique_ptr<EmuTarvek2Scratch> loadScratch_;
    int mainCycles_ = 51;
    int subCycles_ = 68;
    // The health level shown last (one memory for both players; -1 at start).
    mutable int healthLevelMemory_ = -1;
    std::array<bool, 2048> textOpaque_{};
};

}  // namespace emu
