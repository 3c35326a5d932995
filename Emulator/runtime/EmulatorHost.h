// The emulator host: the process-wide owner of the running game.
//
// It owns the running board (replaced only on the emulator thread, by the
// boot command) and holds the frame buffer, the HUD snapshot of the last
// frame, the session mode,
// the frame counter, the players' input words and the per-frame callbacks.
// runFrame is the one frame step the emulator thread calls 57 times a
// second; pause, resume and stop are what commands, the game layer and the
// window procedure use to start and halt emulation. The constructor starts
// the emulator thread as its last step.
//
// The process-wide host (getInstance) lives until the process ends and its
// thread is never joined. Tests build their own hosts on their own queues;
// such a host stops and joins its thread when destroyed.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Emulator/runtime/Board.h"
#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorBase.h"
#include "Emulator/runtime/FrameBuffer.h"
#include "Emulator/runtime/FrameEffects.h"
#include "Emulator/runtime/GameConfigView.h"
#include "Emulator/runtime/OnlineServices.h"
#include "Emulator/runtime/RuntimePaths.h"

namespace emu {

class EmulatorHost;

// The screen presentation that the application shell keeps for the host: told
// when a board has booted (on the emulator thread, while the poster of the boot
// waits) and when a session begins.
class EmulatorPresentation {
public:
    virtual ~EmulatorPresentation() = default;
    virtual void onBootDriver(EmulatorHost& host) = 0;
    virtual void onBeginSession(EmulatorHost& host) = 0;
};

class EmulatorHost {
public:
    enum Mode { kModeIdle = 0, kModeIntro = 1, kModeGame = 2 };

    struct Options {
        EmuCommandQueue* commands = nullptr;  // default: the process-wide queue
        EmuEventQueue* events = nullptr;      // default: the process-wide queue
        OnlineServices* online = nullptr;     // default: the process-wide services
        bool startThread = true;
    };

    using FrameCallback = std::function<void(EmulatorHost&)>;

    // The process-wide host, built on first use.
    static EmulatorHost& getInstance();

    EmulatorHost();
    explicit EmulatorHost(const Options& options);
    ~EmulatorHost();
    EmulatorHost(const EmulatorHost&) = delete;
    EmulatorHost& operator=(const EmulatorHost&) = delete;

    // --- Session ------------------------------------------------------------
    void bootDriver(const char* gameName);
    // Main thread (the game layer, before a new game's screen is prepared):
    // false while the netplay host's match is not ready; else the frame
    // buffer is made ready, the start event posted and, during an online
    // session, the "started" messages left to the emulator thread.
    bool beginSession();
    void startGame(int stage, int player1Choice, int player2Choice, int difficulty);
    bool runFrame(bool render);
    void advanceFrame();
    void pause();
    void resume();
    void stop();
    void pauseGame();
    // The game ends `frames` frames from now (0: at once). In an online
    // match, asked while a frame runs, it waits for that frame's inputs to be
    // confirmed on both sides (FrameEffects.h): the frame may run again on
    // other inputs. The same holds for setGamePhase and postFrameEvent.
    void scheduleGameOver(int frames);
    void setSelectedStage(int stage) { selectedStage_.store(stage); }

    // --- Online frames (emulator thread; the netplay host calls these) -------
    // An event a board posts from its frame: offline it goes at once (none
    // while frames run again); online it waits for the frame's confirmation.
    void postFrameEvent(std::unique_ptr<EmuEvent> event);
    // A rollback reloaded the state before session frame `frame`.
    void onSessionStateLoaded(int frame);
    // The session ends after `framesRun` frames. matchGoesOn: the machine
    // runs on without the peer (its own frames are the truth now), so what
    // its frames asked for is carried out; otherwise it is dropped.
    void onSessionEnded(bool matchGoesOn, int framesRun);
    // Effects held for confirmation (tests).
    std::size_t heldFrameEffects() const;

    // --- Touches --------------------------------------------------------------
    void touchBegan(int id, int x, int y);
    void touchMoved(int id, int x, int y);
    void touchEnded(int id);
    std::size_t touchCount() const;

    // --- Stage snapshots -------------------------------------------------------
    // Loads a whole-machine state file into the current driver. A relative
    // path is looked up in the writable folder first (snapshots written by the
    // game), then relative to the working folder (the shipped ones).
    bool loadStateFile(const char* path);
    // Writes the current machine to the writable folder under the given
    // relative path, through a temporary file renamed over the target.
    bool saveStateFile(const char* path);
    // Whether loadStateFile would find a file for this path (the check a
    // board makes before it writes a missing snapshot).
    static bool stateFileExists(const char* path);

    // --- Fields -----------------------------------------------------------------
    Board* driver() const { return driver_.load(std::memory_order_acquire); }
    // Makes board the running board and destroys the board the host owned
    // before (emulator thread only: the boot command). Null leaves none.
    void adoptBoard(std::unique_ptr<Board> board);
    // Makes a board that the caller keeps the running board (tests and
    // benchmarks); a board the host owned is destroyed.
    void setDriver(Board* board);
    // The HUD values of the last frame the emulator thread ran (any thread).
    HudSnapshot hudSnapshot() const;
    // Takes the running board's HUD values now (emulator thread; runFrame
    // calls it after every frame).
    void publishHudSnapshot();
    FrameBuffer<uint16_t>& frameBuffer() { return *frameBuffer_; }

    bool isPaused() const { return paused_.load(); }
    bool isResumed() const { return resumed_.load(); }
    bool isStopped() const { return stopped_.load(); }
    void setStopped(bool stopped);
    bool userEnded() const { return userEnded_.load(); }
    int mode() const { return mode_.load(); }
    void setMode(int mode) { mode_.store(mode); }
    int frameCounter() const { return frameCounter_.load(); }
    int gamePhase() const { return gamePhase_.load(); }
    void setGamePhase(int phase);
    int waitFrames() const { return waitFrames_.load(); }
    void setWaitFrames(int frames) { waitFrames_.store(frames); }
    int selectedStage() const { return selectedStage_.load(); }
    int productType() const { return productType_; }
    int inputRecordSize() const { return inputRecordSize_; }
    bool isBooted() const { return booted_.load(); }
    void setBooted(bool booted) { booted_.store(booted); }
    bool padSeen() const { return padSeen_.load(); }
    bool hasFrameCallback(int frame) const;

    // Each player's pad word, written by the game layer (main thread).
    void setInputWord(int player, uint32_t word) { inputWords_[player & 1].store(word); }
    uint32_t inputWord(int player) const { return inputWords_[player & 1].load(); }
    uint32_t effectiveInput(int player) const { return effectiveInputs_[player & 1]; }

    // Process-wide companions.
    bool twoPlayer() const { return twoPlayer_.load(); }
    void setTwoPlayer(bool on) { twoPlayer_.store(on); }
    bool driverBooted() const { return driverBooted_.load(); }
    void setDriverBooted(bool on) { driverBooted_.store(on); }
    bool awaitingStart() const { return awaitingStart_.load(); }
    void setAwaitingStart(bool on) { awaitingStart_.store(on); }
    int credits() const { return credits_.load(); }
    void setCredits(int credits) { credits_.store(credits); }
    // Each player's switch of the running board's input rule (game 2's
    // combination buttons; the key-configuration screen toggles them).
    bool inputRuleEnabled(int player) const { return inputRuleEnabled_[player & 1].load(); }
    void setInputRuleEnabled(int player, bool on) { inputRuleEnabled_[player & 1].store(on); }
    // True while frames are run again to correct a prediction (advanceFrame,
    // and whoever reloads an earlier state for it): the boards then play no
    // sound, restart no music and post no event or file, while every
    // variable that later frames read still changes as in the first run.
    bool resimulating() const { return resimulating_.load(); }
    void setResimulating(bool on) { resimulating_.store(on); }

    // Where the host reads the game configuration (shell).
    void setGameConfigSource(std::function<GameConfigView()> source);

    EmuCommandQueue& commands() { return *commands_; }
    EmuEventQueue& events() { return *events_; }
    OnlineServices& online() { return *online_; }
    NetplayHost& netplay() { return *online_->netplay; }

    // The shell's screen presentation (not owned; null: none).
    void setPresentation(EmulatorPresentation* presentation) { presentation_.store(presentation); }
    EmulatorPresentation* presentation() const { return presentation_.load(); }

    // The emulator thread of a test host checks this to end its loops.
    bool threadStopRequested() const { return threadStop_.load(); }

private:
    void gatherInputs();
    void applySynchronizedInputs(const uint8_t records[8]);
    void clearTouches();
    // A new board starts with the HUD's defaults, never the last board's values.
    void clearHudSnapshot();
    void clearFrameCallbacks();
    void setFrameCallback(int frame, FrameCallback callback);
    void endGameNow();
    void endIntro();
    // The board's frame, with what it asks of the host numbered by `frame`.
    void runDriverFrame(EmulatorBase& d, bool render, int frame);
    // Whether what a board asks now waits for its frame's confirmation.
    bool deferringFrameEffects();
    // Holds what the running frame asked for until its confirmation.
    void holdFrameEffect(FrameEffect::Kind kind, int value, std::unique_ptr<EmuEvent> event);
    // The netplay host's idle, then what its confirmed frames asked for.
    void idleNetplay();
    // Carries out a confirmed effect; true when it is a game over due now
    // (the caller ends the game after the rest of the batch).
    bool applyFrameEffect(FrameEffect& effect, int framesRun, bool sessionEnded);
    // A held game over is due at or before the frame about to run: the match
    // waits until it is confirmed (it then ends) or undone.
    bool gameOverAwaitsConfirmation();

    EmuCommandQueue* commands_;
    EmuEventQueue* events_;
    OnlineServices* online_;

    int inputRecordSize_ = 4;
    std::atomic<int> gamePhase_{1};
    uint32_t effectiveInputs_[2] = {0, 0};
    std::atomic<uint32_t> inputWords_[2] = {0, 0};
    int16_t analogInputs_[2] = {0, 0};
    std::atomic<bool> padSeen_{false};
    mutable std::mutex inputMutex_;
    std::map<int, std::pair<int, int>> touches_;
    // The session flags. Each is readable on its own at any time; they change
    // only as a whole, under sessionMutex_ (pause, resume, stop and the
    // transitions built on them run on the main thread and on the emulator
    // thread). Recursive because the transitions call each other and the
    // driver's onPause/onStop, which may call back.
    mutable std::recursive_mutex sessionMutex_;
    std::atomic<bool> paused_{true};
    std::atomic<bool> resumed_{false};
    std::atomic<bool> stopped_{true};
    std::atomic<bool> userEnded_{false};
    std::atomic<int> mode_{kModeIdle};
    std::atomic<int> frameCounter_{0};
    // Guards the frame callbacks, the held frame effects and the online
    // game over's due frame (stop clears them from either thread).
    mutable std::mutex callbacksMutex_;
    std::map<int, FrameCallback> frameCallbacks_;
    FrameEffects frameEffects_;
    // The session frame count at which a confirmed online game over ends
    // the match (INT_MAX: none).
    int onlineGameOverDue_ = INT_MAX;
    // Set while the board runs a frame (emulator thread), with that frame's
    // session number.
    std::atomic<bool> inFrame_{false};
    int effectFrame_ = 0;
    std::atomic<int> waitFrames_{0};
    std::unique_ptr<FrameBuffer<uint16_t>> frameBuffer_;
    std::atomic<Board*> driver_{nullptr};
    std::unique_ptr<Board> ownedBoard_;
    mutable std::mutex hudMutex_;
    HudSnapshot hud_;
    std::atomic<int> selectedStage_{0};
    int productType_ = 11;
    std::atomic<bool> booted_{false};

    std::atomic<bool> twoPlayer_{false};
    std::atomic<bool> resimulating_{false};
    std::atomic<bool> driverBooted_{false};
    std::atomic<bool> awaitingStart_{false};
    std::atomic<int> credits_{0};
    std::atomic<bool> inputRuleEnabled_[2] = {true, true};
    std::mutex configMutex_;
    std::function<GameConfigView()> gameConfigSource_;

    bool haveFirstBoot_ = false;
    double firstBootSeconds_ = 0.0;

    std::atomic<EmulatorPresentation*> presentation_{nullptr};
    std::atomic<bool> threadStop_{false};
    std::thread thread_;
};

}  // namespace emu
