// What the game-1 and game-2 boards share: the HD6309 main CPU with its
// memory map, video registers, input ports and palette, the YM2151, the video
// RAM and caches, the frame rules of the game (sound commands, stage start,
// out counters, game-over scheduling), the save block's skeleton and field
// list, and what the shell asks of a board.
//
// TarvekBoard<Derived, ...> is the one class layout of the two boards; the
// per-game values live in a TarvekGameTable that the board names, and the
// few rules that differ in shape are hooks of the board (see below). The
// definitions are in TarvekBoard.cpp and TarvekRules.cpp, instantiated there
// for the two boards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <tuple>

#include "Emulator/boards/BoardHelpers.h"
#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/boards/BoardState.h"
#include "Emulator/boards/TarvekVars.h"
#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/runtime/Board.h"
#include "Emulator/sound/YM2151.h"

namespace emu {

class EmulatorHost;
class StateArchive;

// Main-RAM places of the game values that the rules and the HUD read.
struct TarvekRamLayout {
    uint16_t credits;
    uint16_t highScore;
    uint16_t health[2];
    uint16_t lives[2];
    uint16_t score[2];
    // 0x80 while the player is out.
    uint16_t marker[2];
    uint16_t timer;
    // The five high-score table entries (three BCD bytes each).
    uint16_t scoreTable[5];
};

// An arranged (HD) track of a music command.
struct TarvekArrangedTrack {
    int command;
    const char* stem;
    bool loop;
};

// The values in which the rules of the two games differ.
struct TarvekGameTable {
    const char* boardName;
    TarvekRamLayout ram;
    // printf formats of a recorded sound (by command) and a stage snapshot.
    const char* recordedStem;
    const char* stageSnapshot;
    const char* multiStageSnapshot;
    // The music commands (256 flags) and their arranged tracks.
    std::array<bool, 256> music;
    std::span<const TarvekArrangedTrack> arrangedTracks;
    // A music command without a recorded track (-1: none).
    int musicWithoutRecording;
    // The music command of levels 1 to 4.
    int levelMusic[4];
    // The effect that silences the music first, the one that toggles the
    // text layer and the one always played on channel 1 (-1: none).
    int effectStoppingMusic;
    int effectTogglingText;
    int effectOnFirstChannel;
    // With the text-layer flag clear, the whole text layer is kept while this
    // music plays (-1: never).
    int musicKeepingText;
    // Dip switch 2 for difficulties 0-1 and 2.
    uint8_t dip2Normal;
    uint8_t dip2Hard;
    // The timer and full health a game starts with.
    uint8_t timerStart;
    uint8_t fullHealth;
    // Lives by difficulty, solo arcade and otherwise.
    int livesArcade[3];
    int livesOther[3];
    // The achievement posted at every stage start.
    int stageStartAchievement;
    // Whether the high score of a solo game is the menus' top score (else 20000).
    bool startsWithTopScore;
    // The first main-CPU address of the 1 KB palette window.
    uint16_t paletteBase;
};

// The registers and latches that both machines keep and save.
struct TarvekRegs {
    uint8_t scrollXHigh, scrollYHigh, scrollXLow, scrollYLow;
    uint16_t scrollX, scrollY;
    uint8_t soundLatch;
    // The selected bank (0 to 5).
    int32_t bank;
    uint32_t frameCounter;

    bool operator==(const TarvekRegs&) const = default;
};

// The registers that the state file leaves out while the multiplayer flag is
// clear, so that loading such a file keeps the board's own: the frame counter
// (single-player snapshots hold no frame words; the rollback state's re-run
// section holds it). Every other register is in both forms of the block.
inline constexpr std::tuple kTarvekRegsOutOfTheSinglePlayerFile{&TarvekRegs::frameCounter};

// The chips, ROM, RAM and video caches that both machines have.
struct TarvekMachine {
    static constexpr std::size_t kMainRomSize = 0x20000;
    static constexpr std::size_t kSoundRomSize = 0x8000;
    static constexpr std::size_t kTileRomSize = 0x80000;
    static constexpr int kBankCount = 6;

    std::unique_ptr<HD6309> mainCpu;
    std::unique_ptr<YM2151> ym2151;

    std::array<uint8_t, kMainRomSize> mainRom;
    std::array<uint8_t, kSoundRomSize> soundRom;
    std::array<uint8_t, kTileRomSize> tileRom;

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
};

// The board-wide values that live beside the machine record in both boards.
struct TarvekBoardVars : TarvekRulesVars {
    // Input ports (active low) and dip switches.
    uint8_t portP1 = 0xFF, portP2 = 0xFF, systemPort = 0xE7, dip1 = 0xFF, dip2 = 0xFF;

    bool operator==(const TarvekBoardVars&) const = default;
};

// The save block's numbers that both boards hold, in their order: `head`
// are the board's own 32-bit values (before the bank), `lines` its own bytes
// before the input ports.
void archiveTarvekNumbers(StateArchive& ar, TarvekRegs& r, TarvekBoardVars& v, bool multiplayer,
                          std::initializer_list<int32_t*> head,
                          std::initializer_list<uint8_t*> lines);
// The frame words: the frame counter, sprite count and speed-up. The numbers
// hold them while the multiplayer flag is set, the re-run section otherwise.
template <class Archive>
constexpr void archiveFrameWords(Archive& ar, TarvekRegs& r, TarvekBoardVars& v) {
    ar.field(r.frameCounter);
    ar.field(v.spriteCount);
    ar.field(v.speedUp);
}
// The start of the re-run section that both boards hold: the frame words
// when the multiplayer flag leaves them out of the numbers, then the shared
// rule values.
template <class Archive>
constexpr void archiveTarvekRerun(Archive& ar, TarvekRegs& r, TarvekBoardVars& v,
                                  bool multiplayer) {
    if (!multiplayer) archiveFrameWords(ar, r, v);
    archiveRulesVars(ar, v);
}
// The RAM and video blocks, with the board's own RAM (may be empty) after
// main RAM, then the converted palette.
void archiveTarvekBlocks(StateArchive& ar, TarvekMachine& s, std::span<uint8_t> ownRam);

// The save block of a game-1 or game-2 board as the shared skeleton walks it
// (BoardState.h): the shared field lists with the board's own (TarvekBoard.cpp).
template <class Derived, class State, class Vars>
struct TarvekBlock;

// Derived: the board. It provides
//   static const TarvekGameTable kGameTable; kGameCode; kCpuAndChipBytes;
//   kBoardDataSize, kBoardDataSizeMultiplayer (the state file's board data);
//   kFrameAtBoot (boot runs a frame);
//   bool buildMachine();                  its own chips, the ROM set (loadImages)
//                                         and the CPUs' memory maps
//   void resetChips();                    reset of its own chips and latches
//   static uint8_t& subBusy(State&);      the sub processor's busy latch
//   void wakeSub();                       the main CPU's NMI handshake
//   void runCommandRules(int command);    the game's sound-command rules
//   void onSoloGameOver(int score);       achievements of a lost solo game
//   void afterFrameRules();               the game's own per-frame rules
//   void onStageStart();                  the game's own stage-start reset
//   void patchDifficulty(int difficulty); the ROM's difficulty bytes
//   int playerHealthLevel(int) const;     the HUD's health level
//   int countSprites();                   the tiles the sprite list covers, every frame
//   void drawSprites(); void drawText();  the game's renderer settings
//   void saveChips(uint8_t**);            the CPU and chip blocks
//   bool readChipBlocks(const uint8_t*);  check them on scratch chips, load them
//   static void visitNumbers(StateArchive&, Regs&, Vars&, bool multiplayer);
//   static const char* checkNumbers(const Regs&);
//   static void visitBlocks(StateArchive&, State&);
//   template <class Archive>
//   static constexpr void visitRerun(Archive&, Vars&);  its values of the re-run
//                                         section (every variable of its own)
//   static const char* checkRerun(const Vars&);
// State derives from TarvekRegs (through State::Regs) and TarvekMachine; the
// board befriends TarvekBlock as it does TarvekBoard.
template <class Derived, class State, class Vars>
class TarvekBoard : public Board {
public:
    using Regs = typename State::Regs;

    void boot(const char* gameName, int sampleRate) override;
    void shutdown() override;
    void copyScreen(uint16_t* destination, int widthIgnored) override;
    void startStage(int stage, int player1Choice, int player2Choice, int difficulty) override;
    bool loadState(const uint8_t* data, int size, int form, int reserved) override;
    bool saveState(uint8_t* data, int* size, int form, int reserved) override;
    void loadFrameCounter(const uint8_t** cursor) override;
    void saveFrameCounter(uint8_t** cursor) override;

    // --- What the shell and the menus ask of the board ------------------------
    int gameCode() const override { return Derived::kGameCode; }
    void applyStartOptions(const BoardStartOptions& options) override;
    void setHdMusic(bool on) override;
    void setTopScore(int score) override;
    void fillHud(HudSnapshot& snapshot) const override;

    // The score of player 0 or 1.
    int playerScore(int player) const;

    // The best score, stored by the game start before the game begins.
    int32_t highScore = 20000;

    // --- Introspection -------------------------------------------------------
    // True between a successful boot and shutdown.
    bool isRunning() const override { return state_ != nullptr; }
    // Why the last boot failed (empty after a successful one).
    const std::string& bootError() const override { return bootError_; }
    State* machine() { return state_.get(); }
    const State* machine() const { return state_.get(); }
    Vars& vars() { return vars_; }
    const Vars& vars() const { return vars_; }
    const uint16_t* screen() const { return screen_.data(); }
    // The variables that a rollback state leaves out (a load keeps them).
    static constexpr auto kVarsOwnedByTheMenus = kRulesVarsOwnedByTheMenus;
    // The registers that a state file saved with the multiplayer flag clear
    // leaves out (a load keeps them).
    static constexpr auto kRegsOutOfTheSinglePlayerFile = kTarvekRegsOutOfTheSinglePlayerFile;
    // The layout and length of a whole save block of a form (kRollbackState
    // or kStateFile) with the multiplayer flag clear or set.
    static boardstate::BlockLayout stateLayout(bool multiplayer, int form);
    static std::size_t stateSize(bool multiplayer, int form) {
        return stateLayout(multiplayer, form).size();
    }

    // The frame's speed-up percentage and the main CPU's slice budget.
    static int speedUpPercentage(int spriteCount, bool twoPlayerStart);
    static int mainSliceCycles(int percentage);
    // The vertical counter of scanline x (0 to 271).
    static int verticalCounter(int line);

    // The main CPU's memory map, with the board as context.
    static int mainRead(void* context, uint16_t address);
    static void mainWrite(void* context, uint16_t address, int value);

    // A sound command written by the main CPU (0x380E).
    void handleSoundCommand(int command);
    // The per-frame game rules (run at the end of every frame).
    void runFrameRules();
    // Draws the screen from the current machine (the render step of a frame).
    void drawScreen();

protected:
    explicit TarvekBoard(EmulatorHost* host);
    ~TarvekBoard() override;

    EmulatorHost& host() const;
    bool multiplayer() const;
    // Makes the machine and loads the ROM set into `images`; false (with the
    // reason in bootError) when an image is missing.
    bool loadImages(std::span<const std::span<uint8_t>> images);
    void selectBank(int bank);
    void writeControl(int value);
    void writeSpriteRam(int offset, int value, bool fromSub);
    void writeText(int offset, int value);
    void writePalette(int index);
    // The end of a frame: rules, then the screen when rendered.
    void finishFrame(bool render);
    void playMusic(int command);
    void playEffect(int command, int channel);
    void playNextEffect(int command);
    void prepareGame(int difficulty);
    void postAchievement(int number);
    void postHighScore(int score);
    void scheduleGameOver(int frames);
    void drawBackground();

    // The board of a memory-map callback's context.
    static Derived& board(void* context) { return *static_cast<Derived*>(context); }
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }

    EmulatorHost* host_;
    std::unique_ptr<State> state_;
    Vars vars_;
    std::array<uint16_t, 256 * 240> screen_{};
    std::string bootError_;
};

}  // namespace emu
