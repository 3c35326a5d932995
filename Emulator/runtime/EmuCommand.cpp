/*
 * Implements the command queue and the commands that run on the emulator thread. post and
 * postAndWait append under the one mutex and notify every waiter. The emulator thread takes work
 * with pop or popTimed, and each removal notifies again so that postAndWait callers can recheck
 * for an empty queue. Each command acts on the EmulatorHost it is given, mostly through its
 * netplay host, and the peer-library commands do nothing when the online services hold no manager.
 */
#include "Emulator/runtime/EmuCommand.h"

#include <chrono>

#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/OnlineServices.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

// --- Queue ------------------------------------------------------------------------

EmuCommandQueue& EmuCommandQueue::instance() {
    // Lives for the whole process: commands may be posted before the emulator
    // thread exists and until the process ends.
    static EmuCommandQueue* queue = new EmuCommandQueue();
    return *queue;
}

void EmuCommandQueue::post(std::unique_ptr<EmuCommand> command) {
    // A null command is dropped without waking anyone.
    if (command == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(std::move(command));
    }
    // Notifies all waiters, because the same condition also wakes postAndWait callers.
    condition_.notify_all();
}

void EmuCommandQueue::postAndWait(std::unique_ptr<EmuCommand> command) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (command != nullptr) commands_.push_back(std::move(command));
    // Waiting for an empty queue after the command alone would return as soon as it is popped,
    // while it may still be running. The NoopCmd behind it is popped only after the consumer has
    // finished the command, assuming that consumer pops and runs one command at a time.
    commands_.push_back(std::make_unique<NoopCmd>());
    condition_.notify_all();
    // The predicate is emptiness, not this command's completion, so commands that others post
    // meanwhile also extend the wait.
    condition_.wait(lock, [this] { return commands_.empty(); });
}

std::unique_ptr<EmuCommand> EmuCommandQueue::pop() {
    std::unique_ptr<EmuCommand> command;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (commands_.empty()) return nullptr;
        command = std::move(commands_.front());
        commands_.pop_front();
    }
    // Every removal wakes postAndWait callers so they can see whether the queue has drained.
    condition_.notify_all();
    return command;
}

std::unique_ptr<EmuCommand> EmuCommandQueue::popTimed(int timeoutMs) {
    // The deadline is fixed before waiting, so spurious wakeups and wakeAll cannot stretch the
    // total wait past timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_ptr<EmuCommand> command;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_until returns false only if the queue is still empty at the deadline, and then the
        // result is null.
        if (!condition_.wait_until(lock, deadline, [this] { return !commands_.empty(); }))
            return nullptr;
        command = std::move(commands_.front());
        commands_.pop_front();
    }
    condition_.notify_all();
    return command;
}

std::size_t EmuCommandQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_.size();
}

void EmuCommandQueue::wakeAll() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    condition_.notify_all();
}

void postEmulatorCommand(std::unique_ptr<EmuCommand> command) {
    EmuCommandQueue::instance().post(std::move(command));
}
void postEmulatorCommandAndWait(std::unique_ptr<EmuCommand> command) {
    EmuCommandQueue::instance().postAndWait(std::move(command));
}
std::unique_ptr<EmuCommand> popEmulatorCommand() {
    return EmuCommandQueue::instance().pop();
}
std::unique_ptr<EmuCommand> popEmulatorCommandTimed() {
    return EmuCommandQueue::instance().popTimed(100);
}

// Returns -1 when no netplay host exists; otherwise returns whatever difficulty its game settings
// hold.
int currentDifficulty() {
    NetplayHost* netplay = OnlineServices::instance().netplay;
    return netplay != nullptr ? netplay->gameSettings().difficulty : -1;
}

// --- Emulator commands ------------------------------------------------------------------

void EmulatorBootCmd::execute(EmulatorHost& host) {
    // An already booted driver is stopped, shut down and stripped of its frame buffer before the
    // host takes the new board. The old board is therefore shut down before setDriver or
    // adoptBoard replaces it.
    if (host.driverBooted()) {
        host.stop();
        if (EmulatorBase* old = host.driver()) old->shutdown();
        host.frameBuffer().release();
        host.setBooted(false);
    }
    // A kept board wins over an owned one; the host only points at it and does not take ownership.
    if (kept != nullptr)
        host.setDriver(kept);
    else
        host.adoptBoard(std::move(board));
    host.bootDriver(gameName.c_str());
    host.setDriverBooted(true);
    // Every boot restarts the game phase at 0.
    host.setGamePhase(0);
}

void EmulatorStartIntroCmd::execute(EmulatorHost& host) {
    host.setMode(EmulatorHost::kModeIntro);
    EmulatorBase* d = host.driver();
    // With no driver, or one without an intro, the end-intro event goes out at once with userEnded
    // 0. The scene then sees onEndIntro(false) and moves on as if the intro had finished by
    // itself.
    if (d != nullptr && d->hasIntro()) {
        host.setStopped(false);
        host.resume();
    } else {
        host.events().post(std::make_unique<EmulatorEndIntroEvent>(0));
    }
}

void EmulatorStartSinglePlayerCmd::execute(EmulatorHost& host) {
    host.netplay().startSinglePlayer();
    host.setTwoPlayer(false);
}

void EmulatorStartMultiPlayerCmd::execute(EmulatorHost& host) {
    host.netplay().startOnline();
    host.setTwoPlayer(true);
}

void EmulatorStartLocalMultiPlayerCmd::execute(EmulatorHost& host) {
    host.netplay().startLocalMultiPlayer();
    host.setTwoPlayer(true);
}

void EmulatorProcessNetworkEventsCmd::execute(EmulatorHost& host) {
    host.netplay().idle();
}

void EmulatorPausePeerCmd::execute(EmulatorHost& host) {
    if (host.netplay().hasSession()) host.netplay().sendPause();
}

void EmulatorUnpausePeerCmd::execute(EmulatorHost& host) {
    if (host.netplay().hasSession()) host.netplay().sendUnpause();
}

void EmulatorStartGameCmd::execute(EmulatorHost& host) {
    // The settings are copied first, so startGame works from the values as they stood when it
    // began.
    const NetplayGameSettings settings = host.netplay().gameSettings();
    host.startGame(settings.stage, settings.player1Choice, settings.player2Choice,
                   settings.difficulty);
}

void EmulatorSendStartedCmd::execute(EmulatorHost& host) {
    if (!host.netplay().hasSession()) return;
    host.netplay().sendStarted();
    host.netplay().sendStarted();
}

void EmulatorNetplayQuitCmd::execute(EmulatorHost& host) {
    host.netplay().quit(sendQuit);
}

void EmulatorNetplayGameOverCmd::execute(EmulatorHost& host) {
    if (host.netplay().hasSession()) host.netplay().sendGameOver();
    // "Over" is sent only during a session, but quit(true) runs either way.
    host.netplay().quit(true);
}

void EmulatorCharacterSelectCmd::execute(EmulatorHost& host) {
    NetplayGameSettings& settings = host.netplay().gameSettings();
    // Any player value other than 2 counts as player 1.
    if (player == 2) {
        settings.player2Chosen = true;
    } else {
        settings.player1Chosen = true;
    }
    // A local-only choice is written straight into the settings without touching the network.
    // Otherwise the netplay host makes the selection together with the ready flag.
    if (localOnly) {
        (player == 2 ? settings.player2Choice : settings.player1Choice) = value;
    } else {
        host.netplay().selectCharacter(value, ready);
    }
}

void EmulatorGameChoiceCmd::execute(EmulatorHost& host) {
    if (host.netplay().hasSession()) host.netplay().sendGameChoice(value);
}

void EmulatorStageSelectCmd::execute(EmulatorHost& host) {
    // The stage is stored on the host and in the netplay settings that EmulatorStartGameCmd later
    // reads. It goes to the peer only while a session exists.
    host.setSelectedStage(stage);
    host.netplay().gameSettings().stage = stage;
    if (host.netplay().hasSession()) host.netplay().sendStageSelect(stage);
}

void EmulatorSetDifficultyCmd::execute(EmulatorHost& host) {
    // currentDifficulty reads this same field.
    host.netplay().gameSettings().difficulty = difficulty;
    if (host.netplay().hasSession()) host.netplay().sendDifficulty(difficulty);
}

void EmulatorSetNbCreditsCmd::execute(EmulatorHost& host) {
    host.setCredits(credits);
    if (host.netplay().hasSession()) host.netplay().sendCredits(credits);
}

// --- Peer-library commands --------------------------------------------------------------
// Each acts through the game's client of the peer library, which keeps the
// library's errors inside and reports a failed command to the menus.

void EmulatorZentraInitCmd::execute(EmulatorHost& host) {
    // Each peer-library command does nothing when the online services hold no manager; init's
    // result is discarded here.
    if (ZentraManager* manager = host.online().zentra)
        (void)manager->init(clientIdentifier.c_str(), clientSecret.c_str());
}

void EmulatorZentraCreateLobbyCmd::execute(EmulatorHost& host) {
    if (ZentraManager* manager = host.online().zentra) manager->createLobby(lobbyType, maxMembers);
}

void EmulatorZentraJoinLobbyCmd::execute(EmulatorHost& host) {
    if (ZentraManager* manager = host.online().zentra) manager->joinLobby(lobbyId);
}

void EmulatorZentraRequestLobbyListCmd::execute(EmulatorHost& host) {
    if (ZentraManager* manager = host.online().zentra) manager->requestLobbyList();
}

void EmulatorZentraAddRequestLobbyListStringFilterCmd::execute(EmulatorHost& host) {
    if (ZentraManager* manager = host.online().zentra)
        manager->addRequestLobbyListStringFilter(key.c_str(), value.c_str(), comparison);
}

void EmulatorZentraSetLobbyDataCmd::execute(EmulatorHost& host) {
    if (ZentraManager* manager = host.online().zentra)
        manager->setLobbyData(lobbyId, key.c_str(), value.c_str());
}

void EmulatorZentraLeaveCurrentLobbyCmd::execute(EmulatorHost& host) {
    ZentraManager* manager = host.online().zentra;
    if (manager == nullptr) return;
    // The lobby id is read from the manager's atomic at execution time, not when the command was
    // posted.
    zentra::api::ZentraID lobby = manager->currentLobby.load();
    manager->leaveLobby(lobby);
}

void EmulatorZentraUpdateLobbyDataCmd::execute(EmulatorHost& host) {
    if (ZentraManager* manager = host.online().zentra) manager->updateLobbyData();
}

}  // namespace emu
