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
#include "Emulator/boards/TarvekVars.h"
#include "Emulator/cpu/CpuCore.h"
#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/z80/Z80.h"
#include "Emulator/runtime/Board.h"
#include "Emulator/sound/OKIM6295.h"
#include "Emulator/sound/YM2151.h"

namespace emu {

class EmulatorHost;

// The machine's registers and latches that the save block holds: a load
// reads them into a copy of this part, checks it and assigns it whole.
struct EmuTarvek2Regs {
    uint8_t scrollXHigh, scrollYHigh, scrollXLow, scrollYLow;
    uint16_t scrollX, scrollY;
    uint8_t soundLatch;
    uint8_t subBusy;
    uint8_t subNmiLine;
    uint8_t spare1, spare2, spare3;
    // The selected bank (0 to 5).
    int32_t bank;
    uint32_t frameCounter;
};

// The machine: allocated zero-filled by boot, freed by shutdown.
struct EmuTarvek2State : EmuTarvek2Regs {
    static constexpr std::size_t kMainRomSize = 0x20000;
    static constexpr std::size_t kSubRomSize = 0x10000;
    static constexpr std::size_t kSoundRomSize = 0x8000;
    static constexpr std::size_t kCharRomSize = 0x20000;
    static constexpr std::size_t kSpriteRomSize = 0x180000;
    static constexpr std::size_t kTileRomSize = 0x80000;
    static constexpr std::size_t kOkiRomSize = 0x40000;
    static constexpr int kBankCount = 6;
    static constexpr int kSpriteTiles = 6144;

    std::unique_ptr<HD6309> mainCpu;
    std::unique_ptr<Z80> subCpu;
    std::unique_ptr<Z80> soundCpu;
    std::unique_ptr<YM2151> ym2151;
    std::unique_ptr<OKIM6295> oki;

    std::array<uint8_t, kMainRomSize> mainRom;
    std::array<uint8_t, kSubRomSize> subRom;
    std::array<uint8_t, kSoundRomSize> soundRom;
    std::array<uint8_t, kCharRomSize> charRom;
    std::array<uint8_t, kSpriteRomSize> spriteRom;
    std::array<uint8_t, kTileRomSize> tileRom;
    std::array<uint8_t, kOkiRomSize> okiRom;

    std::array<uint8_t, 0x2000> mainRam;
    std::array<uint8_t, 0x1000> soundRam;
    std::array<uint8_t, 0x800> bgVideoRam;
    std::array<uint8_t, 0x800> fgVideoRam;
    std::array<uint8_t, 0x1000> spriteRam;
    std::array<uint8_t, 0x200> paletteLow;
    std::array<uint8_t, 0x200> paletteHigh;
    std::array<uint16_t, 512> palette565;

    std::array<int32_t, 1024> bgDirty;
    std::array<int32_t, 1024> fgDirty;
    std::array<uint16_t, 512 * 512> bgCache;  // row-major, 512 per row
    std::array<uint16_t, 256 * 256> fgCache;  // 0xFFFF = transparent

    // The start of the selected bank's 16 KB in mainRom.
    const uint8_t* bankPointer;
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
struct EmuTarvek2Vars : TarvekRulesVars {
    // Input ports (active low) and dip switches.
    uint8_t portP1 = 0xFF, portP2 = 0xFF, systemPort = 0xE7, dip1 = 0xFF, dip2 = 0x65;
    bool mainIdle = false;
    // Counts the drawn sprite tiles with code 524 (achievement 27 at eight).
    int spriteTileCounter = 0;
    // Effect 30 heard (never reset while the process runs).
    int effect30Counter = 0;
};

class EmuTarvek2 final : public Board {
public:
    static constexpr int kGameCode = kGameCode2;
    static constexpr uint16_t kIdleLoopFirst = 0x849F;
    static constexpr uint16_t kIdleLoopLast = 0x84A8;
    static constexpr uint16_t kIdleFlagByte = 0x0022;
    // Board data of the save block (without CPU and chip blocks, padding).
    static constexpr std::size_t kBoardDataSize = 22555;
    static constexpr std::size_t kBoardDataSizeMultiplayer = 22567;

    // host: the emulator host whose events, phase word, two-player flag and
    // snapshot loader the board uses; null means the process-wide host.
    explicit EmuTarvek2(EmulatorHost* host = nullptr);
    ~EmuTarvek2();

    void boot(const char* gameName, int sampleRate) override;
    void shutdown() override;
    void setPlayerInputs(int player, uint32_t inputWord) override;
    void runFrame(bool render, int ignored1, int ignored2) override;
    void copyScreen(uint16_t* destination, int widthIgnored) override;
    void startStage(int stage, int player1Choice, int player2Choice, int difficulty) override;
    bool loadState(const uint8_t* data, int size, int arg3, int arg4) override;
    bool saveState(uint8_t* data, int* size, int arg3, int arg4) override;
    void loadFrameCounter(const uint8_t** cursor) override;
    void saveFrameCounter(uint8_t** cursor) override;
    bool archiveOnlineTail(StateArchive& archive) override;

    // --- What the shell and the menus ask of the board ------------------------
    int gameCode() const override { return kGameCode; }
    void applyStartOptions(const BoardStartOptions& options) override;
    void setHdMusic(bool on) override;
    void setTopScore(int score) override;
    void fillHud(HudSnapshot& snapshot) const override;
    uint32_t filterInput(uint32_t word, int playerIndex,
                         const InputFilterContext& context) const override;
    // The combination-button rule for one pad word and the player's arming
    // byte: A+B and B+C complete to B+C and A+B when armed (0x80), and A and C
    // swap when not.
    static uint32_t comboFilterWord(uint32_t word, uint8_t ramByte);

    // HUD helpers: health level 0 to 5 (with hysteresis near full) and score
    // of player 0 or 1.
    int playerHealthLevel(int player) const;
    int playerScore(int player) const;

    // --- Introspection -------------------------------------------------------
    bool isRunning() const override { return state_ != nullptr; }
    const std::string& bootError() const override { return bootError_; }
    EmuTarvek2State* machine() { return state_.get(); }
    const EmuTarvek2State* machine() const { return state_.get(); }
    EmuTarvek2Vars& vars() { return vars_; }
    const EmuTarvek2Vars& vars() const { return vars_; }
    const uint16_t* screen() const { return screen_.data(); }
    static std::size_t stateSize(bool multiplayer);

    // The frame's speed-up percentage and the two slice budgets.
    static int speedUpPercentage(int spriteCount, bool twoPlayerStart);
    static int mainSliceCycles(int percentage);
    static int subSliceCycles(int percentage);

    // The pieces of one frame: the start (vertical blank cleared, counter,
    // budgets), one scanline (four slices, interrupts, idle test) and the
    // end (rules and drawing). runFrame is beginFrame, lines 0 to 255, endFrame.
    void beginFrame();
    void runLine(int line);
    void endFrame(bool render);

    // The memory maps, with the board as context (tests call them directly).
    static int mainRead(void* context, uint16_t address);
    static void mainWrite(void* context, uint16_t address, int value);
    static int subRead(void* context, uint16_t address);
    static void subWrite(void* context, uint16_t address, int value);
    static int soundRead(void* context, uint16_t address);
    static void soundWrite(void* context, uint16_t address, int value);

    // A sound command written by the main CPU (0x380E).
    void handleSoundCommand(int command);
    void runFrameRules();
    void drawScreen();

private:
    static int mainAcknowledge(void* context, int line);
    static void ymInterrupt(void* context, int state);
    static uint8_t okiRomRead(void* context, uint32_t offset);

    EmulatorHost& host() const;
    bool multiplayer() const;
    bool buildMachine();
    void resetMachine();
    void writeControl(int value);
    void selectBank(int bank);
    void writeSpriteRam(int offset, int value, bool fromSub);
    void writeText(int offset, int value);
    void writePalette(int index);
    void playMusic(int command);
    void playEffect(int command, int channel);
    void playNextEffect(int command);
    void runCommandRules(int command);
    void prepareGame(int difficulty);
    void postAchievement(int number);
    void postHighScore(int score);
    void scheduleGameOver(int frames);
    void patchDifficulty(int difficulty);
    void drawBackground();
    void drawSprites();
    void drawText();

    EmulatorHost* host_;
    std::unique_ptr<EmuTarvek2State> state_;
    // Made by the first load and kept, so that rollback loads allocate nothing new.
    std::unique_ptr<EmuTarvek2Scratch> loadScratch_;
    EmuTarvek2Vars vars_;
    int mainCycles_ = 51;
    int subCycles_ = 68;
    // The health level shown last (one memory for both players; -1 at start).
    mutable int healthLevelMemory_ = -1;
    std::array<uint16_t, 256 * 240> screen_{};
    std::array<bool, 2048> textOpaque_{};
    std::string bootError_;
};

}  // namespace emu
