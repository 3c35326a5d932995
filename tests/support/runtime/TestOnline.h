// Test doubles for what the runtime calls of online play and the peer
// library's client: a netplay host whose flags a test sets, and a client
// that records the calls of the commands and the emulator thread.
#pragma once

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Emulator/runtime/OnlineServices.h"

namespace emu::test {

// Every query returns a public field that a test sets beforehand, and every command counts or
// records into a public field that the test checks afterwards; the fields are plain members with
// no lock.
class FakeNetplay : public NetplayHost {
public:
    bool hasSession() const override { return session; }
    int localPlayerNumber() const override { return localPlayer; }
    bool isMatchRunning() const override { return running; }
    bool remotePaused() const override { return remotePausedFlag; }
    NetplayGameSettings& gameSettings() override { return settings; }
    void startSinglePlayer() override { ++singleStarts; }
    void startLocalMultiPlayer() override { ++localMultiStarts; }
    void startOnline() override { ++onlineStarts; }
    void idle() override { ++idles; }
    bool checkRunning() override { return running; }
    // Copies four bytes of the record into the slot of playerIndex: player 0 fills bytes 0 to 3 of
    // added, player 1 bytes 4 to 7; the result is acceptInput.
    bool addLocalInput(const void* record, int playerIndex) override {
        std::memcpy(added + 4 * playerIndex, record, 4);
        return acceptInput;
    }
    // All eight bytes of synced are written to out whatever haveSynced holds; the return tells the
    // caller whether to use them.
    bool synchronizeInput(void* out) override {
        std::memcpy(out, synced, 8);
        return haveSynced;
    }
    // ready arrives as uint8_t (0 to 255), so the -1 that selectedReady starts at shows that no
    // call has been made.
    void selectCharacter(int value, uint8_t ready) override {
        selectedValue = value;
        selectedReady = ready;
    }
    void sendStageSelect(int stage) override { sentStage = stage; }
    void sendStarted() override { ++startedSent; }
    // Bumps both counters: sessionAdvances counts calls only, while framesRun is also what
    // sessionFrame returns, so a test can preset framesRun to a starting frame and still count the
    // calls.
    void advanceSessionFrame() override {
        ++sessionAdvances;
        ++framesRun;
    }
    // Each call appends its flag, so both the number of quits and the flag of each are visible in
    // order.
    void quit(bool sendQuit) override { quits.push_back(sendQuit); }
    void sendGameOver() override { ++gameOversSent; }
    // Pauses and settings share one list in call order, e.g. sendDifficulty(3) then sendPause()
    // gives "difficulty 3", "pause".
    void sendPause() override { sent.push_back("pause"); }
    void sendUnpause() override { sent.push_back("unpause"); }
    void sendDifficulty(int v) override { sent.push_back("difficulty " + std::to_string(v)); }
    void sendGameChoice(int v) override { sent.push_back("game " + std::to_string(v)); }
    void sendCredits(int v) override { sent.push_back("credits " + std::to_string(v)); }
    void setRequestedPlayerNumber(int number) override { requestedPlayer = number; }
    int sessionFrame() override { return framesRun; }
    int confirmedFrame() override { return confirmed; }

    bool session = false;
    int localPlayer = 1;
    int requestedPlayer = 0;
    bool running = true;
    bool remotePausedFlag = false;
    bool acceptInput = true;
    bool haveSynced = true;
    NetplayGameSettings settings;
    uint8_t added[8] = {};
    uint8_t synced[8] = {};
    int singleStarts = 0, localMultiStarts = 0, onlineStarts = 0, idles = 0;
    // The starting values -100 and -1 mark a field that no call has set, as long as the calls
    // under test pass other values.
    int selectedValue = -100, selectedReady = -1, sentStage = -100, startedSent = 0,
        sessionAdvances = 0, gameOversSent = 0;
    // The session's frame count (each advance adds one) and confirmed frame.
    int framesRun = 0;
    // Starting at INT_MAX, confirmedFrame reports a frame at or past any sessionFrame until a test
    // lowers it.
    int confirmed = INT_MAX;
    std::vector<bool> quits;
    // The settings and pauses sent to the peer, as "name value".
    std::vector<std::string> sent;
};

// The runtime's view of the game's peer-library client: records what the
// commands and the emulator thread asked of it.
class FakeZentraManager : public ZentraManager {
public:
    // Keeps the id but only the secret's length, never its text; it always succeeds and marks the
    // client initialised until shutdown.
    bool init(const char* id, const char* secret) override {
        initId = id;
        initSecretLength = std::strlen(secret);
        initialised = true;
        return true;
    }
    void shutdown() override {
        ++shutdowns;
        initialised = false;
    }
    // The call is counted before the optional throw, so a throwing call still shows in
    // processCalls; these counters are atomic so that a test thread can read or set them while
    // another thread calls in.
    void processData() override {
        ++processCalls;
        if (throwInProcess) throw std::runtime_error("process fault");
    }
    void createLobby(int type, int maxMembers) override {
        calls.push_back("create " + std::to_string(type) + " " + std::to_string(maxMembers));
    }
    void joinLobby(zentra::api::ZentraID lobby) override {
        calls.push_back("join " + std::to_string(lobby.ToUint64()));
    }
    void requestLobbyList() override { calls.push_back("list"); }
    void addRequestLobbyListStringFilter(const char* key, const char* value, int code) override {
        calls.push_back(std::string("filter ") + key + "=" + value + " " + std::to_string(code));
    }
    void setLobbyData(zentra::api::ZentraID lobby, const char* key, const char* value) override {
        calls.push_back("data " + std::to_string(lobby.ToUint64()) + " " + key + "=" + value);
    }
    // currentLobby (of the base) is cleared only if it still holds the lobby being left, so
    // leaving an older lobby leaves a newer current one alone; the caller's id is reset in every
    // case.
    void leaveLobby(zentra::api::ZentraID& lobby) override {
        calls.push_back("leave " + std::to_string(lobby.ToUint64()));
        zentra::api::ZentraID expected = lobby;
        currentLobby.compare_exchange_strong(expected, {});
        lobby = {};
    }
    void updateLobbyData() override { calls.push_back("update"); }

    std::string initId;
    std::size_t initSecretLength = 0;
    std::atomic<int> shutdowns{0};
    std::atomic<int> processCalls{0};
    std::atomic<bool> throwInProcess{false};
    // One string per lobby call in call order, e.g. createLobby(2, 4) gives "create 2 4".
    std::vector<std::string> calls;
};

}  // namespace emu::test
