// The game-1 board: an HD6309 main CPU, an HD63701 microcontroller sharing
// the sprite RAM, an M6809 sound CPU with a YM2151 and two MSM5205 voices
// (created, reset, wired and saved, never run or clocked), three graphics
// ROMs and a video system with a scrolling background, sprites and a fixed
// text layer.
//
// One frame is 256 scanlines of four slices in which the main CPU and then
// the microcontroller run a cycle budget that grows with the number of
// sprites the previous drawn frame showed. The sound commands that the main
// CPU writes to 0x380E become recorded music and effects; the game's RAM
// drives achievements, the high score and the end of the game.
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
#include "Emulator/boards/TarvekVars.h"
#include "Emulator/cpu/CpuCore.h"
#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/hd63701/HD63701.h"
#include "Emulator/cpu/m6809/M6809.h"
#include "Emulator/runtime/Board.h"
#include "Emulator/sound/MSM5205.h"
#include "Emulator/sound/YM2151.h"

namespace emu {

class EmulatorHost;

// The machine's registers and latches that the save block holds: a load
// reads them into a copy of this part, checks it and assigns it whole.
struct EmuTarvekRegs {
    uint8_t spriteBankMode;
    uint8_t scrollXHigh, scrollYHigh, scrollXLow, scrollYLow;
    uint16_t scrollX, scrollY;
    uint8_t soundLatch;
    uint8_t mcuBusy;
    uint8_t mcuNmiLine, soundIrqLine, soundFirqLine;
    uint8_t spare;
    int32_t adpcmPos[2], adpcmEnd[2];
    uint8_t adpcmIdle[2];
    int32_t adpcmData[2];
    // The selected bank (0 to 5).
    int32_t bank;
    uint32_t frameCounter;
};

// The machine: allocated zero-filled by boot, freed by shutdown.
struct EmuTarvekState : EmuTarvekRegs {
    static constexpr std::size_t kMainRomSize = 0x20000;
    static constexpr std::size_t kMcuRomSize = 0x4000;
    static constexpr std::size_t kSoundRomSize = 0x8000;
    static constexpr std::size_t kAdpcmRomSize = 0x20000;
    static constexpr std::size_t kCharRomSize = 0x10000;
    static constexpr std::size_t kSpriteRomSize = 0x100000;
    static constexpr std::size_t kTileRomSize = 0x80000;
    static constexpr int kBankCount = 6;

    std::unique_ptr<HD6309> mainCpu;
    std::unique_ptr<HD63701> mcu;
    std::unique_ptr<M6809> soundCpu;
    std::unique_ptr<YM2151> ym2151;
    std::unique_ptr<MSM5205> msm[2];

    std::array<uint8_t, kMainRomSize> mainRom;
    std::array<uint8_t, kMcuRomSize> mcuRom;
    std::array<uint8_t, kSoundRomSize> soundRom;
    std::array<uint8_t, kAdpcmRomSize> adpcmRom;
    std::array<uint8_t, kCharRomSize> charRom;
    std::array<uint8_t, kSpriteRomSize> spriteRom;
    std::array<uint8_t, kTileRomSize> tileRom;

    std::array<uint8_t, 0x2000> mainRam;
    std::array<uint8_t, 0x1000> mcuRam;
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
    const CpuCore* currentCpu;
};

// One object of each CPU and chip kind of the save block: a load reads every
// CPU and chip block into these first, and touches the machine only when all
// of them are accepted.
struct EmuTarvekScratch {
    HD6309 mainCpu;
    HD63701 mcu;
    M6809 soundCpu;
    YM2151 ym2151;
    MSM5205 msm{MSM5205::Config{}};
};

// The board-wide values that live beside the machine record.
struct EmuTarvekVars : TarvekRulesVars {
    // Input ports (active low) and dip switches.
    uint8_t portP1 = 0xFF, portP2 = 0xFF, systemPort = 0xE7, dip1 = 0xFF, dip2 = 0x75;
    // The ten button indices of each player, as booleans.
    bool buttons[2][10] = {};
    bool mcuIdle = false;
    bool flagA = false, flagB = false, flagC = false, flagD = false;
};

class EmuTarvek final : public Board {
public:
    static constexpr int kGameCode = kGameCode1;
    static constexpr uint16_t kMcuIdlePc = 0xC02B;
    // Board data of the save block (without CPU and chip blocks, padding).
    static constexpr std::size_t kBoardDataSize = 26678;
    static constexpr std::size_t kBoardDataSizeMultiplayer = 26690;

    // host: the emulator host whose events, phase word, two-player flag and
    // snapshot loader the board uses; null means the process-wide host.
    explicit EmuTarvek(EmulatorHost* host = nullptr);
    ~EmuTarvek();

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

    // HUD helpers: health level 0 to 5 and score of player 0 or 1.
    int playerHealthLevel(int player) const;
    int playerScore(int player) const;

    // The best score, stored by the game start before the game begins.
    int32_t highScore = 20000;

    // --- Introspection -------------------------------------------------------
    // True between a successful boot and shutdown.
    bool isRunning() const override { return state_ != nullptr; }
    // Why the last boot failed (empty after a successful one).
    const std::string& bootError() const override { return bootError_; }
    EmuTarvekState* machine() { return state_.get(); }
    const EmuTarvekState* machine() const { return state_.get(); }
    EmuTarvekVars& vars() { return vars_; }
    const EmuTarvekVars& vars() const { return vars_; }
    const uint16_t* screen() const { return screen_.data(); }
    // The length of a whole save block with the multiplayer flag clear or set.
    static std::size_t stateSize(bool multiplayer);

    // The frame's speed-up percentage and the two slice budgets.
    static int speedUpPercentage(int spriteCount, bool twoPlayerStart);
    static int mainSliceCycles(int percentage);
    static int mcuSliceCycles(int percentage);
    // The vertical counter of scanline x (0 to 271).
    static int verticalCounter(int line);

    // The memory maps, with the board as context (tests call them directly).
    static const Mc6809Callbacks kMainCallbacks;
    static const HD63701Callbacks kMcuCallbacks;
    static const Mc6809Callbacks kSoundCallbacks;
    static int mainRead(void* context, uint16_t address);
    static int mainFetch(void* context, uint16_t address);
    static void mainWrite(void* context, uint16_t address, int value);
    static int mcuRead(void* context, uint16_t address);
    static void mcuWrite(void* context, uint16_t address, int value);
    static int soundRead(void* context, uint16_t address);
    static void soundWrite(void* context, uint16_t address, int value);

    // A sound command written by the main CPU (0x380E).
    void handleSoundCommand(int command);
    // The per-frame game rules (run at the end of every frame).
    void runFrameRules();
    // Draws the screen from the current machine (the render step of a frame).
    void drawScreen();

private:
    static int mainAcknowledge(void* context, int line);
    static int mcuAcknowledge(void* context, int line);
    static int soundAcknowledge(void* context, int line);
    static void ymInterrupt(void* context, int state);
    static void adpcmClock0(void* context, MSM5205& chip);
    static void adpcmClock1(void* context, MSM5205& chip);
    void adpcmClock(int voice, MSM5205& chip);

    EmulatorHost& host() const;
    bool multiplayer() const;
    bool buildMachine();
    void resetMachine();
    void writeControl(int value);
    void selectBank(int bank);
    void writeSpriteRam(int offset, int value, bool fromMcu);
    void writeText(int offset, int value);
    void writePalette(int index);
    void foldInputs();
    void playMusic(int command);
    void playEffect(int command, int channel);
    void playNextEffect(int command);
    void runCommandRules(int command);
    void prepareGame(int difficulty);
    void postAchievement(int number);
    void postHighScore(int score);
    void scheduleGameOver(int frames);
    void drawBackground();
    void drawSprites();
    void drawText();

    EmulatorHost* host_;
    std::unique_ptr<EmuTarvekState> state_;
    // Made by the first load and kept, so that rollback loads allocate nothing new.
    std::unique_ptr<EmuTarvekScratch> loadScratch_;
    EmuTarvekVars vars_;
    std::array<uint16_t, 256 * 240> screen_{};
    // Whether each decoded text character has an opaque pixel (cache bookkeeping).
    std::array<bool, 1024> textOpaque_{};
    std::string bootError_;
    RateLimitedLog mcuRegisterLog_;
};

}  // namespace emu
