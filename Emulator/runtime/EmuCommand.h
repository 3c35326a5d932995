// Commands that other threads post to the emulator thread.
//
// A command is made by its poster as a std::unique_ptr, owned by the command
// queue from the moment it is posted, executed on the emulator thread and
// destroyed right after. The commands also carry the game's requests to the peer
// library, so that every peer-library call happens on the emulator thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Emulator/runtime/Board.h"

namespace emu {

class EmulatorHost;

class EmuCommand {
public:
    virtual ~EmuCommand() = default;
    // Runs on the emulator thread, with the host that thread serves.
    virtual void execute(EmulatorHost& host) = 0;
};

// First-in-first-out queue of commands. One mutex and one condition serve
// both the emulator thread (waiting for work) and post-and-wait callers
// (waiting for the queue to drain), so every signal wakes all waiters.
class EmuCommandQueue {
public:
    EmuCommandQueue() = default;
    EmuCommandQueue(const EmuCommandQueue&) = delete;
    EmuCommandQueue& operator=(const EmuCommandQueue&) = delete;

    static EmuCommandQueue& instance();

    void post(std::unique_ptr<EmuCommand> command);
    // Posts the command and a NoopCmd, then waits until the queue is empty:
    // the command has then run completely. Never call on the emulator thread.
    void postAndWait(std::unique_ptr<EmuCommand> command);
    // The first command (the caller owns it) or null; never waits.
    std::unique_ptr<EmuCommand> pop();
    // Waits up to timeoutMs in all (100 ms for the emulator thread) for a command.
    std::unique_ptr<EmuCommand> popTimed(int timeoutMs = 100);
    std::size_t size() const;
    // Wakes every waiter without posting (used to stop a test's emulator thread).
    void wakeAll();
    // The queue's mutex, for a board's shutdown, which frees the board while
    // holding it (the emulator thread holds no queue lock while executing).
    std::mutex& mutex() { return mutex_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<std::unique_ptr<EmuCommand>> commands_;
};

// The process-wide command queue.
void postEmulatorCommand(std::unique_ptr<EmuCommand> command);
void postEmulatorCommandAndWait(std::unique_ptr<EmuCommand> command);
std::unique_ptr<EmuCommand> popEmulatorCommand();
std::unique_ptr<EmuCommand> popEmulatorCommandTimed();

// The difficulty stored by the last EmulatorSetDifficultyCmd (or the peer's
// difficulty message); -1 after the netplay host's reset.
int currentDifficulty();

// --- The commands -----------------------------------------------------------

class NoopCmd final : public EmuCommand {
public:
    void execute(EmulatorHost&) override {}
};

// Shuts the running board down, makes this command's board the running one
// (the host owns it from then on and destroys the one it owned before) and
// boots it.
class EmulatorBootCmd final : public EmuCommand {
public:
    EmulatorBootCmd(std::unique_ptr<Board> board, std::string gameName)
        : board(std::move(board)), kept(nullptr), gameName(std::move(gameName)) {}
    // A board that the caller keeps and outlives its use (tests, benchmarks).
    EmulatorBootCmd(Board* keptBoard, std::string gameName)
        : kept(keptBoard), gameName(std::move(gameName)) {}
    void execute(EmulatorHost& host) override;
    std::unique_ptr<Board> board;
    Board* kept;
    std::string gameName;
};

class EmulatorStartIntroCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

class EmulatorStartSinglePlayerCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

class EmulatorStartMultiPlayerCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

class EmulatorStartLocalMultiPlayerCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

class EmulatorProcessNetworkEventsCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

class EmulatorPausePeerCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

class EmulatorUnpausePeerCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

// Starts the game the in-game scene begins, with the match settings the
// netplay host holds (stage, both players' choices, difficulty): on the
// emulator thread, which owns the board and the match.
class EmulatorStartGameCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

// The game has started on this side: while a session exists the peer is
// told "started", twice (the game-start step, posted by beginSession).
class EmulatorSendStartedCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

// Ends the online session (the in-game scene leaving the match, the party
// room's failure message): NetplayHost::quit, telling the peer when sendQuit
// is set. Nothing without a session.
class EmulatorNetplayQuitCmd final : public EmuCommand {
public:
    explicit EmulatorNetplayQuitCmd(bool sendQuit) : sendQuit(sendQuit) {}
    void execute(EmulatorHost& host) override;
    bool sendQuit;
};

// The end of a game (the in-game scene's game-over flow): while a session
// exists the peer is told "over"; then the session ends as by a quit that
// tells the peer.
class EmulatorNetplayGameOverCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

class EmulatorCharacterSelectCmd final : public EmuCommand {
public:
    EmulatorCharacterSelectCmd(int value, uint8_t ready, bool localOnly, int player)
        : value(value), ready(ready), localOnly(localOnly), player(player) {}
    void execute(EmulatorHost& host) override;
    int value;
    uint8_t ready;
    bool localOnly;
    int player;
};

class EmulatorGameChoiceCmd final : public EmuCommand {
public:
    explicit EmulatorGameChoiceCmd(int value) : value(value) {}
    void execute(EmulatorHost& host) override;
    int value;
};

class EmulatorStageSelectCmd final : public EmuCommand {
public:
    explicit EmulatorStageSelectCmd(int stage) : stage(stage) {}
    void execute(EmulatorHost& host) override;
    int stage;
};

class EmulatorSetDifficultyCmd final : public EmuCommand {
public:
    explicit EmulatorSetDifficultyCmd(int difficulty) : difficulty(difficulty) {}
    void execute(EmulatorHost& host) override;
    int difficulty;
};

class EmulatorSetNbCreditsCmd final : public EmuCommand {
public:
    explicit EmulatorSetNbCreditsCmd(int credits) : credits(credits) {}
    void execute(EmulatorHost& host) override;
    int credits;
};

class EmulatorZentraInitCmd final : public EmuCommand {
public:
    EmulatorZentraInitCmd(std::string clientIdentifier, std::string clientSecret)
        : clientIdentifier(std::move(clientIdentifier)), clientSecret(std::move(clientSecret)) {}
    void execute(EmulatorHost& host) override;
    std::string clientIdentifier;
    std::string clientSecret;
};

class EmulatorZentraCreateLobbyCmd final : public EmuCommand {
public:
    EmulatorZentraCreateLobbyCmd(int lobbyType, int maxMembers)
        : lobbyType(lobbyType), maxMembers(maxMembers) {}
    void execute(EmulatorHost& host) override;
    int lobbyType;
    int maxMembers;
};

class EmulatorZentraJoinLobbyCmd final : public EmuCommand {
public:
    explicit EmulatorZentraJoinLobbyCmd(uint64_t lobbyId) : lobbyId(lobbyId) {}
    void execute(EmulatorHost& host) override;
    uint64_t lobbyId;
};

class EmulatorZentraRequestLobbyListCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

class EmulatorZentraAddRequestLobbyListStringFilterCmd final : public EmuCommand {
public:
    EmulatorZentraAddRequestLobbyListStringFilterCmd(std::string key, std::string value,
                                                     int comparison)
        : key(std::move(key)), value(std::move(value)), comparison(comparison) {}
    void execute(EmulatorHost& host) override;
    std::string key;
    std::string value;
    int comparison;
};

class ZentraAddRequestLobbyListFilterSlotsAvailableCmd final : public EmuCommand {
public:
    explicit ZentraAddRequestLobbyListFilterSlotsAvailableCmd(int slots) : slots(slots) {}
    void execute(EmulatorHost&) override {}
    int slots;
};

class EmulatorZentraSetLobbyDataCmd final : public EmuCommand {
public:
    EmulatorZentraSetLobbyDataCmd(uint64_t lobbyId, std::string key, std::string value)
        : lobbyId(lobbyId), key(std::move(key)), value(std::move(value)) {}
    void execute(EmulatorHost& host) override;
    uint64_t lobbyId;
    std::string key;
    std::string value;
};

class EmulatorZentraLeaveCurrentLobbyCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

class EmulatorZentraUpdateLobbyDataCmd final : public EmuCommand {
public:
    void execute(EmulatorHost& host) override;
};

}  // namespace emu
