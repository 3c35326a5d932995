#include "Emulator/runtime/EmuCommand.h"

#include <chrono>

#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/OnlineServices.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

// --- Queue ------------------------------------------------------------------------

EmuCommandQueue::~EmuCommandQueue() {
    for (EmuCommand* c : commands_) delete c;
}

EmuCommandQueue& EmuCommandQueue::instance() {
    // Lives for the whole process: commands may be posted before the emulator
    // thread exists and until the process ends.
    static EmuCommandQueue* queue = new EmuCommandQueue();
    return *queue;
}

void EmuCommandQueue::post(EmuCommand* command) {
    if (command == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(command);
    }
    condition_.notify_all();
}

void EmuCommandQueue::postAndWait(EmuCommand* command) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (command != nullptr) commands_.push_back(command);
    commands_.push_back(new NoopCmd());
    condition_.notify_all();
    condition_.wait(lock, [this] { return commands_.empty(); });
}

EmuCommand* EmuCommandQueue::pop() {
    EmuCommand* command = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (commands_.empty()) return nullptr;
        command = commands_.front();
        commands_.pop_front();
    }
    condition_.notify_all();
    return command;
}

EmuCommand* EmuCommandQueue::popTimed(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    EmuCommand* command = nullptr;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!condition_.wait_until(lock, deadline, [this] { return !commands_.empty(); }))
            return nullptr;
        command = commands_.front();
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

void postEmulatorCommand(EmuCommand* command) {
    EmuCommandQueue::instance().post(command);
}
void postEmulatorCommandAndWait(EmuCommand* command) {
    EmuCommandQueue::instance().postAndWait(command);
}
EmuCommand* popEmulatorCommand() {
    return EmuCommandQueue::instance().pop();
}
EmuCommand* popEmulatorCommandTimed() {
    return EmuCommandQueue::instance().popTimed(100);
}

int currentDifficulty() {
    NetplayHost* netplay = OnlineServices::instance().netplay;
    return netplay != nullptr ? netplay->gameSettings().difficulty : -1;
}

// --- Emulator commands ------------------------------------------------------------------

void EmulatorBootCmd::execute(EmulatorHost& host) {
    if (host.driverBooted()) {
        host.stop();
        if (EmulatorBase* old = host.driver()) old->shutdown();
        host.frameBuffer().release();
        host.setBooted(false);
    }
    if (kept != nullptr)
        host.setDriver(kept);
    else
        host.adoptBoard(std::move(board));
    host.bootDriver(gameName.c_str());
    host.setDriverBooted(true);
    host.setGamePhase(0);
}

void EmulatorStartIntroCmd::execute(EmulatorHost& host) {
    host.setMode(EmulatorHost::kModeIntro);
    EmulatorBase* d = host.driver();
    if (d != nullptr && d->hasIntro()) {
        host.setStopped(false);
        host.resume();
    } else {
        host.events().post(new EmulatorEndIntroEvent(0));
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

void EmulatorCharacterSelectCmd::execute(EmulatorHost& host) {
    NetplayGameSettings& settings = host.netplay().gameSettings();
    if (player == 2) {
        settings.player2Chosen = true;
    } else {
        settings.player1Chosen = true;
    }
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
    host.setSelectedStage(stage);
    host.netplay().gameSettings().stage = stage;
    if (host.netplay().hasSession()) host.netplay().sendStageSelect(stage);
}

void EmulatorSetDifficultyCmd::execute(EmulatorHost& host) {
    host.netplay().gameSettings().difficulty = difficulty;
    if (host.netplay().hasSession()) host.netplay().sendDifficulty(difficulty);
}

void EmulatorSetNbCreditsCmd::execute(EmulatorHost& host) {
    host.setCredits(credits);
    if (host.netplay().hasSession()) host.netplay().sendCredits(credits);
}

// --- Peer-library commands --------------------------------------------------------------

namespace {

// The library instance and its matchmaking interface, or null (with a log
// line) when the library is absent or not initialised.
IMatchmaking* matchmaking(EmulatorHost& host, IZentra*& library, const char* what) {
    library = host.online().zentraInstance ? host.online().zentraInstance() : nullptr;
    IMatchmaking* mm = library != nullptr ? library->GetMatchmaking() : nullptr;
    if (mm == nullptr) runtimeLog("%s: the peer library is not available", what);
    return mm;
}

}  // namespace

void EmulatorZentraInitCmd::execute(EmulatorHost& host) {
    if (ZentraManager* manager = host.online().zentra)
        manager->init(clientIdentifier.c_str(), clientSecret.c_str());
}

void EmulatorZentraCreateLobbyCmd::execute(EmulatorHost& host) {
    IZentra* library = nullptr;
    IMatchmaking* mm = matchmaking(host, library, "EmulatorZentraCreateLobbyCmd");
    ZentraManager* manager = host.online().zentra;
    if (mm == nullptr) {
        if (manager != nullptr) manager->createPending = false;
        return;
    }
    mm->CreateLobby(lobbyType, static_cast<uint32_t>(maxMembers));
    const bool ok = library->GetError() == nullptr;
    if (manager != nullptr) manager->createPending = ok;
}

void EmulatorZentraJoinLobbyCmd::execute(EmulatorHost& host) {
    IZentra* library = nullptr;
    IMatchmaking* mm = matchmaking(host, library, "EmulatorZentraJoinLobbyCmd");
    if (mm == nullptr) return;
    mm->JoinLobby(lobbyId);
    (void)library->GetError();
}

void EmulatorZentraRequestLobbyListCmd::execute(EmulatorHost& host) {
    ZentraManager* manager = host.online().zentra;
    if (manager != nullptr && manager->lobbyListPending) return;
    IZentra* library = nullptr;
    IMatchmaking* mm = matchmaking(host, library, "EmulatorZentraRequestLobbyListCmd");
    if (mm == nullptr) {
        if (manager != nullptr) manager->lobbyListPending = false;
        return;
    }
    mm->RequestLobbyList();
    const bool ok = library->GetError() == nullptr;
    if (manager != nullptr) manager->lobbyListPending = ok;
}

void EmulatorZentraAddRequestLobbyListStringFilterCmd::execute(EmulatorHost& host) {
    IZentra* library = nullptr;
    IMatchmaking* mm =
        matchmaking(host, library, "EmulatorZentraAddRequestLobbyListStringFilterCmd");
    if (mm == nullptr) return;
    mm->AddRequestLobbyListStringFilter(key.c_str(), value.c_str(),
                                        toLobbyComparisonType(comparison));
    (void)library->GetError();
}

void EmulatorZentraSetLobbyDataCmd::execute(EmulatorHost& host) {
    IZentra* library = nullptr;
    IMatchmaking* mm = matchmaking(host, library, "EmulatorZentraSetLobbyDataCmd");
    if (mm == nullptr) return;
    (void)mm->SetLobbyData(lobbyId, key.c_str(), value.c_str());
}

void EmulatorZentraLeaveCurrentLobbyCmd::execute(EmulatorHost& host) {
    ZentraManager* manager = host.online().zentra;
    if (manager == nullptr) return;
    uint64_t lobbyId = manager->currentLobbyId.load();
    manager->leaveLobby(lobbyId);
}

void EmulatorZentraUpdateLobbyDataCmd::execute(EmulatorHost& host) {
    ZentraManager* manager = host.online().zentra;
    if (manager == nullptr) return;
    if (ZentraDelegate* delegate = manager->delegate.load()) delegate->updateLobbyData();
}

}  // namespace emu
