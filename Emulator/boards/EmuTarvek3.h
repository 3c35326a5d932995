// The game-3 board: an M68000 main CPU with 16-bit memory, a Z80 sound CPU
// with a YM2151 and an OKIM6295 (two 256 KB sample banks), two 512 x 512 tile
// layers, 256 column sprites, a 768-colour palette in 15-bit colour and a
// 320 x 240 screen.
//
// One frame is 272 scanlines; on each the 68000 and then the Z80 run a
// slice, and the 68000 gets interrupt level 5 every 16 lines and level 6 at
// line 248. The sound commands become recorded music and effects; work-RAM
// words drive the game's events, and each stage reached for the first time
// leaves a snapshot file that later stage starts load.
//
// Every call comes from the emulator thread; the HUD reads the values the
// board gives the host's snapshot at the end of each frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "Emulator/boards/BoardHelpers.h"
#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/boards/BoardState.h"
#include "Emulator/cpu/CpuCore.h"
#include "Emulator/cpu/m68000/M68000.h"
#include "Emulator/cpu/z80/Z80.h"
#include "Emulator/runtime/Board.h"
#include "Emulator/sound/OKIM6295.h"
#include "Emulator/sound/YM2151.h"

namespace emu {

class EmulatorHost;

// One decoded tile layer: 512 x 512 palette indices (0xFFFF transparent in
// the transparent form) and a dirty flag per 16 x 16 tile. Beside them the
// layer keeps each cached pixel's RGB565 colour and the 256 palette colours
// (its 16 colour banks) that those were taken from, so that composing a
// frame copies colours instead of looking each pixel up in the palette.
struct EmuTarvek3Layer {
    std::array<uint16_t, 512 * 512> pixels;
    std::array<int32_t, 1024> dirty;
    std::array<uint16_t, 512 * 512> colours;
    std::array<uint16_t, 256> paletteUsed;
};

// The machine's registers and latches that the save block holds: a load
// reads them into a copy of this part, checks it and assigns it whole.
struct EmuTarvek3Regs {
    uint32_t frameCounter;
    uint16_t videoControl;
    uint16_t plainScrollX, plainScrollY, attrScrollX, attrScrollY;
    uint16_t tileBank;
    std::array<uint16_t, 8> ioRegisters;
    uint8_t soundLatch;
    // The selected OKIM6295 bank (0 or 1).
    uint8_t okiBank;

    bool operator==(const EmuTarvek3Regs&) const = default;
};

// The registers that the state file leaves out while the multiplayer flag is
// clear, so that loading such a file keeps the board's own: the frame counter
// (single-player snapshots do not hold it; the rollback state's re-run
// section does). Every other register is in both forms of the block.
inline constexpr std::tuple kGame3RegsOutOfTheSinglePlayerFile{&EmuTarvek3Regs::frameCounter};

// The machine: allocated zero-filled by boot, freed by shutdown.
struct EmuTarvek3State : EmuTarvek3Regs {
    static constexpr std::size_t kMainRomSize = 0x80000;
    static constexpr std::size_t kSoundRomSize = 0x10000;
    static constexpr std::size_t kTileRomSize = 0x200000;
    static constexpr std::size_t kSpriteRomSize = 0x480000;
    static constexpr std::size_t kOkiRomSize = 0x80000;
    static constexpr std::size_t kOkiBankSize = 0x40000;
    static constexpr int kSpriteTiles = 18432;

    std::unique_ptr<M68000> mainCpu;
    std::unique_ptr<Z80> soundCpu;
    std::unique_ptr<OKIM6295> oki;
    std::unique_ptr<YM2151> ym2151;

    std::array<uint8_t, kMainRomSize> mainRom;
    std::array<uint8_t, kSoundRomSize> soundRom;
    std::array<uint8_t, kTileRomSize> tileRom;
    std::array<uint8_t, kSpriteRomSize> spriteRom;
    std::array<uint8_t, kOkiRomSize> okiRom;

    std::array<uint16_t, 0x20000> workRam;  // 0x40000 bytes; the map uses 16 KB
    std::array<uint16_t, 1024> plainVideoRam;
    std::array<uint16_t, 2048> attrVideoRam;
    std::array<uint16_t, 2048> spriteRam;
    std::array<uint16_t, 768> paletteRam;
    std::array<uint8_t, 0x800> soundRam;
    EmuTarvek3Layer attrLayer;
    EmuTarvek3Layer plainLayer;
    std::array<uint16_t, 768> palette565;
    // The start of the selected OKIM6295 bank in okiRom.
    const uint8_t* okiBankPointer;
};

// One object of each chip kind of the save block (the 68000 block is tried
// on the process-wide core itself, see boardstate::TrialM68000): a load reads
// every CPU and chip block into these first, and touches the machine only
// when all of them are accepted.
struct EmuTarvek3Scratch {
    boardstate::ScratchZ80 soundCpu;
    YM2151 ym2151;
    OKIM6295 oki;
    // The layers' video RAM as it was before the load.
    std::array<uint16_t, 1024> plainBefore;
    std::array<uint16_t, 2048> attrBefore;
};

// The board-wide values that live beside the machine record.
struct EmuTarvek3Vars {
    // Input words (active low).
    uint16_t inputA = 0xFFFF, inputB = 0xFFFF, dipC = 0xF2FF, dipD = 0xFFFF;
    int speedUp = 110;
    uint8_t lastSoundCommand = 0;
    int currentMusic = 0;
    int effectCounter = 0;
    int level = 0;
    int snapshotLevel = 0;
    int lastSnapshotLevel = 0;
    bool snapshotFlag = false;
    int difficulty = 0;
    bool twoPlayerStart = false;
    bool gameOverScheduled = false;
    bool refillPending = false;
    int creditsSeen = 4;
    int initialLives = 0;
    int initialHealth = 0;
    bool player1Out = false;
    bool player2Out = false;
    int player1OutCounter = 0;
    int player2OutCounter = 0;
    int markerSeen = 0;
    // Set by the game start of the menus.
    bool startPending = true;
    bool arcadeMode = true;

    bool operator==(const EmuTarvek3Vars&) const = default;
};

// The variables that a rollback state leaves out, so that a load keeps the
// board's own: the menus own them (the game start's arcade mode).
inline constexpr std::tuple kGame3VarsOwnedByTheMenus{&EmuTarvek3Vars::arcadeMode};

class EmuTarvek3 final : public Board {
public:
    static constexpr int kGameCode = kGameCode3;
    static constexpr int kScreenWidth3 = 320;
    static constexpr int kLines = 272;
    // The 68000's address bus (21 bits here) and the mapped work RAM
    // (0x1C0000-0x1C3FFF, the first 0x2000 words of workRam).
    static constexpr uint32_t kAddressMask = 0x1FFFFF;
    static constexpr uint32_t kWorkRamBase = 0x1C0000;
    static constexpr uint32_t kWorkRamBytes = 0x4000;
    // Board data of the state file (without CPU and chip blocks, padding).
    static constexpr std::size_t kBoardDataSize = 277542;
    static constexpr std::size_t kBoardDataSizeMultiplayer = 277546;

    explicit EmuTarvek3(EmulatorHost* host = nullptr);
    ~EmuTarvek3();

    int screenWidth(int ignored) override;
    void boot(const char* gameName, int sampleRate) override;
    void shutdown() override;
    void setPlayerInputs(int player, uint32_t inputWord) override;
    void runFrame(bool render, int ignored1, int ignored2) override;
    void copyScreen(uint16_t* destination, int widthIgnored) override;
    void startStage(int stage, int player1Choice, int player2Choice, int difficulty) override;
    bool loadState(const uint8_t* data, int size, int form, int reserved) override;
    bool saveState(uint8_t* data, int* size, int form, int reserved) override;
    void loadFrameCounter(const uint8_t** cursor) override;
    void saveFrameCounter(uint8_t** cursor) override;

    // --- What the shell and the menus ask of the board ------------------------
    int gameCode() const override { return kGameCode; }
    void applyStartOptions(const BoardStartOptions& options) override;
    void setHdMusic(bool on) override;
    void setTopScore(int score) override;
    void fillHud(HudSnapshot& snapshot) const override;
    uint32_t filterInput(uint32_t word, int playerIndex,
                         const InputFilterContext& context) const override;

    // --- Introspection -------------------------------------------------------
    bool isRunning() const override { return state_ != nullptr; }
    const std::string& bootError() const override { return bootError_; }
    EmuTarvek3State* machine() { return state_.get(); }
    const EmuTarvek3State* machine() const { return state_.get(); }
    EmuTarvek3Vars& vars() { return vars_; }
    const EmuTarvek3Vars& vars() const { return vars_; }
    const uint16_t* screen() const { return screen_.data(); }
    // The variables that a rollback state leaves out (a load keeps them).
    static constexpr auto kVarsOwnedByTheMenus = kGame3VarsOwnedByTheMenus;
    // The registers that a state file saved with the multiplayer flag clear
    // leaves out (a load keeps them).
    static constexpr auto kRegsOutOfTheSinglePlayerFile = kGame3RegsOutOfTheSinglePlayerFile;
    // The layout and length of a whole save block of a form (kRollbackState
    // or kStateFile) with the multiplayer flag clear or set.
    static boardstate::BlockLayout stateLayout(bool multiplayer, int form);
    static std::size_t stateSize(bool multiplayer, int form) {
        return stateLayout(multiplayer, form).size();
    }
    // The work-RAM word at a 68000 address (0x1C0000-0x1C3FFF).
    uint16_t workWord(uint32_t address) const;
    void setWorkWord(uint32_t address, uint16_t value);

    // The slice budgets of a line (normal and slow mode).
    static int mainSliceCycles(int percentage, bool slow);
    static int soundSliceCycles(int percentage, bool slow);

    // The memory maps, with the board as context (tests call them directly).
    static uint32_t read8(void* context, uint32_t address);
    static uint32_t read16(void* context, uint32_t address);
    static uint32_t read32(void* context, uint32_t address);
    static void write8(void* context, uint32_t address, uint32_t value);
    static void write16(void* context, uint32_t address, uint32_t value);
    static void write32(void* context, uint32_t address, uint32_t value);
    static int soundRead(void* context, uint16_t address);
    static void soundWrite(void* context, uint16_t address, int value);

    // A sound command written by the 68000 (I/O register 1).
    void handleSoundCommand(int command);
    void runFrameRules();
    void drawScreen();
    // Writes the snapshot of a newly reached stage when it has none.
    void runSnapshotWriter();

private:
    static void ymInterrupt(void* context, int state);
    static uint8_t okiRomRead(void* context, uint32_t offset);

    EmulatorHost& host() const;
    bool multiplayer() const;
    bool buildMachine();
    void resetMachine();
    void freeMachine();
    void selectOkiBank(int bank);
    void writeIo(uint32_t address, uint32_t value, bool byteWrite);
    void writeScroll(int reg, uint16_t value);
    void writePalette(int index, uint16_t value);
    void markAllDirty();
    // After a load: marks dirty the tiles whose cached pixels the load made
    // stale. `before` holds the registers and the video RAM from before it.
    void markLoadedTilesDirty(const EmuTarvek3Regs& before,
                              const std::array<uint16_t, 1024>& plainBefore,
                              const std::array<uint16_t, 2048>& attrBefore);
    void updateLevels(int music);
    void playMusic(int command);
    void playNextEffect(int command);
    void runCommandRules(int command);
    void prepareGame(int difficulty);
    void postAchievement(int number);
    void scheduleGameOver(int frames);
    std::string snapshotName(int stage) const;
    void drawLayer(EmuTarvek3Layer& layer, bool attribute, bool transparent);
    void drawSprites();

    EmulatorHost* host_;
    std::unique_ptr<EmuTarvek3State> state_;
    // Made by the first load and kept, so that rollback loads allocate nothing new.
    std::unique_ptr<EmuTarvek3Scratch> loadScratch_;
    EmuTarvek3Vars vars_;
    std::array<uint16_t, kScreenWidth3 * 240> screen_{};
    std::string bootError_;
    RateLimitedLog unmappedLog_;
    RateLimitedLog scrollByteLog_;
    RateLimitedLog outputLog_;
    RateLimitedLog soundUnmappedLog_;
};

}  // namespace emu
