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
#include <initializer_list>
#include <memory>
#include <string>

#include "Emulator/boards/BoardHelpers.h"
#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/boards/TarvekBoard.h"
#include "Emulator/cpu/CpuCore.h"
#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/hd63701/HD63701.h"
#include "Emulator/cpu/m6809/M6809.h"
#include "Emulator/runtime/Board.h"
#include "Emulator/sound/MSM5205.h"
#include "Emulator/sound/YM2151.h"

namespace emu {

class EmulatorHost;

// The machine's own registers and latches that the save block holds: a load
// reads them into a copy of this part, checks it and assigns it whole.
struct EmuTarvekRegs : TarvekRegs {
    uint8_t spriteBankMode;
    uint8_t mcuBusy;
    uint8_t mcuNmiLine, soundIrqLine, soundFirqLine;
    uint8_t spare;
    int32_t adpcmPos[2], adpcmEnd[2];
    uint8_t adpcmIdle[2];
    int32_t adpcmData[2];

    bool operator==(const EmuTarvekRegs&) const = default;
};

// The machine: allocated zero-filled by boot, freed by shutdown.
struct EmuTarvekState : EmuTarvekRegs, TarvekMachine {
    using Regs = EmuTarvekRegs;
    static constexpr std::size_t kMcuRomSize = 0x4000;
    static constexpr std::size_t kAdpcmRomSize = 0x20000;
    static constexpr std::size_t kCharRomSize = 0x10000;
    static constexpr std::size_t kSpriteRomSize = 0x100000;

    std::unique_ptr<HD63701> mcu;
    std::unique_ptr<M6809> soundCpu;
    std::unique_ptr<MSM5205> msm[2];

    std::array<uint8_t, kMcuRomSize> mcuRom;
    std::array<uint8_t, kAdpcmRomSize> adpcmRom;
    std::array<uint8_t, kCharRomSize> charRom;
    std::array<uint8_t, kSpriteRomSize> spriteRom;

    std::array<uint8_t, 0x1000> mcuRam;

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
struct EmuTarvekVars : TarvekBoardVars {
    constexpr EmuTarvekVars() { dip2 = 0x75; }
    // The ten button indices of each player, as booleans.
    bool buttons[2][10] = {};
    bool mcuIdle = false;
    bool flagA = false, flagB = false, flagC = false, flagD = false;

    bool operator==(const EmuTarvekVars&) const = default;
};

class EmuTarvek final : public TarvekBoard<EmuTarvek, EmuTarvekState, EmuTarvekVars> {
public:
    static constexpr int kGameCode = kGameCode1;
    static constexpr uint16_t kMcuIdlePc = 0xC02B;
    // Board data of the state file (without CPU and chip blocks, padding).
    static constexpr std::size_t kBoardDataSize = 26678;
    static constexpr std::size_t kBoardDataSizeMultiplayer = 26690;
    static constexpr std::size_t kCpuAndChipBytes =
        HD6309::kSaveBlockSize + hd63701::kSaveBlockSize + m6809::kSaveBlockSize +
        YM2151::kBlockSize + 2 * MSM5205::kBlockSize;
    static const TarvekGameTable kGameTable;

    // host: the emulator host whose events, phase word, two-player flag and
    // snapshot loader the board uses; null means the process-wide host.
    explicit EmuTarvek(EmulatorHost* host = nullptr);
    ~EmuTarvek() override;

    void setPlayerInputs(int player, uint32_t inputWord) override;
    void runFrame(bool render, int ignored1, int ignored2) override;
    uint32_t filterInput(uint32_t word, int playerIndex,
                         const InputFilterContext& context) const override;

    // HUD helper: health level 0 to 5 of player 0 or 1.
    int playerHealthLevel(int player) const;

    // The microcontroller's slice budget of a frame's speed-up percentage.
    static int mcuSliceCycles(int percentage);

    // The memory maps, with the board as context (tests call them directly).
    static const Mc6809Callbacks kMainCallbacks;
    static const HD63701Callbacks kMcuCallbacks;
    static const Mc6809Callbacks kSoundCallbacks;
    static int mainFetch(void* context, uint16_t address);
    static int mcuRead(void* context, uint16_t address);
    static void mcuWrite(void* context, uint16_t address, int value);
    static int soundRead(void* context, uint16_t address);
    static void soundWrite(void* context, uint16_t address, int value);
    // The tiles the sprite list covers this frame (run at the end of every
    // frame, drawn or not).
    int countSprites();

private:
    friend class TarvekBoard<EmuTarvek, EmuTarvekState, EmuTarvekVars>;
    friend struct TarvekBlock<EmuTarvek, EmuTarvekState, EmuTarvekVars>;
    // Boot runs one frame after the reset.
    static constexpr bool kFrameAtBoot = true;

    static int mainAcknowledge(void* context, int line);
    static int mcuAcknowledge(void* context, int line);
    static int soundAcknowledge(void* context, int line);
    static void ymInterrupt(void* context, int state);
    static void adpcmClock0(void* context, MSM5205& chip);
    static void adpcmClock1(void* context, MSM5205& chip);
    void adpcmClock(int voice, MSM5205& chip);

    // --- The board's part of the shared layout (see TarvekBoard.h) -----------
    static uint8_t& subBusy(EmuTarvekState& s) { return s.mcuBusy; }
    bool buildMachine();
    void resetChips();
    void wakeSub();
    void foldInputs();
    void runCommandRules(int command);
    void onSoloGameOver(int score);
    void afterFrameRules();
    void onStageStart();
    void patchDifficulty(int difficulty);
    static void spriteBankColour(const EmuTarvekState& s, uint8_t e2, int& bank, int& colour);
    void drawSprites();
    void drawText();
    void saveChips(uint8_t** cursor);
    bool readChipBlocks(const uint8_t* data);
    static void visitNumbers(StateArchive& ar, EmuTarvekRegs& r, EmuTarvekVars& v,
                             bool multiplayer);
    static const char* checkNumbers(const EmuTarvekRegs& r);
    static void visitBlocks(StateArchive& ar, EmuTarvekState& s);
    // Its own values of the re-run section, after the shared ones: the
    // microcontroller's idle mark, the achievement flags and the buttons
    // (folded into the input ports at the end of a frame).
    template <class Archive>
    static constexpr void visitRerun(Archive& ar, EmuTarvekVars& v) {
        for (bool* f : {&v.mcuIdle, &v.flagA, &v.flagB, &v.flagC, &v.flagD}) {
            ar.template fieldAs<uint8_t>(*f);
        }
        for (auto& player : v.buttons) {
            for (bool& pressed : player) ar.template fieldAs<uint8_t>(pressed);
        }
    }
    static const char* checkRerun(const EmuTarvekVars& v);

    // Made by the first load and kept, so that rollback loads allocate nothing new.
    std::unique_ptr<EmuTarvekScratch> loadScratch_;
    // Whether each decoded text character has an opaque pixel (cache bookkeeping).
    std::array<bool, 1024> textOpaque_{};
    RateLimitedLog mcuRegisterLog_;
};

}  // namespace emu
