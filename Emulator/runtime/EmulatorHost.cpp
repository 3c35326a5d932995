/*
 * Runs the emulator session for one board. It holds the running board (owned or borrowed), boots
 * it, steps it one frame at a time, carries out pause, resume and stop, and routes game over,
 * phase changes and events. In game mode each frame goes through these steps: idle netplay, gather
 * and filter the local pad words, submit them, apply the synchronized words to the board, run it,
 * copy the screen into the frame buffer and publish a HUD snapshot. Inside an online session
 * frame, effects are held with that frame's number and applied only once netplay confirms them; a
 * loaded rollback state discards them. Callbacks keyed by host frame number fire after the frame
 * that reaches that number, and the recursive session mutex lets stop, pause and the game-ending
 * calls nest.
 */
#include "Emulator/runtime/EmulatorHost.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "Emulator/runtime/EmulatorSettings.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "Emulator/runtime/RuntimeClock.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/runtime/StateFiles.h"

namespace emu {

// --- Construction -----------------------------------------------------------------

EmulatorHost& EmulatorHost::getInstance() {
    // Never destroyed: its thread runs until the process ends.
    static EmulatorHost* host = new EmulatorHost();
    return *host;
}

EmulatorHost::EmulatorHost() : EmulatorHost(Options{}) {}

// Each null option falls back to the process singleton, so a caller can substitute its own command
// queue, event queue or online services.
EmulatorHost::EmulatorHost(const Options& options)
    : commands_(options.commands != nullptr ? options.commands : &EmuCommandQueue::instance()),
      events_(options.events != nullptr ? options.events : &EmuEventQueue::instance()),
      online_(options.online != nullptr ? options.online : &OnlineServices::instance()),
      frameBuffer_(std::make_unique<FrameBuffer<uint16_t>>(1)) {
    // Settings are initialised before the emulator thread is created, so the thread never starts
    // ahead of them.
    EmulatorSettings::instance().init();
    if (options.startThread) thread_ = std::thread([this] { emulatorThreadMain(*this); });
}

EmulatorHost::~EmulatorHost() {
    // Sets the stop flag and then wakes every command waiter, so a thread blocked on the queue can
    // see the flag and return for the join.
    if (thread_.joinable()) {
        threadStop_.store(true);
        commands_->wakeAll();
        thread_.join();
    }
}

void EmulatorHost::setGameConfigSource(std::function<GameConfigView()> source) {
    // Guarded by the same mutex that gatherInputs holds while calling the source, so the source is
    // never replaced in the middle of a call.
    std::lock_guard<std::mutex> lock(configMutex_);
    gameConfigSource_ = std::move(source);
}

void EmulatorHost::adoptBoard(std::unique_ptr<Board> board) {
    Board* running = board.get();
    // The new board is published first and the old one is destroyed last, so nothing reaching the
    // board through driver_ can land on a freed board. The release store makes the board's
    // construction visible to any thread that loads the pointer.
    driver_.store(running, std::memory_order_release);
    clearHudSnapshot();
    // The old board goes after nothing can reach it through the host.
    std::unique_ptr<Board> old = std::move(ownedBoard_);
    ownedBoard_ = std::move(board);
    old.reset();
}

void EmulatorHost::setDriver(Board* board) {
    driver_.store(board, std::memory_order_release);
    clearHudSnapshot();
    // Borrows a board without taking ownership. Any owned board is dropped unless it is the one
    // being installed, and null leaves neither a driver nor an owned board.
    if (ownedBoard_.get() != board) ownedBoard_.reset();
}

void EmulatorHost::clearHudSnapshot() {
    std::lock_guard<std::mutex> lock(hudMutex_);
    hud_ = HudSnapshot{};
}

HudSnapshot EmulatorHost::hudSnapshot() const {
    std::lock_guard<std::mutex> lock(hudMutex_);
    return hud_;
}

void EmulatorHost::publishHudSnapshot() {
    HudSnapshot snapshot;
    // The board fills the snapshot outside hudMutex_, so fillHud never runs under that lock. A
    // missing or stopped board publishes an empty snapshot.
    if (Board* d = driver(); d != nullptr && d->isRunning()) d->fillHud(snapshot);
    std::lock_guard<std::mutex> lock(hudMutex_);
    hud_ = snapshot;
}

// --- Session ------------------------------------------------------------------------

void EmulatorHost::bootDriver(const char* gameName) {
    EmulatorBase* d = driver();
    if (d == nullptr) {
        runtimeLog("EmulatorHost: boot without a driver");
        return;
    }
    gamePhase_.store(0);
    d->boot(gameName, EmulatorSettings::instance().sampleRate);
    const double now = runtimeClock().nowSeconds();
    // Only the first boot time is remembered, and any later boot at least 5 s after it calls
    // onReboot. Example: with a first boot at 2.0 s, a boot at 4.0 s does not call it, but one at
    // 7.5 s does.
    if (!haveFirstBoot_) {
        haveFirstBoot_ = true;
        firstBootSeconds_ = now;
    } else if (now - firstBootSeconds_ >= 5.0) {
        d->onReboot();
    }
    booted_.store(true);
    if (EmulatorPresentation* p = presentation_.load()) p->onBootDriver(*this);
}

bool EmulatorHost::beginSession() {
    // Returns false and changes nothing when netplay does not report itself running.
    if (!netplay().checkRunning()) return false;
    EmulatorBase* d = driver();
    // The buffer is sized from the board only once, and later sessions just reset it. With no
    // board and no buffer, nothing is allocated and the session still begins.
    if (frameBuffer_->isAllocated()) {
        frameBuffer_->reset();
    } else if (d != nullptr) {
        frameBuffer_->allocate(d->screenWidth(0), d->screenHeight(0));
    }
    // Callbacks are keyed by host frame number, so they are cleared together with the counter
    // reset; otherwise an old entry could fire at a reused number.
    frameCounter_.store(0);
    clearFrameCallbacks();
    awaitingStart_.store(false);
    if (EmulatorPresentation* p = presentation_.load()) p->onBeginSession(*this);
    events_->post(std::make_unique<EmulatorStartEvent>());
    // The peer is told on the emulator thread, which owns the peer link.
    if (netplay().hasSession()) commands_->post(std::make_unique<EmulatorSendStartedCmd>());
    return true;
}

void EmulatorHost::startGame(int stage, int player1Choice, int player2Choice, int difficulty) {
    mode_.store(kModeGame);
    if (EmulatorBase* d = driver()) d->startStage(stage, player1Choice, player2Choice, difficulty);
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    // resume returns early while stopped_ is set, so the flag must be cleared first or the game
    // would stay paused.
    stopped_.store(false);
    resume();
}

void EmulatorHost::setStopped(bool stopped) {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    stopped_.store(stopped);
}

void EmulatorHost::gatherInputs() {
    bool any = false;
    for (int p = 0; p < 2; ++p) {
        // Analog inputs are always zero here; only the pad words come from outside.
        effectiveInputs_[p] = inputWords_[p].load();
        analogInputs_[p] = 0;
        if (effectiveInputs_[p] != 0) any = true;
    }
    // While a pad word is nonzero during the intro, each frame adds another endIntro entry ten
    // frames ahead. The first one to fire runs endIntro, and its stop, when not already stopped,
    // clears the rest.
    if (any) {
        padSeen_.store(true);
        if (mode_.load() == kModeIntro) {
            setFrameCallback(frameCounter_.load() + 10, [](EmulatorHost& h) { h.endIntro(); });
            userEnded_.store(true);
        }
    }
    GameConfigView config;
    {
        std::lock_guard<std::mutex> lock(configMutex_);
        // The configuration is copied out under the lock, and an unset source leaves it
        // default-constructed.
        if (gameConfigSource_) config = gameConfigSource_();
    }
    if (Board* d = driver()) {
        InputFilterContext context;
        context.mode = config.mode;
        context.localPlayerNumber = netplay().localPlayerNumber();
        for (int p = 0; p < 2; ++p) context.enabled[p] = inputRuleEnabled_[p].load();
        for (int p = 0; p < 2; ++p)
            effectiveInputs_[p] = d->filterInput(effectiveInputs_[p], p, context);
        // The board receives pointers into the host's own arrays, which stay valid and are
        // rewritten on the next gather.
        d->setLocalInputWord(&effectiveInputs_[0]);
        d->setLocalAnalogInput(&analogInputs_[0]);
    }
}

void EmulatorHost::applySynchronizedInputs(const uint8_t records[8]) {
    EmulatorBase* d = driver();
    if (d == nullptr) return;
    for (int player = 1; player <= 2; ++player) {
        const uint8_t* r = records + 4 * (player - 1);
        // Decodes four little-endian bytes per player, the inverse of the packing in runFrame. For
        // example, bytes 01 02 00 00 decode to 0x0201.
        const uint32_t word = static_cast<uint32_t>(r[0]) | (static_cast<uint32_t>(r[1]) << 8) |
                              (static_cast<uint32_t>(r[2]) << 16) |
                              (static_cast<uint32_t>(r[3]) << 24);
        d->setPlayerInputs(player, word);
        d->setPointer(player, 0, 0);
    }
}

// Returns false whenever no board frame runs: no driver, the match not running, a wait count being
// spent, a held game over falling due, or netplay refusing or failing to synchronize.
bool EmulatorHost::runFrame(bool render) {
    EmulatorBase* d = driver();
    if (d == nullptr) return false;
    const int mode = mode_.load();
    if (mode == kModeGame) {
        inputRecordSize_ = 4;
        idleNetplay();
        // A confirmed game over may have ended the match in the idle.
        if (mode_.load() != kModeGame) return false;
        if (!netplay().isMatchRunning()) return false;
        if (waitFrames_.load() > 0) {
            // Each waiting frame uses up one count and runs nothing.
            waitFrames_.fetch_sub(1);
            return false;
        }
        // Stalls rather than running past a held game over that is already due by the next session
        // frame.
        if (gameOverAwaitsConfirmation()) return false;
        gatherInputs();
        uint8_t local[8];
        // Player 0's word goes into bytes 0 to 3 and player 1's into bytes 4 to 7, lowest byte
        // first.
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 4; ++i)
                local[4 * p + i] = static_cast<uint8_t>(effectiveInputs_[p] >> (8 * i));
        if (!netplay().addLocalInput(local, 0)) return false;
        if (!netplay().addLocalInput(local + 4, 1)) return false;
        uint8_t synced[8] = {};
        if (!netplay().synchronizeInput(synced)) return false;
        applySynchronizedInputs(synced);
    } else if (mode == kModeIntro) {
        gatherInputs();
    }
    // The frame number passed on becomes effectFrame_: the session frame online, the host counter
    // otherwise.
    runDriverFrame(*d, render,
                   netplay().hasSession() ? netplay().sessionFrame() : frameCounter_.load());
    if (render) frameBuffer_->write([d](uint16_t* pixels) { d->copyScreen(pixels, 0); });
    publishHudSnapshot();
    // The frame number is the counter after the increment. Example: scheduleGameOver(3) at counter
    // 5 keys frame 8, which fires after the third following frame (6, 7, 8).
    const int frame = frameCounter_.fetch_add(1) + 1;
    if (mode == kModeGame) {
        if (netplay().hasSession()) netplay().advanceSessionFrame();
        idleNetplay();
        if (netplay().hasSession()) {
            bool ends = false;
            {
                const int framesRun = netplay().sessionFrame();
                std::lock_guard<std::mutex> lock(callbacksMutex_);
                // The session frame has reached the confirmed online game over, so the game ends
                // now. Resetting the due frame to INT_MAX makes it fire only once.
                if (onlineGameOverDue_ <= framesRun) {
                    onlineGameOverDue_ = INT_MAX;
                    ends = true;
                }
            }
            if (ends) endGameNow();
        }
    }
    FrameCallback due;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        auto it = frameCallbacks_.find(frame);
        // The callback is moved out and erased under the lock but run after the lock is released,
        // because it may take callbacksMutex_ again (setFrameCallback, or clearFrameCallbacks
        // through stop), which is a non-recursive mutex.
        if (it != frameCallbacks_.end()) {
            due = std::move(it->second);
            frameCallbacks_.erase(it);
        }
    }
    if (due) due(*this);
    return true;
}

// Re-runs one session frame without rendering, without frame callbacks and without advancing the
// host counter. Events raised outside a held session frame are dropped while resimulating.
void EmulatorHost::advanceFrame() {
    EmulatorBase* d = driver();
    if (d == nullptr) return;
    uint8_t synced[8] = {};
    netplay().synchronizeInput(synced);
    applySynchronizedInputs(synced);
    {
        // Set for the frame, whatever way the frame ends.
        struct Resimulating {
            std::atomic<bool>& flag;
            // Restores the previous value on scope exit, however runFrame returns, so nested use
            // leaves the flag as it was.
            const bool was = flag.exchange(true);
            ~Resimulating() { flag.store(was); }
        } resimulating{resimulating_};
        runDriverFrame(*d, false, netplay().sessionFrame());
    }
    if (netplay().hasSession()) netplay().advanceSessionFrame();
}

void EmulatorHost::runDriverFrame(EmulatorBase& d, bool render, int frame) {
    // Set before running the board, so any effect it raises during runFrame is stamped with this
    // frame. inFrame_ makes deferringFrameEffects true for exactly that span.
    effectFrame_ = frame;
    struct InFrame {
        std::atomic<bool>& flag;
        const bool was = flag.exchange(true);
        ~InFrame() { flag.store(was); }
    } inFrame{inFrame_};
    d.runFrame(render, 0, 0);
}

// --- Online frame effects ---------------------------------------------------------------

void EmulatorHost::holdFrameEffect(FrameEffect::Kind kind, int value,
                                   std::unique_ptr<EmuEvent> event) {
    FrameEffect effect;
    // Stamped with the frame being run, not the time of confirmation; applyFrameEffect measures
    // any game-over delay from here.
    effect.frame = effectFrame_;
    effect.kind = kind;
    effect.value = value;
    effect.event = std::move(event);
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    frameEffects_.add(std::move(effect));
}

bool EmulatorHost::deferringFrameEffects() {
    return inFrame_.load() && netplay().hasSession();
}

void EmulatorHost::idleNetplay() {
    netplay().idle();
    if (!netplay().hasSession()) return;
    const int confirmed = netplay().confirmedFrame();
    const int framesRun = netplay().sessionFrame();
    std::vector<FrameEffect> ready;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        // Taken out under the lock and applied after it is released, since applyFrameEffect can
        // take callbacksMutex_ itself.
        ready = frameEffects_.takeConfirmed(confirmed);
    }
    bool endsNow = false;
    for (FrameEffect& effect : ready) endsNow |= applyFrameEffect(effect, framesRun, false);
    // Game over is applied after all the effects, so events from the same frames are posted first.
    if (endsNow) endGameNow();
}

bool EmulatorHost::applyFrameEffect(FrameEffect& effect, int framesRun, bool sessionEnded) {
    switch (effect.kind) {
        case FrameEffect::Kind::kGameOver: {
            // Example: an effect at frame 100 with value 30 is due at 130. With framesRun at 125,
            // 5 frames remain, giving an online due of min(current, 130), or a host callback 5
            // frames ahead once the session has ended. With framesRun at 130 the function returns
            // true.
            const int remaining = effect.frame + effect.value - framesRun;
            if (remaining <= 0) {
                // After what the same frames posted, as a frame's game over
                // comes after the frame.
                return true;
            } else if (sessionEnded) {
                // No session frames any more: the host's own frames count.
                setFrameCallback(frameCounter_.load() + remaining,
                                 [](EmulatorHost& h) { h.endGameNow(); });
            } else {
                std::lock_guard<std::mutex> lock(callbacksMutex_);
                onlineGameOverDue_ = std::min(onlineGameOverDue_, effect.frame + effect.value);
            }
            break;
        }
        case FrameEffect::Kind::kGamePhase:
            gamePhase_.store(effect.value);
            break;
        case FrameEffect::Kind::kEvent:
            if (effect.event) events_->post(std::move(effect.event));
            break;
    }
    return false;
}

bool EmulatorHost::gameOverAwaitsConfirmation() {
    if (!netplay().hasSession()) return false;
    const int next = netplay().sessionFrame();
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    return frameEffects_.earliestGameOverDue() <= next;
}

// A null event is ignored. An event raised inside an online session frame is held, one raised
// during resimulation outside such a frame is dropped, and any other is posted at once.
void EmulatorHost::postFrameEvent(std::unique_ptr<EmuEvent> event) {
    if (event == nullptr) return;
    if (deferringFrameEffects()) {
        holdFrameEffect(FrameEffect::Kind::kEvent, 0, std::move(event));
        return;
    }
    if (resimulating()) return;
    events_->post(std::move(event));
}

void EmulatorHost::setGamePhase(int phase) {
    if (deferringFrameEffects()) {
        holdFrameEffect(FrameEffect::Kind::kGamePhase, phase, nullptr);
        return;
    }
    gamePhase_.store(phase);
}

void EmulatorHost::onSessionStateLoaded(int frame) {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    // The loaded state voids held effects, which discardFrom drops. Re-running those frames
    // through advanceFrame holds them again.
    frameEffects_.discardFrom(frame);
}

void EmulatorHost::onSessionEnded(bool matchGoesOn, int framesRun) {
    std::vector<FrameEffect> held;
    int due = INT_MAX;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        held = frameEffects_.takeAll();
        // Everything held and the pending online game over are taken out together, so nothing is
        // applied twice. When the match does not go on, they are simply discarded.
        std::swap(due, onlineGameOverDue_);
    }
    if (!matchGoesOn) return;
    bool endsNow = false;
    if (due != INT_MAX) {
        // The pending online game over is replayed as a zero-delay effect at its due frame.
        // Example: due 130 with framesRun 125 becomes a host callback 5 frames ahead.
        FrameEffect confirmed;
        confirmed.kind = FrameEffect::Kind::kGameOver;
        confirmed.frame = due;
        endsNow |= applyFrameEffect(confirmed, framesRun, true);
    }
    for (FrameEffect& effect : held) endsNow |= applyFrameEffect(effect, framesRun, true);
    if (endsNow) endGameNow();
}

std::size_t EmulatorHost::heldFrameEffects() const {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    return frameEffects_.size();
}

void EmulatorHost::clearTouches() {
    std::lock_guard<std::mutex> lock(inputMutex_);
    touches_.clear();
}

void EmulatorHost::clearFrameCallbacks() {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    // Held effects and the pending online game over go too, so nothing scheduled before the clear
    // can end a later game.
    frameCallbacks_.clear();
    frameEffects_.clear();
    onlineGameOverDue_ = INT_MAX;
}

void EmulatorHost::setFrameCallback(int frame, FrameCallback callback) {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    // One callback per frame: a later call for the same frame replaces the earlier one.
    frameCallbacks_[frame] = std::move(callback);
}

bool EmulatorHost::hasFrameCallback(int frame) const {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    return frameCallbacks_.count(frame) != 0;
}

void EmulatorHost::pause() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    // Repeated calls do nothing. Input words and touches are zeroed so nothing stays pressed when
    // play resumes.
    if (paused_.load()) return;
    paused_.store(true);
    resumed_.store(false);
    inputWords_[0].store(0);
    inputWords_[1].store(0);
    clearTouches();
    if (EmulatorBase* d = driver()) d->onPause();
}

void EmulatorHost::resume() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    // Has no effect when not paused or when stopped.
    if (!paused_.load() || stopped_.load()) return;
    paused_.store(false);
    resumed_.store(true);
    // A no-op command is posted, so a consumer waiting on the command queue gets an item.
    commands_->post(std::make_unique<NoopCmd>());
    int idle = kModeIdle;
    // Only idle mode becomes game mode; the intro mode is left as it is.
    mode_.compare_exchange_strong(idle, kModeGame);
}

void EmulatorHost::stop() {
    // Repeated calls do nothing. The board's onPause runs before the callbacks are cleared and
    // onStop after. The final pause relocks the recursive session mutex already held here.
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    if (stopped_.load()) return;
    resumed_.store(false);
    stopped_.store(true);
    gamePhase_.store(1);
    inputWords_[0].store(0);
    inputWords_[1].store(0);
    waitFrames_.store(0);
    clearTouches();
    EmulatorBase* d = driver();
    if (d != nullptr) d->onPause();
    clearFrameCallbacks();
    if (d != nullptr) d->onStop();
    if (!paused_.load()) pause();
}

void EmulatorHost::pauseGame() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    if (paused_.load()) return;
    switch (mode_.load()) {
        case kModeGame:
            pause();
            commands_->post(std::make_unique<EmulatorPausePeerCmd>());
            events_->post(std::make_unique<EmulatorPauseEvent>());
            // A one-player game drops to idle, which resume's compare-exchange turns back into
            // game mode. A two-player game keeps game mode.
            if (!twoPlayer_.load()) mode_.store(kModeIdle);
            break;
        case kModeIntro:
            // Set before the event is built, so the end-intro event here always carries 1.
            userEnded_.store(true);
            pause();
            stop();
            events_->post(std::make_unique<EmulatorEndIntroEvent>(userEnded_.load() ? 1 : 0));
            mode_.store(kModeIdle);
            break;
        default:
            break;
    }
}

void EmulatorHost::endGameNow() {
    // Called from frame callbacks and from effect handling. The recursive mutex lets stop lock it
    // again inside.
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    stop();
    events_->post(std::make_unique<EmulatorGameOverEvent>());
    mode_.store(kModeIdle);
}

void EmulatorHost::endIntro() {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex_);
    stop();
    events_->post(std::make_unique<EmulatorEndIntroEvent>(userEnded_.load() ? 1 : 0));
    mode_.store(kModeIdle);
}

void EmulatorHost::scheduleGameOver(int frames) {
    if (deferringFrameEffects()) {
        // Inside an online session frame the delay is held with negative values clamped to 0;
        // applying it later measures from the stamped frame.
        holdFrameEffect(FrameEffect::Kind::kGameOver, std::max(frames, 0), nullptr);
        return;
    }
    // A delay of zero ends the game now, and any other delay keys a callback that many host frames
    // ahead.
    if (frames == 0) {
        endGameNow();
        return;
    }
    setFrameCallback(frameCounter_.load() + frames, [](EmulatorHost& h) { h.endGameNow(); });
}

// --- Touches --------------------------------------------------------------------------

void EmulatorHost::touchBegan(int id, int x, int y) {
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        touches_[id] = {x, y};
    }
    // A touch marks the pad as unused. During the intro, like a pad press, it schedules endIntro
    // ten frames ahead.
    padSeen_.store(false);
    if (!stopped_.load() && mode_.load() == kModeIntro) {
        setFrameCallback(frameCounter_.load() + 10, [](EmulatorHost& h) { h.endIntro(); });
        userEnded_.store(true);
    }
}

void EmulatorHost::touchMoved(int id, int x, int y) {
    std::lock_guard<std::mutex> lock(inputMutex_);
    auto it = touches_.find(id);
    // Moves for unknown ids are ignored.
    if (it != touches_.end()) it->second = {x, y};
}

void EmulatorHost::touchEnded(int id) {
    std::lock_guard<std::mutex> lock(inputMutex_);
    touches_.erase(id);
}

std::size_t EmulatorHost::touchCount() const {
    std::lock_guard<std::mutex> lock(inputMutex_);
    return touches_.size();
}

// --- Stage snapshots ----------------------------------------------------------------------

bool EmulatorHost::stateFileExists(const char* path) {
    // The qualified name reaches the free function; an unqualified call would find this member and
    // recurse.
    return emu::stateFileExists(path);
}

bool EmulatorHost::loadStateFile(const char* path) {
    // Returns false when there is no driver.
    EmulatorBase* d = driver();
    return d != nullptr && loadStateFileInto(*d, path);
}

bool EmulatorHost::saveStateFile(const char* path) {
    EmulatorBase* d = driver();
    return d != nullptr && saveStateFileFrom(*d, path);
}

}  // namespace emu
